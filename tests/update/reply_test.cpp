/*
 * Checks how UpdateReply::parse turns a server's JSON reply into top-level members, and how text()
 * and integer() read each member. The parameterised suite wraps each value as member "m" of a
 * one-member object and pins both readings. The remaining tests cover which inputs count as a
 * reply, what follows the object, nested members and duplicate keys.
 */
#include "update/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zvk::UpdateReply;

// The expected integer is 0 both for a zero value and for a value with no whole-number reading.
struct ValueCase {
    const char* json;  // the value of member "m"
    std::string text;
    std::int32_t integer;
};

class ReplyValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReplyValue, ReadsAsTextAndAsInteger) {
    const auto& c = GetParam();
    const auto reply = UpdateReply::parse(std::string("{\"m\":") + c.json + "}");
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->has("m"));
    EXPECT_EQ(reply->text("m"), c.text);
    EXPECT_EQ(reply->integer("m"), c.integer);
}

// A string reads as its unescaped content and gives an integer only when all of it is an optional
// sign and digits within int32, so " 1", "1.0" and "99999999999" give 0. A number keeps its own
// text and rounds half to even (2.5 gives 2, 3.5 gives 4), giving 0 when out of range. true reads
// 1, null reads as empty text, and objects and arrays read as their JSON text.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReplyValue,
    ::testing::Values(
        // Strings: their content; whole numbers in them count as integers.
        ValueCase{R"("250424")", "250424", 250424}, ValueCase{R"("1")", "1", 1},
        ValueCase{R"("-3")", "-3", -3}, ValueCase{R"("+7")", "+7", 7}, ValueCase{R"("x")", "x", 0},
        ValueCase{R"("")", "", 0}, ValueCase{R"("1.0")", "1.0", 0}, ValueCase{R"(" 1")", " 1", 0},
        ValueCase{R"("1x")", "1x", 0}, ValueCase{R"("99999999999")", "99999999999", 0},
        ValueCase{R"("修复\n\"问题\"")", "修复\n\"问题\"", 0},
        // Numbers: their own text; fractions round to the nearest, halves to even.
        ValueCase{"250424", "250424", 250424}, ValueCase{"1", "1", 1}, ValueCase{"2", "2", 2},
        ValueCase{"-5", "-5", -5}, ValueCase{"1.50", "1.50", 2}, ValueCase{"2.5", "2.5", 2},
        ValueCase{"3.5", "3.5", 4}, ValueCase{"-2.5", "-2.5", -2}, ValueCase{"0.5", "0.5", 0},
        ValueCase{"1.4", "1.4", 1}, ValueCase{"0.6", "0.6", 1}, ValueCase{"2.50424e5", "2.50424e5", 250424},
        ValueCase{"1E0", "1E0", 1}, ValueCase{"4294967297", "4294967297", 0},
        ValueCase{"123456789012345678901234567890", "123456789012345678901234567890", 0},
        // The rest.
        ValueCase{"true", "true", 1}, ValueCase{"false", "false", 0}, ValueCase{"null", "", 0},
        ValueCase{R"({"a":1,"b":"c"})", R"({"a":1,"b":"c"})", 0}, ValueCase{"[1,\"二\"]", "[1,\"二\"]", 0}));

// Arrays, bare scalars, cut-off or malformed objects and text before the brace all give no reply.
TEST(Reply, OnlyAJsonObjectIsAReply) {
    for (const char* text : {"", "[\"updatelist\"]", "\"updatelist\"", "42", "null", "{\"a\":", "{\"a\" 1}",
                             "<html>", "updatelist{}"}) {
        EXPECT_FALSE(UpdateReply::parse(text).has_value()) << text;
    }
}

// Leading whitespace is skipped, and once the first object is complete any trailing text is
// ignored.
TEST(Reply, WhatFollowsTheFirstCompleteValueIsIgnored) {
    for (const char* text : {"{\"version\":250424}garbage", "{\"version\":250424} {\"version\":1}",
                             "  \n{\"version\":250424}\n<!-- 0.0012s -->"}) {
        const auto reply = UpdateReply::parse(text);
        ASSERT_TRUE(reply.has_value()) << text;
        EXPECT_EQ(reply->text("version"), "250424") << text;
    }
}

// Members of nested objects are not lifted to the top; a missing member reads as empty text and as
// integer 0.
TEST(Reply, OnlyTopLevelMembersCountAndMissingOnesReadEmpty) {
    const auto reply = UpdateReply::parse(R"({"data":{"version":"1"},"isupdate":1})");
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has("version"));
    EXPECT_EQ(reply->text("version"), "");
    EXPECT_EQ(reply->integer("version"), 0);
    EXPECT_EQ(reply->integer("isupdate"), 1);
}

// The last duplicate decides both the kind and the text, so "1.0" stays as written rather than
// "1".
TEST(Reply, ALaterDuplicateMemberWins) {
    const auto reply = UpdateReply::parse(R"({"version":2.50e5,"version":"x","sub":"a","sub":1.0})");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->text("version"), "x");
    EXPECT_EQ(reply->text("sub"), "1.0");
}

}  // namespace
