#include "watch/watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "testutil.h"

namespace {

using zvktest::setfiletime;
using zvktest::TempDir;
using zvktest::writefile;

// Some fixed second: file times are set exactly, so no test waits for the clock.
constexpr std::time_t kT0 = 1735866307;

bool watched(const zvk::WatcherState& state, const std::string& path) {
    return std::find(state.filelist.begin(), state.filelist.end(), path) != state.filelist.end();
}

struct WatchFixture : ::testing::Test {
    TempDir tmp;
    zvk::CurrentProject project;
    zvk::WatcherState state;

    void SetUp() override {
        project.source = tmp / "dev/";
        project.topath = tmp / "out/";
        for (const char* f : {"dev/home/index.html", "dev/home/index.js", "dev/news/list.html"}) {
            writefile(tmp / f, "x");
            ASSERT_TRUE(setfiletime(tmp / f, kT0));
        }
    }
};

TEST(WatcherText, ModifyTimeFormat) {
    std::tm tm{};
    tm.tm_year = 2025 - 1900, tm.tm_mon = 3, tm.tm_mday = 24, tm.tm_hour = 9, tm.tm_min = 5, tm.tm_sec = 7;
    tm.tm_isdst = -1;
    EXPECT_EQ(zvk::modifytimetext(std::mktime(&tm)), "2025-04-24-09-05-07");
    // Every second of a few hours around the fixed time agrees with the C library's conversion.
    for (std::time_t t = kT0 - 7200; t < kT0 + 7200; t += 7) {
        std::tm lt{};
        zvk::localcalendar(t, lt);
        char want[32];
        std::strftime(want, sizeof want, "%Y-%m-%d-%H-%M-%S", &lt);
        ASSERT_EQ(zvk::modifytimetext(t), want) << t;
    }
}

TEST(WatcherText, ModifyTimeOfMissingPathOrFolderIsEmpty) {
    TempDir tmp;
    EXPECT_EQ(zvk::GetModifyTime(tmp / "nothing.html"), "");
    EXPECT_EQ(zvk::GetModifyTime(tmp.dir()), "");
    EXPECT_EQ(zvk::GetModifyTime(""), "");
}

TEST(WatcherText, SplitText) {
    using V = std::vector<std::string>;
    EXPECT_EQ(zvk::splittext("a,b,", ","), (V{"a", "b", ""}));
    EXPECT_EQ(zvk::splittext("abc", ","), (V{"abc"}));
    EXPECT_EQ(zvk::splittext("", ","), (V{""}));
    EXPECT_EQ(zvk::splittext(",,", ","), (V{"", "", ""}));
    EXPECT_EQ(zvk::splittext("aXXbXX", "XX"), (V{"a", "b", ""}));
}

TEST_F(WatchFixture, SnapshotListsFirstLevelPageFilesInListingOrder) {
    writefile(tmp / "dev/root.html", "x");         // directly in source: never watched
    writefile(tmp / "dev/home/deep/x.html", "x");  // second level: never watched
    writefile(tmp / "dev/home/logo.png", "x");     // not a page file
    writefile(tmp / "dev/.svn/entries.js", "x");   // hidden folder
    zvk::loadallfile(state, project);
    const std::string d = project.source;
    EXPECT_EQ(state.filelist,
              (std::vector<std::string>{d + "home/index.html", d + "home/index.js", d + "news/list.html"}));
    const std::string t = zvk::modifytimetext(kT0) + ",";
    EXPECT_EQ(state.filestr, t + t + t);
    EXPECT_FALSE(zvk::checkfiles(state));
    EXPECT_EQ(state.modifystr, state.filestr);
}

TEST_F(WatchFixture, OneChangeAndTwoChangesEachGiveOneBuild) {
    zvk::loadallfile(state, project);
    ASSERT_TRUE(setfiletime(tmp / "dev/home/index.html", kT0 + 1));
    EXPECT_TRUE(zvk::checkfiles(state));
    EXPECT_FALSE(zvk::checkfiles(state));

    ASSERT_TRUE(setfiletime(tmp / "dev/home/index.js", kT0 + 5));
    ASSERT_TRUE(setfiletime(tmp / "dev/news/list.html", kT0 - 5));  // an older time is a change too
    EXPECT_TRUE(zvk::checkfiles(state));
    EXPECT_FALSE(zvk::checkfiles(state));
}

TEST_F(WatchFixture, DeletedFileBuildsOnceThenNothing) {
    zvk::loadallfile(state, project);
    std::filesystem::remove(tmp / "dev/news/list.html");
    EXPECT_TRUE(zvk::checkfiles(state));
    EXPECT_FALSE(zvk::checkfiles(state));
    EXPECT_EQ(state.filestr.substr(state.filestr.size() - 2), ",,");
    writefile(tmp / "dev/news/list.html", "back");  // coming back is a change again
    EXPECT_TRUE(zvk::checkfiles(state));
}

TEST_F(WatchFixture, NewFileIsUnwatchedUntilTheNextSnapshot) {
    zvk::loadallfile(state, project);
    writefile(tmp / "dev/news/new.html", "x");
    ASSERT_TRUE(setfiletime(tmp / "dev/news/new.html", kT0));
    EXPECT_FALSE(zvk::checkfiles(state));

    // A second snapshot appends: every old file is listed twice, and the new one once.
    zvk::loadallfile(state, project);
    EXPECT_EQ(state.filelist.size(), 3u + 4u);
    EXPECT_FALSE(zvk::checkfiles(state));
    ASSERT_TRUE(setfiletime(tmp / "dev/news/new.html", kT0 + 60));
    EXPECT_TRUE(zvk::checkfiles(state));
}

// A "," in the development folder, a page folder or a page name is part of the path like any other
// character: the file is watched, quiet while nothing changes, and every change is seen.
TEST(WatcherComma, PathsWithACommaAreWatchedLikeAnyOther) {
    struct Case {
        const char* source;  // the development folder below the temp folder
        const char* page;    // the watched page below it
    };
    const Case cases[] = {
        {"site,2025/", "home/index.html"},
        {"dev/", "a,b/page.html"},
        {"dev/", "home/one,two.js"},
        {",/", ",/,.css"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + c.page);
        TempDir tmp;
        const std::string page = tmp / c.source + c.page;
        writefile(page, "x");
        ASSERT_TRUE(setfiletime(page, kT0));
        zvk::CurrentProject project;
        project.source = tmp / c.source;
        zvk::WatcherState state;
        zvk::loadallfile(state, project);
        EXPECT_EQ(state.filelist, std::vector<std::string>{page});
        EXPECT_EQ(state.filestr, zvk::modifytimetext(kT0) + ",");
        EXPECT_FALSE(zvk::checkfiles(state));
        for (std::time_t t : {kT0 + 100, kT0 + 200}) {
            ASSERT_TRUE(setfiletime(page, t));
            EXPECT_TRUE(zvk::checkfiles(state)) << t;
            EXPECT_FALSE(zvk::checkfiles(state)) << t;
        }
        std::filesystem::remove(page);
        EXPECT_TRUE(zvk::checkfiles(state));
        EXPECT_FALSE(zvk::checkfiles(state));
    }
}

TEST_F(WatchFixture, EarlierProjectStaysWatchedAfterASwitch) {
    zvk::loadallfile(state, project);
    zvk::CurrentProject other;
    other.source = tmp / "other/";
    writefile(tmp / "other/x/y.css", "x");
    zvk::loadallfile(state, other);
    EXPECT_TRUE(watched(state, tmp / "other/x/y.css"));
    ASSERT_TRUE(setfiletime(tmp / "dev/home/index.js", kT0 + 3));  // a page of the first project
    EXPECT_TRUE(zvk::checkfiles(state));
}

// Only the folders the build writes into are left out: a development folder that lies inside the
// output folder is watched as usual.
TEST_F(WatchFixture, DevelopmentFolderInsideTheOutputFolderIsWatched) {
    project.topath = tmp.dir();
    zvk::loadallfile(state, project);
    EXPECT_TRUE(watched(state, tmp / "dev/home/index.html"));
    ASSERT_TRUE(setfiletime(tmp / "dev/home/index.html", kT0 + 1));
    EXPECT_TRUE(zvk::checkfiles(state));
}

// Zones whose clocks changed at odd minutes (St. John's did at 00:01 until 2011) convert right too.
TEST(WatcherText, ModifyTimeAcrossAnOddMinuteChange) {
    if (!zvktest::namedtimezones()) GTEST_SKIP() << "the C library knows no named zones";
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    zvktest::setenvironment("TZ", "America/St_Johns");
    ::tzset();
    // 2009-03-08, around 00:01 local standard time (03:31 UTC).
    for (std::time_t t = 1236482760 - 600; t < 1236482760 + 600; ++t) {
        std::tm lt{};
        zvk::localcalendar(t, lt);
        char want[32];
        std::strftime(want, sizeof want, "%Y-%m-%d-%H-%M-%S", &lt);
        ASSERT_EQ(zvk::modifytimetext(t), want) << t;
    }
    zvktest::setenvironment("TZ", old ? std::optional<std::string>(saved) : std::nullopt);
    ::tzset();
}

TEST_F(WatchFixture, OutputAndAssetFoldersInsideTheDevelopmentFolderAreNotWatched) {
    project.topath = tmp / "dev/out/";
    writefile(tmp / "dev/out/index.html", "built");
    project.isremo = true;
    project.remopath = tmp / "dev/";
    project.remosubpath = "assets/";
    writefile(tmp / "dev/assets/common.js", "asset");
    writefile(tmp / "dev/outside/keep.css", "x");  // a name that merely starts like the output folder
    zvk::loadallfile(state, project);
    for (const std::string& path : state.filelist) {
        EXPECT_EQ(path.find("/out/"), std::string::npos) << path;
        EXPECT_EQ(path.find("/assets/"), std::string::npos) << path;
    }
    EXPECT_TRUE(watched(state, tmp / "dev/outside/keep.css"));
    // Rewriting the build's own output is no change.
    ASSERT_TRUE(setfiletime(tmp / "dev/out/index.html", kT0 + 9));
    ASSERT_TRUE(setfiletime(tmp / "dev/assets/common.js", kT0 + 9));
    EXPECT_FALSE(zvk::checkfiles(state));
}

TEST(WatcherEmpty, NoProjectLoadedWatchesNothing) {
    zvk::WatcherState state;
    zvk::loadallfile(state, zvk::CurrentProject{});
    EXPECT_TRUE(state.filelist.empty());
    EXPECT_FALSE(zvk::checkfiles(state));
}

TEST(WatcherEmpty, PagesOnlyInTheRootWatchNothing) {
    TempDir tmp;
    writefile(tmp / "dev/index.html", "x");
    zvk::CurrentProject p;
    p.source = tmp / "dev/";
    zvk::WatcherState state;
    zvk::loadallfile(state, p);
    EXPECT_TRUE(state.filelist.empty());
}

}  // namespace
