/*
 * Exercises the update client against a LoopServer on the loopback address and against real
 * processes. The download tests record the notice callbacks in a NoticeLog, then check the updater
 * file, its mode and the folder's contents. The digest and executable tests check that a bad
 * download leaves every file as it was. The EndProcess tests spawn copies of /bin/sleep or shell
 * scripts and reap every child still running, so none outlives its test. The remaining tests cover
 * the refresh decision, handing over to the updater and which help-page addresses may open.
 */
#include "update/updater.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "faults/faultutil.h"
#include "loopserver.h"
#include "pefixture.h"
#include "platform/digest.h"
#include "platform/machine.h"
#include "testutil.h"

// Passed to posix_spawn, so children run with the test's environment.
extern char** environ;

namespace {

using zvk::DownloadNotices;
using zvk::UpdateMessage;
using zvk::UpdateState;
using zvktest::exists;
using zvktest::LoopServer;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

// What the notice panel was told, in order: "show:<text>:<ticks>" or "text:<text>".
struct NoticeLog {
    std::vector<std::string> events;
    // Both callbacks capture this, so the log must outlive every use of the returned notices.
    DownloadNotices notices() {
        return {[this](const std::string& t, int ticks) {
                    events.push_back("show:" + t + ":" + std::to_string(ticks));
                },
                [this](const std::string& t) { events.push_back("text:" + t); }};
    }
};

mode_t modeof(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Only permission bits are kept, so the file-type bits never enter a comparison.
    return st.st_mode & 07777;
}

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    // Sorted, so listings compare as vectors whatever order the directory returns.
    std::sort(out.begin(), out.end());
    return out;
}

// n bytes that this machine would run: a script's first line, then any bytes.
std::string payload(std::size_t n) {
    std::string s(n, '\0');
    // The filler cycles through byte values as i*7+3 wraps, then the first ten bytes become a "#!"
    // line, so the body passes as a script without being text.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    s.replace(0, 10, "#!/bin/sh\n");
    return s;
}

// With a total the share is received/total to two decimals (1/3 gives 33.33, 2/3 gives 66.67);
// with total 0 the amount shows in KB, 1536 bytes as 1.50.
TEST(LoadingText, ShareWithTwoDecimalsOrTheAmountWithoutALength) {
    EXPECT_EQ(zvk::loadingtext(512, 2048), "程序加载中(25.00%)");
    EXPECT_EQ(zvk::loadingtext(2048, 2048), "程序加载中(100.00%)");
    EXPECT_EQ(zvk::loadingtext(1, 3), "程序加载中(33.33%)");
    EXPECT_EQ(zvk::loadingtext(2, 3), "程序加载中(66.67%)");
    EXPECT_EQ(zvk::loadingtext(0, 2048), "程序加载中(0.00%)");
    EXPECT_EQ(zvk::loadingtext(0, 0), "程序加载中(0.00KB)");
    EXPECT_EQ(zvk::loadingtext(1536, 0), "程序加载中(1.50KB)");
}

class Download : public ::testing::Test {
  protected:
    LoopServer server;
    TempDir tmp;
    NoticeLog log;
    const std::string body = payload(2048);
    // The updater path each download replaces.
    std::string target() const { return tmp / "update"; }
};

TEST_F(Download, WithADeclaredLengthShowsTheShareAndReplacesTheFile) {
    server.http.Get("/update", [this](const httplib::Request&, httplib::Response& res) {
        // Four pieces, so the share climbs in steps.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The provider is called at offsets 0, 512, 1024 and 1536 and
                                     // writes 512 bytes each time.
                                     return sink.write(body.data() + offset, 512);
                                 });
    });
    server.start();
    writefile(target(), "old updater");
    ::chmod(target().c_str(), 0600);

    EXPECT_TRUE(zvk::downupdate(server.url("/update"), target(), false, log.notices(), 5));

    EXPECT_EQ(readfile(target()), body);
    // The downloaded file is made 0755 whatever mode the old one had.
    EXPECT_EQ(modeof(target()), 0755u);
    // No temporary file left; the version the download was announced with lies beside it.
    EXPECT_EQ(names(tmp.dir()), (std::vector<std::string>{"update", "update.version"}));
    ASSERT_GE(log.events.size(), 3u);
    // The opening notice reads the literal 00.00% with ticks 100, while loadingtext gives 0.00%;
    // the closing one is 100.00% with ticks 3, and every event between them must be a text update.
    EXPECT_EQ(log.events.front(), "show:程序加载中(00.00%):100");
    EXPECT_EQ(log.events[log.events.size() - 2], "text:程序加载中(100.00%)");
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
    for (std::size_t i = 1; i + 1 < log.events.size(); ++i) EXPECT_EQ(log.events[i].rfind("text:", 0), 0u);
}

