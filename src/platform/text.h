#pragma once
// Small text rules used all over the core: ASCII case folding and the two integer readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zvk {

// ASCII case folding: only 'A'..'Z' and 'a'..'z' change; every other byte (UTF-8 included) stays.
constexpr char asciilower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char asciiupper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string asciilower(std::string text);
std::string asciiupper(std::string text);

// Equal, or text starts with prefix, when ASCII letters are compared without their case.
bool equalsnocase(std::string_view a, std::string_view b);
bool startsnocase(std::string_view text, std::string_view prefix);

// Two integer readers, because two kinds of text reach the program and each keeps the reading it
// has always had, so that what worked before still works:
// - tointeger reads what a user types into a number field or passes on the command line (and the
//   store's own counts): an optional sign, then decimal in the 32-bit range, or hexadecimal after
//   "$", "x", "X", "0x" or "0X" with at most eight digits, whose bit pattern is the value (a sign
//   negates it).
// - tosettinginteger reads a number from the settings file, which people also write by hand:
//   decimal with an optional sign in the 32-bit range, or hexadecimal after "0x"/"0X" only, with
//   no sign and any number of digits as long as the value fits in 32 bits (its bit pattern is the
//   value). "$10" or "x10" there is no number.
// Neither allows blanks; the callers trim what they must.
std::optional<std::int32_t> tointeger(const std::string& text);
bool isinteger(const std::string& text);  // tointeger accepts it
std::optional<std::int32_t> tosettinginteger(const std::string& text);

}  // namespace zvk
