/*
 * Tests for placemb, which reads a page below the project's source folder and returns it with each
 * include directive replaced by the named fragment's text and the project's placeholders filled
 * in. Each test writes fragments with fragment() and a page with build(), then compares the exact
 * bytes that placemb returns. Together they pin down trimming, case handling, expansion depth,
 * path resolution, byte-order marks, non-UTF-8 bytes, the bound on growth and the errors raised.
 * Each test gets its own temporary folder, so no state passes between tests.
 */
#include "generate/includes.h"

#include <gtest/gtest.h>

#include "generate/regex.h"
#include "platform/error.h"
#include "testutil.h"

namespace zvk {
namespace {

class IncludesTest : public ::testing::Test {
  protected:
    zvktest::TempDir tmp;
    CurrentProject project;

    void SetUp() override {
        project.source = tmp / "src/";
        project.osspath = "/static/";
        project.website = "Demo";
        // The leading "\r\n  " and trailing "\r\n\t" are the whitespace that the trimming tests
        // expect to disappear.
        fragment("pub/head", "\r\n  <header>H</header>\r\n\t");
    }

    // A fragment below the development folder, by its directive name.
    void fragment(const std::string& name, const std::string& bytes) {
        zvktest::writefile(project.source + name + ".html", bytes);
    }