TEST_F(Download, WithoutALengthShowsTheAmountReceived) {
    server.http.Get("/update", [this](const httplib::Request&, httplib::Response& res) {
        // A chunked reply declares no length, so progress shows the amount received: two 1024-byte
        // writes end at 2.00KB.
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](std::size_t, httplib::DataSink& sink) {
                                             sink.write(body.data(), 1024);
                                             sink.write(body.data() + 1024, 1024);
                                             sink.done();
                                             return true;
                                         });
    });
    server.start();

    EXPECT_TRUE(zvk::downupdate(server.url("/update"), target(), false, log.notices(), 5));

    EXPECT_EQ(readfile(target()), body);
    EXPECT_EQ(modeof(target()), 0755u);
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front(), "show:程序加载中(00.00%):100");
    EXPECT_EQ(log.events[log.events.size() - 2], "text:程序加载中(2.00KB)");
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
}

TEST_F(Download, CutOffHalfWayLeavesTheOldFileAsItWas) {
    server.http.Get("/update", [this](const httplib::Request&, httplib::Response& res) {
        // The length is declared as 2048, but only the first 1024-byte piece is ever sent.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= 1024) return false;  // the connection drops
                                     return sink.write(body.data() + offset, 1024);
                                 });
    });
    server.start();
    writefile(target(), "old updater");
    ::chmod(target().c_str(), 0700);

    EXPECT_FALSE(zvk::downupdate(server.url("/update"), target(), false, log.notices(), 5));

    // A failed download keeps the old contents and mode and leaves no partial file behind.
    EXPECT_EQ(readfile(target()), "old updater");
    EXPECT_EQ(modeof(target()), 0700u);
    EXPECT_EQ(names(tmp.dir()), std::vector<std::string>{"update"});
    // The body had begun: its begin and end notices were shown.
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events.front(), "show:程序加载中(00.00%):100");
    // Once the body has begun, the closing notice is shown even though the download failed.
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
}

// Each address fails before any body arrives: a 404, a redirect to https on port 1, a reply held
// back, an unreachable https address and an empty address. None shows a notice or changes the
// folder.
TEST_F(Download, FailuresBeforeTheBodyShowNothingAndTouchNothing) {
    server.http.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.http.Get("/tohttps", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://127.0.0.1:1/update");
    });
    server.http.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
        // Held until the server stops at the end of the test, so the client gets no reply while it
        // waits.
        server.waitgate();
        res.set_content("late", "text/plain");
    });
    server.start();
    writefile(target(), "old updater");
    for (const std::string& url : {server.url("/missing"), server.url("/tohttps"), server.url("/silent"),
                                   std::string("https://127.0.0.1:1/update"), std::string("")}) {
        EXPECT_FALSE(zvk::downupdate(url, target(), false, log.notices(), 1)) << url;
        EXPECT_EQ(readfile(target()), "old updater") << url;
    }
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(names(tmp.dir()), std::vector<std::string>{"update"});
}

