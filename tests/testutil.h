#pragma once
// Helpers shared by the core and desktop tests: a unique temporary folder, whole-file access,
// exact file times and the text of an error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/error.h"

namespace zvktest {

class TempDir {
  public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "zvktest-XXXXXX").string();
        char* made = ::mkdtemp(templ.data());
        if (made == nullptr) std::abort();
        path_ = made;
    }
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
    std::string dir() const { return path_.string() + "/"; }
    std::string operator/(const std::string& rel) const { return dir() + rel; }

  private:
    std::filesystem::path path_;
};

inline void writefile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Sets a file's last-write time to an exact moment, so no test waits for the clock to move on. The
// last-access time is set to the same moment unless given apart. False when the file is not there.
[[nodiscard]] inline bool setfiletime(const std::string& path, std::time_t seconds, long nanoseconds = 0,
                                      std::optional<std::time_t> accessseconds = std::nullopt) {
    const timespec times[2] = {{accessseconds.value_or(seconds), accessseconds ? 0 : nanoseconds},
                               {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// A file's last-write time in whole seconds, or -1 when the file is not there.
inline std::time_t filetime(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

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
inline bool isroot() { return ::geteuid() == 0; }

using Tree = std::map<std::string, std::string>;

// Every entry below root: files with their bytes, folders with a final "/", links with their target.
inline Tree tree(const std::string& root) {
    Tree out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(e.path(), root).string();
        if (e.is_symlink())
            out[rel + "@"] = std::filesystem::read_symlink(e.path()).string();
        else if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = readfile(e.path().string());
    }
    return out;
}

}  // namespace zvktest
