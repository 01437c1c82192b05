/*
 * Checks the build's version strings. A stamp is local time written as year, month, day, hour and
 * minute, with the seconds dropped. Numbers are written with at most 15 significant digits and an
 * E exponent for the small values the table lists. A random version is one such number taken from
 * a supplied source.
 */
#include "generate/version.h"

#include <gtest/gtest.h>

#include <set>

namespace zvk {
namespace {

// Fills a broken-down local time. tm_year counts from 1900 and tm_mon from 0, so 2025-01 becomes
// 125 and 0. tm_isdst -1 leaves daylight saving for mktime to work out.
std::tm localtm(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

TEST(VersionTest, StampIsYearMonthDayHourMinute) {
    EXPECT_EQ(jsversionstamp(localtm(2025, 1, 3, 9, 5, 0)), "202501030905");
    EXPECT_EQ(jsversionstamp(localtm(1999, 12, 31, 23, 59, 59)), "199912312359");

    // The two times differ only in their seconds, 00 and 59, so both must give the same stamp. One
    // second after 9:05:59 rolls the stamp over to 0906.
    std::tm start = localtm(2025, 1, 3, 9, 5, 0), later = localtm(2025, 1, 3, 9, 5, 59);
    const std::time_t a = std::mktime(&start), b = std::mktime(&later);
    EXPECT_EQ(createjsversion(a), "202501030905");
    EXPECT_EQ(createjsversion(a), createjsversion(b));
    EXPECT_EQ(createjsversion(b + 1), "202501030906");
}

TEST(VersionTest, NumberFormatTable) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {0.25, "0.25"},
        {0.1, "0.1"},
        {1.5e-5, "1.5E-5"},
        {0.0001, "0.0001"},
        {9e-5, "9E-5"},
        {0.000123, "0.000123"},
        {0.123456789012345678, "0.123456789012346"},
        {1.23456789012345678e-7, "1.23456789012346E-7"},
        {0.9999999999999999, "1"},  // 16 nines: 15 significant digits round up
        {0.999999999999999, "0.999999999999999"},
        {0, "0"},
        {12.5, "12.5"},
        {100, "100"},
        {-0.5, "-0.5"},
    };
    // The value streamed after the check names the row that failed.
    for (const auto& c : cases) EXPECT_EQ(formatversionnumber(c.value), c.text) << c.value;
}

TEST(VersionTest, RandomVersionFormatsTheSourcesNumber) {
    EXPECT_EQ(randomversion([] { return 0.5; }), "0.5");
    EXPECT_EQ(randomversion([] { return 2e-6; }), "2E-6");
}

TEST(VersionTest, DefaultSourceStaysBelowOneAndVaries) {
    RandomSource random = defaultrandomsource();
    std::set<double> seen;
    for (int i = 0; i < 1000; ++i) {
        const double v = random();
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        seen.insert(v);
    }
    // Allowing a few repeats among 1000 draws still fails a source that returns a constant or only
    // a handful of values.
    EXPECT_GT(seen.size(), 990u);
}

}  // namespace
}  // namespace zvk
