// Reading and replacing files as another user than their owner: cases for POSIX systems alone,
// run in a forked child that has given up root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "faults/faultutil.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "testutil.h"

namespace {

using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

// An unreadable file is an error, not a missing one.
TEST(FsBytes, UnreadableFileIsAnError) {
    TempDir tmp;
    writefile(tmp / "locked", "secret");
    ::chmod((tmp / "locked").c_str(), 0);
    zvkfault::chowntree(tmp.dir(), zvkfault::kNobody);
    const auto outcome = zvkfault::inchild(
        [&] {
            const zvk::WholeFile locked = zvk::readwhole(tmp / "locked");
            return std::to_string(locked.status == zvk::WholeFile::Failed) + " " +
                   zvk::systemmessage(locked.error);
        },
        zvkfault::becomenobody);
    EXPECT_EQ(outcome.report, "1 Permission denied");
}

// Pages are opened without touching their access time, which only the file's owner may ask
// for: a page that belongs to someone else is still read.
TEST(FsBytes, AnotherUsersFileIsRead) {
    TempDir tmp;
    writefile(tmp / "theirs.html", "<p>shared</p>");
    ::chmod(tmp.dir().c_str(), 0755);
    ::chmod((tmp / "theirs.html").c_str(), 0644);
    const auto outcome = zvkfault::inchild(
        [&] {
            const zvk::WholeFile file = zvk::readwhole(tmp / "theirs.html");
            return std::to_string(file.status == zvk::WholeFile::Read) + " " + file.bytes;
        },
        zvkfault::becomenobody);
    EXPECT_EQ(outcome.report, "1 <p>shared</p>");
}

// A writable file in a folder that takes no new file: written where it stands only when asked.
// Run as the unprivileged user, whom the folder's permission bits bind.
TEST(FsReplace, InPlaceFallbackForAReadOnlyFolder) {
    TempDir tmp;
    const std::string path = tmp / "f";
    writefile(path, "old content");
    zvkfault::chowntree(tmp.dir(), zvkfault::kNobody);
    const auto outcome = zvkfault::inchild(
        [&] {
            if (::chmod(tmp.dir().c_str(), 0555) != 0) return std::string("chmod failed");
            std::string report = zvk::replacewhole(path, "new") ? "replaced" : "refused";
            report += " " + readfile(path);
            zvk::ReplaceOptions options;
            options.inplacefallback = true;
            report += zvk::replacewhole(path, "new", options) ? ", rewritten " : ", refused ";
            report += readfile(path);
            ::chmod(tmp.dir().c_str(), 0755);
            return report;
        },
        zvkfault::becomenobody);
    EXPECT_EQ(outcome.report, "refused old content, rewritten new");
    EXPECT_EQ(zvktest::namesin(tmp.dir()), std::vector<std::string>{"f"});
}

}  // namespace
