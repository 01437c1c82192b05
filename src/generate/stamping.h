#pragma once
// The five references every built page must carry, each stamped with ?v=<jsversion>.
#include <string>

#include "catalogue/record.h"

namespace zvk {

class RegexCache;

// folder: the page's folder name F; base: the page's name without extension B.
std::string stampreferences(const std::string& page, const std::string& folder, const std::string& base,
                            const CurrentProject& project, RegexCache* cache = nullptr);

// The same without the shortcuts that skip the engine: every pattern compiled and matched. Tests
// and fuzzing hold the fast path to it.
std::string stampreferencesplain(const std::string& page, const std::string& folder, const std::string& base,
                                 const CurrentProject& project);

}  // namespace zvk
