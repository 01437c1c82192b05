// The zvk program run as a real child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "cli/cliproject.h"
#include "cli/clirun.h"
#include "platform/fs.h"
#include "testutil.h"

namespace {

using zvktest::CliProject;
using zvktest::CliRun;
using zvktest::quote;
using zvktest::runzvk;

// Each argument string is a malformed call: no command, an unknown command, an extra word, a
// missing id, an option missing its value, and an unknown option; every one must exit 2 with the
// usage text.
TEST(Cli, WrongCallsPrintUsageAndExitTwo) {
    for (const char* args : {"", "frobnicate", "list extra", "build", "build 1 --jsversion", "--db",
                             "build 1 --jobs", "build 1 --jobs 2 --frob 1", "watch 1 --jobs"}) {
        // Passing true here is used wherever the expected text is an error message, and the checks
        // read that text from r.out.
        const CliRun r = runzvk(args, true);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.out.find("usage: zvk"), std::string::npos) << args;
    }
}

TEST_F(CliProject, ListPrintsOneProjectPerLine) {
    const CliRun r = runzvk("--db " + quote(db) + " list");
    EXPECT_EQ(r.status, 0);
    // The list line holds id, sort, title, source and topath, separated by tabs, for the fixture's
    // single project.
    EXPECT_EQ(r.out, "1\t1\t示例 it's\t" + tmp / "dev" + "\t" + tmp / "out" + "\n");
}

TEST_F(CliProject, BuildWritesTheSiteAndPrintsTheVersionControlLine) {
    const CliRun r = runzvk("--db " + quote(db) + " build 1 --jsversion 202501030905");
    ASSERT_EQ(r.status, 0) << r.out;
    // The folder paths are loaded as the window loads them: a "/" is appended. The build's own
    // lines come first, then the line that closes a build that ended well.
    const std::string vcline = svncmd + " " + tmp / "out/" + "\n";
    ASSERT_TRUE(r.out.starts_with(vcline)) << r.out;
    EXPECT_TRUE(std::regex_match(
        r.out.substr(vcline.size()),
        std::regex("built: 1 page written, 9 files copied, 0 unchanged, in [0-9]+ ms, into " + tmp / "out/" +
                   "\n")))
        << r.out;
    EXPECT_EQ(zvktest::readfile(tmp / "vc.log"), "[" + tmp / "out/" + "]\n");
    const std::string page = zvktest::readfile(tmp / "out/home/index.html");
    // The fragment's {%company} placeholder is filled from the project's variablecont.
    EXPECT_NE(page.find("<title>示例公司</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p>示例公司</p>"), std::string::npos) << page;
    // The --jsversion text becomes the ?v= query on asset links and the value written into
    // index.js.
    EXPECT_NE(page.find("href=\"/a/home/index.css?v=202501030905\""), std::string::npos) << page;
    EXPECT_EQ(zvktest::readfile(tmp / "out/home/index.js"), "var v='202501030905';");
}

TEST_F(CliProject, BuildTakesANumberOfThreads) {
    struct Case {
        std::string args;
        int status;
    };
    // --jobs 0 is accepted, while a negative number or a non-number exits 2 and names --jobs; the
    // watch case is refused before any watching starts.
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
    // Only the builds that succeeded wrote index.js, and the last of them used --jsversion 7.
    EXPECT_EQ(zvktest::readfile(tmp / "out/home/index.js"), "var v='7';");
}

