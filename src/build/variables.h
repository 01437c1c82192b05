#pragma once
// {%name} placeholders: system variables first, then the project's own name/value lines.
#include <string>

#include "catalogue/record.h"

namespace zvk {

class RegexCache;

inline constexpr const char* kPlaceholderPattern = "{\\%([a-zA-Z_]+[a-zA-Z0-9_])*}";

std::string getva(const std::string& field, const CurrentProject& project);
std::string placeva(const std::string& cont, const CurrentProject& project, RegexCache* cache = nullptr);

}  // namespace zvk
