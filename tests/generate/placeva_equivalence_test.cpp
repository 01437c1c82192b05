// placeva skips passes that cannot change the page; these tests hold it to the plain algorithm:
// every match of the unchanged incoming text replaced, in order, in the working text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "generate/regex.h"
#include "generate/textfile.h"
#include "generate/variables.h"

namespace {

std::string plainplaceva(const std::string& cont, const zvk::CurrentProject& project) {
    std::string working = cont;
    zvk::Regex re(zvk::kPlaceholderPattern);
    for (const auto& m : re.findall(cont)) {
        const std::string& name = m.groups.at(0);
        std::string value;
        if (name == "osspath") {
            value = project.osspath;
        } else if (name == "website") {
            value = project.website;
        } else {
            value = zvk::getva(name, project);
        }
        working = zvk::replacenocase(working, "{%" + name + "}", value);
    }
    return working;
}

std::size_t longestword(const std::string& text) {
    std::size_t best = 0, run = 0;
    for (char c : text) {
        const bool name =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        run = name ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

zvk::CurrentProject project() {
    zvk::CurrentProject p;
    p.osspath = "/s/";
    p.website = "{%ab}";
    p.variable = "ab\nAB\nb_\nxy\n\nz1";
    p.variablecont = "{%b_}\n%\n}\n{\nE\nab}";
    return p;
}

TEST(PlacevaEquivalence, JoinsAndValuesThatBringPlaceholdersBack) {
    const auto p = project();
    for (const char* text :
         {"{%ab}{%ab{%z1}}{%ab}", "{%xy}%ab}{%ab}", "{%ab{%b_}{%ab}", "{%AB}{%ab}{%Ab}",
          "{%website}{%ab}{%website}", "{%xy}{%xy}%osspath}{%osspath}", "{%}{%}{%ab}", "{%}{{%}%}",
          "{%ab}{{%xy}%ab}", "{%ab}{%{%xy}ab}", "{%ab}{%a{%xy}{%xy}b}{%ab}", "{%}{%{%xy}{%xy}}{%}"}) {
        EXPECT_EQ(zvk::placeva(text, p), plainplaceva(text, p)) << text;
    }
}

// Values free of placeholder characters let placeva replace every name in one pass over the page;
// empty values and values of name characters still join the text around them.
zvk::CurrentProject cleanproject() {
    zvk::CurrentProject p;
    p.osspath = "/s/";
    p.website = "w";
    p.variable = "ab\nAB\nb_\nxy\n\nz1";
    p.variablecont = "1\n2\n\nx_y\nE\n";
    return p;
}

TEST(PlacevaEquivalence, RandomTexts) {
    const std::string pieces[] = {"{%",    "}",     "%",           "{",     "{%}",   "{%xy}{%xy}", "a{%xy}",
                                  "ab",    "AB",    "b_",          "xy",    "z1",    "osspath",    "website",
                                  " ",     "1",     "{%ab}",       "{%xy}", "{%z1}", "{%website}", "{%h5xy}",
                                  "{%Ab}", "{%b_}", " {%osspath}", "-{%XY}"};
    for (const auto& p : {project(), cleanproject()}) {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), len(1, 14);
        for (int i = 0; i < 20000; ++i) {
            std::string text;
            for (std::size_t n = len(rng); n > 0; --n) text += pieces[pick(rng)];
            // The plain rule backtracks exponentially over long words; keep them short enough for it.
            if (longestword(text) > 16) continue;
            ASSERT_EQ(zvk::placeva(text, p), plainplaceva(text, p)) << p.website << " " << text;
        }
    }
}

// A page with more names than the first table holds, long ones and ones differing only in case,
// in both the one-pass replacement and the name-by-name one.
TEST(PlacevaEquivalence, ManyNames) {
    for (const bool clean : {true, false}) {
        zvk::CurrentProject p = clean ? cleanproject() : project();
        std::string text;
        for (int i = 0; i < 60; ++i) {
            const std::string name = (i % 3 == 0 ? "Name_" : "name_") + std::to_string(i % 40) +
                                     (i % 7 == 0 ? "_with_a_rather_long_tail" : "");
            p.variable += "\n" + name;
            p.variablecont += "\nv" + std::to_string(i);
            text += "<p>{%" + name + "}{%" + (i % 2 ? "NAME_" : "name_") + std::to_string(i % 40) + "}</p>";
        }
        text += "{%xy}{%osspath}";
        EXPECT_EQ(zvk::placeva(text, p), plainplaceva(text, p)) << clean;
    }
}

// The backtracking-free scan finds the same placeholders with the same names as the rule.
TEST(PlacevaEquivalence, ScanPatternAgreesWithTheRule) {
    zvk::Regex rule(zvk::kPlaceholderPattern), scan(zvk::kPlaceholderScanPattern);
    const char alphabet[] = "ab_Z19{%} ";
    std::mt19937 rng(99);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2), len(0, 14);
    for (int i = 0; i < 50000; ++i) {
        std::string text = "{%";
        for (std::size_t n = len(rng); n > 0; --n) text += alphabet[pick(rng)];
        text += i % 2 ? "}" : "";
        const auto a = rule.findall(text), b = scan.findall(text);
        ASSERT_EQ(a.size(), b.size()) << text;
        for (std::size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a[k].start, b[k].start) << text;
            ASSERT_EQ(a[k].end, b[k].end) << text;
            ASSERT_EQ(a[k].groups[0], zvk::placeholdername(b[k].groups[0])) << text;
        }
    }
}

