#pragma once
// PCRE2 (8-bit) with the build's fixed options: UTF, any Unicode line ending as newline, empty
// matches refused, case-sensitive. Subjects may be invalid UTF-8 (pages in GBK are matched as bytes).
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

struct RegexMatch {
    std::size_t start = 0, end = 0;  // byte offsets of the whole match
    // Captured groups 1..n; a group that took no part in the match is "" and unset.
    std::vector<std::string> groups;
    std::vector<bool> set;
};

class Regex {
  public:
    // Raises "TPerlRegEx.Compile() - Error in regex at offset %d: %s" for a bad pattern.
    explicit Regex(const std::string& pattern, bool jit = false);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // All matches from left to right without overlap (each search starts where the last ended).
    std::vector<RegexMatch> findall(std::string_view subject) const;
    bool found(std::string_view subject) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Compiled patterns kept for the length of one build, keyed by pattern text. A pattern is compiled
// at its first use, so a bad one fails where the build first needs it.
class RegexCache {
  public:
    const Regex& get(const std::string& pattern);
    // jit: worth it for the patterns every page uses; the first call for a pattern decides.
    const Regex& get(const std::string& pattern, bool jit);

  private:
    std::map<std::string, std::unique_ptr<Regex>, std::less<>> cache_;
};

}  // namespace zvk
