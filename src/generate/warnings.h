#pragma once
// What a build tells its caller besides the files it writes: the mistakes that leave a page
// quietly wrong without stopping the build (a missing include, an undefined placeholder, a page
// the build skips ...), and how many outputs it wrote or left as they were. The build only
// collects them; the window, zvk and the preview each show them their own way.
//
// The places that find a mistake lie deep in the expansion, on whichever thread builds the page,
// so they report to the build running on their thread (ReportScope) about the page that thread
// is expanding (PageScope) instead of passing a collector through every call. Outside a build
// every note here does nothing.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalogue/record.h"

namespace zvk {

enum class WarningKind {
    includemissing,        // an include directive names a file that does not exist
    placeholderundefined,  // {%name} defined by no system or project variable, left empty
    sourcemissing,         // the development folder does not exist
    sourcerelative,        // the development folder is a relative path
    adminpathempty,        // the references the build adds become relative
    pageskipped,           // a file named like a page that the build never builds
    mixedencoding,         // a page holding text of two encodings
    fragmentencoding,      // a fragment of another encoding than the page including it
};

struct BuildWarning {
    WarningKind kind = WarningKind::includemissing;
    // The page's (or skipped file's) full path in the development folder; "" for the project.
    std::string page;
    // The built page's path below the output folder ("home/index.html", "index.html" for a page of
    // "index" with 生成首页); "" when the warning is not about a built page.
    std::string pageout;
    // The whole message: where, what happened and what to check.
    std::string text;
};

// A warning about a page, as its expansion noted it: what a step left out by the next build gives
// to that build's report again.
struct NotedWarning {
    WarningKind kind = WarningKind::includemissing;
    std::string page, subject, text;
};

// Files a build wrote or left alone: pages written, other files written (scripts, style sheets,
// stubs, shared files), and files that already held what the build would write.
struct BuildCounts {
    std::size_t pages = 0, copies = 0, unchanged = 0;
};

// One build's warnings, each once, and its counts; filled from any of the build's threads.
class BuildReport {
  public:
    // Adds a warning unless one of the same kind, page and subject is there already; false then.
    bool add(WarningKind kind, const std::string& page, const std::string& subject, std::string text);
    void output(const std::string& filename, bool changed);
    // A step the build left out, since doing it again would find and write what the last build
    // did: its page's warnings as then noted, and its outputs, all unchanged.
    void replay(const std::vector<NotedWarning>& warnings, std::size_t outputs);
    // Project-wide warnings first, then by page in the build's listing order; pageout filled in.
    std::vector<BuildWarning> warnings(const CurrentProject& project) const;
    BuildCounts counts() const;

  private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> keys_;
    std::vector<BuildWarning> warnings_;
    BuildCounts counts_;
};

// Makes report the one this thread's build notes go to, until the scope ends.
class ReportScope {
  public:
    explicit ReportScope(BuildReport* report);
    ~ReportScope();
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

  private:
    BuildReport* previous_;
};
BuildReport* currentreport();

// The page this thread expands, until the scope ends; the text stays alive meanwhile. When noted
// is given, the page's warnings are also kept there, in the order they are found.
class PageScope {
  public:
    explicit PageScope(const std::string& page, std::vector<NotedWarning>* noted = nullptr);
    ~PageScope();
    PageScope(const PageScope&) = delete;
    PageScope& operator=(const PageScope&) = delete;
};

// The checks of a build's start: the development folder (missing, relative), an empty adminpath
// and pages directly in the development folder, which are never built.
void notesource(const CurrentProject& project, bool haspagefolders);
// A file of a page folder that the build leaves out although its name says page (.htm).
void notefile(const std::string& folder, const std::string& name);
// The page's text as read: noted for the fragments' check, and checked for two encodings.
void notepagetext(std::string_view text);
// A fragment read for a directive of the page being expanded: missing, or of another encoding.
void notefragment(const std::string& name, const std::string& path, std::string_view content);
// A placeholder whose name no variable defines.
void noteundefined(std::string_view name);
// A file the build wrote (changed) or left as it was.
void noteoutput(const std::string& filename, bool changed);

// How a text's bytes are encoded, as far as the build can tell without being told.
enum class EncodingClass {
    ascii,  // no byte above 0x7F: the same in every encoding the build meets
    utf8,   // valid UTF-8 with other characters
    other,  // not UTF-8 (GBK, say)
    mixed,  // not UTF-8 as a whole, but holding runs of UTF-8 text beside the other bytes
};
EncodingClass encodingclass(std::string_view text);

}  // namespace zvk
