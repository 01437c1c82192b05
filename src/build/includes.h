#pragma once
// <include file="..."> directives, two levels deep, resolved from the development folder root.
#include <string>
#include <unordered_map>

#include "catalogue/record.h"

namespace zvk {

class RegexCache;

// Fragments read during one build, trimmed, keyed by their path: pages share a handful of them.
// A fragment whose resolved path lies inside the output folder is read afresh at every use,
// because the build itself may be rewriting it.
class FragmentCache {
public:
    explicit FragmentCache(const std::string& outputfolder);
    // The trimmed content of the fragment file at path ("" when it is missing).
    std::string get(const std::string& path);

private:
    std::string outputroot_;
    std::unordered_map<std::string, std::string> kept_;
};

inline constexpr const char* kIncludePattern = "<include file=\"(.*?)\"(.*?)>";

// Reads the page (as bytes: a page that is not UTF-8 keeps its own encoding), expands its
// directives and substitutes its variables.
std::string placemb(const std::string& fname, const CurrentProject& project, RegexCache* cache = nullptr,
                    FragmentCache* fragments = nullptr);

// The file a directive names: source + name ("\" read as "/") + ".html".
std::string includepath(const CurrentProject& project, const std::string& name);

}  // namespace zvk
