#include "generate/textfile.h"

#include <algorithm>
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

std::vector<std::string> listsubdirs(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : listentries(folder)) {
        if (e.isdir && !ishiddenname(e.name)) out.push_back(std::move(e.name));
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

// The candidate scan of findnocase and findexact, thirty-two positions at a time: positions p
// whose first byte, OR-ed with mf, is vf and whose byte m1 further on, OR-ed with ml, is vl. Each
// candidate goes to matches(q) in order; the first that matches is put in hit. Returns where the
// narrower scan goes on.
template <class Matches>
__attribute__((target("avx2"))) std::size_t scanavx2(const char* data, std::size_t p, std::size_t last,
                                                     std::size_t m1, unsigned char mf, unsigned char vf,
                                                     unsigned char ml, unsigned char vl, Matches matches,
                                                     std::size_t& hit) {
    const __m256i maskf = _mm256_set1_epi8(static_cast<char>(mf)),
                  maskl = _mm256_set1_epi8(static_cast<char>(ml));
    const __m256i wantf = _mm256_set1_epi8(static_cast<char>(vf)),
                  wantl = _mm256_set1_epi8(static_cast<char>(vl));
    while (p + 32 <= last + 1) {
        const __m256i a =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p)), maskf);
        const __m256i b =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + m1)), maskl);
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

}  // namespace

std::size_t findnocase(std::string_view pattern, std::string_view text, std::size_t start) {
    if (start < 1 || pattern.empty()) return 0;
    if (pattern.size() > text.size() || start - 1 > text.size() - pattern.size()) return 0;
    const char* const data = text.data();
    const std::size_t last = text.size() - pattern.size();  // last position a match can start at
    const std::size_t m1 = pattern.size() - 1;
    const auto pf = static_cast<unsigned char>(pattern.front());
    const auto pl = static_cast<unsigned char>(pattern.back());
    const unsigned char mf = foldmask(pf), ml = foldmask(pl);
    const unsigned char vf = pf | mf, vl = pl | ml;
    std::size_t p = start - 1;
#if defined(ZVK_SCAN_AVX2)
    if (hasavx2()) {
        std::size_t hit = std::string_view::npos;
        p = scanavx2(
            data, p, last, m1, mf, vf, ml, vl, [&](std::size_t q) { return matchesat(data + q, pattern); },
            hit);
        if (hit != std::string_view::npos) return hit + 1;
    }
#endif
#if defined(__SSE2__)
    // Candidates are positions whose first and last bytes fit, sixteen at a time; every build
    // runs this over each page once per placeholder and directive.
    const __m128i maskf = _mm_set1_epi8(static_cast<char>(mf)), maskl = _mm_set1_epi8(static_cast<char>(ml));
    const __m128i wantf = _mm_set1_epi8(static_cast<char>(vf)), wantl = _mm_set1_epi8(static_cast<char>(vl));
    while (p + 16 <= last + 1) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p)), maskf);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + m1)), maskl);
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantf), _mm_cmpeq_epi8(b, wantl))));
        while (bits != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(bits));
            if (matchesat(data + q, pattern)) return q + 1;
            bits &= bits - 1;
        }
        p += 16;
    }
#endif
    for (; p <= last; ++p) {
        if ((static_cast<unsigned char>(data[p]) | mf) == vf &&
            (static_cast<unsigned char>(data[p + m1]) | ml) == vl && matchesat(data + p, pattern))
            return p + 1;
    }
    return 0;
}

std::size_t findexact(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    if (needle.size() > text.size() || from > text.size() - needle.size()) return std::string_view::npos;
    const char* const data = text.data();
    const std::size_t last = text.size() - needle.size();
    const std::size_t m1 = needle.size() - 1;
    std::size_t p = from;
#if defined(ZVK_SCAN_AVX2)
    if (hasavx2()) {
        std::size_t hit = std::string_view::npos;
        p = scanavx2(
            data, p, last, m1, 0, static_cast<unsigned char>(needle.front()), 0,
            static_cast<unsigned char>(needle.back()),
            [&](std::size_t q) { return std::memcmp(data + q + 1, needle.data() + 1, m1) == 0; }, hit);
        if (hit != std::string_view::npos) return hit;
    }
#endif
#if defined(__SSE2__)
    // As in findnocase: the first and last bytes pick the candidates, sixteen positions at a time.
    const __m128i first = _mm_set1_epi8(needle.front()), lastbyte = _mm_set1_epi8(needle.back());
    while (p + 16 <= last + 1) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + m1));
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastbyte))));
        while (bits != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(bits));
            if (std::memcmp(data + q + 1, needle.data() + 1, m1) == 0) return q;
            bits &= bits - 1;
        }
        p += 16;
    }
#endif
    for (; p <= last; ++p) {
        if (data[p] == needle.front() && data[p + m1] == needle.back() &&
            std::memcmp(data + p + 1, needle.data() + 1, m1) == 0)
            return p;
    }
    return std::string_view::npos;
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
