/*
 * Works on UTF-8 by hand: appending a code point, decoding one character with full validation,
 * classifying a whole text as ASCII, UTF-8 or invalid, and converting between UTF-16 and UTF-8.
 * utf8kind is the fast classifier that isvalidutf8 and utf8orgbk rely on, while utf8to16 walks
 * with utf8decode. trimcontrol is a separate byte-level trim.
 */
#include "platform/encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zvk {

void appendutf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf8decode(std::string_view s, std::size_t i, char32_t& cp) {
    // Requires i < s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 could only start overlong two-byte forms, so they fail here, as do continuation
    // bytes and leads above F4.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of s fails rather than reading past it.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// False at the first byte at or above 0x80; empty text counts as ASCII.
bool isasciitext(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Every page of every build is checked here, so ASCII is passed over eight bytes at a time and
// characters are decoded in place: checked one character at a time, this added a fifth to a
// rebuild's instructions.
Utf8Kind utf8kind(std::string_view text) {
    // kHigh holds the top bit of each of eight bytes; a word with none of them set is all ASCII.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    auto continuation = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
    bool high = false;
    std::size_t i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            const std::uint64_t mask = word & kHigh;
            if (mask != 0) {
                // The first byte above 0x7F, in memory order.
                if constexpr (std::endian::native == std::endian::little)
                    i += static_cast<std::size_t>(std::countr_zero(mask)) / 8;
                else
                    i += static_cast<std::size_t>(std::countl_zero(mask)) / 8;
                break;
            }
            i += 8;
        }
        if (i >= n) break;
        const unsigned c = p[i];
        // A tail shorter than a word comes here one byte at a time.
        if (c < 0x80) {
            ++i;
            continue;
        }
        high = true;
        // E1..EF except ED lead three-byte characters whose second byte may be any continuation.
        if (c >= 0xE1 && c <= 0xEF && c != 0xED) {
            // Chinese text: three-byte characters whose leads need no further check, two at a time.
            if constexpr (std::endian::native == std::endian::little) {
                const std::size_t start = i;
                while (i + 8 <= n) {
                    std::uint64_t word;
                    std::memcpy(&word, p + i, 8);
                    // Bytes 0..5 in memory order must be a 1110xxxx lead and two continuations,
                    // twice, as E4 B8 AD E6 96 87 are; bytes 6 and 7 are left for the next round,
                    // hence the step of 6.
                    if ((word & 0x0000C0C0F0C0C0F0ull) != 0x00008080E08080E0ull) break;
                    // Leads E0 and ED (bits 0 and 13 of 0x2001) have edges: they go the long way.
                    if ((((0x2001u >> (word & 0x0F)) | (0x2001u >> ((word >> 24) & 0x0F))) & 1) != 0) break;
                    i += 6;
                }
                // After at least one pair, back to the outer loop; otherwise this lone character
                // is checked below.
                if (i != start) continue;
            }
            // continuation also checks bounds, so a character cut short at the end is invalid.
            if (!continuation(i + 1) || !continuation(i + 2)) return Utf8Kind::invalid;
            i += 3;
        } else if (c >= 0xC2 && c < 0xE0) {
            if (!continuation(i + 1)) return Utf8Kind::invalid;
            i += 2;
        } else if (c == 0xE0 || c == 0xED) {
            // Not overlong (E0 80..9F) and no surrogate (ED A0..BF).
            if (!continuation(i + 1) || !continuation(i + 2) || (c == 0xE0) != (p[i + 1] >= 0xA0))
                return Utf8Kind::invalid;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return Utf8Kind::invalid;
            // F0 needs 90..BF next (lower is overlong) and F4 needs 80..8F (higher is beyond
            // U+10FFFF).
            if ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90)) return Utf8Kind::invalid;
            i += 4;
        } else {
            return Utf8Kind::invalid;  // a continuation, an overlong lead, beyond U+10FFFF
        }
    }
    // Empty text, or text without a byte above 0x7F, is ascii.
    return high ? Utf8Kind::utf8 : Utf8Kind::ascii;
}

bool isvalidutf8(std::string_view bytes) { return utf8kind(bytes) != Utf8Kind::invalid; }

std::string utf8orgbk(std::string_view bytes) {
    // Only text that is not UTF-8 goes through the GBK converter.
    return isvalidutf8(bytes) ? std::string(bytes) : gbktoutf8(bytes);
}

std::string utf16toutf8(std::string_view bytes, bool bigendian) {
    std::string out;
    // An odd trailing byte is dropped by the halving.
    const std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t k) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return bigendian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    for (std::size_t k = 0; k < n; ++k) {
        char32_t u = unit(k);
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
            const char32_t lo = unit(k + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendutf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
                continue;
            }
        }
        // A lone high or low surrogate becomes U+FFFD.
        appendutf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::u16string utf8to16(std::string_view text) {
    std::u16string out;
    // Each byte makes at most one unit (four bytes make two), so text.size() units always suffice.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        std::size_t n = utf8decode(text, i, cp);
        // Each undecodable byte yields one U+FFFD and the walk resumes at the next byte.
        if (n == 0) {
            cp = 0xFFFD;
            n = 1;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

// Bytes above 0x7F are never trimmed, so UTF-8 characters stay whole; an all-blank text gives the
// empty text.
std::string trimcontrol(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    return std::string(text.substr(b, e - b));
}

}  // namespace zvk