// The scan by hand reads the same words as the engine, in pages of any bytes.
TEST(PlacevaEquivalence, WordsByHandAgreeWithTheScanPattern) {
    zvk::Regex scan(zvk::kPlaceholderScanPattern);
    const std::string pieces[] = {
        "{%",           "{",    "%",    "}",    "a",    "Z",  "_",    "1",    "9", " ", "ab",
        "\xE4\xB8\xAD", "\xE4", "\xB8", "\xFF", "\xC2", "\n", "\r\n", "{%{%", "}}"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), len(0, 24);
    for (int i = 0; i < 50000; ++i) {
        std::string text;
        for (std::size_t n = len(rng); n > 0; --n) text += pieces[pick(rng)];
        std::vector<std::string> engine;
        for (const auto& m : scan.findall(text)) engine.push_back(m.groups.at(0));
        ASSERT_EQ(zvk::placeholderwords(text), engine) << text;
    }
}

// A long word after "{%" without "}" made the rule's search give up, leaving every later
// placeholder of the page in place.
TEST(PlacevaEquivalence, LongWordDoesNotStopTheSearch) {
    zvk::CurrentProject p;
    p.osspath = "/s/";
    const std::string word(200, 'w');
    EXPECT_EQ(zvk::placeva("{%" + word + " {%osspath} {%" + word + "5x}", p),
              "{%" + word + " /s/ {%" + word + "5x}");
}

// A value that brings its own placeholder back twice doubles the page at every later match: the
// page grows past any memory. The build stops with a clear error instead.
TEST(PlacevaEquivalence, SelfDoublingValueStopsWithAnError) {
    zvk::CurrentProject p;
    p.variable = "xy";
    p.variablecont = "{%xy}{%xy}";
    std::string text;
    for (int i = 0; i < 60; ++i) text += "{%xy}";
    EXPECT_THROW(zvk::placeva(text, p), zvk::PageTooLarge);
    // A few doublings are fine.
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "{%xy}";
    EXPECT_EQ(zvk::placeva("{%xy}{%xy}", p), eight);
}

// Name after name, a page that grows past the limit stops the build even when a later name would
// shrink it back below.
TEST(PlacevaEquivalence, GrowingPastTheLimitStopsEvenIfALaterNameShrinksThePage) {
    zvk::CurrentProject p;
    const std::string longname(30, 'n');
    p.variable = "ab\n" + longname;
    p.variablecont = std::string(45, 'v') + "\n";
    std::string text;
    for (int i = 0; i < 300000; ++i) text += "{%ab}";
    for (int i = 0; i < 400000; ++i) text += "{%" + longname + "}";
    ASSERT_LT(text.size(), zvk::kPageExpansionLimit);
    EXPECT_THROW(zvk::placeva(text, p), zvk::PageTooLarge);
    // The shrinking name first: the page never passes the limit.
    std::string reversed;
    for (int i = 0; i < 400000; ++i) reversed += "{%" + longname + "}";
    for (int i = 0; i < 300000; ++i) reversed += "{%ab}";
    EXPECT_EQ(zvk::placeva(reversed, p).size(), std::size_t{300000} * 45);
}

}  // namespace
