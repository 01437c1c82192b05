/*
 * Maps decoded URL paths to files for the preview. The constructor makes each configured folder
 * absolute with a final "/", builds the prefix roots sorted longest first, and adds SQLite
 * companions to the private files. find tries each root whose prefix matches, then the development
 * folder. It refuses hidden, back-slashed, private or escaping paths, and redirects a folder
 * holding index.html to the address with a slash. shownname, indexaddress and pageaddresses use
 * the same folders to name files and list built pages. Case is folded only for ASCII letters.
 */
#include "preview/addressmap.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/fspath.h"

namespace zvk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceLabel = "开发目录";
constexpr const char* kOutputLabel = "输出目录";
constexpr const char* kRemoteLabel = "远程目录";

// Only A–Z are lowered; bytes of multi-byte UTF-8 characters pass unchanged.
char asciilower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsnocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciilower(a[i]) != asciilower(b[i])) return false;
    }
    return true;
}

// Only the last name is searched, so "a.b/c" has no extension; "x/Page.HTML" gives "html",
// "archive.tar.gz" gives "gz".
std::string extensionlower(std::string_view name) {
    const auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = asciilower(c);
    return ext;
}

bool ishtml(std::string_view name) { return extensionlower(name) == "html"; }

// An absolute folder path ending with "/", or "" for an empty setting. Paths are compared in the
// form the core writes them, with "/" between names on every system.
std::string absolutefolder(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    // lexically_normal folds "." and ".." by text alone, without following links; on failure the
    // setting is kept as written.
    std::string out = utf8path(fs::absolute(fspath(folder), ec).lexically_normal());
    if (ec) out = folder;
    // The final "/" lets find join folder and rest directly and lets isinside match whole names.
    if (out.back() != '/') out += '/';
    return out;
}

bool isinside(const std::string& path, const std::string& root) {
    // Example: root "/a/b/" holds "/a/b/c" but not "/a/bc"; for "/a/b" without a slash, the check
    // after the root gives the same answers.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || path[root.size()] == '/'));
}

// The file's real place lies inside the real place of its folder.
bool staysinside(const std::string& file, const std::string& folder) {
    std::error_code ec;
    // canonical follows every link and fails on a missing file, which then counts as outside.
    const fs::path realfile = fs::canonical(fspath(file), ec);
    if (ec) return false;
    const fs::path realfolder = fs::canonical(fspath(folder), ec);
    if (ec) return false;
    return isinside(utf8path(realfile), utf8path(realfolder));
}

struct Candidate {
    std::string folder;
    std::string rest;  // relative, without a leading "/"
};

std::string withoutleadingslashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

bool isfulladdress(const std::string& prefix) {
    return prefix.rfind("http://", 0) == 0 || prefix.rfind("https://", 0) == 0 || prefix.rfind("//", 0) == 0;
}

std::string prefixpath(const std::string& prefix) {
    std::string_view p = prefix;
    if (isfulladdress(prefix)) {
        p.remove_prefix(p.find("//") + 2);
        const auto slash = p.find('/');
        if (slash == std::string_view::npos) return "/";
        p.remove_prefix(slash);
    }
    if (p.empty()) return "/";
    // A relative "static" becomes "/static"; "" gives "/" above.
    return p.front() == '/' ? std::string(p) : "/" + std::string(p);
}

bool isrefusedpath(const std::string& path) {
    std::size_t start = 0;
    // "<=" lets the name after the last slash be checked too; "a/.git/x" is refused at ".git".
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view name(path.data() + start, end - start);
        if (!name.empty()) {
            if (name.front() == '.') return true;  // ".", ".." and hidden names
            if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
                return true;
            // Matched by name without case, in any folder along the path.
            if (equalsnocase(name, "voduvide.db") || equalsnocase(name, "config.ini")) return true;
        }
        start = end + 1;
    }
    return false;
}

std::string mimetypefor(const std::string& filename) {
    struct Entry {
        const char* ext;
        const char* type;
    };
    static constexpr Entry kTypes[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"txt", "text/plain"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"eot", "application/vnd.ms-fontobject"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"pdf", "application/pdf"},
        {"wasm", "application/wasm"},
        {"zip", "application/zip"},
    };
    const std::string ext = extensionlower(filename);
    for (const auto& e : kTypes) {
        // First matching extension wins; an unknown or missing extension falls through to
        // octet-stream.
        if (ext == e.ext) return e.type;
    }
    return "application/octet-stream";
}

std::string contenttypefor(const std::string& filename, std::string_view bytes) {
    std::string type = mimetypefor(filename);
    // Only text/ types get a charset; application/json and image/svg+xml are sent without one.
    if (type.rfind("text/", 0) == 0 && isvalidutf8(bytes)) type += "; charset=utf-8";
    return type;
}

AddressMap::AddressMap(const CurrentProject& project, std::vector<std::string> privatefiles)
    : source_(absolutefolder(project.source)),
      pagesprefix_(prefixpath(project.adminpath)),
      topath_(absolutefolder(project.topath)),
      isindex_(project.isindex) {
    if (!topath_.empty()) roots_.push_back({pagesprefix_, topath_, kOutputLabel});
    if (project.isremo && !project.remopath.empty())
        roots_.push_back({prefixpath(project.osspath), absolutefolder(project.remopath), kRemoteLabel});
    for (const std::string& file : privatefiles) {
        if (file.empty()) continue;
        privatefiles_.push_back(file);
        // SQLite's journal and write-ahead files hold the database's pages too.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) privatefiles_.push_back(file + suffix);
    }
    // The longer prefix is the more particular one: "/static/" before "/".
    std::stable_sort(roots_.begin(), roots_.end(), [](const AddressRoot& a, const AddressRoot& b) {
        return a.prefix.size() > b.prefix.size();
    });

    const std::pair<const char*, const std::string*> prefixes[] = {{"adminpath", &project.adminpath},
                                                                   {"osspath", &project.osspath}};
    for (const auto& [name, value] : prefixes) {
        if (!isfulladdress(*value)) continue;
        notes_.push_back(std::string(name) + " " + *value +
                         " is a full address: pages load those files from that host, not from the preview;"
                         " its path " +
                         prefixpath(*value) + " is served here");
    }
}

