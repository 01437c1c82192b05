#pragma once
// UTF-8 inside, UTF-16 at every Windows call: the conversions the Windows sources share.
#include <windows.h>

#include <string>
#include <string_view>

namespace zvk {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A path for a W call: UTF-16 with "\" for "/", which some calls (the shell's, the long-path
// form) do not take.
std::wstring widepath(std::string_view path);
// A path from a W call as the core writes it: UTF-8 with "/".
std::string narrowpath(std::wstring_view path);

// FILETIME as nanoseconds since 1970-01-01 UTC, and back.
std::int64_t filetimens(const FILETIME& ft);
FILETIME nstofiletime(std::int64_t ns);

// A handle closed when it goes out of scope.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    void close() {
        if (valid()) ::CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

}  // namespace zvk
