#pragma once
// <include file="..."> directives, two levels deep, resolved from the development folder root.
#include <string>

#include "catalogue/record.h"

namespace zvk {

class RegexCache;

inline constexpr const char* kIncludePattern = "<include file=\"(.*?)\"(.*?)>";

// Reads the page (as bytes: a page that is not UTF-8 keeps its own encoding), expands its
// directives and substitutes its variables.
std::string placemb(const std::string& fname, const CurrentProject& project, RegexCache* cache = nullptr);

// The file a directive names: source + name ("\" read as "/") + ".html".
std::string includepath(const CurrentProject& project, const std::string& name);

}  // namespace zvk
