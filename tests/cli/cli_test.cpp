// The zvk program run as a real child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "cli/clirun.h"
#include "testutil.h"

namespace {

using zvktest::CliRun;
using zvktest::quote;
using zvktest::runzvk;

TEST(Cli, WrongCallsPrintUsageAndExitTwo) {
    for (const char* args : {"", "frobnicate", "list extra", "build", "build 1 --jsversion", "--db",
                             "build 1 --jobs", "build 1 --jobs 2 --frob 1", "watch 1 --jobs"}) {
        const CliRun r = runzvk(args, true);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.out.find("usage: zvk"), std::string::npos) << args;
    }
}

// A small project: two pages, a fragment, a variable, and a version-control "command" that
// records its arguments.
struct CliProject : ::testing::Test {
    zvktest::TempDir tmp;
    std::string db, id;

    void SetUp() override {
        db = tmp / "voduvide.db";
        zvktest::writefile(tmp / "dev/pub/foot.html", "<p>{%company}</p>\n");
        zvktest::writefile(tmp / "dev/home/index.html",
                           "<html><head><title>{%company}</title></head>\n<body><include file=\"pub/foot\" "
                           "/></body></html>");
        zvktest::writefile(tmp / "dev/home/index.js", "var v='{%jsversion}';");
        zvktest::writefile(tmp / "vc.sh", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/vc.log\"\n");
        ::chmod((tmp / "vc.sh").c_str(), 0755);
        const CliRun r = runzvk(
            "--db " + quote(db) + " add title=" + quote("示例 it's") + " source=" + quote(tmp / "dev") +
            " topath=" + quote(tmp / "out") + " adminpath=/a/ issvn=1 svncmd=" + quote(tmp / "vc.sh") +
            " svnpath=" + quote(tmp / "out") + " variable=company" + " variablecont=" + quote("示例公司"));
        ASSERT_EQ(r.status, 0);
        id = r.out.substr(0, r.out.find('\n'));
        ASSERT_EQ(id, "1");
    }
};

TEST_F(CliProject, ListPrintsOneProjectPerLine) {
    const CliRun r = runzvk("--db " + quote(db) + " list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\t1\t示例 it's\t" + tmp / "dev" + "\t" + tmp / "out" + "\n");
}

TEST_F(CliProject, BuildWritesTheSiteAndPrintsTheVersionControlLine) {
    const CliRun r = runzvk("--db " + quote(db) + " build 1 --jsversion 202501030905");
    ASSERT_EQ(r.status, 0) << r.out;
    // The folder paths are loaded as the window loads them: a "/" is appended.
    EXPECT_EQ(r.out, tmp / "vc.sh" + " " + tmp / "out/" + "\n");
    EXPECT_EQ(zvktest::readfile(tmp / "vc.log"), tmp / "out/" + "\n");
    const std::string page = zvktest::readfile(tmp / "out/home/index.html");
    EXPECT_NE(page.find("<title>示例公司</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p>示例公司</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"/a/home/index.css?v=202501030905\""), std::string::npos) << page;
    EXPECT_EQ(zvktest::readfile(tmp / "out/home/index.js"), "var v='202501030905';");
}

TEST_F(CliProject, BuildTakesANumberOfThreads) {
    struct Case {
        std::string args;
        int status;
    };
    const std::vector<Case> cases = {
        {" build 1 --jobs 0", 0},
        {" build 1 --jobs 1 --jsversion 7", 0},
        {" build 1 --jsversion 7 --jobs 3", 0},
        {" build 1 --jobs -1", 2},
        {" build 1 --jobs two", 2},
        {" watch 1 --jobs x --interval 5", 2},
    };
    for (const auto& c : cases) {
        const CliRun r = runzvk("--db " + quote(db) + c.args, true);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        if (c.status == 2) {
            EXPECT_NE(r.out.find("--jobs"), std::string::npos) << c.args << "\n" << r.out;
        }
    }
    EXPECT_EQ(zvktest::readfile(tmp / "out/home/index.js"), "var v='7';");
}

