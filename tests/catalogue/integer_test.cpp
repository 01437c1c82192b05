/*
 * Checks two conversions. tointeger and isinteger are run against a table of decimal, hex-prefixed
 * and malformed strings at and beyond the signed 32-bit range. timestamptext is checked both with
 * given seconds and milliseconds and on the live clock under a fixed time zone. The live-clock
 * test swaps the process TZ variable and restores it before any assertion runs.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "catalogue/store.h"

namespace {

TEST(IntegerText, AcceptsWhatThe32BitConversionAccepts) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    // Hex may be marked by $, x, X, 0x or 0X, with at most eight digits that wrap to the signed
    // value. Decimal text outside int32, surrounding spaces or trailing text give nullopt.
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-0", 0},
        {"0007", 7},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$FF", 255},
        {"xff", 255},
        {"X10", 16},
        {"0X1f", 31},
        {"-$10", -16},
        {"0x7FFFFFFF", 2147483647},
        {"0xFFFFFFFF", -1},  // eight hex digits wrap to the signed value
        {"$80000000", -2147483647 - 1},
        {"x12345678", 0x12345678},
        {"x123456789", std::nullopt},  // nine hex digits
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$G", std::nullopt},
        {"00x1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"", std::nullopt},
        {"12 abc", std::nullopt},
        {"1.5", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(zvk::tointeger(c.text), c.value);
        // isinteger must agree with tointeger on every row.
        EXPECT_EQ(zvk::isinteger(c.text), c.value.has_value());
    }
}

TEST(Timestamp, RoundsMillisecondsUpAndShiftsByTheFixedOffset) {
    // Worked example for the third check: 1700000000 s plus 1 ms rounds up to 1700000001.
    // Subtracting the offset 28600 gives 1699971401.
    EXPECT_EQ(zvk::timestamptext(0, 0), "-28600");
    EXPECT_EQ(zvk::timestamptext(1700000000, 0), "1699971400");
    EXPECT_EQ(zvk::timestamptext(1700000000, 1), "1699971401");
    EXPECT_EQ(zvk::timestamptext(1700000000, 999), "1699971401");
    EXPECT_EQ(zvk::timestamptext(-1, 500), "-28600");  // -0.5 s rounds up to 0
}

// In POSIX, "CST-8" is eight hours ahead of UTC, which is 28800 s. Subtracting the 28600 offset
// leaves Unix time plus 200. The extra 1 in the upper bound covers milliseconds rounding up.
TEST(Timestamp, OnAClockAtUtcPlusEightIsUnixTimePlus200) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "CST-8", 1);
    // tzset makes the C library reread TZ, and it is called again after the restore.
    tzset();
    std::int64_t before = time(nullptr);
    std::int64_t stamp = std::stoll(zvk::timestamptext());
    std::int64_t after = time(nullptr);
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_GE(stamp, before + 200);
    EXPECT_LE(stamp, after + 201);
}

}  // namespace