TEST_F(CliProject, BuildErrorsGoToStderrWithExitOne) {
    // No such project: nothing is loaded, and a build without a project is refused.
    CliRun r = runzvk("--db " + quote(db) + " build 7", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("没有加载项目"), std::string::npos) << r.out;
    // The refused build creates no out folder.
    EXPECT_FALSE(zvktest::exists(tmp / "out"));
    // A project that is loaded but has no development folder is sent to the project list.
    r = runzvk("--db " + quote(db) + " add title=nosource topath=" + quote(tmp / "out"));
    ASSERT_EQ(r.status, 0) << r.out;
    // add prints the new id on its first line, so the text up to the newline is that id.
    r = runzvk("--db " + quote(db) + " build " + r.out.substr(0, r.out.find('\n')), true);
    EXPECT_EQ(r.status, 1);
    // The loaded project has no source, so the build stops with exit 1 and again writes no out
    // folder.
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
    // Ids run 2 to 5 after "first" takes 1, and each new row's sort is the previous largest plus
    // one, so sort equals id.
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
    // The first add creates the database and prints id 1; next counts from 2.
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
    // id is not among the columns add accepts, so the call exits 2 and names the column.
    CliRun r = runzvk("--db " + quote(db) + " add title=x id=4", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("zvk add: unknown column id"), std::string::npos) << r.out;
    // A word without "=" is a usage error, not an empty value.
    r = runzvk("--db " + quote(db) + " add title", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("usage: zvk"), std::string::npos) << r.out;
    // Neither refused call inserted a row, so the list is empty.
    EXPECT_EQ(runzvk("--db " + quote(db) + " list").out, "");
}

