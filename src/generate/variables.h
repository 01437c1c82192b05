#pragma once
// {%name} placeholders: system variables first, then the project's own name/value lines.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/record.h"
#include "generate/textfile.h"

namespace zvk {

class RegexCache;

// The placeholder rule: "{%", a name, "}", where the name is captured by its last repetition
// ({%h5title} names "title", {%a1b2} names "b2", {%a1b} and {%img22} are no placeholders).
inline constexpr const char* kPlaceholderPattern = "{\\%([a-zA-Z_]+[a-zA-Z0-9_])*}";

// The same placeholders, found without backtracking: the nested repetition above tries every way
// of cutting a long word after "{%" that has no "}" (exponential time, until the engine's match
// limit ends the search and every later placeholder of the page is silently left in). Group 1 is
// the whole word between "{%" and "}"; placeholdername gives the name the rule above captures.
inline constexpr const char* kPlaceholderScanPattern = "{\\%((?:[a-zA-Z_]++[0-9])*+(?:[a-zA-Z_]{2,}+)?+)}";
std::string placeholdername(const std::string& word);
// Group 1 of every match of kPlaceholderScanPattern in text, left to right, without the engine.
std::vector<std::string> placeholderwords(std::string_view text);

std::string getva(const std::string& field, const CurrentProject& project);

// Frees the project's variable lines this thread split once for all its pages; a thread that
// expanded pages calls it before it ends (other threads keep them until they end).
void releasethreadvariables();
std::string placeva(const std::string& cont, const CurrentProject& project, RegexCache* cache = nullptr);

// A value (UTF-8) as it goes into a page written in the given encoding: a character GBK cannot
// hold becomes an HTML numeric character reference ("&#NNNNN;"), which the browser shows as it.
std::string valueinpage(const std::string& value, TextEncoding page);

// A script or style sheet with every "{%jsversion}" (ASCII case ignored) filled in, the version in
// the file's own encoding. Raises an error naming the file and the variable when the file is GBK
// and the version holds a character GBK cannot hold: a script or style sheet has no character
// reference to stand for it.
std::string fillassetversion(const std::string& bytes, const std::string& jsversion,
                             const std::string& filename);

// Bytes a page's expansion may pass over beyond the first replacement of each directive and name:
// fragments and values that bring each other back can take that much work long before the page
// reaches kPageExpansionLimit. Past it the page is refused like one that grew too large.
inline constexpr std::size_t kPageWorkLimit = std::size_t{16} * (16u << 20);
// placeva adding its repeated work to work, raising PageTooLarge past kPageWorkLimit.
std::string placeva(const std::string& cont, const CurrentProject& project, RegexCache* cache,
                    std::size_t& work);

}  // namespace zvk
