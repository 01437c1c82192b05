#include <iconv.h>

#include <cerrno>

#include "platform/encoding.h"

namespace zvk {

std::string gbktoutf8(std::string_view bytes) {
    std::string out;
    iconv_t cd = ::iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: keep ASCII, mark the rest.
        for (char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
        return out;
    }
    std::string in(bytes);
    char* inp = in.data();
    std::size_t inleft = in.size();
    char buf[4096];
    while (inleft > 0) {
        char* outp = buf;
        std::size_t outleft = sizeof buf;
        const std::size_t r = ::iconv(cd, &inp, &inleft, &outp, &outleft);
        out.append(buf, static_cast<std::size_t>(outp - buf));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: replace one byte and go on.
            out += "\xEF\xBF\xBD";
            ++inp;
            --inleft;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(cd);
    return out;
}

std::string utf8togbk(std::string_view text, const std::function<std::string(char32_t)>& unmappable) {
    // Closed however the loop ends: unmappable may raise.
    struct Converter {
        iconv_t cd = ::iconv_open("GBK", "UTF-8");
        ~Converter() {
            if (ok()) ::iconv_close(cd);
        }
        bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
    } conv;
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
        // One character at a time: a character iconv refuses is the one to hand to unmappable.
        char in[4], buf[8];
        text.copy(in, len, i);
        char* inp = in;
        char* outp = buf;
        std::size_t inleft = len, outleft = sizeof buf;
        if (conv.ok() && ::iconv(conv.cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1)) {
            out.append(buf, static_cast<std::size_t>(outp - buf));
        } else {
            if (conv.ok()) ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
            out += unmappable(cp);
        }
        i += len;
    }
    return out;
}

// A POSIX system has no ANSI code page: its text is UTF-8, and bytes that are not were written
// on a Chinese Windows machine.
std::string fromansi(std::string_view bytes) { return utf8orgbk(bytes); }

std::string utf8oransi(std::string_view bytes) { return utf8orgbk(bytes); }

std::string toansi(std::string_view text) { return std::string(text); }

}  // namespace zvk