// zvk runs "serve" as zvk-serve from its own folder; a zvk copied away alone says what is missing.
TEST(Cli, ServeWithoutItsServerProgramSaysSo) {
    zvktest::TempDir tmp;
    const std::string alone = tmp / zvk::programfile("zvk");
    std::filesystem::copy_file(ZVK_CLI_PATH, zvktest::fspath(alone));
    // owner_all restores the execute permission on the copy.
    std::filesystem::permissions(zvktest::fspath(alone), std::filesystem::perms::owner_all);
    // 2>&1 merges stderr into the captured output, where the missing-program message is printed.
    const CliRun r = zvktest::runcommand(quote(alone) + " --db " + quote(tmp / "x.db") + " serve 1 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("zvk: serve needs " + tmp / zvk::programfile("zvk-serve")), std::string::npos)
        << r.out;
    EXPECT_FALSE(zvktest::exists(tmp / "x.db"));  // nothing was opened before handing over
}

// list on a path that does not exist creates the file and its table and prints nothing.
TEST(Cli, ListOnAFreshDatabaseCreatesTheTable) {
    zvktest::TempDir tmp;
    const CliRun r = runzvk("--db " + quote(tmp / "new.db") + " list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(zvktest::exists(tmp / "new.db"));
}

// ---- warnings ----

// Each mistake that leaves a page quietly wrong: the build goes on and exits 0, its warning goes to
// stderr, --quiet silences it (and the closing line), --strict turns it into exit status 1.
TEST_F(CliProject, WarningsGoToStderrAndStrictFailsOnEach) {
    // Each case changes one thing in an otherwise clean site and expects exactly one warning line
    // from it.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // below dev/
        std::string edit;                                        // COLUMN=VALUE words for zvk edit, or ""
        std::string where;                                       // shell text before zvk, or ""
        std::string warning;
    };
    const std::string page = "<html><head></head><body>";
    const std::vector<Case> cases = {
        {"include naming its extension",
         {{"home/index.html", page + "<include file=\"pub/foot.html\" /></body>"}},
         "",
         "",
         "<include file=\"pub/foot.html\"> 找不到文件 " + tmp / "dev/pub/foot.html.html" +
             "，该处留空；指令中的文件名已带扩展名 .html，生成时还会再加上 .html，请去掉指令中的 .html"},
        {"undefined placeholder",
         {{"home/index.html", page + "{%phone}</body>"}},
         "",
         "",
         "中的占位符 {%phone} 没有定义，已替换为空"},
        {"missing development folder",
         {},
         "source=" + quote(tmp / "nothere"),
         "",
         "警告：开发目录 " + tmp / "nothere" + " 不存在，没有生成任何页面"},
        {"relative development folder",
         {},
         "source=dev",
         "cd " + quote(tmp.dir()) + " &&",
         "警告：开发目录 dev 是相对路径，本次按当前目录解析为 " + tmp / "dev"},
        {"empty adminpath", {}, "adminpath=", "", "警告：站点根目录（adminpath）为空"},
        {"skipped page",
         {{"home/about.htm", page}},
         "",
         "",
         "警告：文件 " + tmp / "dev/home/about.htm" +
             " 不会生成：只有扩展名为 .html 的文件才是页面；如果它是页面，请改名为 about.html"},
        {"page of two encodings",
         {{"home/index.html", page + "<h1>中文标题</h1><p>\xD6\xD0\xCE\xC4</p></body>"}},
         "",
         "",
         "警告：页面 " + tmp / "dev/home/index.html" + " 混有 UTF-8 和其他编码"},
        {"fragment of another encoding",
         {{"home/index.html", page + "<h1>中文</h1><include file=\"pub/foot\" /></body>"},
          {"pub/foot.html", "<p>\xD6\xD0\xCE\xC4</p>"}},
         "",
         "",
         "它包含的 " + tmp / "dev/pub/foot.html" + " 却是其他编码（如 GBK）"},
    };
    // stderr is written to this file so it can be read apart from stdout.
    const std::string err = tmp / "stderr.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // dev and out are rebuilt from scratch each time, so no case sees another case's files.
        std::filesystem::remove_all(tmp / "dev");
        std::filesystem::remove_all(tmp / "out");
        // The base site is an index page with no include, plus a foot fragment that uses
        // {%company}; the case's files then overwrite or add to it.
        zvktest::writefile(tmp / "dev/pub/foot.html", "<p>{%company}</p>\n");
        zvktest::writefile(tmp / "dev/home/index.html", page + "</body>");
        for (const auto& [path, bytes] : c.files) zvktest::writefile(tmp / ("dev/" + path), bytes);
        if (!c.edit.empty()) {
            // The edit changes the stored project, so it must be undone at the end of the
            // iteration.
            ASSERT_EQ(runzvk("--db " + quote(db) + " edit 1 " + c.edit).status, 0);
        }

        // The same build runs three times: plain, --quiet and --strict; all three must behave as
        // the header comment says.
        auto r = zvktest::runzvkapart("--db " + quote(db) + " build 1", err, c.where);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        // Exactly one newline on stderr means exactly one warning line, with no others mixed in.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // that warning alone
        EXPECT_NE(r.out.find("built: "), std::string::npos) << r.out;

        r = zvktest::runzvkapart("--db " + quote(db) + " build 1 --quiet", err, c.where);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("built: "), std::string::npos) << r.out;

        r = zvktest::runzvkapart("--db " + quote(db) + " build 1 --strict", err, c.where);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        // Under --strict the warning still prints, followed by the line that fails the build.
        EXPECT_NE(r.err.find("zvk build: 1 warning, and --strict fails the build on any"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("built: "), std::string::npos) << r.out;

        if (!c.edit.empty()) {
            // Restores the source and adminpath that the fixture's project has, as show prints
            // them, so the next case starts from the same project.
            ASSERT_EQ(runzvk("--db " + quote(db) + " edit 1 source=" + quote(tmp / "dev") + " adminpath=/a/")
                          .status,
                      0);
        }
    }
    // The site without mistakes passes --strict.
    zvktest::writefile(tmp / "dev/home/index.html", page + "</body>");
    std::filesystem::remove(tmp / "dev/pub/foot.html");
    const auto r = zvktest::runzvkapart("--db " + quote(db) + " build 1 --strict", err);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(CliProject, ARebuildSaysItLeftTheFilesUnchanged) {
    // The first build writes everything, so the second, with the same --jsversion, finds every
    // file unchanged.
    ASSERT_EQ(runzvk("--db " + quote(db) + " build 1 --jsversion 7").status, 0);
    const CliRun r = runzvk("--db " + quote(db) + " build 1 --jsversion 7 --jobs 2");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("built: 0 pages written, 0 files copied, "), std::string::npos) << r.out;
    // Because " 0 unchanged" must be absent, the unchanged count has to be above zero.
    EXPECT_EQ(r.out.find(" 0 unchanged"), std::string::npos) << r.out;
}

