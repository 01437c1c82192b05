// The system's notices of changes as the watcher and the rebuild use them: which folders stayed
// quiet between two moments, whether a save is still being written, and a check that looks only
// where something was noticed. Real folders, real notices; skipped where the system gives none.
#include "watch/wake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using zvktest::TempDir;
using zvktest::writefile;

// Every test asks this first and skips when the notifier's handle is negative, since then no
// notices come at all.
bool notices(const zvk::ChangeNotifier& n) { return n.handle() >= 0; }

// A case's name as a test name: letters and digits, the rest "_".
template <class Case>
std::string casename(const ::testing::TestParamInfo<Case>& info) {
    // For example, "another folder written" becomes "another_folder_written", because test names
    // take only letters, digits and "_". The cast to unsigned char keeps std::isalnum defined for
    // bytes above 127.
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// One change and whether the watched folder should still count as quiet after it.
struct QuietCase {
    const char* name;
    std::function<void(const std::string& root)> change;  // between the two moments
    bool quiet;
};

class NoticeMoments : public ::testing::TestWithParam<QuietCase> {};

// Only a/ and link/ are watched; b/, real/ and other/ are left unwatched. The change runs between
// two marks, and each case's folder is then asked whether it stayed quiet since the first mark.
TEST_P(NoticeMoments, AFolderIsQuietOnlyWhenNothingHappenedInIt) {
    const QuietCase& c = GetParam();
    TempDir tmp;
    const std::string root = tmp / "";
    writefile(root + "a/page.html", "one");
    writefile(root + "b/page.html", "one");
    writefile(root + "real/page.html", "one");
    writefile(root + "other/page.html", "one");
    fs::create_directory_symlink(zvktest::fspath(root + "real"), zvktest::fspath(root + "link"));
    zvk::ChangeNotifier n;
    if (!notices(n)) GTEST_SKIP() << "no notices of changes here";
    for (const char* folder : {"a/", "link/"}) ASSERT_TRUE(n.watch(root + folder));
    // This write comes before the first mark, so the "nothing" case must still come out quiet:
    // notices from before a moment don't count against it.
    writefile(root + "a/page.html", "written before the first moment");
    const std::uint64_t first = n.mark();
    c.change(root);
    // The second mark closes the span, so the case's change lies between the two moments.
    n.mark();
    // This is a starts-with test. "link retargeted…" and "link kept" ask about link/, and every
    // other case asks about a/.
    const std::string folder = std::string(c.name).rfind("link", 0) == 0 ? "link/" : "a/";
    EXPECT_EQ(n.quiet(root + folder, first), c.quiet);
    // quietsince returns a callable, and it must answer the same as quiet for the same moment.
    EXPECT_EQ(n.quietsince(first)(root + folder), c.quiet);
    // A folder that was never watched is never quiet, even when nothing happened in it.
    EXPECT_FALSE(n.quiet(root + "b/", first)) << "never watched";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, NoticeMoments,
    ::testing::Values(
        QuietCase{"nothing", [](const std::string&) {}, true},
        QuietCase{"another folder written", [](const std::string& r) { writefile(r + "b/page.html", "two"); },
                  true},
        QuietCase{"written in place", [](const std::string& r) { writefile(r + "a/page.html", "two"); },
                  false},
        QuietCase{"renamed into place",
                  [](const std::string& r) {
                      // The new file is written in the unwatched b/, so a/ only sees the rename
                      // arriving.
                      writefile(r + "b/new.html", "two");
                      fs::rename(zvktest::fspath(r + "b/new.html"), zvktest::fspath(r + "a/page.html"));
                  },
                  false},
        QuietCase{"removed", [](const std::string& r) { fs::remove(zvktest::fspath(r + "a/page.html")); },
                  false},
        QuietCase{"permissions",
                  [](const std::string& r) {
                      // Only the mode changes, not the content, and that still counts.
                      fs::permissions(zvktest::fspath(r + "a/page.html"), fs::perms::owner_read,
                                      fs::perm_options::replace);
                  },
                  false},
        QuietCase{"folder made in it", [](const std::string& r) { fs::create_directory(r + "a/sub"); },
                  false},
        QuietCase{"folder replaced under its name",
                  [](const std::string& r) {
                      // The watched folder moves away, and a new folder takes its name with the
                      // same file and content. The name a/ must still read as changed.
                      fs::rename(zvktest::fspath(r + "a"), zvktest::fspath(r + "gone"));
                      writefile(r + "a/page.html", "one");
                  },
                  false},
        QuietCase{"link retargeted to a folder with the same files",
                  [](const std::string& r) {
                      // other/ holds a file of the same name and content, yet the link now points
                      // elsewhere, so link/ is not quiet.
                      fs::remove(zvktest::fspath(r + "link"));
                      fs::create_directory_symlink(zvktest::fspath(r + "other"), zvktest::fspath(r + "link"));
                  },
                  false},
        QuietCase{"link kept", [](const std::string&) {}, true}),
    casename<QuietCase>);

// The folder is watched only after the first mark, so it can't be called quiet since then. From
// the second mark on it has been watched the whole span and is quiet.
TEST(NoticeWatching, WatchedAfterAMomentIsNotQuietSinceIt) {
    TempDir tmp;
    writefile(tmp / "a/page.html", "one");
    zvk::ChangeNotifier n;
    if (!notices(n)) GTEST_SKIP() << "no notices of changes here";
    const std::uint64_t first = n.mark();
    ASSERT_TRUE(n.watch(tmp / "a/"));
    n.mark();
    EXPECT_FALSE(n.quiet(tmp / "a/", first));
    const std::uint64_t second = n.mark();
    n.mark();
    EXPECT_TRUE(n.quiet(tmp / "a/", second));
    EXPECT_FALSE(n.quiet(tmp / "a/", 0)) << "0 is before any moment";
}

// Passing false to watch records changes for quiet but doesn't make wait report anything.
TEST(NoticeWatching, OutputFoldersCountButDoNotWake) {
    TempDir tmp;
    writefile(tmp / "dev/page.html", "one");
    writefile(tmp / "out/page.html", "one");
    zvk::ChangeNotifier n;
    if (!notices(n)) GTEST_SKIP() << "no notices of changes here";
    ASSERT_TRUE(n.watch(tmp / "dev/"));
    ASSERT_TRUE(n.watch(tmp / "out/", false));
    const std::uint64_t first = n.mark();
    writefile(tmp / "out/page.html", "two");
    EXPECT_FALSE(n.wait(0)) << "a write to an output folder wakes nobody";
    n.mark();
    EXPECT_FALSE(n.quiet(tmp / "out/", first));
    EXPECT_TRUE(n.quiet(tmp / "dev/", first));
    writefile(tmp / "dev/page.html", "two");
    EXPECT_TRUE(n.wait(0));
    // Asked for again as a folder that wakes, it wakes.
    ASSERT_TRUE(n.watch(tmp / "out/"));
    writefile(tmp / "out/page.html", "three");
    EXPECT_TRUE(n.wait(0));
}

// writing tells a file still open after truncation apart from one that was closed or renamed into
// place.
TEST(NoticeWatching, ASaveStillOpenIsBeingWrittenARenamedOneIsNot) {
    TempDir tmp;
    writefile(tmp / "dev/page.html", "one");
    zvk::ChangeNotifier n;
    if (!notices(n)) GTEST_SKIP() << "no notices of changes here";
    ASSERT_TRUE(n.watch(tmp / "dev/"));
    n.mark();

    // The file is opened with POSIX calls rather than writefile, so it stays open across the first
    // check.
    const int fd = ::open((tmp / "dev/page.html").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "tw", 2), 2);
    EXPECT_TRUE(n.wait(0));
    EXPECT_TRUE(n.writing()) << "truncated and written, not closed";
    ASSERT_EQ(::write(fd, "o", 1), 1);
    ::close(fd);
    EXPECT_TRUE(n.wait(0));
    EXPECT_FALSE(n.writing()) << "closed";

    n.mark();
    // A finished temp file beside the page is renamed over it, as editors do on save.
    writefile(tmp / "dev/.save.tmp", "three");
    fs::rename(zvktest::fspath(tmp / "dev/.save.tmp"), zvktest::fspath(tmp / "dev/page.html"));
    EXPECT_TRUE(n.wait(0));
    EXPECT_FALSE(n.writing()) << "a finished file renamed into place";
}

