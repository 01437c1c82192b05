#include "generate/regex.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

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
    for (const auto& c : cases) {
        bool taken = false;
        try {
            taken = LinearSearch::make(c.pattern, Regex(c.pattern)) != nullptr;
        } catch (const Error&) {
            // Not a pattern at all: the engine refuses it before a search could be asked.
        }
        EXPECT_EQ(taken, c.taken) << c.pattern;
    }
}

// Whatever pattern the one-pass search takes, it answers as the engine does, on subjects full of
// what makes the engine's starts differ: line endings of every kind, CR LF, bytes that are not
// UTF-8 (which no item matches and no match crosses).
TEST(RegexTest, LinearSearchAnswersAsTheEngine) {
    // A pattern whose branches all start with ".*" is tried only where a line starts: not after a
    // byte that is not UTF-8, nor between a CR and its LF.
    const struct {
        const char* pattern;
        std::string subject;
        bool found;
    } cases[] = {
        {".*z", "\xFFz", false},  {".*z", "x\xFFyz", false}, {".*z", "\xFF\nz", true},
        {".*\\n", "\r\n", false}, {".*\\n", "\n", true},     {"(.*?)y|.*w", "\xD6\xD0y", false},
        {"x.*z", "\xFFxz", true},
    };
    for (const auto& c : cases) {
        const Regex engine(c.pattern);
        ASSERT_EQ(engine.found(c.subject), c.found) << c.pattern;
        EXPECT_EQ(LinearSearch::make(c.pattern, engine)->found(c.subject), c.found)
            << c.pattern << " on " << ::testing::PrintToString(c.subject);
    }

    const std::string tokens[] = {
        "a",   "b",   ".",   ".*",    ".*?",           "+",    "*",     "?",   "(",   ")",   "|",
        "^",   "$",   "{2}", "{0,2}", "(a|)",          "[^a]", "[a-c]", "\\s", "\\S", "\\w", "\\d",
        "\\n", "\\r", "\\t", "[\\r]", "[\\x09-\\x0b]", "\\.",  "中",    " "};
    const std::string pieces[] = {"a",    "b",        " ",    ".",        "\n",           "\r",
                                  "\r\n", "\t",       "\x0b", "\xC2\x85", "\xE2\x80\xA8", "中",
                                  "\xFF", "\xD6\xD0", "\xE4"};
    std::mt19937 rng(2024);
    auto pick = [&](auto& arr) {
        return arr[std::uniform_int_distribution<std::size_t>(0, std::size(arr) - 1)(rng)];
    };
    for (int i = 0; i < 40000; ++i) {
        std::string pattern;
        for (int k = std::uniform_int_distribution<int>(1, 5)(rng); k > 0; --k) pattern += pick(tokens);
        std::unique_ptr<Regex> engine;
        try {
            engine = std::make_unique<Regex>(pattern);
        } catch (const Error&) {
            continue;
        }
        const auto linear = LinearSearch::make(pattern, *engine);
        if (!linear) continue;
        std::string subject;
        for (int k = std::uniform_int_distribution<int>(0, 8)(rng); k > 0; --k) subject += pick(pieces);
        bool expected;
        try {
            expected = engine->found(subject);
        } catch (const RegexSearchFailed&) {
            continue;
        }
        ASSERT_EQ(linear->found(subject), expected) << pattern << " on " << ::testing::PrintToString(subject);
    }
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
