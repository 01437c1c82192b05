#pragma once
// <include file="..."> directives, two levels deep, resolved from the development folder root.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/record.h"
#include "platform/fileid.h"

namespace zvk {

class RegexCache;

// Fragments read during one build, trimmed, keyed by their path: pages share a handful of them.
// Only a fragment the build does not write is kept: one that is a file the build writes (told by
// the test given to watchwrites; a stub, a script copied to the asset folder, a page), or that
// lies inside the output folder, is read afresh at every use, so that each page sees it as the
// build has left it by then.
class FragmentCache {
  public:
    explicit FragmentCache(const std::string& outputfolder);
    // The trimmed content of the fragment file at path ("" when it is missing).
    std::string get(const std::string& path);
    // includepath for the fragment a directive names, worked out once per name.
    const std::string& pathof(const CurrentProject& project, const std::string& name);

    // Resolved paths of files the build is about to write. A fragment read from one of them is
    // never kept, and noted: pages built side by side could see it before or after its rewrite.
    // written(resolved) answers whether the build writes the file at that resolved path; it must
    // answer true for every file the build may write. Without it only the output folder is known.
    using WrittenTest = std::function<bool(const std::string& resolved)>;
    void watchwrites(const WrittenTest* written) { written_ = written; }
    bool readwritten() const { return readwritten_; }
    void clearreadwritten() { readwritten_ = false; }

    // For a build that records what each page read: the identity of a fragment is taken just
    // before it is first read (kind none when missing), and each use is listed until clearuses().
    struct Use {
        std::string path;
        FileId id;
        std::int64_t readns;  // the clock before the identity was taken
        bool reread;          // read afresh at every use (see above)
    };
    void recorduses(bool on) { recording_ = on; }
    const std::vector<Use>& uses() const { return uses_; }
    void clearuses() { uses_.clear(); }

  private:
    std::string outputroot_;
    struct Kept {
        std::string content;  // "" when reread
        bool reread;          // read afresh at every use
        bool written;         // a file the build writes
        FileId id;            // when recording uses
        std::int64_t readns;
    };
    std::unordered_map<std::string, Kept> kept_;
    std::unordered_map<std::string, std::string> paths_;  // name in a directive -> path
    const WrittenTest* written_ = nullptr;
    bool readwritten_ = false;
    bool recording_ = false;
    std::vector<Use> uses_;
};

// The directive rule: group 1 the name up to the first double quote, group 2 the rest up to the
// first ">", all on one line.
inline constexpr const char* kIncludePattern = "<include file=\"(.*?)\"(.*?)>";
// The same directives found without backtracking: on a long line with many double quotes and no
// ">", the lazy groups above try every quote in turn until the engine's match limit ends the
// search, and the directives after it were silently left in the page.
inline constexpr const char* kIncludeScanPattern =
    "<include file=\"([^\"\\r\\n\\x0b\\x0c\\x{85}\\x{2028}\\x{2029}]*+)\""
    "([^>\\r\\n\\x0b\\x0c\\x{85}\\x{2028}\\x{2029}]*+)>";

// Reads the page (as bytes: a page that is not UTF-8 keeps its own encoding), expands its
// directives and substitutes its variables.
std::string placemb(const std::string& fname, const CurrentProject& project, RegexCache* cache = nullptr,
                    FragmentCache* fragments = nullptr);

// The file a directive names: source + name ("\" read as "/") + ".html".
std::string includepath(const CurrentProject& project, const std::string& name);

}  // namespace zvk