// A check that looks only where a notice came still sees every change that matters, including
// writes through names whose folders give no notice of them.
struct CheckCase {
    const char* name;
    std::function<void(const std::string& root)> change;
    bool changed;
};

class NoticedCheck : public ::testing::TestWithParam<CheckCase> {};

// A hard link gives dev/a/shared.html a second name outside dev/, and dev/b/linked.html is a
// symbolic link to a file outside dev/. Writes through either outside name must still be seen,
// though only dev/'s folders are watched.
TEST_P(NoticedCheck, SeesWhatChanged) {
    const CheckCase& c = GetParam();
    TempDir tmp;
    const std::string root = tmp / "";
    writefile(root + "dev/a/page.html", "one");
    writefile(root + "dev/a/shared.html", "one");
    writefile(root + "dev/b/page.html", "one");
    writefile(root + "elsewhere/target.html", "one");
    fs::create_hard_link(zvktest::fspath(root + "dev/a/shared.html"),
                         zvktest::fspath(root + "elsewhere/shared.html"));
    fs::create_symlink(zvktest::fspath(root + "elsewhere/target.html"),
                       zvktest::fspath(root + "dev/b/linked.html"));
    zvk::CurrentProject project;
    project.source = root + "dev/";
    project.topath = root + "out/";
    zvk::WatcherState state;
    // Following folders makes new pages and new page folders count as changes.
    state.followfolders = true;
    zvk::loadallfile(state, project);
    zvk::WatchWake wake;
    if (!notices(wake.notifier())) GTEST_SKIP() << "no notices of changes here";
    wake.follow(state);
    // Two checks: after the second, every folder has been watched since a check that ran.
    for (int i = 0; i < 2; ++i) {
        // Each check is framed by beforecheck and aftercheck, in that order. beforecheck hands the
        // check the quiet folders, and aftercheck records the moment that check ran.
        wake.beforecheck(state);
        zvk::checkfiles(state);
        wake.aftercheck(state);
    }
    c.change(root);
    wake.beforecheck(state);
    // beforecheck fills state.quiet, so checkfiles can skip folders that stayed quiet.
    ASSERT_TRUE(state.quiet) << "the check is told which folders stayed quiet";
    EXPECT_EQ(zvk::checkfiles(state), c.changed);
    wake.aftercheck(state);
    // And nothing more at the next check.
    wake.beforecheck(state);
    // The change was recorded by the previous check, so this one finds nothing.
    EXPECT_FALSE(zvk::checkfiles(state));
    wake.aftercheck(state);
}

