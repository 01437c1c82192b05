// placeva skips passes that cannot change the page; these tests hold it to the plain algorithm:
// every match of the unchanged incoming text replaced, in order, in the working text.
#include <gtest/gtest.h>

#include <random>

#include "build/regex.h"
#include "build/textfile.h"
#include "build/variables.h"

namespace {

// Reference version of the placeholder pass. Matches are taken once from the unchanged `cont`,
// never from `working`, so a placeholder that a value brings into the text is replaced only if a
// later match in `cont` names it.
std::string plainplaceva(const std::string& cont, const zvk::CurrentProject& project) {
    std::string working = cont;
    zvk::Regex re(zvk::kPlaceholderPattern);
    for (const auto& m : re.findall(cont)) {
        const std::string& name = m.groups.at(0);
        std::string value;
        // `osspath` and `website` come straight from the project fields. Any other name is
        // resolved through getva.
        if (name == "osspath") {
            value = project.osspath;
        } else if (name == "website") {
            value = project.website;
        } else {
            value = zvk::getva(name, project);
        }
        // Each match rewrites the whole working text. A repeated match therefore runs again on
        // already rewritten text, and that is where values containing placeholders get replaced.
        working = zvk::replacenocase(working, "{%" + name + "}", value);
    }
    return working;
}

zvk::CurrentProject project() {
    zvk::CurrentProject p;
    p.osspath = "/s/";
    // The website value is itself a placeholder. The variable lines include a blank line and stray
    // braces and percent signs.
    p.website = "{%ab}";
    p.variable = "ab\nAB\nb_\nxy\n\nz1";
    p.variablecont = "{%b_}\n%\n}\n{\nE\nab}";
    return p;
}

TEST(PlacevaEquivalence, JoinsAndValuesThatBringPlaceholdersBack) {
    const auto p = project();
    for (const char* text : {"{%ab}{%ab{%z1}}{%ab}", "{%xy}%ab}{%ab}", "{%ab{%b_}{%ab}", "{%AB}{%ab}{%Ab}",
                             "{%website}{%ab}{%website}", "{%xy}{%xy}%osspath}{%osspath}", "{%}{%}{%ab}"}) {
        EXPECT_EQ(zvk::placeva(text, p), plainplaceva(text, p)) << text;
    }
}

TEST(PlacevaEquivalence, RandomTexts) {
    const auto p = project();
    const std::string pieces[] = {"{%", "}", "%", "{", "ab", "AB", "b_", "xy", "z1", "osspath", "website", " ", "1",
                                  "{%ab}", "{%xy}", "{%z1}", "{%website}"};
    // The fixed seed makes all 20000 texts the same on every run. ASSERT stops at the first
    // mismatch and prints its text.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), len(1, 14);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (std::size_t n = len(rng); n > 0; --n) text += pieces[pick(rng)];
        ASSERT_EQ(zvk::placeva(text, p), plainplaceva(text, p)) << text;
    }
}

}  // namespace
