#pragma once
// Helpers shared by the core and desktop tests: a unique temporary folder, whole-file access,
// exact file times and the text of an error.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fspath.h"
#include "testsys.h"

namespace zvktest {

// Paths as UTF-8 for std::filesystem and back, as the core hands them over.
using zvk::fspath;
using zvk::utf8path;

class TempDir {
  public:
    TempDir() : path_(fspath(maketempfolder())) {}
    ~TempDir() {
        std::error_code ec;
        // Tests may leave read-only folders behind; make them removable first.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // permissions() follows links: never touch what a link points to outside the folder.
            if (it->is_symlink(ec)) continue;
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder with a trailing "/", as the system's folder paths are.
    std::string dir() const { return utf8path(path_) + "/"; }
    std::string operator/(const std::string& rel) const { return dir() + rel; }

  private:
    std::filesystem::path path_;
};

inline void writefile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(fspath(path).parent_path());
    std::ofstream out(fspath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readfile(const std::string& path) {
    std::ifstream in(fspath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) { return std::filesystem::exists(fspath(path)); }

// A file's last-write time in nanoseconds since the epoch, or -1 when the file is not there.
inline std::int64_t filetimensof(const std::string& path) {
    const auto times = filetimesof(path);
    return times ? times->write : -1;
}

// Gives to the last-access and last-write times of from.
inline bool copyfiletimes(const std::string& from, const std::string& to) {
    const auto times = filetimesof(from);
    return times && putfiletimes(to, *times);
}

// The names directly in a folder, sorted.
inline std::vector<std::string> namesin(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(fspath(folder)))
        names.push_back(utf8path(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a file's last-write time to an exact moment, so no test waits for the clock to move on. The
// last-access time is set to the same moment unless given apart. False when the file is not there.
[[nodiscard]] inline bool setfiletime(const std::string& path, std::time_t seconds, long nanoseconds = 0,
                                      std::optional<std::time_t> accessseconds = std::nullopt) {
    return setfiletimes(path, seconds, nanoseconds, accessseconds);
}

// A file's last-write time in whole seconds, or -1 when the file is not there.
inline std::time_t filetime(const std::string& path) { return filetimeof(path); }

// The text of the zvk::Error the call raises, or "(no error)".
inline std::string errortext(const std::function<void()>& f) {
    try {
        f();
    } catch (const zvk::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Running as root makes permission-based tests meaningless.
inline bool isroot() { return runningasroot(); }

using Tree = std::map<std::string, std::string>;

// Every entry below root: files with their bytes, folders with a final "/", links with their target.
inline Tree tree(const std::string& root) {
    Tree out;
    if (!std::filesystem::exists(fspath(root))) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fspath(root))) {
        const std::string rel = utf8path(std::filesystem::relative(e.path(), fspath(root)));
        if (e.is_symlink())
            out[rel + "@"] = utf8path(std::filesystem::read_symlink(e.path()));
        else if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = readfile(utf8path(e.path()));
    }
    return out;
}

}  // namespace zvktest
