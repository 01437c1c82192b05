// What a build warns about: mistakes that leave a page quietly wrong without stopping the build.
#include "generate/warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "generate/buildrun.h"
#include "platform/encoding.h"
#include "testutil.h"

namespace {

using zvk::WarningKind;
using zvktest::TempDir;
using zvktest::writefile;

// A Chinese text in GBK, as a Chinese Windows editor saves it.
std::string togbk(const std::string& utf8) {
    // The callback throws for any character with no GBK form, so a test text that GBK cannot hold
    // stops the test at once rather than coming out in another form.
    return zvk::utf8togbk(utf8, [](char32_t) -> std::string { throw std::logic_error("no GBK form"); });
}

// Long Chinese prose with punctuation. In GBK it makes the wholly GBK site, which must raise no
// warning, and three copies of it must be classed as other encoding.
const std::string kChinese =
    "开发目录中的每个一级文件夹都是一个页面目录，页面包含公共的头部和尾部，生成时替换变量并加上样式和脚本的引"
    "用。"
    "这是一段较长的中文说明，用来检查按其他编码保存的页面不会被误认为混有两种编码：标题、正文、导航、版权所有"
    "。";

// One warning a case must produce, matched by position. texts are fragments that must each occur
// somewhere in the warning's text; {root} in a fragment is replaced by the file system root before
// the search.
struct Expected {
    WarningKind kind;
    std::string page;     // below the development folder, "" for the project
    std::string pageout;  // below the output folder
    std::vector<std::string> texts;
};

// A scenario. Its files are written below dev/ before the build, change may adjust the project,
// and expected lists the warnings in the order the hook must receive them.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below the development folder
    std::function<void(zvk::CurrentProject&, const TempDir&)> change;
    std::vector<Expected> expected;
};

// kPage and kEnd wrap a body so that each page is a whole HTML document.
const std::string kPage = "<html><head><title>t</title></head><body>";
const std::string kEnd = "</body></html>";