TEST_F(CliProject, BuildErrorsGoToStderrWithExitOne) {
    // No such project: nothing is loaded, and a build without a project is refused.
    CliRun r = runzvk("--db " + quote(db) + " build 7", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("没有加载项目"), std::string::npos) << r.out;
    EXPECT_FALSE(zvktest::exists(tmp / "out"));
    // A project that is loaded but has no development folder is sent to the project list.
    r = runzvk("--db " + quote(db) + " add title=nosource topath=" + quote(tmp / "out"));
    ASSERT_EQ(r.status, 0) << r.out;
    r = runzvk("--db " + quote(db) + " build " + r.out.substr(0, r.out.find('\n')), true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("当前项目没有设置开发目录：请在“项目管理”中编辑该项目"), std::string::npos) << r.out;
    EXPECT_FALSE(zvktest::exists(tmp / "out"));
    // An id that is no number is a statement error of the store.
    r = runzvk("--db " + quote(db) + " build '1 or'", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error executing SQL"), std::string::npos) << r.out;
}

// zvk add saves as the edit dialog's "提交保存" does for a new project.
TEST(Cli, AddSavesAsTheEditDialogDoes) {
    struct Case {
        const char* name;
        std::string args;
        std::string variable, variablecont, sort, isindex;
    };
    const Case cases[] = {
        // Memo lines are stored with CR LF; blank lines around the whole text go, inner ones stay.
        {"memos", "variable=" + quote("\na\nb\n") + " variablecont=" + quote("1\r\n\n2"), "a\r\nb",
         "1\r\n\r\n2", "2", "0"},
        // A sort text that is no integer becomes "0"; a new row takes the next number either way.
        {"bad sort", "sort=abc", "", "", "3", "0"},
        {"good sort", "sort=+7", "", "", "4", "0"},
        // A flag is checked only by "1".
        {"flags", "isindex=' 1 ' istest=yes", "", "", "5", "1"},
    };
    zvktest::TempDir tmp;
    const std::string db = tmp / "voduvide.db";
    ASSERT_EQ(runzvk("--db " + quote(db) + " add title=first").out, "1\n");
    int next = 2;
    for (const Case& c : cases) {
        const CliRun r = runzvk("--db " + quote(db) + " add title=" + quote(c.name) + " " + c.args, true);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
        const std::string id = std::to_string(next++);
        ASSERT_EQ(r.out, id + "\n") << c.name;
        zvk::Store store(db);
        const auto row = store.getproject(id);
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->title, c.name);
        EXPECT_EQ(row->variable, c.variable) << c.name;
        EXPECT_EQ(row->variablecont, c.variablecont) << c.name;
        EXPECT_EQ(row->sort, c.sort) << c.name;
        EXPECT_EQ(row->isindex, c.isindex) << c.name;
        EXPECT_EQ(row->istest, "0") << c.name;
    }
}

TEST(Cli, AddRefusesUnknownColumnsAndWordsWithoutValue) {
    zvktest::TempDir tmp;
    const std::string db = tmp / "voduvide.db";
    CliRun r = runzvk("--db " + quote(db) + " add title=x id=4", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("zvk add: unknown column id"), std::string::npos) << r.out;
    r = runzvk("--db " + quote(db) + " add title", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("usage: zvk"), std::string::npos) << r.out;
    EXPECT_EQ(runzvk("--db " + quote(db) + " list").out, "");
}

// zvk runs "serve" as zvk-serve from its own folder; a zvk copied away alone says what is missing.
TEST(Cli, ServeWithoutItsServerProgramSaysSo) {
    zvktest::TempDir tmp;
    const std::string alone = tmp / "zvk";
    std::filesystem::copy_file(ZVK_CLI_PATH, alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    const CliRun r = zvktest::runcommand(quote(alone) + " --db " + quote(tmp / "x.db") + " serve 1 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("zvk: serve needs " + tmp / "zvk-serve"), std::string::npos) << r.out;
    EXPECT_FALSE(zvktest::exists(tmp / "x.db"));  // nothing was opened before handing over
}

TEST(Cli, ListOnAFreshDatabaseCreatesTheTable) {
    zvktest::TempDir tmp;
    const CliRun r = runzvk("--db " + quote(tmp / "new.db") + " list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(zvktest::exists(tmp / "new.db"));
}

// zvk watch as a real child: it rebuilds when a page is saved and ends cleanly on SIGTERM.
TEST_F(CliProject, WatchRebuildsWhenAPageIsSavedAndStopsOnSigterm) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    std::vector<std::string> args = {ZVK_CLI_PATH, "--db", db, "watch", "1", "--interval", "50"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);

    std::string out;
    // Reads until the text appears; the limit only guards against a hang, it is not a speed test.
    auto waitfor = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{p[0], POLLIN, 0};
            if (::poll(&pfd, 1, 200) > 0) {
                char buf[4096];
                const ssize_t n = ::read(p[0], buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
        return out.find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitfor("watching")) << out;
    EXPECT_FALSE(zvktest::exists(tmp / "out/home/index.html"));  // the snapshot builds nothing

    // Saving a page: a different last-write time, set exactly so no clock second must pass.
    ASSERT_TRUE(zvktest::setfiletime(tmp / "dev/home/index.html", 2000000000));
    EXPECT_TRUE(waitfor("文件变化了")) << out;
    EXPECT_TRUE(zvktest::exists(tmp / "out/home/index.html"));
    EXPECT_NE(out.find(tmp / "vc.sh"), std::string::npos);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(p[0]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