// ---- help and version ----

TEST(Cli, HelpGoesToStdoutWithExitZero) {
    struct Case {
        const char* args;
        std::vector<std::string> parts;
    };
    // Each form of asking for help exits 0 with an empty stderr, including --db on an unopenable
    // path and --help placed after other options.
    const std::vector<Case> cases = {
        {"--help", {"usage: zvk [--db FILE] list\n", "zvk [--db FILE] remove ID [--yes]", "zvk --version"}},
        {"help", {"usage: zvk [--db FILE] list\n"}},
        {"-h", {"usage: zvk [--db FILE] list\n"}},
        {"--db /nonexistent/x.db --help", {"usage: zvk [--db FILE] list\n"}},
        {"build --help",
         {"usage: zvk [--db FILE] build ID [--jsversion TEXT] [--jobs N] [--quiet] [--strict]\n",
          "--strict"}},
        {"help build", {"usage: zvk [--db FILE] build ID"}},
        {"build 1 --jobs 2 --help", {"usage: zvk [--db FILE] build ID"}},
        {"remove --help", {"确认要删除这条数据吗", "--yes"}},
        {"serve --help", {"usage: zvk [--db FILE] serve ID"}},
        {"add --help",
         {"usage: zvk [--db FILE] add COLUMN=VALUE...", "  source        开发目录",
          "  isindex       是否生成首页", "  variable      变量名", "variable=$'company\\nphone'",
          "variable=\"$(printf 'company\\nphone')\""}},
        {"edit --help",
         {"usage: zvk [--db FILE] edit ID COLUMN=VALUE...", "  adminpath     站点根目录", "variablecont"}},
    };
    zvktest::TempDir tmp;
    for (const Case& c : cases) {
        // The temporary err file takes stderr so it can be checked as empty.
        const auto r = zvktest::runzvkapart(c.args, tmp / "err");
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
        for (const std::string& part : c.parts)
            EXPECT_NE(r.out.find(part), std::string::npos) << c.args << ": " << part << "\n" << r.out;
    }
}

TEST(Cli, VersionNamesTheProgramAndItsLibraries) {
    const CliRun r = runzvk("--version");
    EXPECT_EQ(r.status, 0);
    // The regex requires exactly four lines: the program's own version, then SQLite, PCRE2 and
    // libcurl, with libcurl marked as not loaded.
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex("zvk [0-9.]+ \\(release 250424, sub-version 01\\)\n"
                                           "SQLite 3\\.[0-9.]+\n"
                                           "PCRE2 10\\.[0-9]+ .*\n"
                                           "libcurl [0-9.]+ \\(built with; zvk does not load it\\)\n")))
        << r.out;
}

// ---- show, edit, remove ----

