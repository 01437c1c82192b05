/*
 * Tests the file-system layer: ordering names, listing folders, checking what a path names, making
 * folders, reading times, reading and writing whole files, replacing a file without a leftover
 * temporary, copying with mode and times, removing files and resolving paths. Each test builds
 * real files in its own TempDir. Cases that need symbolic links, device files or permission bits
 * first ask zvktest's probes and are skipped or left out where the platform lacks them. Expected
 * error texts are built with systemtext, so the wording follows the platform.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "testutil.h"

namespace {

using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

// comparenames only promises the sign of its result, so it is folded to -1, 0 or 1 before
// comparison; for v = -7 this gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

// Names compare by their upper-cased UTF-16 code units. "_" (0x5F) sorts after "Z" (0x5A) and
// after "z", which becomes "Z". "1" (0x31) sorts before "A" (0x41). "é" becomes "É" (0xC9), which
// sorts after "F" (0x46). In a surrogate pair the high unit (0xD800 to 0xDBFF) sorts below 0xFF21.
TEST(FsCompareNames, UpperCasedUtf16Units) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"a", "B", -1},      {"_", "Z", 1},
        {"_", "z", 1},       {"a_", "ab", 1},
        {"ab", "abc", -1},   {"a.html", "a_b.html", -1},
        {"1", "A", -1},      {"é", "F", 1},
        {"éb", "Éa", 1},     {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", -1},  // surrogate pair before U+FF21
        {"same", "same", 0}, {"", "a", -1},
    };
    // Every case is checked in both orders, so the comparison must also be antisymmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(sign(zvk::comparenames(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(zvk::comparenames(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
    // Names that differ only in case are not equal: the listing still needs a fixed order.
    EXPECT_NE(zvk::comparenames("Ab", "aB"), 0);
    EXPECT_EQ(sign(zvk::comparenames("Ab", "aB")), -sign(zvk::comparenames("aB", "Ab")));
}

// Entries come back in comparenames order with a flag for folders. "." (0x2E) sorts before "A",
// and hidden names are listed too. The flag follows links: dirlink is a folder, while a broken
// link is not.
TEST(FsList, EntriesSortedWithKinds) {
    TempDir tmp;
    writefile(tmp / "b.txt", "");
    writefile(tmp / ".hidden", "");
    std::filesystem::create_directory(tmp / "A");
    std::vector<std::pair<std::string, bool>> expected = {{".hidden", false}, {"A", true}, {"b.txt", false}};
    if (zvktest::symlinks()) {
        std::filesystem::create_directory_symlink(tmp / "A", tmp / "dirlink");
        std::filesystem::create_symlink(tmp / "b.txt", tmp / "filelink");
        std::filesystem::create_symlink(tmp / "nowhere", tmp / "broken");
        expected.insert(expected.end(), {{"broken", false}, {"dirlink", true}, {"filelink", false}});
    }
    const auto entries = zvk::listentries(tmp.dir());
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : entries) got.emplace_back(e.name, e.isdir);
    EXPECT_EQ(got, expected);
    // The folder path with its last character dropped must list the same entries, so a trailing
    // separator makes no difference.
    EXPECT_EQ(zvk::listentries(tmp.dir().substr(0, tmp.dir().size() - 1)).size(), entries.size());
}

// A missing path, a file, an empty path and an empty folder all give an empty list rather than an
// error.
TEST(FsList, NothingToList) {
    TempDir tmp;
    writefile(tmp / "f", "");
    EXPECT_TRUE(zvk::listentries(tmp / "missing").empty());
    EXPECT_TRUE(zvk::listentries(tmp / "f").empty());
    EXPECT_TRUE(zvk::listentries("").empty());
    std::filesystem::create_directory(tmp / "empty");
    EXPECT_TRUE(zvk::listentries(tmp / "empty/").empty());
}

// Any name with a leading dot is hidden; an empty name is not.
TEST(FsList, HiddenNames) {
    EXPECT_TRUE(zvk::ishiddenname(".git"));
    EXPECT_TRUE(zvk::ishiddenname(".svn"));
    EXPECT_TRUE(zvk::ishiddenname(".a.css"));
    EXPECT_FALSE(zvk::ishiddenname("a.css"));
    EXPECT_FALSE(zvk::ishiddenname(""));
}

// Links are followed for all three checks, so a broken link does not exist even for pathexists. A
// trailing slash after a file names nothing.
TEST(FsExists, KindsOfPath) {
    TempDir tmp;
    writefile(tmp / "f", "x");
    std::filesystem::create_directory(tmp / "d");
    struct Case {
        std::string path;
        bool file, dir, any;
    };
    std::vector<Case> cases = {
        {tmp / "f", true, false, true},    {tmp / "d", false, true, true},
        {tmp / "d/", false, true, true},   {tmp / "missing", false, false, false},
        {tmp / "f/", false, false, false}, {"", false, false, false},
    };
    if (zvktest::symlinks()) {
        std::filesystem::create_symlink(tmp / "f", tmp / "flink");
        std::filesystem::create_directory_symlink(tmp / "d", tmp / "dlink");
        std::filesystem::create_symlink(tmp / "nowhere", tmp / "broken");
        cases.insert(cases.end(), {{tmp / "flink", true, false, true},
                                   {tmp / "dlink", false, true, true},
                                   {tmp / "broken", false, false, false}});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(zvk::fileexists(c.path), c.file) << c.path;
        EXPECT_EQ(zvk::direxists(c.path), c.dir) << c.path;
        EXPECT_EQ(zvk::pathexists(c.path), c.any) << c.path;
    }
}

// makedirs creates every missing parent and returns true when the folder already exists. It
// returns false when a file stands in the way, even further up the path, and for an empty path.
TEST(FsMakeDirs, CreatesParentsAndReportsTheOutcome) {
    TempDir tmp;
    EXPECT_TRUE(zvk::makedirs(tmp / "a/b/c/"));
    EXPECT_TRUE(zvk::direxists(tmp / "a/b/c"));
    EXPECT_TRUE(zvk::makedirs(tmp / "a/b/c"));
    writefile(tmp / "f", "");
    EXPECT_FALSE(zvk::makedirs(tmp / "f"));
    EXPECT_FALSE(zvk::makedirs(tmp / "f/sub/"));
    EXPECT_FALSE(zvk::makedirs(""));
}

// filemtime gives whole seconds: the 999999999 ns are dropped rather than rounded up to
// 1600000001. A folder gives no time.
TEST(FsTimes, ModificationTime) {
    TempDir tmp;
    writefile(tmp / "f", "");
    // A different last-access time: the last-write time is the one read.
    ASSERT_TRUE(zvktest::setfiletime(tmp / "f", 1600000000, 999999999, 1500000000));
    EXPECT_EQ(zvk::filemtime(tmp / "f"), 1600000000);
    EXPECT_EQ(zvk::filemtime(tmp.dir()), std::nullopt);
    EXPECT_EQ(zvk::filemtime(tmp / "missing"), std::nullopt);
    EXPECT_EQ(zvk::filemtime(""), std::nullopt);
}

// Because 7 is odd, i * 7 taken modulo 256 runs through all 256 byte values, zero included, in
// every 256 steps of i.
TEST(FsBytes, ReadWholeFiles) {
    TempDir tmp;
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
    writefile(tmp / "f", bytes);
    EXPECT_EQ(zvk::readbytes(tmp / "f"), bytes);
    EXPECT_EQ(zvk::readbytes(tmp / "missing"), std::nullopt);
    EXPECT_EQ(zvk::readbytes(tmp.dir()), std::nullopt);
}

TEST(FsBytes, WriteReplacesAndReportsFailures) {
    TempDir tmp;
    writefile(tmp / "f", "a much longer old content");
    // The shorter write must truncate the old content, and the embedded NUL must be written as a
    // byte.
    zvk::writebytes(tmp / "f", std::string("\0\1", 2));
    EXPECT_EQ(readfile(tmp / "f"), std::string("\0\1", 2));

    struct Case {
        std::string path, expected;
    };
    std::vector<Case> cases = {
        {tmp / "missing/f", "Cannot create file \"" + tmp / "missing/f" + "\". " +
                                zvktest::systemtext(zvktest::Fault::nosuchfolder)},
        {tmp.dir(),
         "Cannot create file \"" + tmp.dir() + "\". " + zvktest::systemtext(zvktest::Fault::isafolder)},
        {tmp / "f/g",
         "Cannot create file \"" + tmp / "f/g" + "\". " + zvktest::systemtext(zvktest::Fault::notafolder)},
    };
    // Only regular files are written: a device (or a pipe) under the name is refused at once.
    // A full disk is tested with a real one in tests/faults.
    if (zvktest::devicefiles())
        cases.push_back({"/dev/full", "Cannot create file \"/dev/full\". Invalid argument"});
    // Every failure raises an error whose text is "Cannot create file" with the quoted path
    // followed by the system's reason.
    for (const auto& c : cases) {
        EXPECT_EQ(zvktest::errortext([&] { zvk::writebytes(c.path, "data"); }), c.expected);
    }
}

// The status tells what stands under the name: a path below a file counts as Missing, not as an
// error, and a folder or a device is NotAFile with no bytes.
TEST(FsBytes, WholeReadTellsWhatStandsUnderTheName) {
    TempDir tmp;
    writefile(tmp / "f", "content");
    writefile(tmp / "empty", "");
    struct Case {
        std::string path;
        zvk::WholeFile::Status status;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {tmp / "f", zvk::WholeFile::Read, "content"},
        {tmp / "empty", zvk::WholeFile::Read, ""},
        {tmp / "missing", zvk::WholeFile::Missing, ""},
        {tmp / "f/below", zvk::WholeFile::Missing, ""},
        {"", zvk::WholeFile::Missing, ""},
        {tmp.dir(), zvk::WholeFile::NotAFile, ""},
    };
    if (zvktest::devicefiles()) cases.push_back({"/dev/null", zvk::WholeFile::NotAFile, ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const zvk::WholeFile file = zvk::readwhole(c.path);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.bytes, c.bytes);
    }
}

// Without filesonly (the write probe), a device under the name gets the bytes as they are.
TEST(FsBytes, WholeWriteToADeviceOnlyWhenAsked) {
    // GTEST_SKIP marks the test skipped instead of letting it pass without its checks.
    if (!zvktest::devicefiles()) GTEST_SKIP() << "no /dev/null and /dev/full here";
    TempDir tmp;
    // With the third argument false, only-regular-files checking is off, so the device takes the
    // bytes and no error is reported.
    zvk::WriteResult r = zvk::writewhole("/dev/null", "data", false);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.error, 0);
    // By default the device is still opened but then refused with EINVAL, so opened is true while
    // error is set.
    r = zvk::writewhole("/dev/null", "data");
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.error, EINVAL);
    // /dev/full accepts the open but refuses the write, which shows up as ENOSPC with opened true.
    r = zvk::writewhole("/dev/full", "data", false);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.error, ENOSPC);
    // A missing folder fails at the open itself, so opened is false and the error is ENOENT.
    r = zvk::writewhole(tmp / "missing/f", "data", false);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.error, ENOENT);
}

// A mode of -1 keeps the old file's mode, or gives 0644 to a new file; any other mode is applied
// as given.
TEST(FsReplace, NewContentWithTheRightModeAndNoTemporaryFile) {
    struct Case {
        const char* name;
        int oldmode;  // below 0: no old file
        int mode;     // the option
        unsigned expected;
    };
    const Case cases[] = {
        {"new file", -1, -1, 0644},
        {"mode of the old file kept", 0640, -1, 0640},
        {"mode given", 0600, 0755, 0755},
        {"mode given for a new file", -1, 0700, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string path = tmp / "f";
        if (c.oldmode >= 0) {
            writefile(path, "a much longer old content");
            ASSERT_TRUE(zvktest::setmode(path, static_cast<unsigned>(c.oldmode)));
        }
        zvk::ReplaceOptions options;
        options.mode = c.mode;
        EXPECT_TRUE(zvk::replacewhole(path, "new", options));
        EXPECT_EQ(readfile(path), "new");
        if (zvktest::permissionbits()) {
            EXPECT_EQ(zvktest::modeof(path), c.expected);
        }
        // Only "f" is left in the folder, so no temporary file from the replacement remains.
        EXPECT_EQ(zvktest::namesin(tmp.dir()), std::vector<std::string>{"f"});
    }
}

// A failed replace returns false, leaves the folder under the name in place and leaves no
// temporary file beside it.
TEST(FsReplace, FailuresLeaveTheOldStateAndNoTemporaryFile) {
    TempDir tmp;
    EXPECT_FALSE(zvk::replacewhole(tmp / "missing/f", "new"));
    // A folder under the name cannot be renamed over.
    std::filesystem::create_directory(tmp / "dir");
    EXPECT_FALSE(zvk::replacewhole(tmp / "dir", "new"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "dir"));
    EXPECT_EQ(zvktest::namesin(tmp.dir()), std::vector<std::string>{"dir"});
}

TEST(FsCopy, KeepsBytesModeAndTimes) {
    TempDir tmp;
    const std::string bytes("\xEF\xBB\xBF\0x", 5);
    writefile(tmp / "src", bytes);
    ASSERT_TRUE(zvktest::setmode(tmp / "src", 0751));
    // A time in whole steps of 100 ns, which is what Windows keeps.
    ASSERT_TRUE(zvktest::setfiletime(tmp / "src", 1500000000, 123456700, 1400000000));
    writefile(tmp / "dst", "longer existing destination");
    ASSERT_TRUE(zvktest::setmode(tmp / "dst", 0600));

    // Both an existing, longer destination with another mode and a fresh name must end up as exact
    // copies.
    for (const std::string& dst : {tmp / "dst", tmp / "fresh"}) {
        EXPECT_TRUE(zvk::copyfilekeep(tmp / "src", dst));
        EXPECT_EQ(readfile(dst), bytes);
        if (zvktest::permissionbits()) {
            EXPECT_EQ(zvktest::modeof(dst), 0751u) << dst;
        }
        // The source's time as nanoseconds: 1500000000 * 1000000000 + 123456700.
        EXPECT_EQ(zvktest::filetimensof(dst), 1500000000123456700) << dst;
    }
}

TEST(FsCopy, FailuresReturnFalse) {
    TempDir tmp;
    writefile(tmp / "src", "x");
    writefile(tmp / "dst", "kept");
    // Each failure leaves the existing destination's content as it was.
    EXPECT_FALSE(zvk::copyfilekeep(tmp / "missing", tmp / "dst"));
    EXPECT_EQ(readfile(tmp / "dst"), "kept");
    std::filesystem::create_directory(tmp / "d");
    EXPECT_FALSE(zvk::copyfilekeep(tmp / "d", tmp / "dst"));
    EXPECT_EQ(readfile(tmp / "dst"), "kept");
    EXPECT_FALSE(zvk::copyfilekeep(tmp / "src", tmp / "nofolder/dst"));
    EXPECT_FALSE(zvk::copyfilekeep(tmp / "src", tmp / "d"));
}

// Copying a file onto itself, directly or through a link either way, returns true and must not
// truncate the content.
TEST(FsCopy, OntoItselfLeavesTheFile) {
    TempDir tmp;
    writefile(tmp / "f", "content");
    EXPECT_TRUE(zvk::copyfilekeep(tmp / "f", tmp / "f"));
    if (zvktest::symlinks()) {
        std::filesystem::create_symlink(tmp / "f", tmp / "alias");
        EXPECT_TRUE(zvk::copyfilekeep(tmp / "f", tmp / "alias"));
        EXPECT_TRUE(zvk::copyfilekeep(tmp / "alias", tmp / "f"));
    }
    EXPECT_EQ(readfile(tmp / "f"), "content");
}

// removefile returns false for a name already removed and for a folder, and it leaves the folder
// in place.
TEST(FsRemove, FilesOnly) {
    TempDir tmp;
    writefile(tmp / "f", "");
    std::filesystem::create_directory(tmp / "d");
    EXPECT_TRUE(zvk::removefile(tmp / "f"));
    EXPECT_FALSE(zvk::pathexists(tmp / "f"));
    EXPECT_FALSE(zvk::removefile(tmp / "f"));
    EXPECT_FALSE(zvk::removefile(tmp / "d"));
    EXPECT_TRUE(zvk::direxists(tmp / "d"));
}

// The path must be absolute, must exist and must end in this test binary's name, with or without
// .exe.
TEST(FsPaths, ExecutablePath) {
    const std::string exe = zvk::executablepath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(zvktest::fspath(exe).is_absolute()) << exe;
    EXPECT_TRUE(zvk::fileexists(exe));
    const std::string name = zvktest::utf8path(zvktest::fspath(exe).filename());
    EXPECT_TRUE(name == "zvkcore_tests" || name == "zvkcore_tests.exe") << exe;
}

// resolvedpath drops a trailing separator, folds "." and ".." parts and follows links, dangling
// ones included.
TEST(FsPaths, ResolvedPath) {
    TempDir tmp;
    std::filesystem::create_directory(zvktest::fspath(tmp / "real"));
    const std::string real = zvk::resolvedpath(tmp / "real");
    EXPECT_EQ(real.back(), 'l');
    EXPECT_EQ(zvk::resolvedpath(tmp / "real/"), real);
    EXPECT_EQ(zvk::resolvedpath(tmp / "real/x/../"), real);
    // The root of the file system ("/", or a drive's "C:/") stays, even with a ".." below it.
    const std::string root = zvktest::utf8path(zvktest::fspath(real).root_path());
    EXPECT_EQ(zvk::resolvedpath(root), root);
    EXPECT_EQ(zvk::resolvedpath(root + ".."), root);
    if (zvktest::symlinks()) {
        std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
        EXPECT_EQ(zvk::resolvedpath(tmp / "link/"), real);
        EXPECT_EQ(zvk::resolvedpath(tmp / "link/new/"), real + "/new");
        // A link to what does not exist yet names where that will be; so do links to it and links
        // given relative to their folder.
        std::filesystem::create_symlink("real/../real/later.js", tmp / "dangling");
        std::filesystem::create_symlink("dangling", tmp / "chain");
        EXPECT_EQ(zvk::resolvedpath(tmp / "dangling"), real + "/later.js");
        EXPECT_EQ(zvk::resolvedpath(tmp / "chain"), real + "/later.js");
        // "gone" does not exist, yet "gone/.." still folds away, and the link after it is then
        // followed.
        EXPECT_EQ(zvk::resolvedpath(tmp / "gone/../link/a"), real + "/a");
        std::filesystem::create_symlink("loop", tmp / "loop");
        // A link that names itself resolves to its own path: real with its last four characters,
        // "real", dropped gives the temp folder, plus "loop".
        EXPECT_EQ(zvk::resolvedpath(tmp / "loop"), real.substr(0, real.size() - 4) + "loop");
    }

    // The current folder is changed for the whole process, so it is restored before the check, and
    // later tests run where they started.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(zvktest::fspath(tmp.dir()));
    const std::string relative = zvk::resolvedpath("real/");
    std::filesystem::current_path(old);
    EXPECT_EQ(relative, real);
}

}  // namespace