// Each case runs once with one job and once with three, and the warnings must come in the listed
// order both times. In the fragment case, index.html includes the missing fragment twice and
// list.html once, yet only one warning per page is expected.
std::vector<Case> cases() {
    return {
        {"a clean site",
         {{"home/index.html", kPage + "<include file=\"pub/head\" />{%company}" + kEnd},
          {"pub/head.html", "<p>head</p>"}},
         {},
         {}},
        {"an include whose file is missing",
         {{"home/index.html", kPage + "<include file=\"pub/nav\" />" + kEnd}},
         {},
         {{WarningKind::includemissing,
           "home/index.html",
           "home/index.html",
           {"页面 ", "home/index.html 中的 <include file=\"pub/nav\"> 找不到文件 ", "dev/pub/nav.html，",
            "请检查文件名"}}}},
        {"an include that names the extension",
         {{"home/index.html", kPage + "<include file=\"pub/header.html\" />" + kEnd},
          {"pub/header.html", "<p>head</p>"}},
         {},
         {{WarningKind::includemissing,
           "home/index.html",
           "home/index.html",
           {"找不到文件 ", "dev/pub/header.html.html",
            "指令中的文件名已带扩展名 .html，生成时还会再加上 .html"}}}},
        {"a missing include of a fragment, once per page",
         {{"home/index.html", kPage + "<include file=\"pub/head\" /><include file=\"pub/head\" />" + kEnd},
          {"home/list.html", kPage + "<include file=\"pub/head\" />" + kEnd},
          {"pub/head.html", "<include file=\"pub/logo\" />"}},
         {},
         {{WarningKind::includemissing, "home/index.html", "home/index.html", {"pub/logo.html"}},
          {WarningKind::includemissing, "home/list.html", "home/list.html", {"pub/logo.html"}}}},
        {"an undefined placeholder, in a page and a fragment",
         {{"index/index.html", kPage + "{%company}{%compnay}<include file=\"pub/foot\" />" + kEnd},
          {"pub/foot.html", "{%phone}{%website}{%csspath}"}},
         [](zvk::CurrentProject& p, const TempDir&) { p.isindex = true; },
         {{WarningKind::placeholderundefined,
           "index/index.html",
           "index.html",
           {"占位符 {%compnay} 没有定义，已替换为空"}},
          {WarningKind::placeholderundefined,
           "index/index.html",
           "index.html",
           {"占位符 {%phone} 没有定义"}}}},
        {"a development folder that does not exist",
         {},
         [](zvk::CurrentProject& p, const TempDir& tmp) { p.source = tmp / "nothere/"; },
         {{WarningKind::sourcemissing, "", "", {"开发目录 ", "nothere 不存在，没有生成任何页面"}}}},
        {"a development folder given as a relative path",
         {{"home/index.html", kPage + kEnd}},
         [](zvk::CurrentProject& p, const TempDir& tmp) {
             // The path to tmp/dev as seen from the current folder, plus a trailing slash. The
             // test body first moves the current folder onto the temporary folder's drive, so such
             // a path exists.
             p.source = zvktest::utf8path(std::filesystem::relative(zvktest::fspath(tmp / "dev"),
                                                                    std::filesystem::current_path())) +
                        "/";
         },
         {{WarningKind::sourcerelative,
           "",
           "",
           {"是相对路径，本次按当前目录解析为 {root}", "dev；请在“项目管理”中填写完整路径"}}}},
        {"an empty adminpath",
         {{"home/index.html", kPage + kEnd}},
         [](zvk::CurrentProject& p, const TempDir&) { p.adminpath = ""; },
         {{WarningKind::adminpathempty, "", "", {"站点根目录（adminpath）为空", "home/home/index.css"}}}},
        {"an empty adminpath with remote styles, which do not use it",
         {{"home/index.html", kPage + kEnd}},
         [](zvk::CurrentProject& p, const TempDir& tmp) {
             // With remote styles on, an empty adminpath raises nothing, as the empty expected
             // list of this case shows.
             p.adminpath = "";
             p.isremo = true;
             p.remopath = tmp / "remote/";
         },
         {}},
        {"files named like pages that are never built",
         {{"home/index.html", kPage + kEnd},
          {"home/about.htm", kPage + kEnd},
          {"home/old.SHTML", "x"},
          {"home/logo.png", "png"},
          {"index.html", kPage + kEnd},
          {"pub/head.htm", "x"}},
         {},
         {{WarningKind::pageskipped,
           "index.html",
           "",
           {"文件 ", "dev/index.html 直接放在开发目录下，不会生成", "home/index.html"}},
          {WarningKind::pageskipped,
           "home/about.htm",
           "",
           {"home/about.htm 不会生成", "请改名为 about.html"}},
          {WarningKind::pageskipped, "home/old.SHTML", "", {"请改名为 old.html"}}}},
        {"a page of two encodings",
         {{"home/index.html", kPage + "<h1>中文标题</h1>" + togbk("<p>中文正文</p>") + kEnd}},
         {},
         {{WarningKind::mixedencoding,
           "home/index.html",
           "home/index.html",
           {"混有 UTF-8 和其他编码（如 GBK）的文字"}}}},
        {"fragments of another encoding than their page",
         {{"home/index.html",
           kPage + "<h1>中文</h1><include file=\"pub/gbk\" /><include file=\"pub/ascii\" />" + kEnd},
          {"home/gbk.html", togbk(kPage + "<h1>中文</h1><include file=\"pub/utf8\" />" + kEnd)},
          {"pub/gbk.html", togbk("<p>页脚</p>")},
          {"pub/utf8.html", "<p>页脚</p>"},
          {"pub/ascii.html", "<p>foot</p>"}},
         {},
         {{WarningKind::fragmentencoding,
           "home/gbk.html",
           "home/gbk.html",
           {"是其他编码（如 GBK），它包含的 ", "pub/utf8.html 却是UTF-8 编码"}},
          {WarningKind::fragmentencoding,
           "home/index.html",
           "home/index.html",
           {"是UTF-8 编码，它包含的 ", "pub/gbk.html 却是其他编码（如 GBK）"}}}},
        {"a site wholly in GBK",
         {{"home/index.html", togbk(kPage + kChinese + "<include file=\"pub/foot\" />" + kEnd)},
          {"pub/foot.html", togbk(kChinese)}},
         {},
         {}},
    };
}

// Gives each test a fresh temporary folder. project() returns a project with dev/ and out/ inside
// it and the single variable company, so {%company} resolves and every other placeholder is
// undefined.
class BuildWarnings : public ::testing::Test {
  protected:
    TempDir tmp;

    zvk::CurrentProject project() const {
        zvk::CurrentProject p;
        p.title = "demo";
        p.source = tmp / "dev/";
        p.topath = tmp / "out/";
        // A non-empty adminpath keeps the adminpathempty warning out of every case that does not
        // clear it.
        p.adminpath = "/";
        p.variable = "company";
        p.variablecont = "示例公司";
        p.jsversion = "1";
        p.loaded = true;
        return p;
    }
};

