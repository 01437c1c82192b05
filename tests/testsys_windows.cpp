#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/error.h"
#include "platform/wide.h"
#include "testsys.h"

namespace zvktest {

std::string maketempfolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = "zvktest-";
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const std::filesystem::path path = base / name;
        if (::CreateDirectoryW(path.wstring().c_str(), nullptr)) return path.generic_string();
    }
    std::abort();
}

bool setfiletimes(const std::string& path, std::time_t seconds, long nanoseconds,
                  std::optional<std::time_t> accessseconds) {
    zvk::Handle h(::CreateFileW(zvk::widepath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return false;
    const std::int64_t ns = static_cast<std::int64_t>(seconds) * 1000000000 + nanoseconds;
    const FILETIME mtime = zvk::nstofiletime(ns);
    const FILETIME atime =
        accessseconds ? zvk::nstofiletime(static_cast<std::int64_t>(*accessseconds) * 1000000000) : mtime;
    return ::SetFileTime(h.h, nullptr, &atime, &mtime) != FALSE;
}

std::time_t filetimeof(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(zvk::widepath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<std::time_t>(zvk::filetimens(data.ftLastWriteTime) / 1000000000);
}

std::optional<FileTimes> filetimesof(const std::string& path) {
    zvk::Handle h(::CreateFileW(zvk::widepath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME atime{}, mtime{};
    if (!h.valid() || !::GetFileTime(h.h, nullptr, &atime, &mtime)) return std::nullopt;
    return FileTimes{zvk::filetimens(atime), zvk::filetimens(mtime)};
}

bool putfiletimes(const std::string& path, const FileTimes& times) {
    zvk::Handle h(::CreateFileW(zvk::widepath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME atime = zvk::nstofiletime(times.access), mtime = zvk::nstofiletime(times.write);
    return h.valid() && ::SetFileTime(h.h, nullptr, &atime, &mtime);
}

// The C library's calls take no final separator on a folder's path.
std::wstring crtpath(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 3 && trimmed.back() == '/') trimmed.pop_back();
    return zvk::widepath(trimmed);
}

unsigned modeof(const std::string& path) {
    struct _stat64 st {};
    return ::_wstat64(crtpath(path).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

bool setmode(const std::string& path, unsigned bits) {
    return ::_wchmod(crtpath(path).c_str(), (bits & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD) == 0;
}

std::string recordercommand(const std::string&, const std::string& argsfile) {
    return std::string("\"") + ZVK_SEAMCHILD_PATH + "\" record \"" + argsfile + "\"";
}

void setenvironment(const std::string& name, const std::optional<std::string>& value) {
    // The C library's copy, which tzset reads, and the system's, which child processes get.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableW(zvk::widen(name).c_str(), value ? zvk::widen(*value).c_str() : nullptr);
}

bool namedtimezones() { return false; }

bool bytefilenames() { return false; }

bool runningasroot() {
    // Wine run by root opens a read-only file for writing all the same: try it once.
    static const bool bound = [] {
        const std::string folder = maketempfolder();
        const std::wstring file = zvk::widepath(folder + "/probe");
        zvk::Handle made(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_READONLY, nullptr));
        made.close();
        zvk::Handle again(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const bool refused = !again.valid();
        again.close();
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(zvk::widepath(folder).c_str());
        return refused;
    }();
    return !bound;
}

std::string systemtext(Fault fault) {
    switch (fault) {
        case Fault::nosuchfile:
            return zvk::systemmessage(ERROR_FILE_NOT_FOUND);
        case Fault::nosuchfolder:
        case Fault::notafolder:
            return zvk::systemmessage(ERROR_PATH_NOT_FOUND);
        case Fault::isafolder:
        case Fault::denied:
            return zvk::systemmessage(ERROR_ACCESS_DENIED);
    }
    return {};
}

bool symlinks() { return false; }

bool permissionbits() { return false; }

bool devicefiles() { return false; }

bool makefifo(const std::string&) { return false; }

bool casesensitivenames() { return false; }

}  // namespace zvktest
