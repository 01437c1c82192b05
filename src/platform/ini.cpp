#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/error.h"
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

std::optional<std::string> readwhole(const std::string& path, bool& missing) {
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buf[8192];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

bool writeall(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Rewrites the file where it stands, for a folder in which no new file can be made.
bool rewriteinplace(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeall(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// Writes beside the target and renames over it, so a failure never leaves half a file behind. A
// folder that takes no new file (a writable config.ini in a read-only folder) gets the file
// rewritten in place instead.
bool replacefile(const std::string& path, const std::string& bytes, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return (errno == EACCES || errno == EROFS || errno == EPERM) && rewriteinplace(path, bytes);
    bool ok = writeall(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

std::optional<std::string> inireadstring(const std::string& path, const std::string& section,
                                         const std::string& key) {
    bool missing = false;
    std::optional<std::string> content = readwhole(path, missing);
    if (!content) return std::nullopt;

    bool insection = false, seensection = false;
    for (const Line& line : splitlines(*content)) {
        if (std::optional<std::string> name = sectionname(line.text)) {
            // Only the first section of that name counts.
            if (insection) return std::nullopt;
            insection = !seensection && equalsnocase(*name, section);
            seensection = seensection || insection;
            continue;
        }
        if (!insection) continue;
        std::optional<std::string> k = keyname(line.text);
        if (k && equalsnocase(*k, key)) return unquoted(trimblanks(line.text.substr(line.text.find('=') + 1)));
    }
    return std::nullopt;
}

void iniwritestring(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    const std::string failure = "Unable to write to " + path;

    // Writing through a link updates the file it points to, not the link.
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        std::filesystem::path resolved = std::filesystem::canonical(path, ec);
        if (ec) throw Error(failure);
        target = resolved.string();
    }

    bool missing = false;
    std::optional<std::string> content = readwhole(target, missing);
    if (!content && !missing) throw Error(failure);
    mode_t mode = 0644;
    if (content) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }

    std::vector<Line> lines = splitlines(content.value_or(""));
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
    if (!replacefile(target, out, mode)) throw Error(failure);
}

}  // namespace zvk
