#include <windows.h>

#include "platform/encoding.h"
#include "platform/wide.h"

namespace zvk {

namespace {

constexpr UINT kGbk = 936;

std::string decodepage(UINT codepage, std::string_view bytes) {
    if (bytes.empty()) return {};
    const int n =
        ::MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return narrow(wide);
}

}  // namespace

std::string gbktoutf8(std::string_view bytes) {
    // Character by character, so that every byte that starts no GBK character becomes U+FFFD on
    // its own, as the POSIX converter does, instead of the system's "?" or private-use mapping.
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const auto trail = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const bool pair = lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
        wchar_t unit = 0;
        if (pair && ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data() + i, 2, &unit, 1) == 1) {
            out += narrow(std::wstring_view(&unit, 1));
            i += 2;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

std::string utf8togbk(std::string_view text, const std::function<std::string(char32_t)>& unmappable) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        const std::size_t len = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8decode(text, i, cp);
        if (len <= 1) {
            out += text[i++];
            continue;
        }
        // One character at a time: a character without a GBK form is the one to hand to unmappable.
        const std::wstring wide = widen(text.substr(i, len));
        char buf[8];
        BOOL lossy = FALSE;
        const int n = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(),
                                            static_cast<int>(wide.size()), buf, sizeof buf, nullptr, &lossy);
        if (n > 0 && !lossy) {
            out.append(buf, static_cast<std::size_t>(n));
        } else {
            out += unmappable(cp);
        }
        i += len;
    }
    return out;
}

std::string fromansi(std::string_view bytes) {
    // A system set to UTF-8 ("beta: use Unicode UTF-8") has UTF-8 as its ANSI code page.
    if (::GetACP() == CP_UTF8) return isvalidutf8(bytes) ? std::string(bytes) : decodepage(CP_UTF8, bytes);
    return decodepage(CP_ACP, bytes);
}

std::string utf8oransi(std::string_view bytes) {
    return isvalidutf8(bytes) ? std::string(bytes) : fromansi(bytes);
}

std::string toansi(std::string_view text) {
    if (text.empty() || ::GetACP() == CP_UTF8 || !isvalidutf8(text)) return std::string(text);
    const std::wstring wide = widen(text);
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                        static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return std::string(text);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          bytes.data(), n, nullptr, &lossy);
    // The bytes must read back as the text: ANSI bytes that happen to be valid UTF-8 would not.
    if (lossy || utf8oransi(bytes) != text) return std::string(text);
    return bytes;
}

}  // namespace zvk
