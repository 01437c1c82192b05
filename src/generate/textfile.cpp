#include "generate/textfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZVK_SCAN_AVX2 1
#endif

#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zvk {

std::string readtextfile(const std::string& filename) {
    auto bytes = readbytes(filename);
    if (!bytes || !isvalidutf8(*bytes)) return {};
    return std::move(*bytes);
}

std::string readbytesfile(const std::string& filename) {
    auto bytes = readbytes(filename);
    return bytes ? std::move(*bytes) : std::string();
}

void writetextfile(const std::string& text, const std::string& filename) { writebytes(filename, text); }

namespace {

// The labels a browser reads as GBK (gb18030 being the superset it decodes them all with).
bool isgbklabel(std::string_view label) {
    for (const char* known : {"gbk", "gb2312", "gb18030", "x-gbk", "chinese", "csgb2312", "csiso58gb231280",
                              "gb_2312", "gb_2312-80", "iso-ir-58"}) {
        if (equalsnocase(label, known)) return true;
    }
    return false;
}

// The character set the first "charset" of the text names, as meta tags and @charset write it:
// "charset", blanks, an optional "=", blanks and quotes, then the label.
std::string_view declaredcharset(std::string_view text) {
    for (std::size_t at = findnocase("charset", text, 1); at != 0; at = findnocase("charset", text, at + 7)) {
        std::size_t i = at - 1 + 7;
        auto skip = [&](std::string_view these) {
            while (i < text.size() && these.find(text[i]) != std::string_view::npos) ++i;
        };
        skip(" \t\r\n");
        if (i < text.size() && text[i] == '=') ++i;
        skip(" \t\r\n\"'");
        const std::size_t begin = i;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' ||
                                   text[i] == '_' || text[i] == '.' || text[i] == ':'))
            ++i;
        if (i > begin) return text.substr(begin, i - begin);
    }
    return {};
}

}  // namespace

TextEncoding encodingof(std::string_view text) {
    switch (utf8kind(text)) {
        case Utf8Kind::invalid:
            return TextEncoding::gbk;
        case Utf8Kind::ascii:
            return isgbklabel(declaredcharset(text)) ? TextEncoding::gbk : TextEncoding::utf8;
        case Utf8Kind::utf8:
            break;
    }
    return TextEncoding::utf8;
}

std::string pagestub(std::string_view before, std::string_view name, std::string_view after) {
    std::string text(before);
    text += name;
    if (isvalidutf8(name)) {
        text += after;
    } else {
        text +=
            utf8togbk(after, [](char32_t) { return std::string("?"); });  // the build's own words: all in GBK
    }
    return text;
}

std::vector<std::string> listsubdirs(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : listentries(folder)) {
        if (e.isdir && !e.hidden) out.push_back(std::move(e.name));
    }
    return out;
}

std::string_view extensionof(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool ispagefilename(std::string_view name) {
    const auto ext = extensionof(name);
    return equalsnocase(ext, "html") || equalsnocase(ext, "js") || equalsnocase(ext, "css");
}

std::vector<std::string> listpagefiles(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : listentries(folder)) {
        if (!e.isdir && ispagefilename(e.name)) out.push_back(std::move(e.name));
    }
    return out;
}

namespace {

bool matchesat(const char* at, std::string_view pattern) {
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (asciiupper(at[k]) != asciiupper(pattern[k])) return false;
    }
    return true;
}

// OR-ing 0x20 folds exactly the two cases of an ASCII letter onto one byte, and nothing else onto
// it, so a letter is compared through the fold and any other byte as it is.
inline unsigned char foldmask(unsigned char c) {
    const char u = asciiupper(static_cast<char>(c));
    return (u >= 'A' && u <= 'Z') ? 0x20 : 0x00;
}

// What findnocase and findexact look for first: positions q whose byte, OR-ed with mf, is vf and
// whose byte m1 further on, OR-ed with ml, is vl (masks of 0 compare the bytes as they are).
struct Candidates {
    std::size_t m1;
    unsigned char mf, vf, ml, vl;
};

#if defined(ZVK_SCAN_AVX2)
// Asked once; the processor's features are read here rather than trusted to be known already,
// so that a search made while the program's statics are set up gets the right answer too.
bool hasavx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The candidates of [p, last] thirty-two positions at a time, each handed to matches(q) in order;
// the first it takes is put in hit. Returns where a narrower scan goes on.
template <class Matches>
__attribute__((target("avx2"))) std::size_t scanavx2(const char* data, std::size_t p, std::size_t last,
                                                     const Candidates& c, Matches& matches,
                                                     std::size_t& hit) {
    const __m256i maskf = _mm256_set1_epi8(static_cast<char>(c.mf)),
                  maskl = _mm256_set1_epi8(static_cast<char>(c.ml));
    const __m256i wantf = _mm256_set1_epi8(static_cast<char>(c.vf)),
                  wantl = _mm256_set1_epi8(static_cast<char>(c.vl));
    while (p + 32 <= last + 1) {
        const __m256i a =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p)), maskf);
        const __m256i b =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + c.m1)), maskl);
        auto bits = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, wantf), _mm256_cmpeq_epi8(b, wantl))));
        while (bits != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(bits));
            if (matches(q)) {
                hit = q;
                return p;
            }
            bits &= bits - 1;
        }
        p += 32;
    }
    return p;
}
#endif

