#pragma once
// Text encodings: the core holds UTF-8; GBK (code page 936) is what Chinese Windows machines wrote.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zvk {

// What the bytes are as UTF-8: all ASCII, valid UTF-8 with other characters, or not UTF-8.
enum class Utf8Kind { ascii, utf8, invalid };
Utf8Kind utf8kind(std::string_view text);
bool isvalidutf8(std::string_view bytes);
bool isasciitext(std::string_view bytes);

// The code point cp (at most U+10FFFF) appended to out as UTF-8.
void appendutf8(std::string& out, char32_t cp);

// The character at i: its length, with its code point in cp, or 0 when the bytes there are not
// UTF-8 (a lone byte, a cut-short sequence, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8decode(std::string_view s, std::size_t i, char32_t& cp);

// GBK bytes to UTF-8; bytes that are not GBK become U+FFFD.
std::string gbktoutf8(std::string_view bytes);

// UTF-8 text to GBK bytes. A character GBK has no bytes for is replaced by what unmappable(cp)
// gives (it may also raise); bytes that are not UTF-8 are kept as they are.
std::string utf8togbk(std::string_view text, const std::function<std::string(char32_t)>& unmappable);

// UTF-8 when the bytes are valid UTF-8, otherwise read as GBK.
std::string utf8orgbk(std::string_view bytes);

// Text in the system's ANSI code page (GBK, 936, on a Chinese Windows) as UTF-8. A system without
// one reads UTF-8, and as GBK what is not UTF-8.
std::string fromansi(std::string_view bytes);

// A stored text: UTF-8 when the bytes are valid UTF-8, otherwise read in the ANSI code page.
std::string utf8oransi(std::string_view bytes);

// A text as the system's own programs store it: in the ANSI code page on Windows, when every
// character has a form there and the bytes read back (utf8oransi) as the same text; otherwise,
// and on a system without one, the UTF-8 itself.
std::string toansi(std::string_view text);

// UTF-16 (given byte order) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16toutf8(std::string_view bytes, bool bigendian);

// UTF-8 to UTF-16 code units; invalid sequences map each byte to U+FFFD.
std::u16string utf8to16(std::string_view text);

// Removes leading and trailing characters up to and including the space (blanks and control characters).
std::string trimcontrol(std::string_view text);

}  // namespace zvk
