/*
 * Checks the notice countdown, the notice placement helpers and the error box's text and title
 * helpers, each against fixed expected values.
 */
#include <gtest/gtest.h>

#include "app/errors.h"
#include "app/notices.h"

namespace {

TEST(Notices, CountsBelowOneMeanTwoAndTheNoticeHidesAtTheTickAfterTheLast) {
    // A count below one behaves like two: show(0) and show(-5) give two ticks that return false,
    // then a third tick that returns true and stops the countdown.
    for (auto [given, ticks] : {std::pair{1, 1}, {3, 3}, {0, 2}, {-5, 2}, {100, 100}}) {
        zvk::NoticeCountdown c;
        EXPECT_TRUE(c.show(given));
        for (int i = 0; i < ticks; ++i) ASSERT_FALSE(c.tick()) << given;
        EXPECT_TRUE(c.tick()) << given;
        EXPECT_FALSE(c.running);
    }
}

TEST(Notices, ASecondNoticeRestartsTheCountdownWithoutRestartingTheTimer) {
    zvk::NoticeCountdown c;
    EXPECT_TRUE(c.show(3));
    c.tick();
    // show() while the countdown runs returns false and resets the count to one, so only one quiet
    // tick follows before the hiding tick.
    EXPECT_FALSE(c.show(1));  // the timer keeps its rhythm
    EXPECT_FALSE(c.tick());
    EXPECT_TRUE(c.tick());
}

TEST(Notices, Placement) {
    EXPECT_EQ(zvk::noticewidth(56), 96);
    EXPECT_EQ(zvk::noticetop(420), 190);
    EXPECT_EQ(zvk::noticetop(421), 191);  // rounded up
    // (1261 - 96) / 2 = 582.5, which rounds up to 583.
    EXPECT_EQ(zvk::noticeleft(1261, 96), 583);
    EXPECT_EQ(zvk::noticeleft(100, 205), -52);  // wider than the window: ceil(-52.5)
}

TEST(ErrorBox, FullStopAppendedUnlessTheLastCharacterIsAtMostAFullStop) {
    const std::pair<const char*, const char*> cases[] = {
        {"Unable to create directory", "Unable to create directory."},
        {"Cannot open file \"a\". No such file or directory",
         "Cannot open file \"a\". No such file or directory."},
        {"ends in a stop.", "ends in a stop."},
        {"ends in a comma,", "ends in a comma,"},
        {"ends in a quote\"", "ends in a quote\""},
        {"ends in a slash/", "ends in a slash/."},
        {"database is locked\r", "database is locked\r"},
        {"中文", "中文."},
        {"", "."},
    };
    // A full stop is added unless the last byte sorts at or below '.'. Comma, quote and CR sort
    // below it and are kept; '/' sorts above it, the last UTF-8 byte of the Chinese text is high,
    // and the empty string gets ".".
    for (auto [in, out] : cases) EXPECT_EQ(zvk::errorboxtext(in), out) << in;
}

TEST(ErrorBox, TitleFromTheExecutableName) {
    EXPECT_EQ(zvk::errorboxtitle("/opt/zvk/voduvide"), "voduvide");
    // The name is cut at its first dot. The first character is kept and the rest is lowercased, so
    // "SiteBuilder" becomes "Sitebuilder".
    EXPECT_EQ(zvk::errorboxtitle("/opt/x/SiteBuilder.exe"), "Sitebuilder");
    EXPECT_EQ(zvk::errorboxtitle("builder.v2.exe"), "builder");
}

}  // namespace
