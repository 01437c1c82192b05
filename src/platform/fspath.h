#pragma once
// Paths the core keeps as UTF-8, handed to std::filesystem and back. A narrow string alone is read
// in the ANSI code page on Windows, where a Chinese name then names another file or none.
#include <filesystem>
#include <string>
#include <system_error>

namespace zvk {

inline std::filesystem::path fspath(const std::string& utf8) {
    try {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::system_error&) {
        return std::filesystem::path(utf8);  // not UTF-8: the bytes as the system reads them
    }
}

// With "/" between the names, as the core writes paths.
inline std::string utf8path(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace zvk
