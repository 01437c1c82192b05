#include "platform/ini.h"

#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/fspath.h"
#include "platform/text.h"

namespace zvk {

namespace {

struct Line {
    std::string text;  // without its line ending
    std::string eol;   // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> splitlines(const std::string& content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t nl = content.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        if (nl > start && content[nl - 1] == '\r') {
            lines.push_back({content.substr(start, nl - 1 - start), "\r\n"});
        } else {
            lines.push_back({content.substr(start, nl - start), "\n"});
        }
        start = nl + 1;
    }
    return lines;
}

bool isblank(char c) { return c == ' ' || c == '\t'; }

// Gives a last line its line ending. A line that ends in a lone CR keeps it as part of its text:
// a bare "\n" after it would turn the two into one CR LF and change what the line says.
void endline(Line& line, const std::string& eol) {
    if (!line.eol.empty()) return;
    line.eol = (!line.text.empty() && line.text.back() == '\r') ? "\r\n" : eol;
}

std::string trimblanks(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isblank(text[b])) ++b;
    while (e > b && isblank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// A value written in matching quotes is read without them, as the profile functions do.
std::string unquoted(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The name of a "[name]" line, or nothing for any other line.
std::optional<std::string> sectionname(const std::string& text) {
    std::string t = trimblanks(text);
    if (t.empty() || t.front() != '[') return std::nullopt;
    std::size_t close = t.find(']');
    return trimblanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string> keyname(const std::string& text) {
    std::size_t eq = text.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return trimblanks(text.substr(0, eq));
}

}  // namespace

std::optional<std::string> inireadstring(const std::string& path, const std::string& section,
                                         const std::string& key) {
    const WholeFile file = readwhole(path);
    if (file.status != WholeFile::Read) return std::nullopt;

    bool insection = false, seensection = false;
    for (const Line& line : splitlines(file.bytes)) {
        if (std::optional<std::string> name = sectionname(line.text)) {
            // Only the first section of that name counts.
            if (insection) return std::nullopt;
            insection = !seensection && equalsnocase(*name, section);
            seensection = seensection || insection;
            continue;
        }
        if (!insection) continue;
        std::optional<std::string> k = keyname(line.text);
        if (k && equalsnocase(*k, key))
            return unquoted(trimblanks(line.text.substr(line.text.find('=') + 1)));
    }
    return std::nullopt;
}

void iniwritestring(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    const std::string failure = "Unable to write to " + path;

    // Writing through a link updates the file it points to, not the link.
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(fspath(path), ec)) {
        std::filesystem::path resolved = std::filesystem::canonical(fspath(path), ec);
        if (ec) throw Error(failure);
        target = utf8path(resolved);
    }

    // A missing file is made; a pipe, device or folder under the name is never written to.
    const WholeFile file = readwhole(target);
    if (file.status != WholeFile::Read && file.status != WholeFile::Missing) throw Error(failure);

    std::vector<Line> lines = splitlines(file.bytes);
    std::string eol = "\n";
    for (const Line& line : lines) {
        if (!line.eol.empty()) {
            eol = line.eol;
            break;
        }
    }
    const std::string entry = key + "=" + value;

    std::size_t sectionat = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string> name = sectionname(lines[i].text);
        if (name && equalsnocase(*name, section)) {
            sectionat = i;
            break;
        }
    }

    if (sectionat < lines.size()) {
        std::size_t lastfilled = sectionat;
        bool replaced = false;
        for (std::size_t i = sectionat + 1; i < lines.size(); ++i) {
            if (sectionname(lines[i].text)) break;
            std::optional<std::string> k = keyname(lines[i].text);
            if (k && equalsnocase(*k, key)) {
                lines[i].text = *k + "=" + value;
                replaced = true;
                break;
            }
            if (!trimblanks(lines[i].text).empty()) lastfilled = i;
        }
        if (!replaced) {
            endline(lines[lastfilled], eol);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastfilled) + 1, Line{entry, eol});
        }
    } else {
        if (!lines.empty()) endline(lines.back(), eol);
        lines.push_back({"[" + section + "]", eol});
        lines.push_back({entry, eol});
    }

    std::string out;
    for (const Line& line : lines) out += line.text + line.eol;
    // A writable config.ini in a folder that takes no new file is rewritten where it stands.
    ReplaceOptions options;
    options.inplacefallback = true;
    if (!replacewhole(target, out, options)) throw Error(failure);
}

}  // namespace zvk
