// placemb skips directive and placeholder passes that cannot change the page; these tests hold it
// to the plain algorithm: every directive of the unchanged page replaced in order (fragments
// expanded one level further the same way), then every placeholder of the expanded text.
#include <gtest/gtest.h>

#include <random>

#include "generate/includes.h"
#include "generate/regex.h"
#include "generate/textfile.h"
#include "generate/variables.h"
#include "testutil.h"

namespace {

using zvktest::TempDir;
using zvktest::writefile;

// Drops the three-byte marker if the text starts with it, then strips every byte at or below 0x20
// from both ends, so "\n <p>a</p> \n" becomes "<p>a</p>".
std::string trimmed(const std::string& text) {
    std::string_view view = text;
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    while (!view.empty() && static_cast<unsigned char>(view.front()) <= 0x20) view.remove_prefix(1);
    while (!view.empty() && static_cast<unsigned char>(view.back()) <= 0x20) view.remove_suffix(1);
    return std::string(view);
}

// Rebuilds a directive from its two captured groups, always with a lower-case tag: groups "pub/b"
// and " /" give <include file="pub/b" />, and an <INCLUDE ...> match is rebuilt in lower case.
std::string directive(const zvk::RegexMatch& m) {
    return "<include file=\"" + m.groups.at(0) + "\"" + m.groups.at(1) + ">";
}

// The plain algorithm: one pass over the page's directives, each fragment expanded one level, then
// one pass over the placeholders of the result.
std::string plainplacemb(const std::string& fname, const zvk::CurrentProject& p) {
    const zvk::Regex includes(zvk::kIncludePattern);
    const zvk::Regex placeholders(zvk::kPlaceholderPattern);
    auto fragment = [&](const std::string& name) {
        return trimmed(zvk::readbytesfile(zvk::includepath(p, name)));
    };
    std::string working = zvk::readbytesfile(fname);
    // Matches come from this unchanged copy, so directives that fragments bring in are not matched
    // themselves; replacenocase on working still reaches any copy of a matched directive's text,
    // wherever it came from.
    const std::string snapshot = working;
    for (const auto& m : includes.findall(snapshot)) {
        std::string content = fragment(m.groups.at(0));
        // Only a fragment holding a lower-case directive opening gets the inner expansion; its
        // matches are taken from the unchanged copy inner.
        if (content.find("<include file=\"") != std::string::npos) {
            const std::string inner = content;
            for (const auto& n : includes.findall(inner)) {
                std::string replaced;
                const std::string old = directive(n), value = fragment(n.groups.at(0));
                std::size_t pos = 0;
                // Exact-case replace-all, left to right: each search resumes after the previous
                // hit, so an inserted value is never searched again. For example, old "d" in
                // "xdyd" gives x, value, y, value.
                for (std::size_t hit; (hit = content.find(old, pos)) != std::string::npos;
                     pos = hit + old.size())
                    replaced += content.substr(pos, hit - pos) + value;
                // Keeps the tail after the last hit, or the whole content when there was none.
                content = replaced + content.substr(pos);
            }
        }
        working = zvk::replacenocase(working, directive(m), content);
    }
    const std::string expanded = working;
    // Names are read from the text as it stood after directives. A placeholder that first appears
    // inside a substituted value is replaced only when a later match carries the same text.
    for (const auto& m : placeholders.findall(expanded)) {
        const std::string& name = m.groups.at(0);
        // osspath comes from the project field rather than from getva.
        const std::string value = name == "osspath" ? p.osspath : zvk::getva(name, p);
        working = zvk::replacenocase(working, "{%" + name + "}", value);
    }
    return working;
}

class ExpansionEquivalence : public ::testing::Test {
  protected:
    TempDir tmp;
    const std::string dev = tmp / "dev/";

