#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testsys.h"

namespace zvktest {

std::string maketempfolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "zvktest-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    if (made == nullptr) std::abort();
    return made;
}

bool setfiletimes(const std::string& path, std::time_t seconds, long nanoseconds,
                  std::optional<std::time_t> accessseconds) {
    const timespec times[2] = {{accessseconds.value_or(seconds), accessseconds ? 0 : nanoseconds},
                               {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::time_t filetimeof(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

void setenvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

bool namedtimezones() { return true; }

bool bytefilenames() { return true; }

bool runningasroot() { return ::geteuid() == 0; }

}  // namespace zvktest
