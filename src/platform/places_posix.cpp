#include <cstdlib>

#include "platform/places.h"

namespace zvk {

namespace {

std::string envvalue(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// A root that is relative means nothing stable, the same way the XDG rules ignore it.
std::string absoluteroot(const std::string& value) { return !value.empty() && value[0] == '/' ? value : ""; }

// root + sub ("/.cache"), without a doubled slash however root ends ("/home/u/", or "/").
std::string joinroot(std::string root, const char* sub) {
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + sub;
}

}  // namespace

std::string userdatahome() {
    const std::string xdg = absoluteroot(envvalue("XDG_DATA_HOME"));
    if (!xdg.empty()) return xdg.size() > 1 ? joinroot(xdg, "") : xdg;
    const std::string home = absoluteroot(envvalue("HOME"));
    return home.empty() ? std::string() : joinroot(home, "/.local/share");
}

std::vector<std::string> relocationroots() {
    const std::string home = absoluteroot(envvalue("HOME"));
    const std::string cache = absoluteroot(envvalue("XDG_CACHE_HOME"));
    const std::vector<std::string> roots = {
        userdatahome(), home, !cache.empty() || home.empty() ? cache : joinroot(home, "/.cache")};
    std::vector<std::string> out;
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        std::string folder = joinroot(root, "/");
        bool seen = false;
        for (const auto& r : out) seen = seen || r == folder;
        if (!seen) out.push_back(std::move(folder));
    }
    return out;
}

}  // namespace zvk
