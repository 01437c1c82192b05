// zvk as a child process in what only POSIX systems have: a stop signal, a terminal, shared
// libraries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "catalogue/store.h"
#include "cli/cliproject.h"
#include "cli/clirun.h"
#include "cli/clirun_posix.h"
#include "testutil.h"

namespace {

using zvktest::CliProject;
using zvktest::CliRun;

// zvk watch as a real child: it rebuilds when a page is saved and ends cleanly on SIGTERM.
TEST_F(CliProject, WatchRebuildsWhenAPageIsSavedAndStopsOnSigterm) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t pid = zvktest::spawnzvk({"--db", db, "watch", "1", "--interval", "50"}, {{1, p[1]}}, p[0]);
    ASSERT_GT(pid, 0);
    ::close(p[1]);

    std::string out;
    auto waitfor = [&](const std::string& text) { return zvktest::readuntil(p[0], out, text); };
    ASSERT_TRUE(waitfor("watching")) << out;
    EXPECT_FALSE(zvktest::exists(tmp / "out/home/index.html"));  // the snapshot builds nothing

    // Saving a page: a different last-write time, set exactly so no clock second must pass.
    ASSERT_TRUE(zvktest::setfiletime(tmp / "dev/home/index.html", 2000000000));
    EXPECT_TRUE(waitfor("文件变化了")) << out;
    EXPECT_TRUE(zvktest::exists(tmp / "out/home/index.html"));
    EXPECT_NE(out.find(svncmd), std::string::npos);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(p[0]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Loading curl and its TLS libraries would cost every zvk build milliseconds: zvk links neither.
TEST(Cli, LoadsNoCurlAndNoTls) {
    const CliRun r = zvktest::runcommand("ldd '" + std::string(ZVK_CLI_PATH) + "'");
    ASSERT_EQ(r.status, 0);
    ASSERT_NE(r.out.find("libsqlite3"), std::string::npos) << r.out;
    for (const char* lib : {"libcurl", "libssl", "libgnutls", "libnghttp2"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << "\n" << r.out;
}

// On a terminal, remove asks the list window's question and deletes only on yes.
TEST_F(CliProject, RemoveAsksOnATerminal) {
    for (const auto& [answer, removed] :
         {std::pair<std::string, bool>{"n\n", false}, {"\n", false}, {"y\n", true}}) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        const pid_t pid = zvktest::spawnzvk({"--db", db, "remove", "1"}, {{0, slave}, {2, slave}}, master);
        ASSERT_GT(pid, 0);
        ::close(slave);
        // The question first, then the answer.
        std::string seen;
        zvktest::readuntil(master, seen, "[y/N]");
        EXPECT_NE(seen.find("确认要删除这条数据吗 1 示例 it's [y/N]"), std::string::npos) << seen;
        ASSERT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        EXPECT_EQ(WEXITSTATUS(status), removed ? 0 : 1) << answer;
        EXPECT_EQ(zvk::Store(db).getproject("1").has_value(), !removed) << answer;
    }
}

}  // namespace
