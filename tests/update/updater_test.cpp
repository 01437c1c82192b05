#include "update/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loopserver.h"
#include "pefixture.h"
#include "testutil.h"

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
    return st.st_mode & 07777;
}

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    return out;
}

std::string payload(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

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
    std::string target() const { return tmp / "update"; }
};

TEST_F(Download, WithADeclaredLengthShowsTheShareAndReplacesTheFile) {
    server.http.Get("/update", [this](const httplib::Request&, httplib::Response& res) {
        // Four pieces, so the share climbs in steps.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return sink.write(body.data() + offset, 512);
                                 });
    });
    server.start();
    writefile(target(), "old updater");
    ::chmod(target().c_str(), 0600);

    EXPECT_TRUE(zvk::downupdate(server.url("/update"), target(), false, log.notices(), 5));

    EXPECT_EQ(readfile(target()), body);
    EXPECT_EQ(modeof(target()), 0755u);
    EXPECT_EQ(names(tmp.dir()), std::vector<std::string>{"update"});  // no temporary file left
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front(), "show:程序加载中(00.00%):100");
    EXPECT_EQ(log.events[log.events.size() - 2], "text:程序加载中(100.00%)");
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
    for (std::size_t i = 1; i + 1 < log.events.size(); ++i) EXPECT_EQ(log.events[i].rfind("text:", 0), 0u);
}

TEST_F(Download, WithoutALengthShowsTheAmountReceived) {
    server.http.Get("/update", [this](const httplib::Request&, httplib::Response& res) {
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

    EXPECT_EQ(readfile(target()), "old updater");
    EXPECT_EQ(modeof(target()), 0700u);
    EXPECT_EQ(names(tmp.dir()), std::vector<std::string>{"update"});
    // The body had begun: its begin and end notices were shown.
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events.front(), "show:程序加载中(00.00%):100");
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
}

TEST_F(Download, FailuresBeforeTheBodyShowNothingAndTouchNothing) {
    server.http.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.http.Get("/tohttps", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://127.0.0.1:1/update");
    });
    server.http.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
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
    EXPECT_TRUE(zvk::downloadupdater(state, tmp.dir(), log.notices(), 5));
    EXPECT_EQ(readfile(tmp / "update"), body);
    // Only the final reply's body is announced.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "show:程序加载中(00.00%):100"), 1);
    EXPECT_EQ(log.events.back(), "show:程序加载中(100.00%):3");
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
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0) << exe;
    return pid;
}

bool endedbysignal(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

bool stillrunning(pid_t pid) {
    int status = 0;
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
    std::filesystem::rename(tmp / "new", ours);

    EXPECT_EQ(zvk::EndProcess(ours), 1);
    EXPECT_TRUE(endedbysignal(old));
    EXPECT_EQ(zvk::EndProcess(tmp / "nothing-here"), 0);
}

TEST(HandOver, WithoutTheUpdaterSaysSoAndStaysOpen) {
    TempDir tmp;
    const zvk::HandOver h = zvk::handover(tmp.dir());
    EXPECT_FALSE(h.started);
    EXPECT_EQ(h.message,
              (UpdateMessage{UpdateMessage::Kind::Information, "友情提示", "升级文件不存在,请确认"}));
}

TEST(HandOver, StartsTheUpdaterWithoutArguments) {
    TempDir tmp;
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
    EXPECT_FALSE(zvk::openhelppage("", "http://example.test/"));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", ""));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", "file:///etc/passwd"));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", "/usr/bin/xterm"));
    EXPECT_FALSE(zvk::openhelppage("http://127.0.0.1:8080", "javascript:alert(1)"));
}

}  // namespace
