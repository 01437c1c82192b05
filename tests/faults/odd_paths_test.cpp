// Folder and page names with blanks, commas, quotes, Chinese and regular-expression syntax, end to
// end: registered with `zvk add` and built with `zvk build`, both run as child processes without a
// shell in between. Names reach the reference patterns as they are, so a name whose syntax makes a
// pattern invalid stops the build with the regular-expression error; nothing may crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "generate/buildrun.h"
#include "testutil.h"

namespace {

using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

struct ZvkRun {
    int status = -1;  // exit status; -1 when ended by a signal
    int signal = 0;
    std::string out, err;
};

ZvkRun runzvk(const TempDir& tmp, const std::vector<std::string>& args) {
    const std::string outfile = tmp / "zvk.out", errfile = tmp / "zvk.err";
    std::vector<std::string> argv{ZVK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ZvkRun r;
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const int o = ::open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    r.out = readfile(outfile);
    r.err = readfile(errfile);
    return r;
}

struct OddNames {
    const char* name;
    const char* dev;     // development folder, below the test's folder
    const char* out;     // output folder, below the test's folder
    const char* folder;  // page folder F
    const char* page;    // page name B (the file is B.html)
    bool badpattern;     // F or B makes a reference pattern invalid
};

constexpr const char* kVersion = "202504240905";

// The stamped page as the build must write it: all five references missing from the source, so all
// five are inserted before the closing head tag.
std::string expectedpage(const std::string& F, const std::string& B) {
    const std::string v = std::string("?v=") + kVersion, crlf = "\r\n";
    auto link = [&](const std::string& url) {
        return "<link rel=\"stylesheet\" type=\"text/css\" href=\"/a/" + url + v + "\" />";
    };
    auto script = [&](const std::string& url) {
        return "<script src=\"/a/" + url + v + "\" type=\"text/javascript\"></script>";
    };
    return "<html><head><title>站点 \"'</title>" + link(F + "/" + B + ".css") + crlf + link("common.css") +
           crlf + crlf + script("api.js") + crlf + crlf + script(F + "/" + B + ".js") + crlf + crlf +
           script("common.js") + crlf + "</head><body><p>页脚, 'f' \"g\"</p></body></html>";
}

class OddPaths : public ::testing::TestWithParam<OddNames> {};

TEST_P(OddPaths, BuildWritesEveryFileOrStopsWithTheRegexError) {
    const OddNames& c = GetParam();
    TempDir tmp;
    const std::string dev = tmp / c.dev + "/", out = tmp / c.out + "/";
    const std::string F = c.folder, B = c.page;
    writefile(
        dev + F + "/" + B + ".html",
        "<html><head><title>{%website}</title></head><body><include file=\"pub/foot\" /></body></html>");
    writefile(dev + F + "/" + B + ".js", "var v='{%jsversion}';");
    writefile(dev + F + "/" + B + ".css", "/*{%jsversion}*/");
    writefile(dev + "pub/foot.html", "  <p>页脚, 'f' \"g\"</p>\n");

    const std::string db = tmp / "voduvide.db";
    const ZvkRun added = runzvk(tmp, {"--db", db, "add", "title=" + B, "source=" + dev, "topath=" + out,
                                      "adminpath=/a/", "website=站点 \"'"});
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_EQ(added.out, "1\n");

    const ZvkRun built = runzvk(tmp, {"--db", db, "build", "1", "--jsversion", kVersion, "--quiet"});
    ASSERT_EQ(built.signal, 0) << "zvk build died of a signal";
    const std::string target = out + F + "/" + B + ".html";
    if (c.badpattern) {
        EXPECT_EQ(built.status, 1);
        EXPECT_EQ(built.err.rfind("TPerlRegEx.Compile() - Error in regex at offset ", 0), 0u) << built.err;
        EXPECT_FALSE(zvktest::exists(target)) << "a page whose references could not be checked was written";
        return;
    }
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(readfile(target), expectedpage(F, B));
    // Listed B.css, B.html, B.js: the page's plain style sheet copy and the filled script come last.
    EXPECT_EQ(readfile(out + F + "/" + B + ".css"), "/*{%jsversion}*/");
    EXPECT_EQ(readfile(out + F + "/" + B + ".js"), std::string("var v='") + kVersion + "';");
    EXPECT_EQ(readfile(out + "api.js"), zvk::kApiJsDefault);
    EXPECT_EQ(readfile(out + "common.css"), zvk::kCommonCssDefault);
    EXPECT_EQ(readfile(out + "common.js"), zvk::kCommonJsDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OddPaths,
    ::testing::Values(OddNames{"Blanks", "my dev", "my out", "my pages", "index page", false},
                      OddNames{"Commas", "dev,1", "out,1", "a,b", "x,y", false},
                      OddNames{"Quotes", "it's dev", "say \"out\"", "it's", "say \"hi\"", false},
                      OddNames{"Chinese", "开发 目录", "输出目录", "首页", "关于我们", false},
                      // Syntax that still compiles: it only changes what the patterns match, and none of
                      // these pages carries a reference of its own.
                      OddNames{"ValidRegexSyntax", "dev (1) [2] +*?$^|", "out (1) [2] +*?$^|", "(组) [1] a+b",
                               "c*d?e$f^g|h", false},
                      OddNames{"OpenParenthesisInFolder", "dev(", "out(", "a(b", "index", true},
                      OddNames{"CloseParenthesisInPage", "dev)", "out)", "home", "e)f", true},
                      OddNames{"OpenBracketInPage", "dev[", "out[", "home", "c[d", true},
                      OddNames{"QuantifierOfNothingInPage", "dev+", "out+", "home", "g**", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
