/*
 * Tests how the platform layer splits a command line into words, runs a program while capturing
 * its output, and starts a program without waiting for it. The runcapture tests pass argument
 * vectors and then check several things: the combined output text, the exit code, the empty
 * standard input, the draining of large output while the child runs, the default signal handling
 * in the child, and the system message raised when a program cannot start. The argrecorder helper
 * writes a shell script into a temporary folder, so a test can see exactly which words a started
 * program received.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "testutil.h"

namespace {

using Words = std::vector<std::string>;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

using zvktest::errortext;

// A script that appends its arguments, each in brackets, as one line to logfile.
std::string argrecorder(const TempDir& tmp, const std::string& logfile) {
    // The script quotes each argument when it prints it, so spaces, dollar signs and stars arrive
    // unexpanded. The brackets make an empty argument visible as []. The log path is placed inside
    // single quotes in the script, so the path must not contain a single quote itself.
    const std::string script = tmp / "record.sh";
    writefile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + logfile +
                          "'\necho >> '" + logfile + "'\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// ---- splitcommandline ----

TEST(SplitCommandLine, SplitsLikeAShellWithoutExpanding) {
    struct Case {
        std::string line;
        Words words;
    };
    // Each case pairs a line with the words it should give. Quotes join with the text next to
    // them. Outside quotes, a backslash keeps the character after it and drops itself. Inside
    // double quotes, a backslash acts only before a quote or a backslash. An unclosed quote or a
    // trailing backslash just ends the word. Shell characters such as $, ~, *, ; and | stay
    // literal.
    const std::vector<Case> cases = {
        {"", {}},
        {"   \t ", {}},
        {"svn update /srv/site/", {"svn", "update", "/srv/site/"}},
        {"  git   pull\t\torigin  ", {"git", "pull", "origin"}},
        {"a\r\nb", {"a", "b"}},
        {"'a b' c", {"a b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\ b", {"a b"}},
        {"a'b c'd", {"ab cd"}},
        {"''", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"'a\\b'", {"a\\b"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\"a\\\\b\"", {"a\\b"}},
        {"\"a\\nb\"", {"a\\nb"}},
        {"a\\\\b", {"a\\b"}},
        {"C:\\svn\\bin", {"C:svnbin"}},
        {"'it''s'", {"its"}},
        {"'unclosed quote", {"unclosed quote"}},
        {"\"unclosed", {"unclosed"}},
        {"trailing\\", {"trailing"}},
        {"$HOME ~ * `id` $(id)", {"$HOME", "~", "*", "`id`", "$(id)"}},
        {"a;b a|b a>b a&&b", {"a;b", "a|b", "a>b", "a&&b"}},
        {"中文 路径", {"中文", "路径"}},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::splitcommandline(c.line), c.words) << "line: " << c.line;
}

// ---- runcapture ----

TEST(RunCapture, ArgumentsReachTheProgramAsSplit) {
    TempDir tmp;
    const std::string log = tmp / "args.txt";
    const std::string script = argrecorder(tmp, log);
    // The empty last argument must still arrive as its own word, which the log shows as [].
    zvk::runcapture({script, "a b", "$HOME", "*", ""});
    EXPECT_EQ(readfile(log), "[a b][$HOME][*][]\n");
}

TEST(RunCapture, CapturesOutputAndErrorInOrderWithExitCode) {
    // Output and error go into one capture, so the result keeps the order in which the child wrote
    // them.
    const auto out = zvk::runcapture({"sh", "-c", "echo out; echo err >&2; echo again; exit 3"});
    EXPECT_EQ(out.bytes, "out\nerr\nagain\n");
    EXPECT_EQ(out.exitcode, 3);

    const auto silent = zvk::runcapture({"true"});
    EXPECT_EQ(silent.bytes, "");
    EXPECT_EQ(silent.exitcode, 0);

    // A child killed by a signal has no exit status, and runcapture reports -1 for it.
    EXPECT_EQ(zvk::runcapture({"sh", "-c", "kill -9 $$"}).exitcode, -1);
}

TEST(RunCapture, StandardInputIsEmpty) {
    // Reading standard input meets end of file at once: cat prints nothing, and read fails with
    // status 1, which leaves x empty.
    EXPECT_EQ(zvk::runcapture({"cat"}).bytes, "");
    EXPECT_EQ(zvk::runcapture({"sh", "-c", "read x; echo \"[$x] $?\""}).bytes, "[] 1\n");
}

TEST(RunCapture, TalkativeChildIsDrainedWhileItRuns) {
    // Far more than a pipe holds: a runner that reads only after the child ends would never return.
    const std::size_t size = 4u << 20;
    // 4u << 20 is 4 MiB of zero bytes. The check that follows confirms that every byte came
    // through and that each one is zero.
    const auto out = zvk::runcapture({"head", "-c", std::to_string(size), "/dev/zero"});
    EXPECT_EQ(out.bytes.size(), size);
    EXPECT_EQ(out.bytes.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(out.exitcode, 0);
}

TEST(RunCapture, ChildGetsDefaultSignalHandling) {
    // With SIGPIPE ignored by the caller, "yes" would complain about a broken pipe into our output.
    struct sigaction ignore {
    }, old{};
    // The caller ignores SIGPIPE for the whole run. The child must get the default action back so
    // that yes ends quietly when head closes the pipe after six bytes.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &old);
    const auto out = zvk::runcapture({"sh", "-c", "yes | head -c 6"});
    ::sigaction(SIGPIPE, &old, nullptr);
    // Six bytes from yes make three lines of y, and nothing else may appear in the captured
    // output.
    EXPECT_EQ(out.bytes, "y\ny\ny\n");
}

TEST(RunCapture, ProgramThatCannotStartRaisesSystemMessage) {
    TempDir tmp;
    writefile(tmp / "plain.txt", "not a program");
    struct Case {
        Words argv;
        std::string message;
    };
    // An empty vector and an empty program name both fail with the no-such-file message. A name
    // not found on the search path and a missing path both give the same plain message. A folder,
    // or a file without execute rights, gives the permission message.
    const std::vector<Case> cases = {
        {{}, zvk::systemmessage(ENOENT)},
        {{""}, zvk::systemmessage(ENOENT)},
        {{"zvk-no-such-program-here"}, "No such file or directory"},
        {{tmp / "missing/prog", "x"}, "No such file or directory"},
        {{tmp.dir()}, zvk::systemmessage(EACCES)},
        {{tmp / "plain.txt"}, zvk::systemmessage(EACCES)},
    };
    for (const auto& c : cases) {
        // errortext runs the call and returns the text of the error it raises, which is then
        // compared with the message expected for this case.
        EXPECT_EQ(errortext([&] { zvk::runcapture(c.argv); }), c.message)
            << (c.argv.empty() ? std::string("(no words)") : c.argv[0]);
    }
}

// ---- startdetached ----

TEST(StartDetached, StartsWithoutWaitingAndReportsFailure) {
    TempDir tmp;
    const std::string log = tmp / "args.txt";
    const std::string script = argrecorder(tmp, log);
    // startdetached returns true once the child has started. The child writes the log later, so
    // the loop below polls for up to 1000 × 10 ms, which is ten seconds.
    ASSERT_TRUE(zvk::startdetached({script, "one", "two words"}));
    // The child is not waited for: look for its trace for a generous while.
    for (int i = 0; i < 1000 && readfile(log).find('\n') == std::string::npos; ++i) ::usleep(10000);
    EXPECT_EQ(readfile(log), "[one][two words]\n");

    // A program that cannot be started comes back as false rather than as a raised error, unlike
    // with runcapture.
    EXPECT_FALSE(zvk::startdetached({}));
    EXPECT_FALSE(zvk::startdetached({""}));
    EXPECT_FALSE(zvk::startdetached({"zvk-no-such-program-here"}));
}

}  // namespace