TEST_F(BuildWarnings, EachMistakeIsReportedOnceWithItsPageWhateverTheThreads) {
    // The root of the file system ("/", or a drive's "C:/"), which every absolute path starts with.
    const std::string root = zvktest::utf8path(zvktest::fspath(tmp.dir()).root_path());
    // No relative path leads from one drive to another: a current folder on another drive than the
    // temporary one (a Windows program started from Z:) moves to the temporary one.
    const std::filesystem::path oldcwd = std::filesystem::current_path();
    // Only a change of drive needs the move. On POSIX both root names are empty, so the current
    // folder stays as it is.
    if (oldcwd.root_name() != zvktest::fspath(tmp.dir()).root_name())
        std::filesystem::current_path(zvktest::fspath(tmp.dir()));
    // The destructor restores the old current folder on any exit, including the early return of a
    // failed ASSERT.
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{oldcwd};
    for (const Case& c : cases()) {
        for (const int jobs : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
            // Clearing both folders before each run keeps the files and output of one case, or of
            // the previous job count, from leaking into the next.
            std::filesystem::remove_all(tmp / "dev");
            std::filesystem::remove_all(tmp / "out");
            for (const auto& [path, bytes] : c.files) writefile(tmp / ("dev/" + path), bytes);
            // A second page folder: the build then runs on several threads when asked.
            writefile(tmp / "dev/zz/last.html", kPage + kEnd);
            zvk::CurrentProject p = project();
            // change is empty for most cases and is called only when set.
            if (c.change) c.change(p, tmp);
            std::vector<zvk::BuildWarning> got;
            zvk::BuildHooks hooks;
            hooks.jobs = jobs;
            hooks.warn = [&](const zvk::BuildWarning& w) { got.push_back(w); };
            zvk::dochang(p, hooks);
            // ASSERT rather than EXPECT: after a count mismatch, the loop below would index past
            // the end of got.
            ASSERT_EQ(got.size(), c.expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                const Expected& e = c.expected[i];
                EXPECT_EQ(got[i].kind, e.kind) << got[i].text;
                // page is the absolute source path below dev/, or "" for warnings about the whole
                // project. pageout is relative to the output folder.
                EXPECT_EQ(got[i].page, e.page.empty() ? "" : tmp / ("dev/" + e.page)) << got[i].text;
                EXPECT_EQ(got[i].pageout, e.pageout) << got[i].text;
                // Every warning's text begins with the same fixed prefix.
                EXPECT_TRUE(got[i].text.starts_with("警告：")) << got[i].text;
                for (std::string part : e.texts) {
                    if (const auto at = part.find("{root}"); at != std::string::npos)
                        part.replace(at, 6, root);
                    EXPECT_NE(got[i].text.find(part), std::string::npos) << part << "\n" << got[i].text;
                }
            }
        }
    }
}

// The warnings change nothing the build writes, and a failing build still hands over those found.
TEST_F(BuildWarnings, LeaveTheOutputAsItIsAndComeAlsoWithAFailure) {
    // One missing include and one undefined placeholder, so every build of this page yields two
    // warnings.
    writefile(tmp / "dev/home/index.html", kPage + "<include file=\"pub/nav\" />{%nothing}" + kEnd);
    zvk::CurrentProject p = project();
    // A build without hooks gives the reference tree that the build with hooks is compared
    // against.
    zvk::dochang(p);
    const auto without = zvktest::tree(tmp / "out");
    std::filesystem::remove_all(tmp / "out");
    std::vector<std::string> texts;
    zvk::BuildHooks hooks;
    hooks.warn = [&](const zvk::BuildWarning& w) { texts.push_back(w.text); };
    zvk::dochang(p, hooks);
    // Collecting warnings must leave the written files byte for byte the same.
    EXPECT_EQ(zvktest::tree(tmp / "out"), without);
    EXPECT_EQ(texts.size(), 2u);

    // A file where the output's page folder must go: the build stops after the page's expansion.
    texts.clear();
    std::filesystem::remove_all(tmp / "out");
    // A plain file stands where the page folder must be created, so the build has to fail.
    writefile(tmp / "out/home", "in the way");
    EXPECT_NE(zvktest::errortext([&] { zvk::dochang(p, hooks); }), "(no error)");
    // Both warnings are still delivered, because they arise during the page's expansion, before
    // the failing write.
    EXPECT_EQ(texts.size(), 2u);
}

