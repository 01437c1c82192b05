/*
 * Checks the encoding helpers against tables of bytes: UTF-8 validity, GBK to UTF-8 with U+FFFD
 * for bad bytes, the choice between UTF-8 and GBK, and UTF-8 to GBK with a callback for characters
 * GBK lacks. It also covers UTF-16 in either byte order and trimming of control characters and
 * spaces. Each row's name is streamed into its failure message.
 */
#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";  // 中文 in code page 936
// The UTF-8 form of U+FFFD, written for each byte or unit that cannot be decoded.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(EncodingUtf8, Validity) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    // Empty text, NUL and a byte-order mark are accepted. Overlong forms, surrogates, code points
    // above U+10FFFF, F5 and FF leads, and cut-off sequences are rejected.
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"ASCII with NUL", std::string("a\0b", 3), true},
        {"Chinese", "中文", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"byte-order mark", "\xEF\xBB\xBF", true},
        {"GBK", kGbkChinese, false},
        {"lone continuation", "\x80", false},
        {"overlong two bytes", "\xC0\x80", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\x80", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"cut off at the end", "ab\xE4\xB8", false},
        {"lead followed by ASCII", "\xE4\x41\x42", false},
        {"FF", "\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::isvalidutf8(c.bytes), c.valid) << c.what;
}

TEST(EncodingGbk, Decoding) {
    struct Case {
        const char* what;
        std::string bytes, expected;
    };
    // A bad trail byte is replaced alone and read again as text: "\xD6\x20x" gives U+FFFD followed
    // by " x", so the space survives.
    const std::vector<Case> cases = {
        {"two characters", kGbkChinese, "中文"},
        {"mixed with ASCII", "a" + kGbkChinese + "\r\n", "a中文\r\n"},
        {"cut off at the end", "a\xD6", "a" + kReplacement},
        {"invalid trail byte", "\xD6\x20x", kReplacement + " x"},
        {"FF", "\xFF" + std::string("z"), kReplacement + "z"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::gbktoutf8(c.bytes), c.expected) << c.what;
}

// Valid UTF-8 is returned as it is; anything else is decoded as GBK.
TEST(EncodingGbk, Utf8OrGbk) {
    EXPECT_EQ(zvk::utf8orgbk(kGbkChinese), "中文");
    EXPECT_EQ(zvk::utf8orgbk("中文"), "中文");
    EXPECT_EQ(zvk::utf8orgbk("plain"), "plain");
    EXPECT_EQ(zvk::utf8orgbk(""), "");
    // Long enough to pass the internal buffer of the converter.
    std::string many, expected;
    // 3000 pairs make 12000 bytes of input.
    for (int i = 0; i < 3000; ++i) many += kGbkChinese, expected += "中文";
    EXPECT_EQ(zvk::utf8orgbk(many), expected);
}

TEST(EncodingGbk, Encoding) {
    // The callback writes a numeric character reference, so U+1F600 becomes "&#128512;", as the
    // emoji row expects.
    auto reference = [](char32_t cp) { return "&#" + std::to_string(static_cast<unsigned>(cp)) + ";"; };
    struct Case {
        const char* what;
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"two characters", "中文", kGbkChinese},
        {"mixed with ASCII", "a中文\r\n", "a" + kGbkChinese + "\r\n"},
        {"second bytes that are ASCII punctuation", "區擺乗題億奮嶽", "\x85^\x94[\x81\\\xEE}\x83|\x8A^\x8E["},
        {"middle dot and euro sign", "·€", "\xA1\xA4\x80"},
        {"no GBK bytes: the callback's text", "a😀b", "a&#128512;b"},
        {"bytes that are not UTF-8 stay", "\xD6\xD0x\xFF", "\xD6\xD0x\xFF"},
        {"empty", "", ""},
    };
    // Bytes that are not UTF-8 pass through untouched rather than being replaced.
    for (const auto& c : cases) EXPECT_EQ(zvk::utf8togbk(c.text, reference), c.expected) << c.what;
    // GBK read back gives the text again.
    EXPECT_EQ(zvk::gbktoutf8(zvk::utf8togbk("上海某某有限公司", reference)), "上海某某有限公司");
}

TEST(EncodingUtf16, ToUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        bool bigendian;
        std::string expected;
    };
    // A surrogate pair joins into one four-byte UTF-8 character. A surrogate without its partner
    // becomes U+FFFD, and an odd byte at the end is dropped.
    const std::vector<Case> cases = {
        {"little endian", std::string("a\0-N", 4), false, "a中"},
        {"big endian", std::string("\0aN-", 4), true, "a中"},
        {"surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80"},
        {"high surrogate at the end", std::string("a\0\x3D\xD8", 4), false, "a" + kReplacement},
        {"high surrogate before a letter",
         std::string("\x3D\xD8"
                     "b\0",
                     4),
         false, kReplacement + "b"},
        {"lone low surrogate", std::string("\x00\xDE", 2), false, kReplacement},
        {"odd trailing byte", std::string("a\0b", 3), false, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::utf16toutf8(c.bytes, c.bigendian), c.expected) << c.what;
}

TEST(EncodingUtf16, FromUtf8) {
    EXPECT_EQ(zvk::utf8to16("a中\xF0\x9F\x98\x80"), u"a中\U0001F600");
    EXPECT_EQ(zvk::utf8to16(""), u"");
    // A truncated sequence gives one U+FFFD per byte, two here, and then the letter that follows.
    EXPECT_EQ(zvk::utf8to16("\xE4\xB8"
                            "a"),
              u"\uFFFD\uFFFDa");
    // Each of the four GBK bytes is invalid UTF-8 and yields its own U+FFFD.
    EXPECT_EQ(zvk::utf8to16(kGbkChinese), u"\uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST(EncodingTrim, ControlCharactersAndSpaces) {
    struct Case {
        std::string text, expected;
    };
    // Spaces and bytes below 0x20, NUL included, are removed from both ends only. Inner spaces,
    // DEL and no-break spaces stay.
    const std::vector<Case> cases = {
        {"  \t a b \r\n", "a b"},
        {"\x01x\x1F", "x"},
        {std::string("\0x\0", 3), "x"},
        {" \r\n\t", ""},
        {"", ""},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not trimmed
        {"中 ", "中"},
        {"a\x7F", "a\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::trimcontrol(c.text), c.expected) << c.text;
}

}  // namespace
