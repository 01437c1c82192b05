/*
 * Tests the routines that write or copy a file only when its content differs, and the listing of a
 * folder's entries by kind. A case that starts with a file first gives it an old, exact last-write
 * time through setold. Afterwards isold tells whether the routine left the file alone, because any
 * write moves that time. Each case runs in its own TempDir, so no case sees another's files.
 * Failures are checked as the text that errortext captures from the call, built from the
 * platform's own wording through systemtext.
 */
#include "platform/filesync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fileid.h"
#include "testutil.h"

namespace {

using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

// An old, exact last-write time, so that any write shows (in whole steps of 100 ns, which is what
// Windows keeps).
constexpr std::time_t kOldSeconds = 1000000000;
constexpr long kOldNanoseconds = 123456700;

// A failed ASSERT in a void helper ends only the helper, not the calling test, so the test goes on
// with the file's time unset.
void setold(const std::string& path) {
    ASSERT_TRUE(zvktest::setfiletime(path, kOldSeconds, kOldNanoseconds));
}

// The LL suffix keeps the product in 64 bits; the file is "old" only if its nanosecond last-write
// time is exactly the one setold gave it.
bool isold(const std::string& path) {
    return zvktest::filetimensof(path) == kOldSeconds * 1000000000LL + kOldNanoseconds;
}

using zvktest::errortext;

// Each case gives the file that exists before the call, the bytes to write and the caller's
// absence hint, and says whether a write must happen. The routine's return value, the bytes on
// disk and the untouched time must all agree with that answer.
TEST(FileSyncWrite, WritesOnlyWhatDiffers) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        std::string bytes;
        // A hint only: the case with a file present and absent set still compares the content and
        // writes nothing.
        bool absent;  // the caller's listing saw no file
        bool written;
    };
    const std::vector<Case> cases = {
        {"new file", nullptr, "abc", false, true},
        {"new file known to be absent", nullptr, "abc", true, true},
        {"new empty file", nullptr, "", false, true},
        {"same bytes", "abc", "abc", false, false},
        {"same bytes though the listing missed the file", "abc", "abc", true, false},
        {"same empty file", "", "", false, false},
        {"same size, other bytes", "abd", "abc", false, true},
        {"longer", "ab", "abc", false, true},
        {"shorter: the old tail goes", "abcdef", "abc", false, true},
        {"emptied", "abc", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string path = tmp / "f.html";
        if (c.before != nullptr) {
            writefile(path, c.before);
            setold(path);
        }
        // The return value says whether the routine wrote, which the old time checked below must
        // confirm.
        EXPECT_EQ(zvk::writefileifchanged(path, c.bytes, c.absent), c.written);
        EXPECT_EQ(readfile(path), c.bytes);
        // Only a file that existed before has an old time to keep; a new file's time says nothing.
        if (c.before != nullptr) {
            EXPECT_EQ(isold(path), !c.written);
        }
        EXPECT_TRUE(zvk::samecontent(path, c.bytes));
    }
}

TEST(FileSyncWrite, ReadOnlyFileAndOddTargets) {
    TempDir tmp;
    // A file that may only be read and already holds the bytes needs nothing; other bytes fail.
    const std::string ro = tmp / "ro.html";
    writefile(ro, "same");
    ASSERT_TRUE(zvktest::setmode(ro, 0444));
    // Root may write a file whatever its mode bits, so these checks would not fail as root and are
    // skipped there.
    if (!zvktest::isroot()) {
        // Equal bytes are found by reading, so a file that may only be read still reports that
        // nothing was needed.
        EXPECT_FALSE(zvk::writefileifchanged(ro, "same"));
        EXPECT_EQ(errortext([&] { zvk::writefileifchanged(ro, "other"); }),
                  "Cannot create file \"" + ro + "\". " + zvktest::systemtext(zvktest::Fault::denied));
        EXPECT_EQ(readfile(ro), "same");
    }
    // A folder under the name, and a name in a folder that does not exist.
    std::filesystem::create_directories(tmp / "dir.html");
    // rfind with position 0 is a prefix test: only the start of the message is fixed, not the
    // system text after it.
    EXPECT_EQ(errortext([&] {
                  zvk::writefileifchanged(tmp / "dir.html", "x", true);
              }).rfind("Cannot create file", 0),
              0u);
    EXPECT_EQ(errortext([&] { zvk::writefileifchanged(tmp / "no/f.html", "x", true); }),
              "Cannot create file \"" + tmp / "no/f.html" + "\". " +
                  zvktest::systemtext(zvktest::Fault::nosuchfolder));
    // A link to nowhere is written through, as an ordinary write does.
    if (!zvktest::symlinks()) return;
    // The link's target does not exist yet, so the write must follow the link and create
    // target.html rather than replace the link.
    std::filesystem::create_symlink(tmp / "target.html", tmp / "link.html");
    EXPECT_TRUE(zvk::writefileifchanged(tmp / "link.html", "via link", true));
    EXPECT_EQ(readfile(tmp / "target.html"), "via link");
}

