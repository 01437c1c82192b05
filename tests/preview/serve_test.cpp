// `zvk serve` run as a real child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/clirun.h"
#include "platform/netaddress.h"
#include "previewfixture.h"
#include "testutil.h"
#include "watch/watcher.h"

namespace {

using zvktest::CliRun;
using zvktest::quote;
using zvktest::runzvk;

namespace fs = std::filesystem;

// A running `zvk serve` whose output (stdout and stderr) is read through a pipe.
class ServeChild {
  public:
    // Forks and execs the CLI at ZVK_CLI_PATH with both stdout and stderr sent into one pipe. If
    // pipe fails, pid_ and fd_ stay -1 and nothing is started.
    explicit ServeChild(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        // Runs only in the child. Once output is redirected, both pipe ends are closed so that the
        // parent alone holds the read end. _exit(127) is reached only when execv fails, so a
        // failed exec never runs on in a copy of the test process.
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            // execv takes char* const[], hence the const_casts. argv[0] is the program path, and
            // the vector ends with the null pointer that execv needs.
            std::vector<char*> argv{const_cast<char*>(ZVK_CLI_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(ZVK_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent closes its write end above. Otherwise read would never return 0 after the
        // child exits, and waitfor would wait out its whole bound.
        fd_ = fds[0];
    }
    // SIGKILL and then waitpid reap a child that is still running. After stop() has run, pid_ is
    // -1 and this step is skipped.
    ~ServeChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    // Reads until the output contains text or the child ends; the bound only keeps a broken
    // program from hanging the test.
    bool waitfor(const std::string& text) {
        // out_ keeps everything read so far, so text already seen by an earlier call satisfies a
        // later call at once.
        while (out_.find(text) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            // A result of 0 (60 s with nothing to read) or an error gives false.
            if (::poll(&p, 1, 60000) <= 0) return false;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof(buf));
            // A read of 0 means every writer of the pipe has closed, that is, the child has
            // exited.
            if (n <= 0) return false;
            out_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until text occurs count times in the output.
    bool waitfor(const std::string& text, int count) {
        // The count runs over the whole of out_ on every pass, so callers pass a running total.
        // With text "ab" and output "abab", seen is 2: each search starts after the previous
        // match, so matches never overlap.
        for (;;) {
            int seen = 0;
            for (auto at = out_.find(text); at != std::string::npos; at = out_.find(text, at + text.size()))
                ++seen;
            if (seen >= count) return true;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) return false;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof(buf));
            if (n <= 0) return false;
            out_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Sends sig, reaps the child, then drains the rest of the output. The byte waited for is not
    // expected in the output, so waitfor reads until the pipe reaches end of file.
    int stop(int sig) {
        ::kill(pid_, sig);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        waitfor("\x01");  // drain what is left
        // Returns the exit code, or -1 when the child died of a signal. A test that expects 0
        // therefore checks that the program handled the signal and exited normally.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    const std::string& out() const { return out_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

// Each test gets a database in its own temporary folder, holding one project added through the
// CLI. That project's source is dev/ with a single page, its output is out/, and its adminpath is
// /a/.
struct ServeCommand : ::testing::Test {
    zvktest::TempDir tmp;
    std::string db;

    void SetUp() override {
        db = tmp / "voduvide.db";
        zvktest::writefile(tmp / "dev/home/index.html",
                           "<html><head></head><body><p>served</p></body></html>");
        const CliRun r = runzvk("--db " + quote(db) + " add title=t source=" + quote(tmp / "dev") +
                                    " topath=" + quote(tmp / "out") + " adminpath=/a/",
                                true);
        // ASSERT in SetUp stops the test before its body runs when the project could not be added.
        ASSERT_EQ(r.status, 0) << r.out;
    }
};

int portin(const std::string& out, const std::string& host = "127\\.0\\.0\\.1") {
    std::smatch m;
    const std::regex address("at http://" + host + ":([0-9]+)/");
    return std::regex_search(out, m, address) ? std::stoi(m[1]) : 0;
}

TEST_F(ServeCommand, BuildsServesAndEndsOnEitherStopSignal) {
    // Each signal gets a fresh child, because stop() reaps the process.
    for (int sig : {SIGINT, SIGTERM}) {
        // --port 0 lets the system choose the port, which portin then reads back from the printed
        // address.
        ServeChild child({"--db", db, "serve", "1", "--port", "0", "--interval", "50"});
        // The test takes the "Ctrl-C" hint as the sign that the server is up; the address line is
        // read from the output gathered by then.
        ASSERT_TRUE(child.waitfor("Ctrl-C")) << child.out();
        const int port = portin(child.out());
        ASSERT_GT(port, 0) << child.out();
        httplib::Client cli("127.0.0.1", port);
        // The page is served below adminpath /a/ from the build of dev/home/index.html.
        const auto page = cli.Get("/a/home/index.html");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("<p>served</p>"), std::string::npos);
        // 0 shows that the program caught the signal and exited on its own, rather than being
        // killed.
        EXPECT_EQ(child.stop(sig), 0) << sig;
        EXPECT_NE(child.out().find("stopped"), std::string::npos) << child.out();
    }
}

// Each edit is followed by one build of the watcher; the open page hears only of those that changed
// what the site serves.
TEST_F(ServeCommand, OpenPagesHearOnlyOfEditsThatChangeTheOutput) {
    const std::string page = tmp / "dev/home/index.html";
    zvktest::writefile(tmp / "dev/pub/unused.html", "<p>in no page</p>");
    ServeChild child({"--db", db, "serve", "1", "--port", "0", "--interval", "50"});
    ASSERT_TRUE(child.waitfor("Ctrl-C")) << child.out();
    const int port = portin(child.out());
    ASSERT_GT(port, 0) << child.out();
    // The reader connects only after the server is up. Its first message must be "hello", before
    // any build event.
    zvktest::EventReader reader(port);
    const auto hello = reader.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello");

    // Each edit gives the file a time of its own, so the watcher notices it whatever the clock does.
    int second = 0;
    // With bytes, writes them; with nullopt, only changes the file's time. Each call sets the time
    // to one hour before now plus a count of seconds that rises on every save, so two saves never
    // share a modification time, even within the clock's resolution.
    auto save = [&](const std::string& file, const std::optional<std::string>& bytes) {
        if (bytes) zvktest::writefile(file, *bytes);
        fs::last_write_time(
            file, fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(++second));
    };
    const struct {
        const char* name;
        std::function<void()> edit;
        const char* expected;  // type of the next message, "" for none
    } steps[] = {
        {"page saved with the same bytes", [&] { save(page, std::nullopt); }, ""},
        {"style sheet edited", [&] { save(tmp / "dev/home/index.css", "p{color:red}"); }, "styles"},
        {"fragment no page includes edited", [&] { save(tmp / "dev/pub/unused.html", "<p>two</p>"); }, ""},
        {"style sheet edited again", [&] { save(tmp / "dev/home/index.css", "p{color:blue}"); }, "styles"},
        {"page edited", [&] { save(page, "<html><head></head><body><p>edited</p></body></html>"); },
         "reload"},
        {"page saved again with the same bytes", [&] { save(page, std::nullopt); }, ""},
        {"style sheet edited once more", [&] { save(tmp / "dev/home/index.css", "p{color:navy}"); },
         "styles"},
    };
    // builds is the running total passed to waitfor. The k-th step waits for the k-th "files
    // changed" line, so it waits for the build its own edit caused and not for an earlier one.
    int builds = 0;
    for (const auto& step : steps) {
        step.edit();
        ASSERT_TRUE(child.waitfor(zvk::kFilesChangedLine, ++builds)) << step.name << "\n" << child.out();
        if (!*step.expected) continue;  // a message sent here would be read in place of the next one
        // The message is read only after the build line is printed, so it belongs to this step's
        // build. A missing message fails after next()'s 60 s bound.
        const auto m = reader.next();
        ASSERT_TRUE(m) << step.name;
        EXPECT_EQ((*m)["type"], step.expected) << step.name;
    }
    EXPECT_EQ(child.stop(SIGTERM), 0);
}

// The first child holds a port the system picked. The second run names that port exactly, must
// exit with 1, and must print the taken address.
TEST_F(ServeCommand, PortInUseNamedByTheUserIsAnError) {
    ServeChild first({"--db", db, "serve", "1", "--port", "0"});
    ASSERT_TRUE(first.waitfor("Ctrl-C")) << first.out();
    const std::string port = std::to_string(portin(first.out()));
    const CliRun second = runzvk("--db " + quote(db) + " serve 1 --port " + port, true);
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("127.0.0.1:" + port), std::string::npos) << second.out;
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST_F(ServeCommand, WrongCallsPrintUsage) {
    // Numbers are decimal; a host is an address (names are never looked up) or localhost.
    for (const char* args :
         {"serve", "serve --port 1", "serve 1 --port", "serve 1 --port x", "serve 1 --port 70000",
          "serve 1 --interval 0", "serve 1 --bogus", "serve 1 --port 0x50", "serve 1 --port '$50'",
          "serve 1 --port +80", "serve 1 --port ' 80'", "serve 1 --interval 0x10", "serve 1 --host 127.1",
          "serve 1 --host 0x7f.0.0.1", "serve 1 --host zvk-test.invalid", "serve 1 --host '[::1'"}) {
        // A call read as right would serve until stopped: the bound keeps that from hanging the test.
        const CliRun r = zvktest::runcommand("timeout 60 " + quote(ZVK_CLI_PATH) + " --db " + quote(db) +
                                             " " + args + " 2>&1");
        // 2 marks a usage error, which sets it apart from the 1 of a failure at run time, such as
        // a port in use.
        EXPECT_EQ(r.status, 2) << args;
        // The usage text names the serve command.
        EXPECT_NE(r.out.find("serve"), std::string::npos) << args;
    }
}

// The database in use is never served, under whatever name it has.
TEST_F(ServeCommand, TheDatabaseInUseIsRefusedWhateverItsName) {
    // The database sits inside the development folder, so it could be reached both from the site
    // root and below adminpath.
    const std::string own = tmp / "dev/data/projects.sqlite";
    std::filesystem::create_directories(tmp / "dev/data");
    const CliRun added = runzvk("--db " + quote(own) + " add title=t source=" + quote(tmp / "dev") +
                                    " topath=" + quote(tmp / "out") + " adminpath=/a/",
                                true);
    ASSERT_EQ(added.status, 0) << added.out;
    ServeChild child({"--db", own, "serve", "1", "--port", "0"});
    ASSERT_TRUE(child.waitfor("Ctrl-C")) << child.out();
    httplib::Client cli("127.0.0.1", portin(child.out()));
    // The first address goes through the development folder from the root, the second through
    // adminpath.
    for (const char* address : {"/data/projects.sqlite", "/a/data/projects.sqlite"}) {
        const auto res = cli.Get(address);
        ASSERT_TRUE(res) << address;
        EXPECT_EQ(res->status, 403) << address;
        // SQLite files begin with the text "SQLite format", so finding it would mean the
        // database's bytes were sent.
        EXPECT_EQ(res->body.find("SQLite format"), std::string::npos) << address;
    }
    EXPECT_EQ(child.stop(SIGTERM), 0);
}

TEST_F(ServeCommand, HostsAreAddressesInAnyWrittenForm) {
    {
        ServeChild child({"--db", db, "serve", "1", "--port", "0", "--host", "localhost"});
        ASSERT_TRUE(child.waitfor("Ctrl-C")) << child.out();
        EXPECT_GT(portin(child.out()), 0) << child.out();
        EXPECT_EQ(child.stop(SIGTERM), 0);
    }
    // IPv6 in brackets, as in an address bar; skipped where the machine has no IPv6 loopback.
    {
        ServeChild child({"--db", db, "serve", "1", "--port", "0", "--host", "[::1]"});
        // Where no IPv6 loopback exists, start fails, and the else branch checks only that the
        // error names ::1.
        if (child.waitfor("Ctrl-C")) {
            const int port = portin(child.out(), "\\[::1\\]");
            ASSERT_GT(port, 0) << child.out();
            httplib::Client cli("::1", port);
            const auto page = cli.Get("/a/home/index.html");
            ASSERT_TRUE(page);
            EXPECT_EQ(page->status, 200);
            EXPECT_EQ(child.stop(SIGTERM), 0);
        } else {
            EXPECT_NE(child.out().find("::1"), std::string::npos) << child.out();
        }
    }
    // Every interface, IPv6 and IPv4: the machine's network addresses are printed to open on a phone.
    ServeChild child({"--db", db, "serve", "1", "--port", "0", "--host", "::"});
    ASSERT_TRUE(child.waitfor("Ctrl-C")) << child.out();
    // Bound to "::", the server prints its local address in the bracketed [::1] form, so portin is
    // given that pattern.
    const int port = portin(child.out(), "\\[::1\\]");
    ASSERT_GT(port, 0) << child.out();
    for (const std::string& ip : zvk::networkaddresses(true)) {
        // Each address that holds a colon is IPv6 and is printed in brackets; for example fe80::1
        // is shown as [fe80::1].
        const std::string shown = ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
        EXPECT_NE(child.out().find("on the network: http://" + shown + ":" + std::to_string(port) + "/"),
                  std::string::npos)
            << child.out();
    }
    httplib::Client cli("127.0.0.1", port);
    const auto page = cli.Get("/a/home/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(child.stop(SIGTERM), 0);
}

}  // namespace