TEST_F(BuildWarnings, CountTheFilesWrittenAndLeftAlone) {
    writefile(tmp / "dev/home/index.html", kPage + kEnd);
    writefile(tmp / "dev/home/list.html", kPage + kEnd);
    zvk::CurrentProject p = project();
    zvk::BuildCounts counts;
    zvk::BuildHooks hooks;
    hooks.counts = &counts;
    zvk::dochang(p, hooks);
    // Two pages; four stubs, their four copies and the three shared files with their copies.
    EXPECT_EQ(counts.pages, 2u);
    // 14 is 4 + 4 + 3 + 3, for the stubs and shared files and their copies.
    EXPECT_EQ(counts.copies, 14u);
    EXPECT_EQ(counts.unchanged, 0u);
    zvk::dochang(p, hooks);
    // The counts start again at zero for each build. Nothing changed since the first build, so
    // nothing is written, and 9 files (2 pages, 4 stubs, 3 shared files) are counted as left
    // alone.
    EXPECT_EQ(counts.pages, 0u);
    EXPECT_EQ(counts.copies, 0u);
    EXPECT_EQ(counts.unchanged, 2u + 4u + 3u);
}

// ASCII only, clean UTF-8 and GBK each have their own class. One invalid byte after UTF-8 makes
// the text mixed, while a single valid UTF-8 character inside long GBK text still leaves it other.
TEST(EncodingClass, TellsTheEncodingsApart) {
    struct Row {
        const char* name;
        std::string text;
        zvk::EncodingClass expected;
    };
    const Row rows[] = {
        {"ascii", "<p>plain</p>", zvk::EncodingClass::ascii},
        {"utf-8", "<p>" + kChinese + "</p>", zvk::EncodingClass::utf8},
        {"gbk", togbk(kChinese + kChinese + kChinese), zvk::EncodingClass::other},
        {"gbk and utf-8", togbk(kChinese) + "<b>中文</b>", zvk::EncodingClass::mixed},
        {"utf-8 and one latin-1 byte", "<b>中文</b> caf\xE9", zvk::EncodingClass::mixed},
        {"gbk and one utf-8 character", togbk(kChinese) + "<b>中</b>", zvk::EncodingClass::other},
    };
    for (const Row& r : rows) EXPECT_EQ(zvk::encodingclass(r.text), r.expected) << r.name;
}

// The fast scan of every page decides validity exactly as the character-by-character check.
TEST(EncodingClass, AgreesWithTheUtf8CheckOnEveryByteSequence) {
    // A fixed seed keeps all 200000 rounds the same on each run.
    std::mt19937 random(21);
    // Bytes near the edges of the rules: leads, continuations, overlong and surrogate forms.
    const unsigned char pool[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                  0xC2, 0xDF, 0xE0, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 200000; ++round) {
        // Lengths 0 to 11, enough to hold a truncated or complete sequence of up to four bytes.
        std::string text(random() % 12, '\0');
        for (char& c : text) c = static_cast<char>(pool[random() % sizeof pool]);
        // Half the texts get an ASCII prefix, so the bad bytes also come after a run of plain text
        // and not only at the start.
        if (random() % 2 == 0) text = "<p>plain ascii</p>" + text;
        const zvk::EncodingClass e = zvk::encodingclass(text);
        // ascii and utf8 count as valid; other and mixed count as invalid.
        const bool valid = e == zvk::EncodingClass::ascii || e == zvk::EncodingClass::utf8;
        // PrintToString shows the failing bytes escaped, since they are usually not printable.
        ASSERT_EQ(valid, zvk::isvalidutf8(text)) << ::testing::PrintToString(text);
    }
}

// Outside a build every note does nothing: the expansion helpers are also used on their own.
TEST(BuildReportScope, NotesOutsideABuildGoNowhere) {
    EXPECT_EQ(zvk::currentreport(), nullptr);
    // With no report installed, a note does nothing and must not fail.
    zvk::noteundefined("x");
    zvk::BuildReport report;
    {
        // Installs the report as the current one for this block; after the block, currentreport()
        // is null again.
        const zvk::ReportScope scope(&report);
        EXPECT_EQ(zvk::currentreport(), &report);
        // No page is in scope, so nothing is recorded.
        zvk::noteundefined("x");  // no page is being expanded
        const std::string page = "/dev/home/a.html";
        const zvk::PageScope pagescope(page);
        // The same name noted twice on one page gives a single warning, which is why exactly one
        // comes out below.
        zvk::noteundefined("x");
        zvk::noteundefined("x");
    }
    EXPECT_EQ(zvk::currentreport(), nullptr);
    zvk::CurrentProject p;
    p.source = "/dev/";
    const auto warnings = report.warnings(p);
    ASSERT_EQ(warnings.size(), 1u);
    // pageout is the page path with the source folder removed: "/dev/home/a.html" less "/dev/"
    // gives "home/a.html".
    EXPECT_EQ(warnings[0].pageout, "home/a.html");
}

}  // namespace
