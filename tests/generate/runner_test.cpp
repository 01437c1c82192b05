/*
 * Tests that decodecommandoutput turns a child's captured bytes into text whose every line ends in
 * CR LF, and that runcmd starts real children and returns that text. Going by the cases, a byte
 * order mark picks UTF-8 or UTF-16, and unmarked bytes are read as UTF-8 or else GBK. runcmd runs
 * the program without a shell and returns standard output and error together. It gives the child
 * empty standard input, ignores the exit code and raises the system's message when the program
 * cannot start. The runcmd cases need sh, printf, yes, head and cat on the path.
 */
#include "generate/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "testutil.h"

namespace {

using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

using zvktest::errortext;

// Builds the expected text for the large-output case; reserving first avoids regrowing the string
// over half a million appends.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// ---- decoding and line splitting of captured bytes ----

TEST(CommandOutput, LinesEndInCrLfWhateverTheChildUsed) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // Empty input stays empty, but any other input ends in CR LF even when the child wrote no
    // final break; CR and LF each count as a break unless they come as CR LF.
    const std::vector<Case> cases = {
        {"nothing", "", ""},
        {"one line without a break", "abc", "abc\r\n"},
        {"LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lone CR", "a\rb", "a\r\nb\r\n"},
        {"mixed", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"empty lines kept", "a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"CR then CR LF is two breaks", "a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"a lone break", "\n", "\r\n"},
        {"a lone CR LF", "\r\n", "\r\n"},
        {"two breaks", "\n\n", "\r\n\r\n"},
        {"tabs and NUL stay", std::string("a\tb\0c", 5), std::string("a\tb\0c\r\n", 7)},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::decodecommandoutput(c.bytes), c.text) << c.what;
}

TEST(CommandOutput, ByteOrderMarkOrCodePageDecides) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The UTF-16 cases use explicit lengths because they hold NUL bytes, where a plain literal
    // would stop short; a mark with nothing after it decodes to no text at all.
    const std::vector<Case> cases = {
        {"UTF-8 without a mark", "中文\n", "中文\r\n"},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF中文\n", "中文\r\n"},
        {"UTF-16LE with mark", std::string("\xFF\xFE-N\x87\x65\n\0", 8), "中文\r\n"},
        {"UTF-16BE with mark", std::string("\xFE\xFFN-e\x87\0\n", 8), "中文\r\n"},
        {"UTF-16LE lines",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0b\0",
                     10),
         "a\r\nb\r\n"},
        {"GBK, as a Chinese Windows console writes", "\xD6\xD0\xCE\xC4\r\n", "中文\r\n"},
        {"only a mark", "\xEF\xBB\xBF", ""},
        {"only a UTF-16 mark", "\xFF\xFE", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::decodecommandoutput(c.bytes), c.text) << c.what;
}

// ---- runcmd with real children ----

TEST(RunCmd, ReturnsWhatTheChildWrote) {
    struct Case {
        const char* cmdline;
        std::string text;
    };
    // These printf cases send a UTF-16LE mark, GBK bytes and a UTF-8 mark through a real pipe, so
    // the decoder is checked on what a child actually writes.
    const std::vector<Case> cases = {
        {"printf 'one\\ntwo\\n'", "one\r\ntwo\r\n"},
        {"printf 'a\\rb\\r\\nc'", "a\r\nb\r\nc\r\n"},
        {"true", ""},
        {"printf ''", ""},
        {"sh -c 'echo out; echo err >&2'", "out\r\nerr\r\n"},
        // The exit code is not examined: a failing command is no error.
        {"false", ""},
        {"sh -c 'echo failed; exit 7'", "failed\r\n"},
        // Nothing reads the user's terminal: standard input is empty.
        {"cat", ""},
        {"sh -c 'read answer; echo \"[$answer]\"'", "[]\r\n"},
        {"printf '\\377\\376a\\000b\\000\\n\\000'", "ab\r\n"},
        {"printf '\\326\\320\\316\\304'", "中文\r\n"},
        {"printf '\\357\\273\\277x'", "x\r\n"},
        // No shell: nothing is expanded.
        {"echo $HOME *", "$HOME *\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::runcmd(c.cmdline), c.text) << c.cmdline;
}

TEST(RunCmd, LargeOutputComesBackWhole) {
    // A megabyte is far beyond what a pipe buffers; the child would block forever if nobody read.
    const std::string text = zvk::runcmd("sh -c 'yes | head -c 1048576'");
    // yes writes "y\n", two bytes per line, so 1048576 bytes are 524288 lines; each becomes
    // "y\r\n", three bytes, for 1572864 in all.
    EXPECT_EQ(text.size(), 1048576u / 2 * 3);
    EXPECT_EQ(text, repeat("y\r\n", 1048576 / 2));
}

TEST(RunCmd, FolderWithSpacesBecomesSeveralArguments) {
    TempDir tmp;
    // The fake svn script writes each argument it receives in brackets to this log, so the test
    // can see how the command line was split.
    const std::string log = tmp / "args.txt";
    const std::string script = tmp / "svn";
    writefile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + log +
                          "'\necho >> '" + log + "'\necho done\n");
    ::chmod(script.c_str(), 0755);
    // Nothing protects the space inside "/srv/my site/": the child receives it as two arguments,
    // as the log then shows.
    EXPECT_EQ(zvk::runcmd(script + " update /srv/my site/"), "done\r\n");
    EXPECT_EQ(readfile(log), "[update][/srv/my][site/]\n");
}

TEST(RunCmd, ProgramThatDoesNotExistRaisesSystemMessage) {
    TempDir tmp;
    // An unknown name, a missing path and an empty line all fail to start, and the error carries
    // the operating system's text rather than a message of its own.
    EXPECT_EQ(errortext([] { zvk::runcmd("zvk-no-such-program-here update"); }), "No such file or directory");
    EXPECT_EQ(errortext([&] { zvk::runcmd(tmp / "missing/svn update"); }), "No such file or directory");
    EXPECT_EQ(errortext([] { zvk::runcmd(""); }), "No such file or directory");
    // A folder is no program (what an empty svncmd leaves: " " followed by the folder).
    EXPECT_EQ(errortext([&] { zvk::runcmd(" " + tmp.dir()); }), "Permission denied");
}

}  // namespace
