/*
 * Converts the core's UTF-8 to Windows's UTF-16 and back, turning separators for paths, and
 * converts FILETIME to Unix-epoch nanoseconds and back.
 */
#include "platform/encoding.h"
#include "platform/wide.h"

namespace zvk {

std::wstring widen(std::string_view utf8) {
    const std::u16string units = utf8to16(utf8);
    // Units are copied one by one into wchar_t, which is 16 bits on Windows.
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
    std::string bytes;
    bytes.reserve(utf16.size() * 2);
    for (const wchar_t c : utf16) {
        // Each unit is packed low byte first into the byte string handed to utf16toutf8.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return utf16toutf8(bytes, false);
}

std::wstring widepath(std::string_view path) {
    std::wstring out = widen(path);
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

std::string narrowpath(std::wstring_view path) {
    std::string out = narrow(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

namespace {
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;
}  // namespace

std::int64_t filetimens(const FILETIME& ft) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    // Example: a FILETIME of exactly kEpochDifference ticks gives 0 ns; one tick more gives 100.
    return (ticks - kEpochDifference) * 100;
}

FILETIME nstofiletime(std::int64_t ns) {
    // Division by 100 drops any part under one tick before the epoch shift.
    const auto ticks = static_cast<std::uint64_t>(ns / 100 + kEpochDifference);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

}  // namespace zvk