// The first candidate of [p, last] that matches(q) takes, or npos. Every build runs this over each
// page once per directive and placeholder, so the first and last bytes are compared thirty-two
// (with AVX2) or sixteen positions at a time, and only the rest one at a time.
template <class Matches>
std::size_t findcandidate(const char* data, std::size_t p, std::size_t last, const Candidates& c,
                          Matches matches) {
#if defined(ZVK_SCAN_AVX2)
    if (hasavx2()) {
        std::size_t hit = std::string_view::npos;
        p = scanavx2(data, p, last, c, matches, hit);
        if (hit != std::string_view::npos) return hit;
    }
#endif
#if defined(__SSE2__)
    const __m128i maskf = _mm_set1_epi8(static_cast<char>(c.mf)),
                  maskl = _mm_set1_epi8(static_cast<char>(c.ml));
    const __m128i wantf = _mm_set1_epi8(static_cast<char>(c.vf)),
                  wantl = _mm_set1_epi8(static_cast<char>(c.vl));
    while (p + 16 <= last + 1) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p)), maskf);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + c.m1)), maskl);
        auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantf), _mm_cmpeq_epi8(b, wantl))));
        while (bits != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(bits));
            if (matches(q)) return q;
            bits &= bits - 1;
        }
        p += 16;
    }
#endif
    for (; p <= last; ++p) {
        if ((static_cast<unsigned char>(data[p]) | c.mf) == c.vf &&
            (static_cast<unsigned char>(data[p + c.m1]) | c.ml) == c.vl && matches(p))
            return p;
    }
    return std::string_view::npos;
}

}  // namespace

std::size_t findnocase(std::string_view pattern, std::string_view text, std::size_t start) {
    if (start < 1 || pattern.empty()) return 0;
    if (pattern.size() > text.size() || start - 1 > text.size() - pattern.size()) return 0;
    const char* const data = text.data();
    const auto pf = static_cast<unsigned char>(pattern.front());
    const auto pl = static_cast<unsigned char>(pattern.back());
    const unsigned char mf = foldmask(pf), ml = foldmask(pl);
    const Candidates c{pattern.size() - 1, mf, static_cast<unsigned char>(pf | mf), ml,
                       static_cast<unsigned char>(pl | ml)};
    const std::size_t q = findcandidate(data, start - 1, text.size() - pattern.size(), c,
                                        [&](std::size_t at) { return matchesat(data + at, pattern); });
    return q == std::string_view::npos ? 0 : q + 1;
}

std::size_t findexact(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    if (needle.size() > text.size() || from > text.size() - needle.size()) return std::string_view::npos;
    const char* const data = text.data();
    const std::size_t m1 = needle.size() - 1;
    const Candidates c{m1, 0, static_cast<unsigned char>(needle.front()), 0,
                       static_cast<unsigned char>(needle.back())};
    return findcandidate(data, from, text.size() - needle.size(), c, [&](std::size_t at) {
        return std::memcmp(data + at + 1, needle.data() + 1, m1) == 0;
    });
}

namespace {

// Every occurrence replaced, left to right; the result may not grow past limit bytes.
std::string replaceupto(std::string_view text, std::string_view oldtext, std::string_view newtext,
                        std::size_t limit) {
    if (oldtext.empty()) return std::string(text);
    std::string result;
    std::size_t pos = 1;
    for (;;) {
        const std::size_t found = findnocase(oldtext, text, pos);
        if (found == 0) break;
        if (result.empty()) result.reserve(std::min(text.size() + newtext.size(), limit));
        if (result.size() + (found - pos) + newtext.size() > limit) throw PageTooLarge{};
        result.append(text.substr(pos - 1, found - pos));
        result.append(newtext);
        pos = found + oldtext.size();
    }
    if (pos == 1) return std::string(text);
    if (result.size() + (text.size() - (pos - 1)) > limit) throw PageTooLarge{};
    result.append(text.substr(pos - 1));
    return result;
}

}  // namespace

std::string replacenocase(std::string_view text, std::string_view oldtext, std::string_view newtext) {
    return replaceupto(text, oldtext, newtext, std::string::npos);
}

std::string replacenocasebounded(std::string_view text, std::string_view oldtext, std::string_view newtext) {
    return replaceupto(text, oldtext, newtext, kPageExpansionLimit);
}

std::string folderpart(std::string_view filename) {
    const auto slash = filename.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(filename.substr(0, slash + 1));
}

void forcewfile(const std::string& cont, const std::string& filename, bool ischeckexit) {
    const std::string folder = folderpart(filename);
    if (folder.empty()) throw Error("Unable to create directory");
    if (!direxists(folder)) makedirs(folder);
    if (ischeckexit && nonfolderexists(filename)) return;
    writetextfile(cont, filename);
}

void myautofile(const std::string& sfilename, const std::string& tofilename) {
    const std::string folder = folderpart(tofilename);
    if (folder.empty()) throw Error("Unable to create directory");
    if (!direxists(folder)) makedirs(folder);
    copyfiletobuild(sfilename, tofilename);
}

void copyfiletobuild(const std::string& sfilename, const std::string& tofilename) {
    // A missing source or a destination that cannot be opened leaves the destination as it was and
    // is no error; a copy that fails while writing (a full disk) has lost the destination.
    int err = 0;
    if (!copyfilekeep(sfilename, tofilename, &err) && err != 0) throw cannotcreatefile(tofilename, err);
}

std::string thpa(std::string_view title, bool isfan) {
    // Both directions end at "/" here: projects written on Windows use "\".
    (void)isfan;
    return replacenocase(title, "\\", "/");
}

}  // namespace zvk
