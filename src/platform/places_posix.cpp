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

}  // namespace

std::vector<std::string> relocationroots() {
    const std::string home = absoluteroot(envvalue("HOME"));
    auto orhome = [&](const std::string& value, const char* sub) {
        const std::string root = absoluteroot(value);
        if (!root.empty()) return root;
        return home.empty() ? std::string() : home + sub;
    };
    const std::vector<std::string> roots = {orhome(envvalue("XDG_DATA_HOME"), "/.local/share"), home,
                                            orhome(envvalue("XDG_CACHE_HOME"), "/.cache")};
    std::vector<std::string> out;
    for (std::string root : roots) {
        if (root.empty()) continue;
        while (!root.empty() && root.back() == '/') root.pop_back();
        root += "/";
        bool seen = false;
        for (const auto& r : out) seen = seen || r == root;
        if (!seen) out.push_back(std::move(root));
    }
    return out;
}

}  // namespace zvk