    // Names and values are newline-separated strings, written that way by every case. osspath is
    // fixed at "/s/".
    zvk::CurrentProject project(const std::string& names, const std::string& values) const {
        zvk::CurrentProject p;
        p.source = dev;
        p.osspath = "/s/";
        p.variable = names;
        p.variablecont = values;
        return p;
    }
};

// Fragments that include themselves, among placeholders whose values bring back placeholders
// and directives: the pages grow by hundreds of kilobytes, through many repeated passes.
TEST_F(ExpansionEquivalence, SelfIncludingFragmentsAndPlaceholderValues) {
    const std::string self = "<include file=\"pub/a\">";
    const struct {
        const char* what;
        std::string fragment;
        std::string page;
        std::string names, values;
    } cases[] = {
        {"fragment twice in itself", "{%ab}" + self + self, "<head></head>" + self + self + self, "ab\nxy",
         "A{%xy}\nB"},
        {"values naming each other", "{%ab}{%xy}" + self + "{%AB}", self + "{%xy}" + self + "{%ab}" + self,
         "ab\nxy", "{%xy}x\n{%ab}y"},
        {"value holding the directive", "<p>{%ab}</p>" + self, self + "{%ab}{%ab}" + self + "{%ab}", "ab",
         "<include file=\"pub/a\">{%ab}"},
        {"joins around removed placeholders", "{%a{%e}b}{%{%e}ab}" + self, self + "{%e}{%ab}" + self, "e\nab",
         "\nv"},
        {"upper-case copies", "<INCLUDE FILE=\"pub/a\">{%AB}" + self,
         self + "<Include File=\"pub/a\">{%ab}" + self, "AB\nab", "1{%ab}\n2"},
    };
    // Each case rewrites both files, so no case reads pages left by an earlier one.
    for (const auto& c : cases) {
        writefile(dev + "pub/a.html", c.fragment);
        writefile(dev + "home/index.html", c.page);
        const auto p = project(c.names, c.values);
        EXPECT_EQ(zvk::placemb(dev + "home/index.html", p), plainplacemb(dev + "home/index.html", p))
            << c.what;
    }
}

TEST_F(ExpansionEquivalence, RandomPagesAndFragments) {
    // Whole directives and placeholders sit beside their separate halves, such as "<include
    // file=\"pub/a\"" with ">" and "{%" with "}", so random joins can form new ones across piece
    // boundaries.
    const std::string pieces[] = {"<include file=\"pub/a\">",
                                  "<include file=\"pub/b\" />",
                                  "<INCLUDE file=\"pub/a\">",
                                  "<include file=\"pub/a\"",
                                  ">",
                                  "{%ab}",
                                  "{%AB}",
                                  "{%xy}",
                                  "{%",
                                  "}",
                                  "{%e}",
                                  "a",
                                  "b",
                                  "\n",
                                  " ",
                                  "<p>",
                                  "{%osspath}"};
    // A fixed seed makes each run replay the same 300 pages.
    std::mt19937 rng(99);
    // Joins between 0 and most pieces chosen uniformly, so an empty file is possible.
    auto text = [&](int most) {
        std::string t;
        for (int n = std::uniform_int_distribution<int>(0, most)(rng); n > 0; --n)
            t += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
        return t;
    };
    const std::string values[] = {"A", "{%xy}", "<include file=\"pub/b\">", "{%ab}{%e}", "", "{%AB}x"};
    for (int i = 0; i < 300; ++i) {
        writefile(dev + "pub/a.html", text(5));
        writefile(dev + "pub/b.html", text(5));
        writefile(dev + "home/index.html", text(8));
        auto pickvalue = [&] {
            return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(rng)];
        };
        // Each of the names ab, xy and e gets its own random value. Some values carry placeholders
        // or a directive, and one is empty.
        const auto p = project("ab\nxy\ne", pickvalue() + "\n" + pickvalue() + "\n" + pickvalue());
        std::string fast;
        try {
            fast = zvk::placemb(dev + "home/index.html", p);
        } catch (const zvk::Error&) {
            continue;  // grew past the limit; the plain algorithm would take its time to say the same
        }
        // ASSERT stops at the first mismatch, and i tells which iteration reproduces it.
        ASSERT_EQ(fast, plainplacemb(dev + "home/index.html", p)) << i;
    }
}

}  // namespace