// out/ is the project's output folder and elsewhere/other.html is reached by no page's name, so
// writing to either is no change.
INSTANTIATE_TEST_SUITE_P(
    Changes, NoticedCheck,
    ::testing::Values(
        CheckCase{"nothing", [](const std::string&) {}, false},
        CheckCase{"page written", [](const std::string& r) { writefile(r + "dev/a/page.html", "two"); },
                  true},
        CheckCase{"page made", [](const std::string& r) { writefile(r + "dev/b/new.html", "two"); }, true},
        CheckCase{"page removed",
                  [](const std::string& r) { fs::remove(zvktest::fspath(r + "dev/b/page.html")); }, true},
        CheckCase{"folder made", [](const std::string& r) { writefile(r + "dev/c/page.html", "two"); }, true},
        CheckCase{"written through its other name",
                  [](const std::string& r) { writefile(r + "elsewhere/shared.html", "two"); }, true},
        CheckCase{"link target written",
                  [](const std::string& r) { writefile(r + "elsewhere/target.html", "two"); }, true},
        CheckCase{"file beside the site written",
                  [](const std::string& r) { writefile(r + "elsewhere/other.html", "two"); }, false},
        CheckCase{"output written", [](const std::string& r) { writefile(r + "out/a/page.html", "two"); },
                  false}),
    casename<CheckCase>);

}  // namespace
