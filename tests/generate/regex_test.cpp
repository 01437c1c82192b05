#include "generate/regex.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "testutil.h"

namespace zvk {
namespace {

// The error a pattern's compilation raises.
std::string errorof(const std::string& pattern) {
    return zvktest::errortext([&] { Regex compiled(pattern); });
}

TEST(RegexTest, BadPatternReportsOffsetAndMessage) {
    EXPECT_EQ(errorof("("), "TPerlRegEx.Compile() - Error in regex at offset 1: missing closing parenthesis");
    EXPECT_EQ(errorof("ab[c"),
              "TPerlRegEx.Compile() - Error in regex at offset 4: missing terminating ] for character class");
}

TEST(RegexTest, FindsMatchesLeftToRightWithoutOverlap) {
    Regex re("a.a");
    auto ms = re.findall("aXaYaZa");  // "aXa" then the search goes on after it: "aZa"
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].start, 0u);
    EXPECT_EQ(ms[0].end, 3u);
    EXPECT_EQ(ms[1].start, 4u);
    EXPECT_EQ(ms[1].end, 7u);
    EXPECT_TRUE(re.found("__aba__"));
    EXPECT_FALSE(re.found("__ab__"));
}

TEST(RegexTest, GroupsKeepLastRepetitionAndUnsetGroupsAreEmpty) {
    Regex re("{\\%([a-zA-Z_]+[a-zA-Z0-9_])*}");
    auto ms = re.findall("{%h5title} {%} {%ab}");
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms[0].groups, std::vector<std::string>{"title"});
    EXPECT_EQ(ms[1].groups, std::vector<std::string>{""});
    EXPECT_EQ(ms[1].set, std::vector<bool>{false});
    EXPECT_EQ(ms[2].groups, std::vector<std::string>{"ab"});
    EXPECT_EQ(ms[2].set, std::vector<bool>{true});

    // A trailing optional group that did not take part is still reported, unset.
    auto opt = Regex("(a)(b)?").findall("a");
    ASSERT_EQ(opt.size(), 1u);
    EXPECT_EQ(opt[0].groups, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(opt[0].set, (std::vector<bool>{true, false}));
}

TEST(RegexTest, SearchTheEngineGivesUpOnIsAnError) {
    // Nested repeats over a run of "a" that can never be followed by "b" where it ends.
    const Regex re("(a+)+b");
    const std::string subject = std::string(40, 'a') + "!b";
    EXPECT_THROW(re.found(subject), RegexSearchFailed);
    EXPECT_THROW(re.findall(subject), RegexSearchFailed);
}

// The one-pass search takes the syntax it can follow in one pass and refuses the rest.
TEST(RegexTest, LinearSearchTakesRegularSyntaxOnly) {
    const struct {
        const char* pattern;
        bool taken;
    } cases[] = {
        {"<link (.*?)src=\"(.*?)p.v2\\.css", true},
        {"a+b*c?d{2}e{1,}f{0,3}", true},
        {"[^a-c\\d\\]](x|y|)", true},
        {"\\s\\S\\w\\W\\d\\D\\t\\.", true},
        {"^a$", true},
        {"a{x}", true},
        {"(a)\\1", false},
        {"c++", false},
        {"(?:a)", false},
        {"(?=a)", false},
        {"a{,2}", false},
        {"[[:alpha:]]", false},
        {"\\Qa\\E", false},
        {"(*UTF)a", false},
        {"a(", false},
        {"a)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinearSearch::make(c.pattern, false) != nullptr, c.taken) << c.pattern;
}

TEST(RegexTest, EmptyMatchesAreRefused) {
    // x* could match empty everywhere; only the real run of x counts.
    auto ms = Regex("x*").findall("abxxc");
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].start, 2u);
    EXPECT_EQ(ms[0].end, 4u);
}

TEST(RegexTest, SubjectThatIsNotUtf8IsMatchedAsBytes) {
    // "你好" in GBK, then an ASCII directive, then a lone continuation byte.
    const std::string subject = "\xC4\xE3\xBA\xC3<include file=\"a\"/>\x80tail";
    auto ms = Regex("<include file=\"(.*?)\"(.*?)>").findall(subject);
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].start, 4u);
    EXPECT_EQ(ms[0].groups, (std::vector<std::string>{"a", "/"}));
    EXPECT_TRUE(Regex("tail").found(subject));
    EXPECT_TRUE(Regex("好").found("你好"));
}

TEST(RegexTest, DotStopsAtAnyLineEndingAndCaseMatters) {
    Regex re("a.b");
    EXPECT_FALSE(re.found("a\rb"));
    EXPECT_FALSE(re.found("a\nb"));
    EXPECT_FALSE(
        re.found("a\xE2\x80\xA8"
                 "b"));  // U+2028 line separator
    EXPECT_TRUE(re.found("a\tb"));
    EXPECT_TRUE(Regex("a\\s+b").found("a\r\n b"));
    EXPECT_FALSE(Regex("<include").found("<INCLUDE"));
}

TEST(RegexTest, JitCompiledPatternMatchesTheSame) {
    Regex plain("<script\\s+src=\"(.*?)\\.js\"(.*?)>(.*?)</script>");
    Regex jit("<script\\s+src=\"(.*?)\\.js\"(.*?)>(.*?)</script>", true);
    const std::string subject = "<script src=\"a.js\"></script>\xFF<script  src=\"b.js\" x>y</script>";
    auto a = plain.findall(subject), b = jit.findall(subject);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].start, b[i].start);
        EXPECT_EQ(a[i].groups, b[i].groups);
    }
}

TEST(RegexCacheTest, CompilesOnceAndFailsAtEveryUseOfABadPattern) {
    RegexCache cache;
    const Regex& first = cache.get("ab+");
    EXPECT_EQ(&first, &cache.get("ab+", true));
    EXPECT_NE(&first, &cache.get("ab"));
    EXPECT_THROW(cache.get("a(b"), Error);
    EXPECT_THROW(cache.get("a(b"), Error);
}

}  // namespace
}  // namespace zvk
