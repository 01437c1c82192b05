/*
 * Implements the ASCII case helpers and the two integer readers. tointeger and tosettinginteger
 * each read their own sign and prefix forms, then pass decimal digits to decimalrest, which keeps
 * the value inside 32 bits. hexdigit reads hexadecimal digits and returns -1 for any other byte.
 */
#include "platform/text.h"

namespace zvk {

namespace {

// Gives 0..15 for a digit in either case and -1 for any other byte, which each caller takes to
// mean no number.
int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits from i to the end with the sign already read; nothing outside the 32-bit range.
std::optional<std::int32_t> decimalrest(const std::string& text, std::size_t i, bool negative) {
    if (i >= text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // This stops at 2147483648, the size of the lowest int32, so the 64-bit value cannot
        // overflow however many digits follow. "-2147483648" passes, while "2147483648" is turned
        // away just below.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::string asciilower(std::string text) {
    for (char& c : text) c = asciilower(c);
    return text;
}

std::string asciiupper(std::string text) {
    for (char& c : text) c = asciiupper(c);
    return text;
}

bool equalsnocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciilower(a[i]) != asciilower(b[i])) return false;
    }
    return true;
}

bool startsnocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsnocase(text.substr(0, prefix.size()), prefix);
}

std::optional<std::int32_t> tointeger(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A lone sign or prefix, such as "-" or "0x", is no number.
    if (i >= n) return std::nullopt;
    if (!hex) return decimalrest(text, i, negative);

    // Leading zeros count too, so "$000000001" with nine digits is rejected.
    if (n - i > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (; i < n; ++i) {
        const int digit = hexdigit(text[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Eight hex digits cover the whole 32-bit pattern, so $FFFFFFFF is -1.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

bool isinteger(const std::string& text) { return tointeger(text).has_value(); }

std::optional<std::int32_t> tosettinginteger(const std::string& text) {
    // "0x" alone is too short for this branch and fails in decimalrest on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const int digit = hexdigit(text[i]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // This is checked after each digit, so leading zeros cost nothing: "0x00000000FF"
            // gives 255, and "0xFFFFFFFF" gives -1.
            if (value > 0xFFFFFFFFu) return std::nullopt;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    return decimalrest(text, i, negative);
}

}  // namespace zvk
