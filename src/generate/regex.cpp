#define PCRE2_CODE_UNIT_WIDTH 8
#include "generate/regex.h"

#include <pcre2.h>

#include <cstdio>

#include "platform/error.h"

namespace zvk {

namespace {

// Pages saved in a Chinese code page are not UTF-8; MATCH_INVALID_UTF lets them be searched as
// bytes instead of making the match undefined or failing with a UTF error.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;

std::string errortext(int code) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0) return "unknown error";
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct CompileContext {
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    CompileContext() { pcre2_set_newline(ctx, PCRE2_NEWLINE_ANY); }
    ~CompileContext() { pcre2_compile_context_free(ctx); }
};

struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    uint32_t groupcount = 0;

    ~Impl() { pcre2_code_free(code); }

    // One search from offset; false when there is no further match.
    bool matchat(std::string_view subject, std::size_t offset, MatchData& md, RegexMatch* out) const {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                             PCRE2_NOTEMPTY, md.data, nullptr);
        if (rc < 0) return false;  // no match, or a resource limit: either way nothing more is found
        if (out == nullptr) return true;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
        out->start = ov[0];
        out->end = ov[1];
        out->groups.assign(groupcount, std::string());
        out->set.assign(groupcount, false);
        for (uint32_t i = 1; i <= groupcount; ++i) {
            // rc counts only up to the highest group that was set; later ones stay unset.
            if (static_cast<int>(i) >= rc || ov[2 * i] == PCRE2_UNSET) continue;
            out->groups[i - 1] = std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
            out->set[i - 1] = true;
        }
        return true;
    }
};

Regex::Regex(const std::string& pattern, bool jit) : impl_(std::make_unique<Impl>()) {
    CompileContext cc;
    int errorcode = 0;
    PCRE2_SIZE erroroffset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                                &errorcode, &erroroffset, cc.ctx);
    if (impl_->code == nullptr) {
        std::string message = errortext(errorcode);
        char head[96];
        std::snprintf(head, sizeof head,
                      "TPerlRegEx.Compile() - Error in regex at offset %d: ", static_cast<int>(erroroffset));
        throw Error(head + message);
    }
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groupcount);
    // JIT only speeds matching up; the interpreter gives the same results when it is unavailable.
    if (jit) pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;

std::vector<RegexMatch> Regex::findall(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    MatchData md(impl_->code);
    std::size_t offset = 0;
    while (offset <= subject.size()) {
        RegexMatch m;
        if (!impl_->matchat(subject, offset, md, &m)) break;
        // NOTEMPTY guarantees progress, so the next search never repeats this one.
        offset = m.end;
        matches.push_back(std::move(m));
    }
    return matches;
}

bool Regex::found(std::string_view subject) const {
    MatchData md(impl_->code);
    return impl_->matchat(subject, 0, md, nullptr);
}

const Regex& RegexCache::get(const std::string& pattern) { return get(pattern, false); }

const Regex& RegexCache::get(const std::string& pattern, bool jit) {
    auto it = cache_.find(pattern);
    if (it != cache_.end()) return *it->second;
    auto compiled = std::make_unique<Regex>(pattern, jit);
    const Regex& ref = *compiled;
    cache_.emplace(pattern, std::move(compiled));
    return ref;
}

}  // namespace zvk
