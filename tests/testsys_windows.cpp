#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>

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

void setenvironment(const std::string& name, const std::optional<std::string>& value) {
    // The C library's copy, which tzset reads, and the system's, which child processes get.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableW(zvk::widen(name).c_str(), value ? zvk::widen(*value).c_str() : nullptr);
}

bool namedtimezones() { return false; }

bool bytefilenames() { return false; }

bool runningasroot() { return false; }

}  // namespace zvktest
