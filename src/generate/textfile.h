#pragma once
// File and text primitives of the build: fixed-encoding reads and writes, the two listings,
// ASCII case-insensitive find and replace, and the output writers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

// The whole file decoded as strict UTF-8 (a BOM is kept); "" for a missing or invalid file.
std::string readtextfile(const std::string& filename);
// The whole file as bytes, whatever their encoding; "" for a missing file.
std::string readbytesfile(const std::string& filename);
void writetextfile(const std::string& text, const std::string& filename);

// The encoding a text is written in, as far as the build can tell: GBK when it is not UTF-8 (the
// only other encoding Chinese sites are kept in), or when it is all ASCII and declares a Chinese
// character set (<meta charset="gb2312">, @charset "GBK"); UTF-8 otherwise.
enum class TextEncoding { utf8, gbk };
TextEncoding encodingof(std::string_view text);

// The text of a page's stub script or style sheet: before, the page's "folder/name", after. A name
// in GBK gets a stub all in GBK, so the file is in one encoding, the site's.
std::string pagestub(std::string_view before, std::string_view name, std::string_view after);

std::vector<std::string> listsubdirs(const std::string& folder);
std::vector<std::string> listpagefiles(const std::string& folder);

// Extension rule of the build: the text after the last "." or the whole name.
std::string_view extensionof(std::string_view name);
bool ispagefilename(std::string_view name);

// 1-based byte position of pattern in text at or after start, ASCII letters folded; 0 when none.
std::size_t findnocase(std::string_view pattern, std::string_view text, std::size_t start);

// Where needle first stands in text at or after from, byte for byte; npos when nowhere.
std::size_t findexact(std::string_view text, std::string_view needle, std::size_t from = 0);
std::string replacenocase(std::string_view text, std::string_view oldtext, std::string_view newtext);

// Raised when expanding a page would make it larger than kPageExpansionLimit bytes: a fragment or
// variable value that brings itself in twice doubles the page at every use.
struct PageTooLarge {};
inline constexpr std::size_t kPageExpansionLimit = 16u << 20;
// replacenocase that raises PageTooLarge instead of growing the text beyond the limit.
std::string replacenocasebounded(std::string_view text, std::string_view oldtext, std::string_view newtext);

void forcewfile(const std::string& cont, const std::string& filename, bool ischeckexit);
void myautofile(const std::string& sfilename, const std::string& tofilename);
// myautofile's copy without the folder step. Only a copy that failed while writing raises
// "Cannot create file ""%s"". %s"; a failed copy that left the destination as it was is silent.
void copyfiletobuild(const std::string& sfilename, const std::string& tofilename);
std::string thpa(std::string_view title, bool isfan);

// Everything up to and including the last "/", the folder part forcewfile creates.
std::string folderpart(std::string_view filename);

}  // namespace zvk
