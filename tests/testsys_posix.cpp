#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/error.h"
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

std::optional<FileTimes> filetimesof(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileTimes{static_cast<std::int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool putfiletimes(const std::string& path, const FileTimes& times) {
    const timespec both[2] = {{static_cast<time_t>(times.access / 1000000000), times.access % 1000000000},
                              {static_cast<time_t>(times.write / 1000000000), times.write % 1000000000}};
    return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}

unsigned modeof(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool setmode(const std::string& path, unsigned bits) { return ::chmod(path.c_str(), bits) == 0; }

std::string recordercommand(const std::string& script, const std::string& argsfile) {
    std::ofstream(script, std::ios::binary | std::ios::trunc)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << argsfile << "'\necho >> '"
        << argsfile << "'\n";
    ::chmod(script.c_str(), 0755);
    return script;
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

std::string systemtext(Fault fault) {
    switch (fault) {
        case Fault::nosuchfile:
        case Fault::nosuchfolder:
            return zvk::systemmessage(ENOENT);
        case Fault::isafolder:
            return zvk::systemmessage(EISDIR);
        case Fault::notafolder:
            return zvk::systemmessage(ENOTDIR);
        case Fault::denied:
            return zvk::systemmessage(EACCES);
    }
    return {};
}

bool symlinks() { return true; }

bool permissionbits() { return true; }

bool devicefiles() { return true; }

bool makefifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool casesensitivenames() { return true; }

}  // namespace zvktest