    // Every call writes to the same home/index.html, so a later build in a test overwrites the
    // earlier page; cache is handed to placemb unchanged.
    std::string build(const std::string& page, RegexCache* cache = nullptr) {
        const std::string path = project.source + "home/index.html";
        zvktest::writefile(path, page);
        return placemb(path, project, cache);
    }
};

TEST_F(IncludesTest, DirectiveReplacedByTrimmedFragment) {
    EXPECT_EQ(build("A<include file=\"pub/head\">B\r\nC"), "A<header>H</header>B\r\nC");
    EXPECT_EQ(build("<include file=\"pub/head\" data-x=\"1\" />|"), "<header>H</header>|");
}

TEST_F(IncludesTest, SameFragmentTwiceAndUpperCaseCopy) {
    EXPECT_EQ(build("<include file=\"pub/head\">-<include file=\"pub/head\">"),
              "<header>H</header>-<header>H</header>");
    // The upper-case copy is not a directive, but the replacement ignores ASCII case.
    EXPECT_EQ(build("<INCLUDE FILE=\"PUB/HEAD\">-<include file=\"pub/head\">"),
              "<header>H</header>-<header>H</header>");
    // With no lower-case directive naming the fragment, the upper-case text is left exactly as
    // written.
    EXPECT_EQ(build("<INCLUDE FILE=\"pub/head\">"), "<INCLUDE FILE=\"pub/head\">");
}

TEST_F(IncludesTest, ExpansionGoesExactlyTwoLevelsDeep) {
    fragment("a", "[a<include file=\"b\">a]");
    fragment("b", "[b<include file=\"c\">b]");
    fragment("c", "C");
    // Level one brings in a, level two brings in b, and b's directive for c is left as literal
    // text.
    EXPECT_EQ(build("<include file=\"a\">"), "[a[b<include file=\"c\">b]a]");
}

TEST_F(IncludesTest, SecondLevelReplacesOnlyTheExactText) {
    fragment("a", "<include file=\"b\">|<INCLUDE FILE=\"b\">");
    fragment("b", "B");
    EXPECT_EQ(build("<include file=\"a\">"), "B|<INCLUDE FILE=\"b\">");
}

TEST_F(IncludesTest, SelfIncludeExpandsOnceMore) {
    fragment("self", "X<include file=\"self\">Y");
    // The page expands to X<include self>Y, and the second level expands that inner directive once
    // more, giving XX<include file="self">YY.
    EXPECT_EQ(build("<include file=\"self\">"), "XX<include file=\"self\">YY");
}

TEST_F(IncludesTest, MissingFileAndSplitDirective) {
    EXPECT_EQ(build("a<include file=\"nothere\">b"), "ab");
    // A line break inside the directive stops it matching, so the text passes through unchanged.
    EXPECT_EQ(build("a<include file=\"pub/head\"\r\n>b"), "a<include file=\"pub/head\"\r\n>b");
    EXPECT_EQ(build("a<include\nfile=\"pub/head\">b"), "a<include\nfile=\"pub/head\">b");
}

TEST_F(IncludesTest, NamesResolveFromTheRootWithEitherSeparator) {
    EXPECT_EQ(build("<include file=\"/pub/head\">"), "<header>H</header>");
    EXPECT_EQ(build("<include file=\"pub\\head\">"), "<header>H</header>");
    // fragment() appends ".html", so this writes pub/x.html.html, which is the file the name
    // "pub/x.html" resolves to.
    fragment("pub/x.html", "double");
    EXPECT_EQ(build("<include file=\"pub/x.html\">"), "double");
    EXPECT_EQ(includepath(project, "pub\\head"), project.source + "pub/head.html");
}

TEST_F(IncludesTest, VariablesAreSubstitutedAfterExpansion) {
    fragment("pub/foot", "<a href=\"{%osspath}\">{%website}</a>");
    // The placeholders inside the fragment are filled too, which shows that substitution runs over
    // the page after expansion.
    EXPECT_EQ(build("<include file=\"pub/foot\">{%website}"), "<a href=\"/static/\">Demo</a>Demo");
}

TEST_F(IncludesTest, FragmentByteOrderMarkIsDropped) {
    fragment("bom", "\xEF\xBB\xBF  <nav>N</nav>\n");
    EXPECT_EQ(build("<body><include file=\"bom\"></body>"), "<body><nav>N</nav></body>");
}

TEST_F(IncludesTest, PageThatIsNotUtf8KeepsItsBytes) {
    // GBK text around a directive and a placeholder, and a GBK fragment.
    fragment("gbk", "\xB0\xA1");
    RegexCache cache;
    // These bytes are not valid UTF-8, yet every byte outside the directive and the placeholder
    // must come through unchanged.
    EXPECT_EQ(build("\xC4\xE3\xBA\xC3<include file=\"gbk\">{%website}\xC4\xE3", &cache),
              "\xC4\xE3\xBA\xC3\xB0\xA1"
              "Demo\xC4\xE3");
}

TEST_F(IncludesTest, MissingPageIsEmpty) { EXPECT_EQ(placemb(tmp / "none.html", project), ""); }

// Values that bring each other back keep every later match busy with a pass over the page while
// the page itself stays small: past a bound of work the page is refused as one that grew too far.
TEST_F(IncludesTest, ValuesThatBringEachOtherBackAreStopped) {
    project.variable = "ab\nxy";
    project.variablecont = "{%xy}\n{%ab}";
    std::string page;
    // 100000 copies of a 10-byte pair make a page of only 1,000,000 bytes, far below the bound it
    // is expected to exceed.
    for (int i = 0; i < 100000; ++i) page += "{%ab}{%xy}";
    try {
        build(page);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("展开后超过 16 MB"), std::string::npos) << e.what();
    }
    // The same values on a short page come out as the plain replacements give them.
    EXPECT_EQ(build("{%ab}{%xy}{%ab}|"), "{%xy}{%xy}{%xy}|");
}

TEST_F(IncludesTest, UnreadableFragmentRaises) {
    // Mode 0 does not stop root from reading, and some file systems have no permission bits, so
    // either case would hide the error.
    if (zvktest::isroot()) GTEST_SKIP() << "permissions do not stop root";
    if (!zvktest::permissionbits()) GTEST_SKIP() << "no permission bits stop a read here";
    fragment("locked", "x");
    const std::string locked = project.source + "locked.html";
    ASSERT_TRUE(zvktest::setmode(locked, 0));
    try {
        build("<include file=\"locked\">");
        FAIL() << "no error";
    } catch (const Error& e) {
        // Using rfind at position 0 checks that the message begins with the quoted path of the
        // locked fragment.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + locked + "\". ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace zvk
