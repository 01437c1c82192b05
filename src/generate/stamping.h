#pragma once
// The five references every built page must carry, each stamped with ?v=<jsversion>.
#include <memory>
#include <string>

#include "catalogue/record.h"

namespace zvk {

class RegexCache;

// The stamping of one build's pages: what every page shares (the shared files' checks and
// references, the version) is worked out once.
class Stamper {
  public:
    // shortcuts false: every pattern compiled and matched, as stampreferencesplain does.
    explicit Stamper(const CurrentProject& project, bool shortcuts = true);
    // folder: the page's folder name F; base: the page's name without extension B. The page is
    // taken over: a page that needs no reference comes back without a copy.
    std::string stamp(std::string page, const std::string& folder, const std::string& base,
                      RegexCache* cache) const;

  private:
    struct Shared;
    std::shared_ptr<const Shared> shared_;
};

// folder: the page's folder name F; base: the page's name without extension B.
std::string stampreferences(const std::string& page, const std::string& folder, const std::string& base,
                            const CurrentProject& project, RegexCache* cache = nullptr);

// The same without the shortcuts that skip the engine: every pattern compiled and matched. Tests
// and fuzzing hold the fast path to it.
std::string stampreferencesplain(const std::string& page, const std::string& folder, const std::string& base,
                                 const CurrentProject& project);

}  // namespace zvk
