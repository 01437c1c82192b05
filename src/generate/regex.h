#pragma once
// PCRE2 (8-bit) with the build's fixed options: UTF, any Unicode line ending as newline, empty
// matches refused, case-sensitive. Subjects may be invalid UTF-8 (pages in GBK are matched as bytes).
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace zvk {

// A search the engine gave up on (its match, depth or heap limit): whether the text matches is not
// known, so whoever asked must stop instead of reading it as "no match".
struct RegexSearchFailed : Error {
    using Error::Error;
};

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
    // Both raise RegexSearchFailed when the engine gives up.
    std::vector<RegexMatch> findall(std::string_view subject) const;
    bool found(std::string_view subject) const;
    // Whether the pattern names a carriage return or line feed itself: when it does not, a search
    // that fails at a CR LF goes on after the LF, not between the two.
    bool namescrorlf() const;
    // Whether the engine tries the pattern only at the subject's start and after a line ending (not
    // between a CR and its LF): it does so when every branch starts with ".*", which elsewhere
    // could only find what a start further left finds, except after a byte that is not UTF-8.
    bool onlyatlinestarts() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether a pattern matches a non-empty text somewhere in a subject, with the meaning the engine
// above gives it, found in one pass over the subject (time proportional to subject times pattern).
// The backtracking engine can take exponential time on lazy groups over long lines.
// Takes literals, ".", classes, the escapes \d \s \w (and upper case), \t \n \r \f \e \a,
// escaped punctuation, groups, "|", the quantifiers (greedy or lazy), "^" and "$". Bytes that are
// not UTF-8 stand for themselves, as names on disk may be in any encoding.
// The engine's own DFA matcher (pcre2_dfa_match, the pattern behind an anchored "(?s:.)*?") is no
// substitute: in PCRE2 10.42 a repeated "." there matches U+2028 and U+2029, so a lazy group runs
// across a line separator; it refuses a pattern compiled to search text that is not UTF-8; the
// prefix turns an empty match into a non-empty one; and it took twice as long on long lines.
class LinearSearch {
  public:
    // nullptr when the pattern uses anything else (back-references, look-around, possessive and
    // atomic forms, option settings, POSIX classes, other escapes) or is not a valid pattern.
    // compiled: the engine's compile of the pattern (or of its utf8shape), whose start rules the
    // search follows.
    static std::unique_ptr<LinearSearch> make(std::string_view pattern, const Regex& compiled);
    ~LinearSearch();
    LinearSearch(const LinearSearch&) = delete;
    LinearSearch& operator=(const LinearSearch&) = delete;

    bool found(std::string_view subject) const;

  private:
    struct Program;
    explicit LinearSearch(std::unique_ptr<Program> program);
    std::unique_ptr<Program> program_;
};

// The pattern with every byte that is not part of a UTF-8 character replaced by \x01: the same
// syntax at the same offsets, so the engine can check a pattern made from names in any encoding.
std::string utf8shape(std::string_view pattern);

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