TEST_F(Download, AFolderThatCannotBeWrittenLosesTheDownload) {
    server.http.Get("/update", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    writefile(tmp / "afile", "a file, not a folder");
    // afile is a regular file, so the target's folder cannot exist; the body still arrives and the
    // closing notice is still the last event.
    EXPECT_FALSE(zvk::downupdate(server.url("/update"), tmp / "afile/update", false, log.notices(), 5));
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
}

TEST_F(Download, TheTimerDownloadsTheAnnouncedUpdaterThroughRedirects) {
    server.http.Get("/moved",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/dl/update"); });
    server.http.Get("/dl/update", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    UpdateState state;
    state.UpdaterUrl = server.url("/moved");
    // The address comes from UpdaterUrl and the file lands as "update" in the folder; the relative
    // redirect is followed to /dl/update.
    EXPECT_TRUE(zvk::downloadupdater(state, tmp.dir(), log.notices(), 5));
    EXPECT_EQ(readfile(tmp / "update"), body);
    // Only the final reply's body is announced.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "show:程序加载中(00.00%):100"), 1);
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
}

TEST(Digest, Sha256InLowerCaseHex) {
    // The well-known SHA-256 digests of the empty string and of "abc".
    EXPECT_EQ(zvk::sha256hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(zvk::sha256hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The same program, as another machine's: the ELF machine field changed.
std::string foreignelf() {
    std::string bytes = readfile("/bin/sleep");
#if defined(__x86_64__)
    // e_machine follows the ELF ident and e_type, so the file claims the other architecture.
    bytes.replace(EI_NIDENT + 2, 2, std::string("\xb7\x00", 2));  // EM_AARCH64
#else
    bytes.replace(EI_NIDENT + 2, 2, std::string("\x3e\x00", 2));  // EM_X86_64
#endif
    return bytes;
}

// A download that arrives whole but is no program for this machine, or not the announced one, never
// replaces the updater, and the closing notice says why instead of "100%".
TEST_F(Download, WhatCannotRunHereOrDiffersFromTheDigestIsDiscarded) {
    const std::string script = payload(4096);
    struct Case {
        const char* name;
        std::string body;
        std::string sha256;
        const char* notice;
    };
    // The executable check decides first: an HTML page with a matching digest is still refused as
    // not executable. Each refusal ends with a notice of ticks 5 naming the reason, and never the
    // 100.00% one.
    const std::vector<Case> cases = {
        {"an HTML page", "<!DOCTYPE html><html><body>Not Found</body></html>", "",
         "升级文件不是本机可执行文件，已丢弃"},
        {"an empty body", "", "", "升级文件不是本机可执行文件，已丢弃"},
        {"another machine's program", foreignelf(), "", "升级文件不是本机可执行文件，已丢弃"},
        {"text without a #! line", "echo not marked\n", "", "升级文件不是本机可执行文件，已丢弃"},
        {"a script with another digest", script, zvk::sha256hex(script + "x"), "升级文件校验失败，已丢弃"},
        {"a digest that is no digest", script, "not-a-digest", "升级文件校验失败，已丢弃"},
        {"a page with its own digest", "<html></html>", zvk::sha256hex("<html></html>"),
         "升级文件不是本机可执行文件，已丢弃"},
    };
    std::string current;
    // current is captured by reference, so each case changes what the same route serves.
    server.http.Get("/update", [&current](const httplib::Request&, httplib::Response& res) {
        res.set_content(current, "text/html");
    });
    server.start();
    writefile(target(), "#!/bin/sh\necho the working updater\n");
    ::chmod(target().c_str(), 0750);
    ASSERT_TRUE(zvk::recordfileversion(target(), "1.0.0.3"));
    // One snapshot of the folder, taken after the version is recorded; every case must leave the
    // folder equal to it.
    const zvkfault::TreeState before = zvkfault::treestate(tmp.dir());
    for (const auto& c : cases) {
        current = c.body;
        log.events.clear();
        EXPECT_FALSE(
            zvk::downupdate(server.url("/update"), target(), false, log.notices(), 5, {c.sha256, "1.0.0.4"}))
            << c.name;
        EXPECT_TRUE(zvkfault::treestate(tmp.dir()) == before) << c.name;
        ASSERT_FALSE(log.events.empty()) << c.name;
        EXPECT_EQ(log.events.back(), std::string("show:") + c.notice + ":5") << c.name;
        EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "show:程序加载中(100.00%):3"), 0)
            << c.name;
    }
    EXPECT_EQ(zvk::fileversiontext(target()), "1.0.0.3");
}

TEST_F(Download, AMatchingDigestInstallsTheProgramAndRecordsItsVersion) {
    // The real /bin/sleep is served so the installed copy can be run: with argument 0 it exits at
    // once with status 0.
    const std::string program = readfile("/bin/sleep");
    server.http.Get("/update", [&program](const httplib::Request&, httplib::Response& res) {
        res.set_content(program, "application/octet-stream");
    });
    server.start();
    writefile(target(), "#!/bin/sh\necho old\n");

    EXPECT_TRUE(zvk::downupdate(server.url("/update"), target(), false, log.notices(), 5,
                                {zvk::sha256hex(program), "1.0.0.4"}));

    EXPECT_EQ(readfile(target()), program);
    EXPECT_EQ(modeof(target()), 0755u);
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
    EXPECT_EQ(zvk::fileversiontext(target()), "1.0.0.4");
    // The installed program really runs here.
    pid_t pid = 0;
    std::string name = "update", arg = "0";
    char* argv[] = {name.data(), arg.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, target().c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// https addresses are fetched (over TLS, with the certificate checked): the client at least
// connects, where plain http only would refuse before connecting.
TEST_F(Download, AnHttpsAddressIsTried) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Binding to port 0 lets the kernel choose a free port, read back here.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // The server hangs up at once, so the handshake fails at once.
    bool connected = false;
    // Accepts one connection, notes it and closes it, so the TLS handshake fails at once.
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        connected = true;
        ::close(fd);
    });
    writefile(target(), "old updater");
    EXPECT_FALSE(zvk::downupdate("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/update",
                                 target(), false, log.notices(), 5));
    ::shutdown(listener, SHUT_RDWR);  // ends a wait that no client came to
    // The listener is shut down before the join, so a thread still waiting in accept returns with
    // an error when no client came.
    server.join();
    ::close(listener);
    EXPECT_TRUE(connected) << "the client never connected";
    EXPECT_EQ(readfile(target()), "old updater");
}

TEST(UpdaterRefresh, ComparesTheLocalFileVersionWithTheAnnouncedOne) {
    TempDir withfile, without;
    writefile(withfile / "update", zvktest::PeFixture().bytes());  // 1.0.0.12
    struct Case {
        std::int32_t refresh;
        const char* announced;
        bool filethere;
        bool expected;
    };
    const std::vector<Case> cases = {
        {1, "1.0.0.12", true, false}, {1, "1.0.0.13", true, true},  {1, "1.0.0", true, true},
        {1, "01.0.0.12", true, true}, {0, "1.0.0.13", true, false}, {2, "1.0.0.13", true, false},
        {1, "1.0.0.13", false, true}, {1, "", false, false},
    };
    for (const auto& c : cases) {
        UpdateState state;
        state.RefreshUpdater = c.refresh;
        state.UpdaterVersion = c.announced;
        const std::string folder = c.filethere ? withfile.dir() : without.dir();
        EXPECT_EQ(zvk::updaterneedsrefresh(state, folder), c.expected) << c.refresh << " " << c.announced;
        EXPECT_EQ(zvk::refreshupdater(state, folder), c.expected) << c.refresh << " " << c.announced;
    }
    EXPECT_FALSE(zvk::refreshupdater(UpdateState{}, without.dir()));  // the client is off
}

// A running copy of /bin/sleep under the given name.
pid_t startsleeper(const std::string& exe) {
    pid_t pid = 0;
    std::string name = "update", seconds = "120";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    // argv[0] is "update" and 120 seconds keeps the copy running well past the test's checks.
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0) << exe;
    return pid;
}

bool endedbysignal(pid_t pid) {
    int status = 0;
    // Blocks until the child ends; true only when it was reaped and a signal ended it.
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

bool stillrunning(pid_t pid) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child has not changed state, so this never blocks.
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

void reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST(EndProcess, EndsOurUpdaterOnlyNotAnotherProgramOfTheSameName) {
    TempDir tmp;
    const std::string ours = tmp / "app/update", other = tmp / "elsewhere/update";
    for (const auto& path : {ours, other}) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file("/bin/sleep", path);
        ::chmod(path.c_str(), 0755);
    }
    const pid_t mine = startsleeper(ours), theirs = startsleeper(other);

    // Of two copies named update in different folders, only the one running our path is ended, and
    // the return counts it as 1.
    EXPECT_EQ(zvk::EndProcess(ours), 1);

    EXPECT_TRUE(endedbysignal(mine));
    EXPECT_TRUE(stillrunning(theirs));
    reap(theirs);
}

TEST(EndProcess, AlsoEndsAnUpdaterWhoseFileWasReplacedWhileItRan) {
    TempDir tmp;
    const std::string ours = tmp / "update";
    std::filesystem::copy_file("/bin/sleep", ours);
    ::chmod(ours.c_str(), 0755);
    const pid_t old = startsleeper(ours);
    writefile(tmp / "new", "the new updater");
    // The rename puts a new file at our path while the old process still runs the replaced one; it
    // must still be ended, and a path with no process gives 0.
    std::filesystem::rename(tmp / "new", ours);

    EXPECT_EQ(zvk::EndProcess(ours), 1);
    EXPECT_TRUE(endedbysignal(old));
    EXPECT_EQ(zvk::EndProcess(tmp / "nothing-here"), 0);
}

// A process started with argv in folder cwd, its standard input the read end of a pipe that
// the test holds open: a shell reading it waits there without starting any child of its own.
struct Started {
    pid_t pid = 0;
    // Closing it gives the child's standard input end of file.
    int feed = -1;  // the pipe's write end
};
Started startin(const std::string& cwd, std::vector<std::string> argv) {
    Started out;
    int p[2];
    // O_CLOEXEC keeps both ends out of other children; the dup2 action below gives this child
    // alone the read end as its standard input.
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, p[0], 0);
    ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&out.pid, argv[0].c_str(), &actions, nullptr, args.data(), environ), 0)
        << argv[0];
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(p[0]);
    // The parent has closed its read end, so the child holds the only one.
    out.feed = p[1];
    return out;
}