AddressLookup AddressMap::find(const std::string& path) const {
    AddressLookup result;
    // An address not starting with "/" is notfound with nothing tried.
    if (path.empty() || path.front() != '/') return result;
    const std::string whole = withoutleadingslashes(path);
    // The whole path is checked before any prefix is cut, so a refused name anywhere in the
    // address stops the lookup.
    if (isrefusedpath(whole)) {
        result.outcome = AddressLookup::refused;
        return result;
    }

    std::vector<Candidate> candidates;
    std::vector<std::string> rests;
    for (const AddressRoot& root : roots_) {
        if (path.compare(0, root.prefix.size(), root.prefix) != 0) continue;
        std::string rest = withoutleadingslashes(std::string_view(path).substr(root.prefix.size()));
        // A prefix without a final "/" can cut a name in two: "/admin" + ".git/x".
        if (isrefusedpath(rest)) {
            result.outcome = AddressLookup::refused;
            return result;
        }
        // Candidates follow root order, longest prefix first; the rests are kept for the
        // development folder's tries.
        candidates.push_back({root.folder, rest});
        rests.push_back(std::move(rest));
    }
    // The development folder holds what a build never copies (images, fonts). Its html files are
    // sources, not pages: serving one unbuilt would show includes and placeholders as written.
    if (!source_.empty()) {
        // Example: prefix "/static/" and address "/static/a.png" make the development folder try
        // "a.png", then "static/a.png"; a pair already listed for the same folder is not tried
        // twice.
        rests.push_back(whole);
        for (const std::string& rest : rests) {
            const bool seen = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                return c.folder == source_ && c.rest == rest;
            });
            if (!seen) candidates.push_back({source_, rest});
        }
    }

    const bool endsinslash = path.back() == '/';
    for (const Candidate& c : candidates) {
        std::string file = c.folder + c.rest;
        const bool fromsource = c.folder == source_;
        std::error_code ec;
        const fs::file_status st = fs::status(fspath(file), ec);
        // A folder is served only through its index.html, and never from the development folder;
        // otherwise it is recorded as tried.
        if (fs::is_directory(st)) {
            const std::string index = (file.back() == '/' ? file : file + "/") + "index.html";
            if (!fromsource && fs::is_regular_file(fspath(index), ec)) {
                if (!endsinslash) {
                    result.outcome = AddressLookup::redirect;
                    // "/docs" becomes "/docs/", so the browser resolves the index page's relative
                    // links from inside the folder.
                    result.location = path + "/";
                    return result;
                }
                file = index;
            } else {
                result.tried.push_back(file);
                continue;
            }
        } else if (!fs::is_regular_file(st) || (fromsource && ishtml(c.rest))) {
            result.tried.push_back(file);
            continue;
        }
        // Each private name and its SQLite companions is compared with samefile, so another name
        // or a link to the same file is caught.
        const bool isprivate = std::any_of(privatefiles_.begin(), privatefiles_.end(),
                                           [&](const std::string& own) { return samefile(file, own); });
        // A refusal ends the search without trying later candidates, and clears tried so no folder
        // paths are reported.
        if (isprivate || !staysinside(file, c.folder)) {
            result.outcome = AddressLookup::refused;
            result.tried.clear();
            return result;
        }
        result.outcome = AddressLookup::found;
        result.file = file;
        result.fromsource = fromsource;
        result.rest = c.rest;
        result.tried.clear();
        return result;
    }
    // Every candidate failed: notfound, with tried listing each file in the order looked at.
    return result;
}

std::string AddressMap::shownname(const std::string& file) const {
    // The innermost folder that holds the file: folders may lie inside one another.
    std::string folder;
    const char* label = nullptr;
    auto consider = [&](const std::string& candidate, const char* name) {
        // The longer folder wins: with source "/p/" and output "/p/out/", "/p/out/a.html" is shown
        // under the output label as "a.html".
        if (!candidate.empty() && isinside(file, candidate) && candidate.size() > folder.size()) {
            folder = candidate;
            label = name;
        }
    };
    consider(source_, kSourceLabel);
    for (const AddressRoot& root : roots_) consider(root.folder, root.label);
    // A file in no known folder shows only its file name.
    if (label == nullptr) return utf8path(fspath(file).filename());
    return std::string(label) + "/" + file.substr(folder.size());
}

std::string AddressMap::indexaddress() const {
    // Empty when the project builds no home page, has no output folder, or index.html is missing.
    if (!isindex_ || topath_.empty() || !fileexists(topath_ + "index.html")) return {};
    return pagesprefix_ + "index.html";
}

std::vector<std::string> AddressMap::pageaddresses() const {
    std::vector<std::string> pages;
    if (topath_.empty()) return pages;
    std::error_code ec;
    fs::recursive_directory_iterator it(fspath(topath_), ec);
    // An error ends the walk quietly, keeping the pages found so far.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = utf8path(it->path().filename());
        if (ishiddenname(name)) {
            // A hidden folder is skipped whole: the iterator does not descend into it.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec) || !ishtml(name)) continue;
        const std::string rel = utf8path(it->path().lexically_relative(fspath(topath_)));
        // Pages whose relative path isrefusedpath rejects are left out of the list.
        if (!isrefusedpath(rel)) pages.push_back(pagesprefix_ + rel);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

}  // namespace zvk