// Every destination must end up with the source's bytes, old time and mode 0644. Only a match in
// size, time, content and mode counts as unchanged; any single difference means a copy.
TEST(FileSyncCopy, CopiesKeepTimeAndModeAndSkipWhatMatches) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no destination
        bool sametime;       // destination given the source's time
        unsigned mode;       // destination's mode
        zvk::CopyOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"no destination", nullptr, false, 0644, zvk::CopyOutcome::copied},
        {"same size, time and content", "body{}", true, 0644, zvk::CopyOutcome::unchanged},
        {"same content, other time", "body{}", false, 0644, zvk::CopyOutcome::copied},
        {"same size and time, other content", "body[]", true, 0644, zvk::CopyOutcome::copied},
        {"other size", "body{};", true, 0644, zvk::CopyOutcome::copied},
        {"other mode", "body{}", true, 0600, zvk::CopyOutcome::copied},
    };
    for (const auto& c : cases) {
        // Windows files keep no permission bits beyond read-only.
        if (c.mode != 0644 && !zvktest::permissionbits()) continue;
        // The absence hint is passed only when there really is no destination, so it is never
        // false. Each case thus runs once without the hint and once with it where it holds.
        for (const bool absent : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (absent ? ", listed absent" : ""));
            TempDir tmp;
            const std::string src = tmp / "a.css", dst = tmp / "out.css";
            writefile(src, "body{}");
            ASSERT_TRUE(zvktest::setmode(src, 0644));
            setold(src);
            if (c.before != nullptr) {
                writefile(dst, c.before);
                ASSERT_TRUE(zvktest::setmode(dst, c.mode));
                // Without setold the destination keeps the fresh time of its own write, which
                // differs from the source's old one.
                if (c.sametime) setold(dst);
            }
            const zvk::FileId before = zvk::fileid(dst);
            EXPECT_EQ(zvk::copyfileifchanged(src, dst, false, absent && c.before == nullptr), c.outcome);
            EXPECT_EQ(readfile(dst), "body{}");
            // Either the copy carried the source's time over or the unchanged destination already
            // had it.
            EXPECT_TRUE(isold(dst));
            if (zvktest::permissionbits()) {
                EXPECT_EQ(zvktest::modeof(dst), 0644u);
            }
            if (c.outcome == zvk::CopyOutcome::unchanged) {
                // The change time taken before the call is still the same, which shows that the
                // unchanged path did not touch the file at all.
                EXPECT_EQ(zvk::fileid(dst).changens, before.changens);
            }
        }
    }
}

// The third argument picks strict mode: without it a failure returns CopyOutcome::failed; with it,
// a failure to create the destination or open the source raises an error instead.
TEST(FileSyncCopy, FailuresQuietUnlessStrict) {
    TempDir tmp;
    writefile(tmp / "a.css", "x");
    // A missing source is no copy, strict or not.
    EXPECT_EQ(zvk::copyfileifchanged(tmp / "none.css", tmp / "b.css"), zvk::CopyOutcome::failed);
    EXPECT_EQ(zvk::copyfileifchanged(tmp / "none.css", tmp / "b.css", true), zvk::CopyOutcome::failed);
    EXPECT_FALSE(zvktest::exists(tmp / "b.css"));
    // A destination whose folder is missing: quiet, or the error its write would give.
    EXPECT_EQ(zvk::copyfileifchanged(tmp / "a.css", tmp / "no/b.css"), zvk::CopyOutcome::failed);
    EXPECT_EQ(errortext([&] { zvk::copyfileifchanged(tmp / "a.css", tmp / "no/b.css", true); }),
              "Cannot create file \"" + tmp / "no/b.css" + "\". " +
                  zvktest::systemtext(zvktest::Fault::nosuchfolder));
    // Mode 0 makes the source unreadable only for a user other than root, and only where
    // permission bits exist.
    if (zvktest::isroot() || !zvktest::permissionbits()) return;
    ASSERT_TRUE(zvktest::setmode(tmp / "a.css", 0));
    EXPECT_EQ(zvk::copyfileifchanged(tmp / "a.css", tmp / "b.css"), zvk::CopyOutcome::failed);
    EXPECT_EQ(errortext([&] { zvk::copyfileifchanged(tmp / "a.css", tmp / "b.css", true); }),
              "Cannot open file \"" + tmp / "a.css" + "\". " + zvktest::systemtext(zvktest::Fault::denied));
}

// Each entry is reported as the folder records it: the link to f.html comes back as a link, not as
// the file it names.
TEST(FileSyncList, KindsAsTheFolderRecordsThem) {
    TempDir tmp;
    writefile(tmp / "f.html", "");
    std::filesystem::create_directories(tmp / "d.css");
    if (zvktest::symlinks()) std::filesystem::create_symlink(tmp / "f.html", tmp / "l.js");
    const auto kinds = zvk::listkinds(tmp.dir());
    EXPECT_EQ(kinds.size(), zvktest::symlinks() ? 3u : 2u);
    EXPECT_EQ(kinds.at("f.html"), zvk::EntryKind::file);
    EXPECT_EQ(kinds.at("d.css"), zvk::EntryKind::folder);
    if (zvktest::symlinks()) {
        EXPECT_EQ(kinds.at("l.js"), zvk::EntryKind::link);
    }
    // A missing folder and an empty path both give an empty map rather than an error.
    EXPECT_TRUE(zvk::listkinds(tmp / "missing/").empty());
    EXPECT_TRUE(zvk::listkinds("").empty());
}

}  // namespace