// An updater that is a script runs as its interpreter: it is found by its command line, however
// it was started, and only when it is our file that runs.
TEST(EndProcess, EndsAScriptUpdaterButNotAProgramThatOnlyReadsIt) {
    TempDir tmp;
    const std::string ours = tmp / "app/update";
    std::filesystem::create_directories(tmp / "app");
    writefile(ours, "#!/bin/sh\nread line\n");
    ::chmod(ours.c_str(), 0755);
    writefile(tmp / "other/update", "#!/bin/sh\nread line\n");
    ::chmod((tmp / "other/update").c_str(), 0755);
    struct Case {
        const char* name;
        std::string cwd;
        std::vector<std::string> argv;
        bool ended;
    };
    // The command line names our script in many forms: absolute, relative to the child's folder,
    // after an option, or through "..". Each that resolves to ours is ended; another folder's
    // update, a program reading ours, and ours as a later argument are not.
    const std::vector<Case> cases = {
        {"started itself", tmp.dir(), {ours}, true},
        {"started relative to its folder", tmp / "app", {"./update"}, true},
        {"sh with the full path", tmp.dir(), {"sh", ours}, true},
        {"/bin/sh with an option and a relative path", tmp / "app", {"/bin/sh", "-e", "update"}, true},
        {"bash through a link in the path", tmp.dir(), {"bash", tmp / "app/../app/update"}, true},
        {"another folder's update", tmp / "other", {"sh", "update"}, false},
        {"a program that reads it", tmp.dir(), {"tail", "-f", ours}, false},
        {"a script run with ours as its argument", tmp / "other", {"sh", "update", ours}, false},
    };
    for (const auto& c : cases) {
        // The loop after this polls /proc/<pid>/cmdline, which reads empty until the process has
        // started, for up to about ten seconds.
        const Started s = startin(c.cwd, c.argv);
        // The updater is found once the process runs the file: wait for the command line to show it.
        for (int i = 0; i < 2000 && zvktest::readfile("/proc/" + std::to_string(s.pid) + "/cmdline").empty();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(zvk::EndProcess(ours), c.ended ? 1 : 0) << c.name;
        if (c.ended) {
            EXPECT_TRUE(endedbysignal(s.pid)) << c.name;
        } else {
            EXPECT_TRUE(stillrunning(s.pid)) << c.name;
            reap(s.pid);
        }
        ::close(s.feed);
    }
}

// Another user's process is theirs, even when it runs our very file.
TEST(EndProcess, NeverEndsAnotherUsersProcess) {
    // Switching the child to another user needs root.
    if (!zvktest::isroot()) GTEST_SKIP() << "starting a process as another user needs root";
    TempDir tmp;
    ::chmod(tmp.dir().c_str(), 0755);
    const std::string ours = tmp / "update";
    std::filesystem::copy_file("/bin/sleep", ours);
    ::chmod(ours.c_str(), 0755);
    const pid_t theirs = ::fork();
    ASSERT_GE(theirs, 0);
    if (theirs == 0) {
        // The child gives up its user before exec, so our file runs under another user id.
        if (!zvkfault::becomenobody()) ::_exit(zvkfault::kSetupFailed);
        ::execl(ours.c_str(), "update", "120", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the child runs our file as the other user.
    const std::string exe = "/proc/" + std::to_string(theirs) + "/exe";
    // Compares /proc/<pid>/exe with ours by file identity, which becomes true once the child has
    // exec'd our file.
    for (int i = 0; i < 2000 && !std::filesystem::equivalent(exe, ours); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_EQ(zvk::EndProcess(ours), 0);
    EXPECT_TRUE(stillrunning(theirs));
    reap(theirs);
}

TEST(HandOver, WithoutTheUpdaterSaysSoAndStaysOpen) {
    TempDir tmp;
    const zvk::HandOver h = zvk::handover(tmp.dir());
    // With no update file, nothing starts and an information message asks the user to check it.
    EXPECT_FALSE(h.started);
    EXPECT_EQ(h.message,
              (UpdateMessage{UpdateMessage::Kind::Information, "友情提示", "升级文件不存在,请确认"}));
}

TEST(HandOver, StartsTheUpdaterWithoutArguments) {
    TempDir tmp;
    // The script writes its argument count to update.ran beside itself, so "0" proves it was
    // started with no arguments.
    writefile(tmp / "update", "#!/bin/sh\necho \"$#\" > \"$0.ran\"\n");
    ::chmod((tmp / "update").c_str(), 0755);
    const zvk::HandOver h = zvk::handover(tmp.dir());
    EXPECT_TRUE(h.started);
    EXPECT_FALSE(h.message.has_value());
    // The updater runs on its own; wait for its trace without asking how fast it is.
    for (int i = 0; i < 2000 && readfile(tmp / "update.ran") != "0\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readfile(tmp / "update.ran"), "0\n");
}

// Closing for an updater that cannot run would leave the user with nothing running.
TEST(HandOver, AnUpdaterThatCannotBeStartedKeepsTheProgramOpen) {
    TempDir tmp;
    writefile(tmp / "update", "not a program");
    ::chmod((tmp / "update").c_str(), 0644);
    const zvk::HandOver h = zvk::handover(tmp.dir());
    EXPECT_FALSE(h.started);
    EXPECT_EQ(h.message, (UpdateMessage{UpdateMessage::Kind::Information, "友情提示",
                                        "升级文件无法启动，请确认它可以执行"}));
}

TEST(HelpPage, OpensNothingWhenOffEmptyOrNotAWebAddress) {
    // Nothing opens when the first address is empty, or when the page is empty or not a web
    // address: file URLs, plain paths and javascript URLs are all refused.
    EXPECT_FALSE(zvk::openhelppage("", "http://example.test/"));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", ""));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", "file:///etc/passwd"));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", "/usr/bin/xterm"));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", "javascript:alert(1)"));
}

}  // namespace
