/*
 * File helpers for the build: reading and writing whole files, listing subfolders and page files,
 * and ASCII case-insensitive search and replace. findnocase works with 1-based positions and
 * returns 0 for "not found", and replacenocase builds on it. forcewfile and myautofile make the
 * target's folder before they write or copy.
 */
#include "build/textfile.h"

#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace zvk {

namespace {

inline unsigned char upperascii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool iequalsascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperascii(static_cast<unsigned char>(a[i])) != upperascii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string readtextfile(const std::string& filename) {
    auto bytes = readbytes(filename);
    // A missing file and one that is not valid UTF-8 both come back as "", the same as an empty
    // file.
    if (!bytes || !isvalidutf8(*bytes)) return {};
    return std::move(*bytes);
}

std::string readbytesfile(const std::string& filename) {
    auto bytes = readbytes(filename);
    return bytes ? std::move(*bytes) : std::string();
}

void writetextfile(const std::string& text, const std::string& filename) { writebytes(filename, text); }

std::vector<std::string> listsubdirs(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : listentries(folder)) {
        // Only folders are kept, and not those whose names ishiddenname accepts.
        if (e.isdir && !ishiddenname(e.name)) out.push_back(std::move(e.name));
    }
    return out;
}

std::string_view extensionof(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Page files are .html, .js and .css in any ASCII case: "A.JS" counts.
bool ispagefilename(std::string_view name) {
    const auto ext = extensionof(name);
    return iequalsascii(ext, "html") || iequalsascii(ext, "js") || iequalsascii(ext, "css");
}

std::vector<std::string> listpagefiles(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : listentries(folder)) {
        if (!e.isdir && ispagefilename(e.name)) out.push_back(std::move(e.name));
    }
    return out;
}

std::size_t findnocase(std::string_view pattern, std::string_view text, std::size_t start) {
    // Positions are 1-based: 0 means not found, and a start of 0 or an empty pattern finds
    // nothing. Example: pattern "AB" in "xab" from 1 is found at 2. Only ASCII letters fold; other
    // bytes, UTF-8 ones included, must match exactly.
    if (start < 1 || pattern.empty()) return 0;
    // The size test comes first so that text.size() - pattern.size() cannot wrap below zero.
    if (pattern.size() > text.size() || start - 1 > text.size() - pattern.size()) return 0;
    const unsigned char first = upperascii(static_cast<unsigned char>(pattern[0]));
    const std::size_t last = text.size() - pattern.size();
    for (std::size_t p = start - 1; p <= last; ++p) {
        if (upperascii(static_cast<unsigned char>(text[p])) != first) continue;
        std::size_t k = 1;
        while (k < pattern.size() && upperascii(static_cast<unsigned char>(text[p + k])) ==
                                         upperascii(static_cast<unsigned char>(pattern[k])))
            ++k;
        if (k == pattern.size()) return p + 1;
    }
    return 0;
}

std::string replacenocase(std::string_view text, std::string_view oldtext, std::string_view newtext) {
    // Matches are replaced left to right without overlap, and each search goes on after the
    // previous match in the original text, so newtext is never searched again. Example: "aXa",
    // "x", "yy": match at 2, copy "a", add "yy", pos 3, no further match, append "a", giving
    // "ayya".
    if (oldtext.empty()) return std::string(text);
    std::string result;
    std::size_t pos = 1;
    for (;;) {
        const std::size_t found = findnocase(oldtext, text, pos);
        if (found == 0) break;
        if (result.empty()) result.reserve(text.size() + newtext.size());
        result.append(text.substr(pos - 1, found - pos));
        result.append(newtext);
        pos = found + oldtext.size();
    }
    // pos stays 1 only when nothing matched; the text is then returned unchanged.
    if (pos == 1) return std::string(text);
    result.append(text.substr(pos - 1));
    return result;
}

std::string folderpart(std::string_view filename) {
    // The folder keeps its trailing "/"; a name with no "/" has no folder, and both writers below
    // then throw.
    const auto slash = filename.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(filename.substr(0, slash + 1));
}

void forcewfile(const std::string& cont, const std::string& filename, bool ischeckexit) {
    const std::string folder = folderpart(filename);
    if (folder.empty()) throw Error("Unable to create directory");
    if (!direxists(folder)) makedirs(folder);
    // With ischeckexit an existing file is left as it is, though its folder is still made;
    // otherwise the file is overwritten.
    if (ischeckexit && fileexists(filename)) return;
    writetextfile(cont, filename);
}

void myautofile(const std::string& sfilename, const std::string& tofilename) {
    const std::string folder = folderpart(tofilename);
    if (folder.empty()) throw Error("Unable to create directory");
    if (!direxists(folder)) makedirs(folder);
    copyfilekeep(sfilename, tofilename);
}

std::string thpa(std::string_view title, bool isfan) {
    // Both directions end at "/" here: projects written on Windows use "\".
    (void)isfan;
    return replacenocase(title, "\\", "/");
}

}  // namespace zvk
