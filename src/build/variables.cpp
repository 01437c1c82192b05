#include "build/variables.h"

#include <optional>
#include <string_view>
#include <vector>

#include "build/regex.h"
#include "build/textfile.h"

namespace zvk {

namespace {

// Logical lines as the project's name and value boxes hold them: CR LF, a lone CR or a lone LF
// ends a line, and a final line break does not open another (empty text: no lines at all).
std::vector<std::string_view> splitlines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0, i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(begin, i - begin));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            begin = i;
        } else {
            ++i;
        }
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

std::optional<std::string> systemvariable(const std::string& name, const CurrentProject& project) {
    if (name == "osspath") return project.osspath;
    if (name == "adminpath") return project.adminpath;
    if (name == "remosubpath") return project.remosubpath;
    if (name == "csspath") return std::string();  // reserved: no setting feeds it
    if (name == "jsversion") return project.jsversion;
    if (name == "imagepath") return project.osspath + project.imagepath;
    if (name == "website") return project.website;
    return std::nullopt;
}

const Regex& placeholderregex(RegexCache* cache) {
    if (cache != nullptr) return cache->get(kPlaceholderPattern, true);
    static const Regex compiled(kPlaceholderPattern, true);
    return compiled;
}

}  // namespace

std::string getva(const std::string& field, const CurrentProject& project) {
    auto names = splitlines(project.variable);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != field) continue;
        auto values = splitlines(project.variablecont);
        return i < values.size() ? std::string(values[i]) : std::string();
    }
    return std::string();
}

std::string placeva(const std::string& cont, const CurrentProject& project, RegexCache* cache) {
    // Matches come from the incoming text; the working copy changes underneath them, so a value
    // that contains a placeholder is only touched if that placeholder is matched later anyway.
    const std::string& snapshot = cont;
    std::string working = cont;
    for (const RegexMatch& m : placeholderregex(cache).findall(snapshot)) {
        // A repeated group keeps its last repetition only: {%h5title} names "title".
        const std::string& name = m.groups.at(0);
        std::string value;
        if (auto sys = systemvariable(name, project)) {
            value = std::move(*sys);
        } else {
            value = getva(name, project);
        }
        working = replacenocase(working, "{%" + name + "}", value);
    }
    return working;
}

}  // namespace zvk
