#include "watch/watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "generate/buildrun.h"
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
    ASSERT_EQ(state.filestr.size(), 3u);
    for (const auto& seen : state.filestr) EXPECT_EQ(seen.id.kind, zvk::FileId::Kind::file);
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
    EXPECT_EQ(state.filestr.back().id.kind, zvk::FileId::Kind::none);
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
        EXPECT_EQ(state.filestr.size(), 1u);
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

// Saves that leave the last-write time within the same second, or even at the same instant: each is
// a change, seen at the next check, and the check after it is quiet again.
TEST_F(WatchFixture, EverySaveIsSeenWhateverItsTime) {
    struct Case {
        const char* name;
        std::function<void(const std::string& page)> save;
    };
    const long ms = 1000000;
    const Case cases[] = {
        {"later within the same second",
         [&](const std::string& page) {
             writefile(page, "y");
             ASSERT_TRUE(setfiletime(page, kT0, 600 * ms));
         }},
        {"another size, the time set back exactly",
         [&](const std::string& page) {
             writefile(page, "longer");
             ASSERT_TRUE(setfiletime(page, kT0, 100 * ms));
         }},
        {"the same size, the time set back exactly",
         [&](const std::string& page) {
             writefile(page, "z");
             ASSERT_TRUE(setfiletime(page, kT0, 100 * ms));
         }},
        {"a new file renamed over it, with the same size and time",
         [&](const std::string& page) {
             writefile(page + ".tmp", "w");
             ASSERT_TRUE(setfiletime(page + ".tmp", kT0, 100 * ms));
             std::filesystem::rename(page + ".tmp", page);
         }},
    };
    const std::string page = tmp / "dev/home/index.html";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(page, "x");
        ASSERT_TRUE(setfiletime(page, kT0, 100 * ms));
        zvk::WatcherState state;
        zvk::loadallfile(state, project);
        ASSERT_FALSE(zvk::checkfiles(state));
        c.save(page);
        EXPECT_TRUE(zvk::checkfiles(state));
        EXPECT_FALSE(zvk::checkfiles(state));
    }
}

// While following folders, page files and page folders that appear after the snapshot are watched
// from the next check on, which counts them as a change; deleted ones are dropped, a change too.
TEST_F(WatchFixture, FollowingFoldersWatchesNewPagesAndDropsDeletedOnes) {
    zvk::loadallfile(state, project);
    state.followfolders = true;
    EXPECT_FALSE(zvk::checkfiles(state));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> added, dropped;  // below the development folder
    };
    const Step steps[] = {
        {"a page in a watched folder",
         [&] { writefile(tmp / "dev/news/new.html", "x"); },
         {"news/new.html"},
         {}},
        {"a new page folder", [&] { writefile(tmp / "dev/blog/post.html", "x"); }, {"blog/post.html"}, {}},
        {"a page deleted",
         [&] { std::filesystem::remove(tmp / "dev/home/index.js"); },
         {},
         {"home/index.js"}},
        {"a page folder deleted",
         [&] { std::filesystem::remove_all(tmp / "dev/news"); },
         {},
         {"news/list.html", "news/new.html"}},
        {"a page folder renamed",
         [&] { std::filesystem::rename(tmp / "dev/blog", tmp / "dev/diary"); },
         {"diary/post.html"},
         {"blog/post.html"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(zvk::checkfiles(state));
        for (const auto& rel : step.added) EXPECT_TRUE(watched(state, tmp / "dev/" + rel)) << rel;
        for (const auto& rel : step.dropped) EXPECT_FALSE(watched(state, tmp / "dev/" + rel)) << rel;
        EXPECT_EQ(state.filelist.size(), state.filestr.size());
        EXPECT_FALSE(zvk::checkfiles(state));
    }
    // A page that was added is watched like the others: its edits are seen.
    writefile(tmp / "dev/diary/post.html", "edited");
    EXPECT_TRUE(zvk::checkfiles(state));
    EXPECT_FALSE(zvk::checkfiles(state));
}

// The output folder that the first build makes inside the development folder is not followed.
TEST_F(WatchFixture, FollowingLeavesOutAnOutputFolderMadeLater) {
    project.topath = tmp / "dev/out/";
    zvk::loadallfile(state, project);
    state.followfolders = true;
    writefile(tmp / "dev/out/home/index.html", "built");
    EXPECT_FALSE(zvk::checkfiles(state));
    EXPECT_FALSE(watched(state, tmp / "dev/out/home/index.html"));
}

// The stubs a build makes for a new page are its own writes: handed over, they are watched as they
// are and give no second build.
TEST_F(WatchFixture, AWatchedBuildsOwnStubsGiveNoFurtherChange) {
    project.adminpath = "/a/";
    project.jsversion = "1";
    zvk::loadallfile(state, project);
    state.followfolders = true;
    writefile(tmp / "dev/news/new.html", "<html><head></head><body>new</body></html>");
    ASSERT_TRUE(zvk::checkfiles(state));
    std::vector<std::string> written;
    zvk::BuildHooks hooks;
    hooks.changed = &written;
    zvk::dochang(project, hooks);
    ASSERT_TRUE(zvktest::exists(tmp / "dev/news/new.css"));
    zvk::watchwritten(state, written);
    EXPECT_TRUE(watched(state, tmp / "dev/news/new.css"));
    EXPECT_TRUE(watched(state, tmp / "dev/news/new.js"));
    EXPECT_TRUE(watched(state, tmp / "dev/pub/common.css"));  // in the page folder the build made
    EXPECT_FALSE(zvk::checkfiles(state));
    // Not following, a build's writes are left for the next snapshot.
    zvk::WatcherState plain;
    zvk::watchwritten(plain, written);
    EXPECT_TRUE(plain.filelist.empty());
}

// Without following folders, a new page waits for the next snapshot, however often it is checked.
TEST_F(WatchFixture, NotFollowingANewPageWaitsForTheSnapshot) {
    zvk::loadallfile(state, project);
    writefile(tmp / "dev/blog/post.html", "x");
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(zvk::checkfiles(state)) << tick;
    EXPECT_FALSE(watched(state, tmp / "dev/blog/post.html"));
}

// A file changed shortly before it is read is also compared by its content until its time lies
// far enough behind the clock; unchanged, it gives no build then, nor once it has settled.
TEST_F(WatchFixture, ARecentFileIsComparedByContentUntilItSettles) {
    const std::string page = tmp / "dev/home/index.html";
    std::int64_t now = zvk::fileid(page).changens;  // just changed
    state.clock = [&] { return now; };
    zvk::loadallfile(state, project);
    EXPECT_NE(state.filestr.front().content, 0u);
    EXPECT_FALSE(zvk::checkfiles(state));
    now += 60LL * 1000000000;
    EXPECT_FALSE(zvk::checkfiles(state));
    EXPECT_EQ(state.filestr.front().content, 0u);  // settled: no longer read whole
    writefile(page, "y");
    EXPECT_TRUE(zvk::checkfiles(state));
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
