/*
 * Exercises start-up: working out the program, database and config paths from an executable or an
 * install folder; reading and saving [Conf] timeout in config.ini; probing whether the program
 * folder can be written; and, when it cannot, picking a relocation folder from environment-derived
 * candidates and copying the program files there. checkappfolder decides first, and relocate then
 * copies and names the program to start. Every test works inside its own TempDir. Tests that could
 * hang, or that drop privileges, run in a child through zvkfault::inchild so the test process is
 * unaffected. StartupCandidates saves and clears the environment variables it touches.
 */
#include "app/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/selection.h"
#include "catalogue/store.h"
#include "faults/faultutil.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/machine.h"
#include "testutil.h"

namespace {

using zvk::StartupDecision;
using zvktest::exists;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

// The relocation message is this head, then the chosen folder, then kRelocatedTail, as
// FirstUsableCandidateWins checks.
const std::string kRelocatedHead = "当前目录无权限，软件已移动到";
const std::string kRelocatedTail = "下，您可以删除桌面快捷方式，打开后，在菜单中创建桌面快捷方式";

// A folder below a regular file can be neither created nor written, even by root.
std::string unwritablefolder(const TempDir& tmp, const std::string& name) {
    // The regular file is made once per TempDir, so several unwritable paths in one test share it.
    if (!exists(tmp / "afile")) writefile(tmp / "afile", "not a folder");
    // Any path below a regular file fails with "not a directory" on POSIX, whatever the caller's
    // privileges.
    return tmp / ("afile/" + name + "/");
}

// EXPECT rather than ASSERT, so a failed stat is recorded and a zeroed struct is returned.
struct stat statof(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(StartupPaths, DerivedFromTheExecutableFolder) {
    // The folder keeps its space and ends in '/'. The database and config files lie directly in
    // it.
    const auto p = zvk::makeapppaths("/opt/zvk tools/voduvide");
    EXPECT_EQ(p.AppFolder, "/opt/zvk tools/");
    EXPECT_EQ(p.DatabasePath, "/opt/zvk tools/voduvide.db");
    EXPECT_EQ(p.ConfigPath, "/opt/zvk tools/config.ini");
}

TEST(StartupPaths, CurrentPathsAreTheRunningProgramsFolder) {
    const auto p = zvk::currentapppaths();
    ASSERT_FALSE(p.AppFolder.empty());
    EXPECT_EQ(p.AppFolder.back(), '/');
    EXPECT_TRUE(zvk::direxists(p.AppFolder));
    EXPECT_TRUE(zvk::fileexists(zvk::executablepath()));
    // rfind(prefix, 0) == 0 is a starts-with check: the running executable lies under AppFolder.
    EXPECT_EQ(zvk::executablepath().rfind(p.AppFolder, 0), 0u);
    // The database name is fixed, not taken from the executable, because the test binary has a
    // different name.
    EXPECT_EQ(p.DatabasePath, p.AppFolder + "voduvide.db");
}

TEST(StartupConfig, MissingFileGivesDefaultAndCreatesNothing) {
    TempDir tmp;
    // A missing config gives the default interval of 500, and reading must not create the file.
    EXPECT_EQ(zvk::readwatchinterval(tmp / "config.ini"), 500);
    EXPECT_FALSE(exists(tmp / "config.ini"));
}

TEST(StartupConfig, TimeoutValues) {
    struct Case {
        std::string ini;
        int expected;
    };
    // Decimal values may carry a sign and must fit in 32-bit int. Hex takes 0x or 0X and up to 32
    // bits, which are read as signed, so 0xffffffff gives -1. Trailing text, fractions, empty
    // values, a lone sign, overflow and keys outside [Conf] all give 500. Only the timeout inside
    // [Conf] counts, so 750 wins over the other sections.
    const std::vector<Case> cases = {
        {"[Conf]\r\ntimeout=2000\r\n", 2000},
        {"[Conf]\ntimeout=0x3E8\n", 1000},
        {"[Conf]\ntimeout=0X10\n", 16},
        {"[Conf]\ntimeout=0xffffffff\n", -1},
        {"[Conf]\ntimeout=0x7FFFFFFF\n", 2147483647},
        {"[Conf]\ntimeout=0x100000000\n", 500},
        {"[Conf]\ntimeout=0x\n", 500},
        {"[Conf]\ntimeout=0xG1\n", 500},
        {"[Conf]\ntimeout=abc\n", 500},
        {"[Conf]\ntimeout=\n", 500},
        {"[Conf]\ntimeout=12ms\n", 500},
        {"[Conf]\ntimeout=1.5\n", 500},
        {"[Conf]\ntimeout=-5\n", -5},
        {"[Conf]\ntimeout=+7\n", 7},
        {"[Conf]\ntimeout=-\n", 500},
        {"[Conf]\ntimeout=2147483647\n", 2147483647},
        {"[Conf]\ntimeout=-2147483648\n", -2147483647 - 1},
        {"[Conf]\ntimeout=2147483648\n", 500},
        {"[Conf]\ntimeout=99999999999999999999\n", 500},
        {"[Conf]\nother=1\n", 500},
        {"[Other]\ntimeout=42\n", 500},
        {"[Other]\ntimeout=42\n[Conf]\nx=1\ntimeout=750\n[More]\ntimeout=9\n", 750},
        {"", 500},
    };
    for (const auto& c : cases) {
        // A fresh TempDir per case keeps one case's config from leaking into the next.
        TempDir tmp;
        writefile(tmp / "config.ini", c.ini);
        EXPECT_EQ(zvk::readwatchinterval(tmp / "config.ini"), c.expected) << c.ini;
    }
}

// A config.ini that is a named pipe is no settings file: start-up takes the default at once
// instead of waiting for a writer, and saving the interval is refused instead of waiting for a
// reader. The calls run in a child whose alarm only ends a hang; nothing here measures speed.
TEST(StartupConfig, NamedPipeNeitherBlocksNorIsWrittenTo) {
    TempDir tmp;
    const std::string config = tmp / "config.ini";
    ASSERT_EQ(::mkfifo(config.c_str(), 0644), 0);
    const auto outcome = zvkfault::inchild(
        [&] {
            // A FIFO read must return the default at once; blocking on open would wait for a
            // writer that never comes.
            std::string report = std::to_string(zvk::readwatchinterval(config));
            int interval = 500;
            // errortext captures the message of the thrown error, so the report shows both the
            // read result and the refused save.
            report += "; " + zvktest::errortext([&] { zvk::saveinfo("2000", config, interval); });
            return report;
        },
        [] {
            ::alarm(300);
            return true;
        });
    EXPECT_EQ(outcome.signal, 0) << "the child hung on the pipe";
    EXPECT_EQ(outcome.report, "500; Unable to write to " + config);
    // The save must leave the FIFO in place rather than replace it with a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(config));
}

TEST(StartupProbe, WritesThirteenBytesEndingInCrLf) {
    TempDir tmp;
    // The leftover 100 bytes show that the probe truncates an existing file: only 13 bytes remain
    // afterwards.
    writefile(tmp / "t1e2s3t4.txt", std::string(100, 'x'));
    EXPECT_TRUE(zvk::probewrite(tmp.dir()));
    const std::string probe = readfile(tmp / "t1e2s3t4.txt");
    // The 13 bytes are 11 printable ASCII characters followed by CRLF.
    ASSERT_EQ(probe.size(), 13u);
    EXPECT_EQ(probe.substr(11), "\r\n");
    for (char c : probe.substr(0, 11)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << probe;
}

TEST(StartupProbe, FalseWhenTheFileCannotBeCreated) {
    TempDir tmp;
    EXPECT_FALSE(zvk::probewrite(unwritablefolder(tmp, "app")));
    // A missing folder is not created by the probe; it simply fails.
    EXPECT_FALSE(zvk::probewrite(tmp / "missing/"));
    // A folder in the probe's place cannot be opened as a file.
    std::filesystem::create_directory(tmp / "t1e2s3t4.txt");
    // A directory with the probe's name cannot be opened for writing, so the probe reports false
    // instead of throwing.
    EXPECT_FALSE(zvk::probewrite(tmp.dir()));
}

TEST(StartupProbe, AFailedWriteIsAnError) {
    TempDir tmp;
    // A probe that leads to the full device: created fine, but no byte fits.
    std::filesystem::create_symlink("/dev/full", tmp / "t1e2s3t4.txt");
    // The link goes before TempDir cleans up, which would change the device's mode through it.
    struct Unlink {
        std::string path;
        // unlink removes the link and not /dev/full, and it runs before TempDir's cleanup can
        // touch the device through the link.
        ~Unlink() { ::unlink(path.c_str()); }
    } unlink{tmp / "t1e2s3t4.txt"};
    // The error text names the probe path and the system's reason for the failed write.
    EXPECT_EQ(zvktest::errortext([&] { zvk::probewrite(tmp.dir()); }),
              "Cannot create file \"" + tmp / "t1e2s3t4.txt" + "\". No space left on device");
    // checkappfolder passes the write error on rather than treating it as an unwritable folder,
    // even with no candidates.
    EXPECT_THROW(zvk::checkappfolder(tmp.dir(), {}), zvk::Error);
}

TEST(StartupFolders, EnsureDirAndMakeAppDir) {
    TempDir tmp;
    // ensuredir makes every missing level and is idempotent: a second call on an existing folder
    // also returns true.
    EXPECT_TRUE(zvk::ensuredir(tmp / "a/b/c/"));
    EXPECT_TRUE(zvk::direxists(tmp / "a/b/c"));
    EXPECT_TRUE(zvk::ensuredir(tmp / "a/b/c/"));
    // Failure is reported as false, not thrown.
    EXPECT_FALSE(zvk::ensuredir(unwritablefolder(tmp, "x")));

    // makeappdir creates the folder and its config subfolder.
    EXPECT_TRUE(zvk::makeappdir(tmp / "home/voduvide/"));
    EXPECT_TRUE(zvk::direxists(tmp / "home/voduvide/config"));
    EXPECT_FALSE(zvk::makeappdir(unwritablefolder(tmp, "voduvide")));
    // The candidate can be made but its config folder cannot.
    writefile(tmp / "blocked/config", "a file where the folder should be");
    // The folder itself can be made, but a file named config blocks the subfolder, so the whole
    // call is false.
    EXPECT_FALSE(zvk::makeappdir(tmp / "blocked/"));
}

TEST(StartupCheck, WritableFolderLeavesNoProbe) {
    TempDir tmp;
    // Candidates are tried only after the program's folder fails, so a writable folder leaves the
    // candidate uncreated.
    const auto d = zvk::checkappfolder(tmp.dir(), {tmp / "cand/"});
    EXPECT_EQ(d.kind, StartupDecision::Writable);
    EXPECT_TRUE(d.message.empty());
    // The probe is removed after a successful write.
    EXPECT_FALSE(exists(tmp / "t1e2s3t4.txt"));
    EXPECT_FALSE(exists(tmp / "cand"));
}

TEST(StartupCheck, PreexistingProbeCountsAndIsDeleted) {
    TempDir tmp;
    // A leftover probe is overwritten and then deleted like a fresh one.
    writefile(tmp / "t1e2s3t4.txt", "left over");
    const auto d = zvk::checkappfolder(tmp.dir(), {});
    EXPECT_EQ(d.kind, StartupDecision::Writable);
    EXPECT_FALSE(exists(tmp / "t1e2s3t4.txt"));
}

TEST(StartupCheck, FirstUsableCandidateWins) {
    TempDir tmp;
    const std::string app = unwritablefolder(tmp, "app");
    const std::string second = tmp / "second/voduvide/";
    const std::string third = tmp / "third/voduvide/";
    // The search stops at the first candidate that can be made and written: second is taken, and
    // third is never created.
    const auto d = zvk::checkappfolder(app, {unwritablefolder(tmp, "first"), second, third});
    ASSERT_EQ(d.kind, StartupDecision::Relocate);
    EXPECT_EQ(d.folder, second);
    EXPECT_EQ(d.message, kRelocatedHead + second + kRelocatedTail);
    // The chosen candidate gets its config folder, and no probe is left in it.
    EXPECT_TRUE(zvk::direxists(second + "config"));
    EXPECT_FALSE(exists(second + "t1e2s3t4.txt"));
    EXPECT_FALSE(exists(third));
}

TEST(StartupCheck, ExistingCandidateIsAcceptedAsItIs) {
    TempDir tmp;
    const std::string cand = tmp / "voduvide/";
    writefile(cand + "config/keep.txt", "keep");
    writefile(cand + "voduvide.db", "old");
    // An existing candidate is used without clearing or overwriting what it holds.
    const auto d = zvk::checkappfolder(unwritablefolder(tmp, "app"), {cand});
    ASSERT_EQ(d.kind, StartupDecision::Relocate);
    EXPECT_EQ(readfile(cand + "config/keep.txt"), "keep");
    EXPECT_EQ(readfile(cand + "voduvide.db"), "old");
}

TEST(StartupCheck, CandidateThatCannotBeWrittenIsSkipped) {
    TempDir tmp;
    const std::string blocked = tmp / "blocked/voduvide/";
    // A directory in the probe's place makes the probe fail, so this candidate is passed over for
    // the next.
    std::filesystem::create_directories(blocked + "t1e2s3t4.txt");
    const std::string next = tmp / "next/voduvide/";
    const auto d = zvk::checkappfolder(unwritablefolder(tmp, "app"), {blocked, next});
    ASSERT_EQ(d.kind, StartupDecision::Relocate);
    EXPECT_EQ(d.folder, next);
}

TEST(StartupCheck, TheProgramsOwnFolderIsNoCandidate) {
    TempDir tmp;
    // The probe cannot be created because a folder has its name.
    const std::string app = tmp / "app/";
    // The probe fails in app because a folder holds its name, which forces the candidate search.
    std::filesystem::create_directories(app + "t1e2s3t4.txt");
    std::filesystem::create_directory_symlink(tmp / "app", tmp / "alias");
    const std::string other = tmp / "other/voduvide/";
    // app is given three ways: verbatim, through a symlink, and with "sub/.." in it. All must be
    // recognised as the program's own folder, since a config folder appearing in app would show it
    // had been tried.
    const auto d = zvk::checkappfolder(app, {app, tmp / "alias/", tmp / "app/sub/../", other});
    ASSERT_EQ(d.kind, StartupDecision::Relocate);
    EXPECT_EQ(d.folder, other);
    EXPECT_FALSE(exists(app + "config")) << "the program's own folder was tested as a candidate";
}

TEST(StartupCheck, NoUsableCandidate) {
    TempDir tmp;
    const std::string app = unwritablefolder(tmp, "app");
    for (const auto& candidates : std::vector<std::vector<std::string>>{
             {}, {unwritablefolder(tmp, "c1"), unwritablefolder(tmp, "c2")}, {app}}) {
        const auto d = zvk::checkappfolder(app, candidates);
        EXPECT_EQ(d.kind, StartupDecision::NoCandidate);
        EXPECT_EQ(d.message, "所有目录都无写入权限，请手动复制软件并设置访问权限");
        EXPECT_TRUE(d.folder.empty());
    }
}

TEST(StartupCopy, CopiesOnlyListedFilesThatExist) {
    // Only these names are copied, in this order; anything else in the program folder, such as
    // config.ini or Windows files, stays behind.
    EXPECT_EQ(zvk::copylist(), (std::vector<std::string>{"voduvide", "update", "update.version",
                                                         "voduvide.db", "isbd.txt", "软件使用说明书.txt"}));
    TempDir tmp;
    const std::string app = tmp / "app/";
    const std::string target = tmp / "target/";
    writefile(app + "voduvide", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((app + "voduvide").c_str(), 0755), 0);
    // The set modification times, like the modes, must arrive unchanged in the target.
    ASSERT_TRUE(zvktest::setfiletime(app + "voduvide", 1000000000));
    writefile(app + "软件使用说明书.txt", "说明");
    ASSERT_EQ(::chmod((app + "软件使用说明书.txt").c_str(), 0640), 0);
    ASSERT_TRUE(zvktest::setfiletime(app + "软件使用说明书.txt", 1200000000));
    writefile(app + "config.ini", "[Conf]\ntimeout=1\n");
    writefile(app + "voduvide.exe", "windows");
    writefile(app + "sqlite3.dll", "dll");
    // A folder under a listed name is skipped, since only regular files are copied.
    std::filesystem::create_directories(app + "isbd.txt");  // a folder is not a listed file
    // An older program already in the target is replaced by the copy.
    writefile(target + "voduvide", "older copy that is replaced");
    // A target file with no source counterpart is left alone, because nothing is deleted for a
    // missing source.
    writefile(target + "update", "stays: no update in the program folder");

    zvk::copyappfiles(app, target);

    EXPECT_EQ(readfile(target + "voduvide"), "#!/bin/sh\n");
    const auto exe = statof(target + "voduvide");
    EXPECT_EQ(exe.st_mode & 07777, 0755u);
    EXPECT_EQ(exe.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(readfile(target + "软件使用说明书.txt"), "说明");
    const auto manual = statof(target + "软件使用说明书.txt");
    EXPECT_EQ(manual.st_mode & 07777, 0640u);
    EXPECT_EQ(manual.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(readfile(target + "update"), "stays: no update in the program folder");
    for (const char* absent : {"config.ini", "voduvide.exe", "sqlite3.dll", "isbd.txt", "voduvide.db"})
        EXPECT_FALSE(exists(target + absent)) << absent;
}

TEST(StartupCopy, FailedCopiesAreIgnored) {
    TempDir tmp;
    writefile(tmp / "app/voduvide.db", "db");
    writefile(tmp / "app/isbd.txt", "isbd");
    // A target that cannot be written makes each copy fail quietly, and copyappfiles does not
    // throw.
    EXPECT_NO_THROW(zvk::copyappfiles(tmp / "app/", unwritablefolder(tmp, "target")));
}

TEST(StartupRelocate, ReturnsTheCopiedProgram) {
    TempDir tmp;
    writefile(tmp / "app/voduvide", "program");
    writefile(tmp / "app/update", "updater");
    const std::string cand = tmp / "cand/voduvide/";
    ASSERT_TRUE(zvk::makeappdir(cand));
    // relocate copies every listed file and returns the path of the copied program.
    EXPECT_EQ(zvk::relocate(tmp / "app/", cand), cand + "voduvide");
    EXPECT_EQ(readfile(cand + "update"), "updater");
}

TEST(StartupRelocate, NoProgramMeansNothingToStart) {
    TempDir tmp;
    writefile(tmp / "app/voduvide.db", "db");
    const std::string cand = tmp / "cand/";
    ASSERT_TRUE(zvk::makeappdir(cand));
    // Without a program nothing is started, yet the other files are still copied.
    EXPECT_EQ(zvk::relocate(tmp / "app/", cand), "");
    EXPECT_EQ(readfile(cand + "voduvide.db"), "db");

    // Only the copy just made is started, never a program that happened to lie there already.
    writefile(cand + "voduvide", "older");
    // A program already in the candidate does not count, because only one copied in this call is
    // returned.
    EXPECT_EQ(zvk::relocate(tmp / "app/", cand), "");
}

TEST(StartupRelocate, NothingIsStartedUnlessItIsTheCopyJustMade) {
    TempDir tmp;
    writefile(tmp / "app/voduvide", "program");
    const std::string cand = tmp / "cand/voduvide/";
    ASSERT_TRUE(zvk::makeappdir(cand));
    // The copy cannot replace what stands under the program's name.
    std::filesystem::create_directories(cand + "voduvide");
    EXPECT_EQ(zvk::relocate(tmp / "app/", cand), "");
    std::filesystem::remove(cand + "voduvide");
    // A candidate that others may write could be changed between the copy and the start.
    ::chmod(cand.c_str(), 0777);
    EXPECT_EQ(zvk::relocate(tmp / "app/", cand), "");
    ::chmod(cand.c_str(), 0700);
    EXPECT_EQ(zvk::relocate(tmp / "app/", cand), cand + "voduvide");
}

// Starting the original copy again (from an old shortcut) must not undo what was done in the
// relocated one: program files are renewed, the user's data stays.
TEST(StartupCopy, ProgramFilesAreReplacedTheUsersDataNever) {
    TempDir tmp;
    const std::string app = tmp / "app/", target = tmp / "target/";
    writefile(app + "voduvide", "new program");
    writefile(app + "update", "#!/bin/sh\nnew updater\n");
    // recordfileversion writes update.version, whose bytes the cases expect to be copied verbatim.
    ASSERT_TRUE(zvk::recordfileversion(app + "update", "1.0.0.4"));
    writefile(app + "voduvide.db", "the original folder's database");
    writefile(app + "isbd.txt", "new isbd");
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;  // in target
        std::map<std::string, std::string> after;   // in target, every file
    };
    const std::string record = zvktest::readfile(app + "update.version");
    // Program files (voduvide, update, update.version, isbd.txt) are always replaced. voduvide.db
    // is copied only when the target has none, and config.ini is never copied.
    const std::vector<Case> cases = {
        {"an empty folder gets everything",
         {},
         {{"voduvide", "new program"},
          {"update", "#!/bin/sh\nnew updater\n"},
          {"update.version", record},
          {"voduvide.db", "the original folder's database"},
          {"isbd.txt", "new isbd"}}},
        {"a folder in use keeps its database and config.ini",
         {{"voduvide", "old program"},
          {"update", "old updater"},
          {"update.version", "stale record"},
          {"voduvide.db", "projects added in the copy"},
          {"config.ini", "[Conf]\ntimeout=2000\n"},
          {"isbd.txt", "old isbd"}},
         {{"voduvide", "new program"},
          {"update", "#!/bin/sh\nnew updater\n"},
          {"update.version", record},
          {"voduvide.db", "projects added in the copy"},
          {"config.ini", "[Conf]\ntimeout=2000\n"},
          {"isbd.txt", "new isbd"}}},
    };
    for (const auto& c : cases) {
        // Each case rebuilds the target from empty, so earlier copies cannot leak in.
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        for (const auto& [name, bytes] : c.before) writefile(target + name, bytes);
        zvk::copyappfiles(app, target);
        std::map<std::string, std::string> after;
        // Every file in the target is collected, so an unexpected extra file also fails the
        // comparison.
        for (const auto& e : std::filesystem::directory_iterator(target))
            after[e.path().filename().string()] = readfile(e.path().string());
        EXPECT_EQ(after, c.after) << c.name;
    }
    // The copied updater keeps its recorded version.
    EXPECT_EQ(zvk::fileversiontext(target + "update"), "1.0.0.4");

    // An updater without a record takes the stale one away: it described another file.
    std::filesystem::remove(app + "update.version");
    writefile(target + "update.version", record);
    zvk::copyappfiles(app, target);
    // With no record beside the source updater, the target's stale record is deleted rather than
    // kept.
    EXPECT_FALSE(exists(target + "update.version"));
}

// A folder that another user made or can write in is never taken, and is left as it was found.
TEST(StartupCheck, AFolderOthersCanWriteIsRefused) {
    TempDir tmp;
    const std::string next = tmp / "next/voduvide/";
    struct Case {
        const char* name;
        // plant sets up one hostile layout under root and returns the candidate path to offer.
        std::function<std::string(const std::string& root)> plant;  // returns the candidate
    };
    std::vector<Case> cases = {
        {"writable by everyone",
         [](const std::string& root) {
             std::filesystem::create_directories(root + "voduvide/config");
             ::chmod((root + "voduvide").c_str(), 0777);
             return root + "voduvide/";
         }},
        {"writable by the group",
         [](const std::string& root) {
             std::filesystem::create_directories(root + "voduvide");
             ::chmod((root + "voduvide").c_str(), 0770);
             return root + "voduvide/";
         }},
        {"sticky but writable by everyone, like /tmp",
         [](const std::string& root) {
             std::filesystem::create_directories(root + "voduvide");
             ::chmod((root + "voduvide").c_str(), 01777);
             return root + "voduvide/";
         }},
        {"in a folder everyone can write, without the sticky bit",
         [](const std::string& root) {
             ::chmod(root.c_str(), 0777);
             return root + "voduvide/";
         }},
        {"a link to a folder everyone can write",
         [](const std::string& root) {
             std::filesystem::create_directories(root + "shared");
             ::chmod((root + "shared").c_str(), 0777);
             std::filesystem::create_directory_symlink(root + "shared", root + "voduvide");
             return root + "voduvide/";
         }},
    };
    if (zvktest::isroot()) {
        // chown to another owner needs root, so these cases exist only when running as root.
        cases.push_back({"made by another user", [](const std::string& root) {
                             std::filesystem::create_directories(root + "voduvide");
                             ::chmod((root + "voduvide").c_str(), 0700);
                             ::chown((root + "voduvide").c_str(), zvkfault::kNobody, zvkfault::kNobody);
                             return root + "voduvide/";
                         }});
        // lchown changes the owner of the link itself, so only the link belongs to nobody and its
        // target stays the user's.
        cases.push_back({"a link planted by another user", [](const std::string& root) {
                             std::filesystem::create_directories(root + "mine");
                             ::chmod((root + "mine").c_str(), 0700);
                             std::filesystem::create_directory_symlink(root + "mine", root + "voduvide");
                             ::lchown((root + "voduvide").c_str(), zvkfault::kNobody, zvkfault::kNobody);
                             return root + "voduvide/";
                         }});
    }
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own root so that the layouts do not interfere.
        const std::string root = tmp / ("root" + std::to_string(++n) + "/");
        std::filesystem::create_directories(root);
        const std::string planted = c.plant(root);
        // The snapshot before and the comparison after show that a refused folder gets no config
        // folder, probe or mode change.
        const zvkfault::TreeState before = zvkfault::treestate(root);
        // The planted folder comes first, so accepting next proves it was refused.
        const auto d = zvk::checkappfolder(unwritablefolder(tmp, "app"), {planted, next});
        ASSERT_EQ(d.kind, StartupDecision::Relocate) << c.name;
        EXPECT_EQ(d.folder, next) << c.name;
        EXPECT_TRUE(zvkfault::treestate(root) == before) << c.name;
    }
}

TEST(StartupCheck, ANewRelocationFolderIsTheUsersAlone) {
    TempDir tmp;
    // umask 0 would leave new folders open to others unless modes are set explicitly; the old mask
    // is restored straight after.
    const mode_t oldmask = ::umask(0);
    const std::string cand = tmp / "data/voduvide/";
    const auto d = zvk::checkappfolder(unwritablefolder(tmp, "app"), {cand});
    ::umask(oldmask);
    ASSERT_EQ(d.kind, StartupDecision::Relocate);
    // Every level made, the data parent included, must be 0700 and owned by the effective user.
    for (const std::string& folder : {tmp / "data", cand, cand + "config"}) {
        const auto st = statof(folder);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(st.st_uid, ::geteuid()) << folder;
    }
}

// In a read-only program folder without a database, the store cannot be opened where the program
// stands; the copy it moves to can. Run as an unprivileged user so that the permission bits bind.
TEST(StartupRelocate, AReadOnlyFolderWithoutADatabaseMovesAndTheCopyWorks) {
    TempDir tmp;
    const std::string app = tmp / "app/", home = tmp / "home/";
    writefile(app + "voduvide", "#!/bin/sh\n");
    ::chmod((app + "voduvide").c_str(), 0755);
    std::filesystem::create_directories(home);
    ::chmod(tmp.dir().c_str(), 0755);
    if (zvktest::isroot()) {
        // As root, home is handed to nobody so that the child, after dropping to nobody, can write
        // it.
        zvkfault::chowntree(home, zvkfault::kNobody);
    }
    ::chmod(app.c_str(), 0555);
    const auto outcome = zvkfault::inchild(
        [&]() -> std::string {
            std::string report;
            // If the store opens in place, the report gains a note that makes the final comparison
            // fail. An Error here is the expected outcome and is swallowed.
            try {
                zvk::Store inplace(app + "voduvide.db");
                zvk::SelectorLists lists;
                zvk::loadlist(inplace, lists);
                report += "the store opened in the read-only folder;";
            } catch (const zvk::Error&) {
            }
            const auto d = zvk::checkappfolder(app, {home + "voduvide/"});
            if (d.kind != StartupDecision::Relocate) return report + "no relocation";
            const std::string program = zvk::relocate(app, d.folder);
            // Any other returned program, including an empty one, is reported so that the failure
            // shows what was returned.
            if (program != home + "voduvide/voduvide") return report + "started: " + program;
            zvk::Store moved(d.folder + "voduvide.db");
            zvk::SelectorLists lists;
            zvk::loadlist(moved, lists);
            // A store in the relocated folder must open and load; a new store is expected to yield
            // one title.
            return report + "moved; " + std::to_string(lists.titles.size()) + " titles";
        },
        zvkfault::becomenobody);
    // kSetupFailed means becomenobody failed, which is reported separately from a wrong outcome.
    ASSERT_NE(outcome.exitcode, zvkfault::kSetupFailed) << outcome.report;
    EXPECT_EQ(outcome.exitcode, 0) << outcome.report;
    EXPECT_EQ(outcome.report, "moved; 1 titles");
    EXPECT_TRUE(exists(home + "voduvide/voduvide.db"));
    // The failed attempt in place must not leave a database file behind.
    EXPECT_FALSE(exists(app + "voduvide.db"));
}

// The watch interval typed into the main window goes to [Conf] timeout of config.ini.
class SaveinfoTest : public ::testing::Test {
  protected:
    zvktest::TempDir tmp;
    // Each test gets a fresh config path, and interval starts at 500; saveinfo updates interval
    // through the reference.
    std::string config = tmp / "config.ini";
    int interval = 500;
};

TEST_F(SaveinfoTest, WritesTimeoutUnderConfAndKeepsTheRestOfTheFile) {
    const std::string before =
        "; settings\r\n[Window]\r\nLeft = 10 \r\n\r\n[Conf]\r\ntimeout=500\r\nother=x\r\n\r\n[Tail]\r\nk=v";
    zvktest::writefile(config, before);
    // Surrounding whitespace is trimmed. Only the timeout value changes; CRLF endings, the spacing
    // of other keys and the missing final newline all stay.
    EXPECT_EQ(zvk::saveinfo(" 2000\t", config, interval), 2000);
    EXPECT_EQ(interval, 2000);
    EXPECT_EQ(
        zvktest::readfile(config),
        "; settings\r\n[Window]\r\nLeft = 10 \r\n\r\n[Conf]\r\ntimeout=2000\r\nother=x\r\n\r\n[Tail]\r\nk=v");
}

TEST_F(SaveinfoTest, CreatesTheFileWhenMissing) {
    // The expected value shows "$10" read as 16. A missing file is created holding only [Conf]
    // with LF line ends.
    EXPECT_EQ(zvk::saveinfo("$10", config, interval), 16);
    EXPECT_EQ(zvktest::readfile(config), "[Conf]\ntimeout=16\n");
}

TEST_F(SaveinfoTest, TextThatIsNoIntegerChangesNothing) {
    zvktest::writefile(config, "[Conf]\ntimeout=500\n");
    for (const char* text : {"abc", " abc ", "12 abc", ""}) {
        SCOPED_TRACE(text);
        // The message quotes the text trimmed of surrounding spaces, so " abc " is quoted as 'abc'
        // while "12 abc" is quoted whole.
        std::string trimmed = text[0] == ' ' ? "abc" : text;
        EXPECT_EQ(zvktest::errortext([&] { zvk::saveinfo(text, config, interval); }),
                  "'" + trimmed + "' is not a valid integer value");
        // Invalid text throws before anything changes: the interval and the file keep their old
        // values.
        EXPECT_EQ(interval, 500);
        EXPECT_EQ(zvktest::readfile(config), "[Conf]\ntimeout=500\n");
    }
}

TEST_F(SaveinfoTest, UnwritableConfigFailsAfterTheIntervalChanged) {
    std::string path = tmp / "missing/config.ini";
    EXPECT_EQ(zvktest::errortext([&] { zvk::saveinfo("2000", path, interval); }),
              "Unable to write to " + path);
    // The interval is updated before the write fails, so it holds 2000 even though the save threw.
    // The missing folder is not created.
    EXPECT_EQ(interval, 2000);
    EXPECT_FALSE(zvktest::exists(path));
}

// Sets the environment for one test and puts the old values back afterwards.
class StartupCandidates : public ::testing::Test {
  protected:
    // These four variables are saved and cleared in SetUp and restored in TearDown, so each test
    // starts with none of them set.
    static constexpr const char* kNames[] = {"XDG_DATA_HOME", "HOME", "XDG_CACHE_HOME", "TMPDIR"};

    void SetUp() override {
        for (const char* n : kNames) {
            const char* v = std::getenv(n);
            // A nullopt remembers that a variable was unset, so TearDown unsets it rather than
            // setting it to an empty value.
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    static void set(const char* name, const char* value) { ::setenv(name, value, 1); }

  private:
    std::vector<std::optional<std::string>> saved_;
};

// Candidates come in the order data, home, cache, each ending in "voduvide/". The trailing slash
// of "/cache/" is not doubled, and TMPDIR never yields one.
TEST_F(StartupCandidates, EveryRootSet) {
    set("XDG_DATA_HOME", "/data");
    set("HOME", "/home/u");
    set("XDG_CACHE_HOME", "/cache/");
    set("TMPDIR", "/scratch");
    // Folders that every user can write are no roots, $TMPDIR included.
    EXPECT_EQ(zvk::relocationcandidates(),
              (std::vector<std::string>{"/data/voduvide/", "/home/u/voduvide/", "/cache/voduvide/"}));
}

// An empty XDG_DATA_HOME counts as unset, so the data and cache candidates fall back to folders
// under HOME.
TEST_F(StartupCandidates, DefaultsFollowHome) {
    set("HOME", "/home/u");
    set("XDG_DATA_HOME", "");
    EXPECT_EQ(zvk::relocationcandidates(),
              (std::vector<std::string>{"/home/u/.local/share/voduvide/", "/home/u/voduvide/",
                                        "/home/u/.cache/voduvide/"}));
}

// A relative HOME is ignored, leaving no candidates. An absolute XDG_CACHE_HOME alone then gives
// exactly one.
TEST_F(StartupCandidates, NoHomeLeavesOnlyTheRootsGivenInFull) {
    set("HOME", "relative/home");
    set("XDG_DATA_HOME", "");
    EXPECT_TRUE(zvk::relocationcandidates().empty());
    set("XDG_CACHE_HOME", "/cache");
    EXPECT_EQ(zvk::relocationcandidates(), (std::vector<std::string>{"/cache/voduvide/"}));
}

TEST_F(StartupCandidates, NoDuplicates) {
    set("HOME", "/home/u");
    set("XDG_DATA_HOME", "/home/u/");
    set("XDG_CACHE_HOME", "/home/u/.cache");
    set("TMPDIR", "/var/tmp");
    // "/home/u/" as data home and the explicit cache home both repeat existing entries, and
    // /var/tmp gives none, so only two entries remain.
    EXPECT_EQ(zvk::relocationcandidates(),
              (std::vector<std::string>{"/home/u/voduvide/", "/home/u/.cache/voduvide/"}));
}

TEST_F(StartupCandidates, AHomeEndingInASlashGivesNoDoubledSlash) {
    set("HOME", "/home/u/");
    EXPECT_EQ(zvk::relocationcandidates(),
              (std::vector<std::string>{"/home/u/.local/share/voduvide/", "/home/u/voduvide/",
                                        "/home/u/.cache/voduvide/"}));
    set("HOME", "/");
    // With HOME "/", each candidate starts with a single slash.
    EXPECT_EQ(zvk::relocationcandidates(),
              (std::vector<std::string>{"/.local/share/voduvide/", "/voduvide/", "/.cache/voduvide/"}));
}

// ---- an installed program ----

// A program in the install folder: the folder is decided when the program is built, not guessed
// from what the user may write.
TEST(InstalledProgram, OnlyAProgramInTheInstallFolderIsInstalled) {
    TempDir tmp;
    const std::string bin = tmp / "usr/bin/";
    writefile(bin + "voduvide", "program");
    writefile(tmp / "build/voduvide", "program");
    writefile(bin + "sub/voduvide", "program");
    std::filesystem::create_directory_symlink(tmp / "usr", tmp / "usrlink");
    std::filesystem::create_symlink(tmp / "build/voduvide", bin + "linked");
    // A read-only folder that is not the install folder is a program's own folder all the same.
    writefile(tmp / "readonly/voduvide", "program");
    ::chmod((tmp / "readonly").c_str(), 0555);

    struct Case {
        const char* what;
        std::string executable;
        std::string installfolder;
        bool installed;
    };
    // The executable's resolved folder must equal the install folder exactly. A trailing slash or
    // links to the folder do not matter, but a subfolder, or a link in bin to a program elsewhere,
    // does not count. An empty install folder or executable path is never installed.
    const std::vector<Case> cases = {
        {"in the install folder", bin + "voduvide", bin, true},
        {"install folder without a final slash", bin + "voduvide", tmp / "usr/bin", true},
        {"install folder named through a link", bin + "voduvide", tmp / "usrlink/bin/", true},
        {"program named through a link to the folder", tmp / "usrlink/bin/voduvide", bin, true},
        {"build folder", tmp / "build/voduvide", bin, false},
        {"below the install folder", bin + "sub/voduvide", bin, false},
        {"a link in the install folder to a built program", bin + "linked", bin, false},
        {"read-only folder", tmp / "readonly/voduvide", bin, false},
        {"a build that names no install folder", bin + "voduvide", "", false},
        {"no executable path", "", bin, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zvk::isinstalledprogram(c.executable, c.installfolder), c.installed) << c.what;
    }
    ::chmod((tmp / "readonly").c_str(), 0755);
}

TEST(InstalledProgram, TheRunningTestIsNoInstalledProgram) {
    // The tests run from the build folder, which keeps its data beside the program as ever.
    EXPECT_FALSE(zvk::currentapppaths().installed);
    EXPECT_FALSE(zvk::isinstalledprogram(zvk::executablepath(), zvk::kInstallBinFolder));
}

// Inherits the environment save and restore, because the data folder comes from XDG_DATA_HOME and
// HOME.
class InstalledPaths : public StartupCandidates {};

TEST_F(InstalledPaths, DataFolderFollowsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::string folder;
    };
    // An absolute XDG_DATA_HOME wins, with repeated slashes collapsed. Unset, empty or relative
    // values fall back to HOME/.local/share, and without an absolute HOME the result is empty.
    const std::vector<Case> cases = {
        {"/data", "/home/u", "/data/voduvide/"},
        {"/data//", "/home/u", "/data/voduvide/"},
        {nullptr, "/home/u", "/home/u/.local/share/voduvide/"},
        {"", "/home/u/", "/home/u/.local/share/voduvide/"},
        {"relative/data", "/home/u", "/home/u/.local/share/voduvide/"},
        {nullptr, "relative", ""},
        {nullptr, nullptr, ""},
        {"/data", nullptr, "/data/voduvide/"},
    };
    for (const auto& c : cases) {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        if (c.xdg != nullptr) set("XDG_DATA_HOME", c.xdg);
        if (c.home != nullptr) set("HOME", c.home);
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(zvk::userdatafolder(), c.folder);
        // The first place a relocated copy went to, so its database is found after an install.
        if (!c.folder.empty()) {
            // The data folder heads the relocation candidates, so an installed program finds what
            // a relocated copy left there.
            EXPECT_EQ(zvk::relocationcandidates().front(), c.folder);
        }
    }
}

TEST_F(InstalledPaths, PathsOfAnInstalledAndABuiltProgram) {
    TempDir tmp;
    set("XDG_DATA_HOME", (tmp / "data").c_str());
    writefile(tmp / "usr/bin/voduvide", "program");
    writefile(tmp / "out/voduvide", "program");

    // An installed program keeps its database and config in the user data folder, not beside the
    // executable.
    const auto installed = zvk::apppathsfor(tmp / "usr/bin/voduvide", tmp / "usr/bin/");
    EXPECT_TRUE(installed.installed);
    EXPECT_EQ(installed.AppFolder, tmp / "data/voduvide/");
    EXPECT_EQ(installed.DatabasePath, tmp / "data/voduvide/voduvide.db");
    EXPECT_EQ(installed.ConfigPath, tmp / "data/voduvide/config.ini");

    const auto built = zvk::apppathsfor(tmp / "out/voduvide", tmp / "usr/bin/");
    EXPECT_FALSE(built.installed);
    EXPECT_EQ(built.AppFolder, tmp / "out/");
    EXPECT_EQ(built.DatabasePath, tmp / "out/voduvide.db");
    // Working out the paths makes nothing.
    EXPECT_FALSE(exists(tmp / "data"));
}

TEST(InstalledStartup, AMissingDataFolderIsMadeForTheUserAlone) {
    TempDir tmp;
    const std::string folder = tmp / "home/.local/share/voduvide/";
    // Missing levels are created, each with mode 0700, and the result is Writable with no message.
    const auto d = zvk::checkdatafolder(folder);
    EXPECT_EQ(d.kind, StartupDecision::Writable);
    EXPECT_TRUE(d.message.empty());
    for (const std::string& made : {tmp / "home/.local", tmp / "home/.local/share", folder}) {
        EXPECT_EQ(statof(made).st_mode & 07777, 0700u) << made;
    }
    // No program file is copied, no relocation folder made, no probe left behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(InstalledStartup, WhatAnEarlierRelocationLeftIsUsedAsItIs) {
    TempDir tmp;
    // An unwritable app folder forces checkappfolder to relocate into folder, which prepares the
    // data an install will find.
    const std::string app = unwritablefolder(tmp, "app");
    const std::string folder = tmp / "data/voduvide/";
    // A copy run from an unwritable folder moved there and saved a project.
    ASSERT_EQ(zvk::checkappfolder(app, {folder}).kind, StartupDecision::Relocate);
    writefile(folder + "voduvide", "the relocated program");
    writefile(folder + "config.ini", "[Conf]\ntimeout=1500\n");
    {
        zvk::Store store(folder + "voduvide.db");
        zvk::SelectorLists lists;
        zvk::loadlist(store, lists);
    }
    const std::string db = readfile(folder + "voduvide.db");
    ::chmod(folder.c_str(), 0700);

    // installedapppaths takes the data folder directly, without deriving it from the environment.
    const auto paths = zvk::installedapppaths(folder);
    // The existing folder is accepted as it is: database bytes, interval, program file and mode
    // all stay unchanged.
    ASSERT_EQ(zvk::checkstartupfolder(paths).kind, StartupDecision::Writable);
    EXPECT_EQ(paths.DatabasePath, folder + "voduvide.db");
    EXPECT_EQ(readfile(paths.DatabasePath), db);
    EXPECT_EQ(zvk::readwatchinterval(paths.ConfigPath), 1500);
    EXPECT_EQ(readfile(folder + "voduvide"), "the relocated program");
    EXPECT_EQ(statof(folder).st_mode & 07777, 0700u);
}

TEST(InstalledStartup, ADataFolderOfNoUseEndsWithAMessage) {
    TempDir tmp;
    const std::string shared = tmp / "shared/voduvide/";
    std::filesystem::create_directories(shared);
    // Others who can write the database could put a command in a project for the program to run.
    ::chmod(shared.c_str(), 0777);
    const std::string blocked = unwritablefolder(tmp, "voduvide");
    struct Case {
        std::string folder;
        std::string message;
    };
    // An empty folder means no data folder was found. A folder that cannot be made, or that others
    // can write, gets the same unusable message naming it.
    const std::vector<Case> cases = {
        {"", "找不到用户数据目录，请设置 HOME 或 XDG_DATA_HOME"},
        {blocked, "用户数据目录无法使用：" + blocked + "，请确认它属于当前用户并且可以写入"},
        {shared, "用户数据目录无法使用：" + shared + "，请确认它属于当前用户并且可以写入"},
    };
    for (const auto& c : cases) {
        const auto d = zvk::checkdatafolder(c.folder);
        EXPECT_EQ(d.kind, StartupDecision::NoCandidate) << c.folder;
        EXPECT_EQ(d.message, c.message);
        EXPECT_TRUE(d.folder.empty());
    }
    // Refusing the shared folder must not tighten its mode.
    EXPECT_EQ(statof(shared).st_mode & 07777, 0777u) << "a folder found is left as it is";
}

}  // namespace
