// Directives are found with a pattern that does not backtrack; it must find exactly what the rule
// finds, with the same groups.
#include <gtest/gtest.h>

#include <random>

#include "generate/includes.h"
#include "generate/regex.h"

namespace {

TEST(IncludeScan, AgreesWithTheRuleOnRandomLines) {
    zvk::Regex rule(zvk::kIncludePattern), scan(zvk::kIncludeScanPattern);
    const std::string pieces[] = {"<include file=\"",
                                  "\"",
                                  ">",
                                  "a",
                                  "/",
                                  " ",
                                  "\n",
                                  "\r",
                                  "\r\n",
                                  "\x0b",
                                  "\x0c",
                                  "\xC2\x85",
                                  "\xE2\x80\xA8",
                                  "\xE2\x80\xA9",
                                  "\xFF",
                                  "\xD6\xD0",
                                  "中",
                                  "<",
                                  "=\"x\""};
    std::mt19937 rng(4242);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), len(1, 16);
    for (int i = 0; i < 50000; ++i) {
        std::string text;
        for (std::size_t n = len(rng); n > 0; --n) text += pieces[pick(rng)];
        const auto a = rule.findall(text), b = scan.findall(text);
        ASSERT_EQ(a.size(), b.size()) << text;
        for (std::size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a[k].start, b[k].start) << text;
            ASSERT_EQ(a[k].end, b[k].end) << text;
            ASSERT_EQ(a[k].groups, b[k].groups) << text;
        }
    }
}

// A long line of quotes without ">" made the rule give up, and the directive on the next line was
// never expanded.
TEST(IncludeScan, ALongLineOfQuotesDoesNotStopTheSearch) {
    std::string line = "<include file=\"";
    for (int i = 0; i < 20000; ++i) line += "\"a";
    zvk::Regex scan(zvk::kIncludeScanPattern);
    const auto found = scan.findall(line + "\n<include file=\"pub/x\">");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].groups[0], "pub/x");
}

}  // namespace
