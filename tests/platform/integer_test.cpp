#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text.h"

namespace {

TEST(IntegerText, AcceptsWhatThe32BitConversionAccepts) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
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
        EXPECT_EQ(zvk::isinteger(c.text), c.value.has_value());
    }
}

// The settings file's reader: only "0x" hexadecimal, no sign before it, any number of digits
// while the value fits in 32 bits.
TEST(IntegerText, SettingsReaderAcceptsItsOwnForms) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"2000", 2000},
        {"+7", 7},
        {"-5", -5},
        {"0007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x3E8", 1000},
        {"0X10", 16},
        {"0xffffffff", -1},
        {"0x0000000000010", 16},  // leading zeros do not count against the width
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"0xG1", std::nullopt},
        {"$10", std::nullopt},  // the number field's hexadecimal forms are no numbers here
        {"x10", std::nullopt},
        {"-0x10", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"12ms", std::nullopt},
        {" 1", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(zvk::tosettinginteger(c.text), c.value);
    }
}

}  // namespace