TEST_F(CliProject, ShowEditAndRemoveRoundTripAProject) {
    CliRun r = runzvk("--db " + quote(db) + " show 1");
    ASSERT_EQ(r.status, 0);
    // addtime is read from the store because it is set at the time the fixture adds the row.
    const std::string addtime = zvk::Store(db).getproject("1")->addtime;
    // show prints every column as name=value, one per line, in table order.
    EXPECT_EQ(
        r.out,
        "id=1\ntitle=示例 it's\nsource=" + tmp / "dev" + "\ntopath=" + tmp / "out" +
            "\nsvnpath=" + tmp / "out" +
            "\nremopath=\nosspath=\nremosubpath=\nadminpath=/a/\nimagepath=\nwebsite=\nisindex=0\nissvn=1\n"
            "isremo=0\nistest=0\nsvncmd=" +
            svncmd + "\naddtime=" + addtime + "\nsort=1\nvariable=company\nvariablecont=示例公司\n");

    // Several variables in one word, as the help shows for any shell; the other columns stay.
    r = runzvk(
        "--db " + quote(db) + " edit 1 title=" + quote("新名") +
        " variable=\"$(printf 'company\\nphone\\n')\"" +
        " variablecont=\"$(printf '示例公司\\n010')\" isindex=1 issvn=0 sort=9 website=" + quote(" 例站 "));
    // printf yields real newlines in one shell word; the trailing newline after phone is dropped,
    // and the website's surrounding spaces are trimmed.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    r = runzvk("--db " + quote(db) + " show 1");
    EXPECT_NE(r.out.find("\ntitle=新名\nsource=" + tmp / "dev" + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nwebsite=例站\nisindex=1\nissvn=0\n"), std::string::npos) << r.out;
    // show prints the second line of a multi-line value with a leading tab; the store holds the
    // lines joined by CR LF.
    EXPECT_NE(r.out.find("\naddtime=" + addtime +
                         "\nsort=9\nvariable=company\n\tphone\nvariablecont=示例公司\n\t010\n"),
              std::string::npos)
        << r.out;
    const auto row = zvk::Store(db).getproject("1");
    EXPECT_EQ(row->variable, "company\r\nphone");
    // svnpath was not named in the edit, so it keeps its value.
    EXPECT_EQ(row->svnpath, tmp / "out");
    EXPECT_EQ(runzvk("--db " + quote(db) + " list").out,
              "1\t9\t新名\t" + tmp / "dev" + "\t" + tmp / "out" + "\n");

    // Not on a terminal, remove asks nothing.
    ASSERT_EQ(runzvk("--db " + quote(db) + " add title=second").out, "2\n");
    // Without a terminal, remove deletes at once with no question, just as it does with --yes.
    r = runzvk("--db " + quote(db) + " remove 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(runzvk("--db " + quote(db) + " list").out.substr(0, 2), "2\t");
    r = runzvk("--db " + quote(db) + " remove --yes 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(runzvk("--db " + quote(db) + " list").out, "");
}

TEST_F(CliProject, ShowEditAndRemoveRefuseWhatIsNotAProject) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // Missing ids exit 1 with a message; malformed calls and unknown columns exit 2.
    const std::vector<Case> cases = {
        {"show 7", 1, "zvk show: no project with id 7"},
        {"edit 7 title=x", 1, "zvk edit: no project with id 7"},
        {"remove 7 --yes", 1, "zvk remove: no project with id 7"},
        // An id is looked up as a quoted text: SQL in it finds nothing and deletes nothing.
        {"remove '1 or 1=1' --yes", 1, "zvk remove: no project with id 1 or 1=1"},
        {"edit 1 id=4", 2,
         "zvk edit: unknown column id; the columns are title, source, topath, svnpath, remopath, osspath, "
         "remosubpath, "
         "adminpath, imagepath, website, isindex, issvn, isremo, istest, svncmd, sort, variable, "
         "variablecont"},
        {"add Title=x", 2, "zvk add: unknown column Title; the columns are title, source,"},
        {"edit 1", 2, "usage: zvk"},
        {"edit 1 title", 2, "usage: zvk"},
        {"show", 2, "usage: zvk"},
        {"show 1 2", 2, "usage: zvk"},
        {"remove", 2, "usage: zvk"},
        {"remove 1 2", 2, "usage: zvk"},
    };
    for (const Case& c : cases) {
        const CliRun r = runzvk("--db " + quote(db) + " " + c.args, true);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    // None of the refused calls changed anything: project 1 is still listed first with its
    // original title.
    EXPECT_EQ(runzvk("--db " + quote(db) + " list").out.substr(0, 2), "1\t");
    EXPECT_EQ(zvk::Store(db).getproject("1")->title, "示例 it's");
}

}  // namespace
