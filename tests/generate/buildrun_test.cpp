#include "generate/buildrun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using zvktest::exists;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::Tree;
using zvktest::tree;
using zvktest::writefile;

// A fixed version, so every stamped reference and every filled placeholder can be written out in
// the expected text.
constexpr const char* kV = "202501030905";

// The shared files as a first build creates them, typed out here on purpose.
const std::string kApiJs = "//api路径定义 js\r\nConfig.apipath = \"/api/\";\r\n";
const std::string kCommonCss = "/*通用css*/\r\n";
// Unlike kApiJs and kCommonCss, this ends without a final CRLF; trees are compared byte for byte,
// so that difference is checked too.
const std::string kCommonJs =
    "//通用定义 js\r\n"
    "Config.apipath = '/api/admin/';\r\n"
    "if(Config.url=='') Config.url = Config.apipath+\"index.php?s=\"+Config.module+\"&a=index&issj=1\";\r\n"
    "Config.editurl = Config.apipath+\"index.php?s=\"+Config.module+\"&a=edit&issj=1\";\r\n"
    "Config.delurl = Config.apipath+\"index.php?s=\"+Config.module+\"&a=delete_json&issj=1\";\r\n"
    "Config.adminurl = Config.apipath+\"index.php?s=\"+Config.module+\"&a=\";";

// What the five references add before "</head>" of a page that has none of them.
std::string headrefs(const std::string& P, const std::string& F, const std::string& B, const std::string& V) {
    // The order is the page's style sheet, common.css, api.js, the page's script, common.js, with
    // a blank line before each script; headrefs("/admin/", "home", "index", V) begins with
    // href="/admin/home/index.css?v=V".
    return "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + P + F + "/" + B + ".css?v=" + V + "\" />" +
           "\r\n<link rel=\"stylesheet\" type=\"text/css\" href=\"" + P + "common.css?v=" + V + "\" />\r\n" +
           "\r\n<script src=\"" + P + "api.js?v=" + V + "\" type=\"text/javascript\"></script>\r\n" +
           "\r\n<script src=\"" + P + F + "/" + B + ".js?v=" + V +
           "\" type=\"text/javascript\"></script>\r\n" + "\r\n<script src=\"" + P + "common.js?v=" + V +
           "\" type=\"text/javascript\"></script>\r\n";
}

// Names come in the Tree's own iteration order, so the expected vectors compared with them must be
// written in that order.
std::vector<std::string> names(const Tree& t) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : t) out.push_back(name);
    return out;
}

using zvktest::errortext;

class CurrentFolder {
  public:
    // fs::current_path changes the whole process's current folder; the destructor restores it when
    // the scope ends, even after a failed EXPECT.
    explicit CurrentFolder(const std::string& folder) : old_(fs::current_path()) {
        fs::current_path(zvktest::fspath(folder));
    }
    ~CurrentFolder() { fs::current_path(old_); }

  private:
    fs::path old_;
};

class BuildRun : public ::testing::Test {
  protected:
    TempDir tmp;
    // Initialized after tmp because members are initialized in declaration order, and both paths
    // are built from tmp.
    const std::string dev = tmp / "dev/";
    const std::string out = tmp / "out/";
    // The log box as the build leaves it; "<clear>" marks where it was emptied.
    std::vector<std::string> log;
    // Each random the build asks for is taken from this list in turn; .at throws once the build
    // asks for more than are listed, and nextrandom counts how many were taken.
    std::vector<double> randoms{0.5};
    std::size_t nextrandom = 0;

    zvk::CurrentProject project() const {
        zvk::CurrentProject p;
        p.title = "demo";
        p.source = dev;
        p.topath = out;
        p.adminpath = "/admin/";
        p.osspath = "/static/";
        p.website = "Demo";
        p.jsversion = kV;
        return p;
    }

    zvk::BuildHooks hooks() {
        zvk::BuildHooks h;
        // Clearing appends a marker instead of emptying the vector, so the tests can see what
        // stood before the clear and where the clear happened.
        h.clearlog = [this] { log.push_back("<clear>"); };
        h.addlog = [this](const std::string& line) { log.push_back(line); };
        h.random = [this] { return randoms.at(nextrandom++); };
        return h;
    }

    void build(zvk::CurrentProject& p) { zvk::dochang(p, hooks()); }
    // Returns the message of whatever the build throws; the tests compare it with "(no error)"
    // when the build is expected to succeed.
    std::string builderror(zvk::CurrentProject& p) {
        return errortext([&] { build(p); });
    }

    // An executable script that appends its arguments, each in brackets, as one line to the file args.
    std::string recorder(const std::string& name = "svn") {
        return zvktest::recordercommand(tmp / name, tmp / "args");
    }
    std::string recorded() const { return readfile(tmp / "args"); }
};

// ---- a first build ----

TEST_F(BuildRun, FirstBuildCreatesStubsSharedFilesAndThePage) {
    const std::string page = "<html><head><title>{%website}</title></head><body>x</body></html>";
    writefile(dev + "home/index.html", page);
    auto p = project();
    build(p);

    // A first build adds stubs for the page's script and style sheet, whose text names folder and
    // base name, plus pub/ with the three shared files; folders show up as names ending in "/"
    // with empty contents.
    const Tree expecteddev = {
        {"home/", ""},
        {"home/index.html", page},
        {"home/index.js", "//home/index页面js"},
        {"home/index.css", "/*home/index页面css*/"},
        {"pub/", ""},
        {"pub/api.js", kApiJs},
        {"pub/common.css", kCommonCss},
        {"pub/common.js", kCommonJs},
    };
    EXPECT_EQ(tree(dev), expecteddev);

    // {%website} becomes the project's website and the five references go in just before
    // "</head>".
    const std::string built = "<html><head><title>Demo</title>" + headrefs("/admin/", "home", "index", kV) +
                              "</head><body>x</body></html>";
    // The shared files are written at the top of the output folder, not under pub/.
    const Tree expectedout = {
        {"home/", ""},
        {"home/index.html", built},
        {"home/index.js", "//home/index页面js"},
        {"home/index.css", "/*home/index页面css*/"},
        {"api.js", kApiJs},
        {"common.css", kCommonCss},
        {"common.js", kCommonJs},
    };
    EXPECT_EQ(tree(out), expectedout);
    // Without version control the build only clears the log and adds no line.
    EXPECT_EQ(log, std::vector<std::string>{"<clear>"});
    // Outside test mode the build keeps the project's version as it is.
    EXPECT_EQ(p.jsversion, kV);

    // Nothing is incremental, and nothing a build made changes the next build's output.
    build(p);
    EXPECT_EQ(tree(dev), expecteddev);
    EXPECT_EQ(tree(out), expectedout);
}

TEST_F(BuildRun, ExistingStubsAndSharedFilesAreKept) {
    writefile(dev + "home/index.html", "<head></head>");
    writefile(dev + "home/index.js", "var mine = '{%jsversion}';");
    writefile(dev + "pub/common.css", "body{}");
    auto p = project();
    build(p);

    EXPECT_EQ(readfile(dev + "home/index.js"), "var mine = '{%jsversion}';");
    EXPECT_EQ(readfile(dev + "home/index.css"), "/*home/index页面css*/");
    EXPECT_EQ(readfile(dev + "pub/common.css"), "body{}");
    EXPECT_EQ(readfile(dev + "pub/api.js"), kApiJs);
    // The output takes the development folder's own common.css, not the default text.
    EXPECT_EQ(readfile(out + "common.css"), "body{}");
    EXPECT_EQ(readfile(out + "api.js"), kApiJs);
    // The script of the page is processed after the page and gets its placeholder filled.
    EXPECT_EQ(readfile(out + "home/index.js"), std::string("var mine = '") + kV + "';");
}

TEST_F(BuildRun, PageTargetAndAssetFolder) {
    struct Case {
        const char* what;
        std::string folder;
        bool isindex, isremo;
        std::string remopath, remosubpath;
        std::string pagetarget;   // below topath
        std::string assetfolder;  // below tmp
        std::string prefix;       // of the stamped references
    };
    const std::vector<Case> cases = {
        {"plain", "home", false, false, "", "", "home/index.html", "out/", "/admin/"},
        {"index folder without isindex", "index", false, false, "", "", "index/index.html", "out/",
         "/admin/"},
        {"isindex", "index", true, false, "", "", "index.html", "out/", "/admin/"},
        {"isindex needs the exact name", "Index", true, false, "", "", "Index/index.html", "out/", "/admin/"},
        {"isindex leaves other folders", "home", true, false, "", "", "home/index.html", "out/", "/admin/"},
        {"isremo", "home", false, true, "remote/", "web/", "home/index.html", "remote/web/", "/static/web/"},
        {"isremo with a Windows sub-path", "home", false, true, "remote/", "web\\v2/", "home/index.html",
         "remote/web/v2/", "/static/web\\v2/"},
        {"isremo without a sub-path", "home", false, true, "remote/", "", "home/index.html", "remote/",
         "/static/"},
        {"isremo and isindex", "index", true, true, "remote/", "web/", "index.html", "remote/web/",
         "/static/web/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.dir());
        fs::create_directories(tmp.dir());
        writefile(dev + c.folder + "/index.html", "<head></head>");
        writefile(dev + c.folder + "/index.js", "js {%jsversion}");
        auto p = project();
        p.isindex = c.isindex;
        p.isremo = c.isremo;
        // An empty remopath stays empty instead of becoming the temporary folder itself.
        p.remopath = c.remopath.empty() ? "" : tmp / c.remopath;
        p.remosubpath = c.remosubpath;
        build(p);

        EXPECT_EQ(readfile(out + c.pagetarget),
                  "<head>" + headrefs(c.prefix, c.folder, "index", kV) + "</head>");
        const std::string asset = tmp / c.assetfolder;
        const Tree expectedasset = {
            {c.folder + "/index.js", std::string("js ") + kV},
            {c.folder + "/index.css", "/*" + c.folder + "/index页面css*/"},
            {"api.js", kApiJs},
            {"common.css", kCommonCss},
            {"common.js", kCommonJs},
        };
        Tree got = tree(asset);
        for (const auto& [name, bytes] : expectedasset) EXPECT_EQ(got[name], bytes) << name;
        if (c.isremo) {
            // Only pages go below topath then.
            Tree pages = tree(out);
            // Folder entries are dropped so that only files are counted: with isremo, exactly one
            // file, the page, must be under topath.
            std::erase_if(pages, [](const auto& e) { return e.first.back() == '/'; });
            EXPECT_EQ(names(pages), std::vector<std::string>{c.pagetarget});
        }
    }
}

// ---- what is built and what is not ----

TEST_F(BuildRun, OnlyPageFilesOfFirstLevelFoldersAreBuilt) {
    // The pub folder holds fragments and shared files, so its pages are never built.
    writefile(dev + "pub/x.html", "<head></head>");
    writefile(dev + "pub/x.js", "pub script");
    writefile(dev + "pub/head.html", "fragment");
    // A folder "Pub" is built like any other; where it would be "pub" (names differing in case
    // alone name one file), "Pub2" stands in for it.
    const std::string other = zvktest::casesensitivenames() ? "Pub" : "Pub2";
    writefile(dev + other + "/x.html", "<head></head>");
    // Folders whose names start with a dot are skipped, unlike dot files inside a page folder.
    writefile(dev + ".svn/x.html", "<head></head>");
    writefile(dev + ".svn/x.js", "hidden");
    writefile(dev + "root.html", "<head></head>");
    writefile(dev + "root.js", "root");
    // Only .html counts as a page, and only files directly inside a first-level folder are looked
    // at; .htm, pictures, text and anything in a subfolder stay out of the output.
    writefile(dev + "home/old.htm", "old");
    writefile(dev + "home/logo.png", "\x89PNG");
    writefile(dev + "home/readme.txt", "text");
    writefile(dev + "home/sub/deep.html", "<head></head>");
    writefile(dev + "home/sub/deep.js", "deep");
    // A script is copied and filled even when no page of that name exists and even when its name
    // starts with a dot.
    writefile(dev + "home/.hidden.js", "dot file {%jsversion}");
    auto p = project();
    build(p);

    Tree built = tree(out);
    std::erase_if(built, [](const auto& e) { return e.first.back() == '/'; });
    const std::vector<std::string> expected = {
        other + "/x.css", other + "/x.html", other + "/x.js",   "api.js",
        "common.css",     "common.js",       "home/.hidden.js",
    };
    EXPECT_EQ(names(built), expected);
    EXPECT_EQ(readfile(out + "home/.hidden.js"), std::string("dot file ") + kV);
    // No stubs where nothing was built.
    EXPECT_FALSE(exists(dev + "pub/x.css"));
    EXPECT_FALSE(exists(dev + ".svn/x.css"));
    EXPECT_FALSE(exists(dev + "root.css"));
    EXPECT_FALSE(exists(dev + "home/sub/deep.css"));
    EXPECT_TRUE(exists(dev + other + "/x.css"));
}

TEST_F(BuildRun, StyleSheetBeforePageBeforeScript) {
    // Listed a.css, a.html, a.js: the page's plain copy of a.css comes last, a.js's filled copy last.
    writefile(dev + "F/a.css", ".v{content:'{%jsversion}'}");
    writefile(dev + "F/a.html", "<head></head>");
    // {%jsversion} matches in any letter case; {%osspath} is not filled in scripts, and an
    // unclosed placeholder is left as written.
    writefile(dev + "F/a.js", "var v='{%JSVERSION}', w='{%JsVersion}', oss='{%osspath}', x='{%jsversion';");
    writefile(dev + "F/b.js", "{%jsversion}{%jsversion}");
    auto p = project();
    build(p);

    EXPECT_EQ(readfile(out + "F/a.css"), ".v{content:'{%jsversion}'}");
    EXPECT_EQ(readfile(out + "F/a.js"),
              std::string("var v='") + kV + "', w='" + kV + "', oss='{%osspath}', x='{%jsversion';");
    // Every occurrence is replaced, not just the first.
    EXPECT_EQ(readfile(out + "F/b.js"), std::string(kV) + kV);
    EXPECT_FALSE(exists(dev + "F/b.css")) << "a script without a page gets no stub";
}

// ---- encodings ----

TEST_F(BuildRun, PageInGbkKeepsItsBytesAndIsExpanded) {
    // "中文" in GBK around a placeholder and an include.
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    writefile(dev + "home/index.html", "<html><head><title>" + gbk + "{%website}</title></head><body>" + gbk +
                                           "<include file=\"pub/foot\"/></body></html>");
    // The fragment's leading spaces and trailing CRLF are trimmed and its placeholder is filled,
    // so it goes in as "<p>/static/</p>" between the GBK bytes of the page.
    writefile(dev + "pub/foot.html", "  <p>{%osspath}</p>\r\n");
    auto p = project();
    build(p);

    EXPECT_EQ(readfile(out + "home/index.html"), "<html><head><title>" + gbk + "Demo</title>" +
                                                     headrefs("/admin/", "home", "index", kV) +
                                                     "</head><body>" + gbk + "<p>/static/</p></body></html>");
}

// A folder and a page named in GBK (as archives from Chinese Windows machines unpack) are built
// like any other, each under its own name, and the version-control command still runs.
TEST_F(BuildRun, FolderAndPageNamedInGbk) {
    if (!zvktest::bytefilenames()) GTEST_SKIP() << "file names here are UTF-16: no GBK bytes in them";
    const std::string zhong = "\xD6\xD0", wen = "\xCE\xC4";
    // The page already references its own style sheet, so the build must not add a second one.
    writefile(dev + zhong + "/" + wen + ".html",
              "<head><link src=\"/admin/" + zhong + "/" + wen + ".css\"></head>");
    // Only the last extension is dropped: the base name is wen + ".b", as the expected references
    // show.
    writefile(dev + zhong + "/" + wen + ".b.html", "<head></head>");
    writefile(dev + "z/last.html", "<head></head>");
    auto p = project();
    p.issvn = true;
    p.svncmd = recorder();
    p.svnpath = out;
    build(p);

    const std::string page = readfile(out + zhong + "/" + wen + ".html");
    EXPECT_EQ(page.find(".css?v="), page.rfind(".css?v=")) << "only the shared style sheet is added";
    EXPECT_NE(page.find("src=\"/admin/" + zhong + "/" + wen + ".js?v=" + kV + "\""), std::string::npos);
    EXPECT_EQ(readfile(out + zhong + "/" + wen + ".b.html"),
              "<head>" + headrefs("/admin/", zhong, wen + ".b", kV) + "</head>");
    EXPECT_TRUE(exists(dev + zhong + "/" + wen + ".js"));
    EXPECT_TRUE(exists(out + zhong + "/" + wen + ".b.css"));
    EXPECT_TRUE(exists(out + "z/last.html"));
    // svncmd has no arguments of its own, so the output folder is the only argument recorded.
    EXPECT_EQ(recorded(), "[" + out + "]\n");
}

TEST_F(BuildRun, ScriptAndStyleSheetInGbkKeepTheirBytes) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    writefile(dev + "lib/a.js", "// " + gbk + "\r\nvar v = '{%jsversion}';");
    writefile(dev + "lib/b.css", "/* " + gbk + " {%jsversion} */");
    auto p = project();
    build(p);

    EXPECT_EQ(readfile(out + "lib/a.js"), "// " + gbk + "\r\nvar v = '" + kV + "';");
    // Here the style sheet gets its placeholder filled: no page of the same name copies it plain
    // afterwards.
    EXPECT_EQ(readfile(out + "lib/b.css"), "/* " + gbk + " " + kV + " */");
}

TEST_F(BuildRun, IncludedFragmentLosesItsByteOrderMark) {
    writefile(dev + "home/index.html", "<head></head><body>[<include file=\"pub/head\">]</body>");
    // The byte-order mark and the trailing CRLF are both removed before the fragment is put in.
    writefile(dev + "pub/head.html", "\xEF\xBB\xBF<nav>菜单</nav>\r\n");
    auto p = project();
    build(p);

    EXPECT_EQ(readfile(out + "home/index.html"),
              "<head>" + headrefs("/admin/", "home", "index", kV) + "</head><body>[<nav>菜单</nav>]</body>");
}

TEST_F(BuildRun, FragmentRewrittenByTheBuildIsReadAsItStandsAtEachPage) {
    // A page may include what the build itself writes; pages before and after the rewrite differ,
    // also when folders are built side by side.
    for (const std::string name : {"../out/home/index", "built/home/index"})
        for (const int jobs : {1, 4}) {
            // "built/" reaches the output through a link in dev, which only some systems can make.
            if (name.starts_with("built/") && !zvktest::symlinks()) continue;
            SCOPED_TRACE(name + " jobs " + std::to_string(jobs));
            fs::remove_all(tmp.dir());
            fs::create_directories(tmp.dir());
            // The output already holds a page before the build, so a fragment read before home is
            // rebuilt differs from one read after it.
            writefile(out + "home/index.html", "old");
            writefile(dev + "home/index.html", "new");
            writefile(dev + "a/p.html", "[<include file=\"" + name + "\">]");
            writefile(dev + "z/q.html", "[<include file=\"" + name + "\">]");
            if (zvktest::symlinks()) fs::create_directory_symlink(out, dev + "built");
            auto p = project();
            auto h = hooks();
            h.jobs = jobs;
            zvk::dochang(p, h);
            EXPECT_EQ(readfile(out + "a/p.html"), "[old]");
            // The source has no "</head>", so no references are added and the page is written
            // exactly as it is.
            EXPECT_EQ(readfile(out + "home/index.html"), "new");
            EXPECT_EQ(readfile(out + "z/q.html"), "[new]");
        }
}

// ---- test mode ----

TEST_F(BuildRun, TestModeStampsTheRandomVersionAndKeepsIt) {
    randoms = {0.5, 0.25};
    writefile(dev + "home/index.html", "<head></head>");
    writefile(dev + "home/index.js", "v={%jsversion}");
    auto p = project();
    p.istest = true;

    build(p);
    // The random number drawn, 0.5, becomes the version and is kept in the project.
    EXPECT_EQ(p.jsversion, "0.5");
    EXPECT_EQ(readfile(out + "home/index.html"),
              "<head>" + headrefs("/admin/", "home", "index", "0.5") + "</head>");
    EXPECT_EQ(readfile(out + "home/index.js"), "v=0.5");

    build(p);
    EXPECT_EQ(p.jsversion, "0.25");
    EXPECT_EQ(readfile(out + "home/index.js"), "v=0.25");

    // Leaving test mode keeps the last random version until the next stamp.
    p.istest = false;
    // With test mode off no number is drawn; the last random version stays and is stamped again.
    build(p);
    EXPECT_EQ(p.jsversion, "0.25");
    EXPECT_EQ(readfile(out + "home/index.js"), "v=0.25");
    EXPECT_EQ(nextrandom, 2u);
}

TEST_F(BuildRun, TestModeWithoutARandomSourceStillGivesFreshVersions) {
    // No hooks are passed here, so the build has to get its random numbers on its own.
    writefile(dev + "home/index.js", "{%jsversion}");
    auto p = project();
    p.istest = true;
    zvk::dochang(p);
    const std::string first = p.jsversion;
    zvk::dochang(p);
    EXPECT_NE(p.jsversion, first);
    for (const std::string& v : {first, p.jsversion}) {
        // A fresh version is "0", starts with "0.", or is written with an exponent.
        EXPECT_TRUE(v == "0" || v.starts_with("0.") || v.find('E') != std::string::npos) << v;
    }
    EXPECT_EQ(readfile(out + "home/index.js"), p.jsversion);
}

// ---- version control ----

TEST_F(BuildRun, VersionControlRunsAfterTheBuildAndIsLogged) {
    struct Case {
        const char* what;
        bool isremo;
        std::string svnpath;  // below tmp
        std::vector<std::string> argslines;
    };
    const std::vector<Case> cases = {
        {"output only", false, "out/", {"[update][{tmp}out/]"}},
        {"a folder with a space splits", false, "my out/", {"[update][{tmp}my][out/]"}},
        {"remote too, in that order", true, "out/", {"[update][{tmp}out/]", "[update][{tmp}remote/]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.dir());
        fs::create_directories(tmp.dir());
        // A line already in the log stays before the clear marker, showing where the build emptied
        // the log.
        log = {"earlier line"};
        writefile(dev + "home/index.html", "<head></head>");
        auto p = project();
        p.issvn = true;
        p.isremo = c.isremo;
        p.remopath = tmp / "remote/";
        p.svncmd = recorder() + " update";
        p.svnpath = tmp / c.svnpath;
        build(p);

        // After the clear, each command is logged as svncmd, a space and its folder, in the order
        // they run.
        std::vector<std::string> expectedlog = {"earlier line", "<clear>", p.svncmd + " " + p.svnpath};
        if (c.isremo) expectedlog.push_back(p.svncmd + " " + p.remopath);
        EXPECT_EQ(log, expectedlog);
        std::string expectedargs;
        for (std::string line : c.argslines) {
            for (std::size_t at; (at = line.find("{tmp}")) != std::string::npos;)
                line.replace(at, 5, tmp.dir());
            expectedargs += line + "\n";
        }
        EXPECT_EQ(recorded(), expectedargs);
        EXPECT_TRUE(exists(out + "home/index.html"));
    }
}

TEST_F(BuildRun, VersionControlRunsEvenWithoutPages) {
    fs::create_directories(dev);
    auto p = project();
    p.issvn = true;
    p.svncmd = recorder();
    p.svnpath = out;
    build(p);
    EXPECT_EQ(recorded(), "[" + out + "]\n");
    EXPECT_EQ(log, (std::vector<std::string>{"<clear>", p.svncmd + " " + out}));
}

TEST_F(BuildRun, VersionControlThatCannotStartEndsTheBuild) {
    struct Case {
        const char* what;
        std::string svncmd;
        std::string message;
    };
    const std::vector<Case> cases = {
        // " " + svnpath: the folder itself is taken for the program.
        {"empty command", "", zvktest::systemtext(zvktest::Fault::folderasprogram)},
        {"missing program", "{tmp}no-such-svn update", zvktest::systemtext(zvktest::Fault::nosuchfile)},
        {"missing program on the search path", "zvk-no-such-svn update",
         zvktest::systemtext(zvktest::Fault::nosuchfile)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.dir());
        fs::create_directories(tmp.dir());
        log.clear();
        writefile(dev + "home/index.html", "<head></head>");
        auto p = project();
        p.issvn = true;
        p.isremo = true;
        p.remopath = tmp / "remote/";
        p.svncmd = c.svncmd;
        if (p.svncmd.starts_with("{tmp}")) p.svncmd.replace(0, 5, tmp.dir());
        p.svnpath = out;
        EXPECT_EQ(builderror(p), c.message);
        // A command that cannot start is not logged.
        EXPECT_EQ(log, std::vector<std::string>{"<clear>"});
        // The pages and the remote scripts are already written, so the failure comes after the
        // build.
        EXPECT_TRUE(exists(out + "home/index.html"));
        EXPECT_TRUE(exists(tmp / "remote/home/index.js"));
    }
}

// ---- errors ----

TEST_F(BuildRun, BadPagePatternEndsTheBuildWhereItArises) {
    writefile(dev + "a/first.html", "<head></head>");
    // The page's name goes into a pattern, and an unclosed bracket makes that pattern fail to
    // compile.
    writefile(dev + "b/a(b.html", "<head></head>");
    writefile(dev + "b/z.html", "<head></head>");
    writefile(dev + "c/last.html", "<head></head>");
    auto p = project();
    p.issvn = true;
    p.svncmd = recorder();
    p.svnpath = out;

    const std::string message = builderror(p);
    EXPECT_EQ(message.rfind("TPerlRegEx.Compile() - Error in regex at offset ", 0), 0u) << message;
    // The build stops at folder b: a is written, and nothing of b or c is written or stubbed.
    EXPECT_TRUE(exists(out + "a/first.html"));
    EXPECT_FALSE(exists(out + "b/a(b.html"));
    EXPECT_FALSE(exists(out + "b/z.html"));
    EXPECT_FALSE(exists(out + "c/last.html"));
    EXPECT_FALSE(exists(dev + "c/last.js"));
    // A failed build never reaches the version-control command.
    EXPECT_FALSE(exists(tmp / "args")) << "the version-control command ran";
    EXPECT_EQ(log, std::vector<std::string>{"<clear>"});
}

// A check the engine gives up on has no answer: the build stops and names the page, rather than
// reading it as "no reference" and adding a second one.
TEST_F(BuildRun, ReferenceCheckTheEngineGivesUpOnEndsTheBuild) {
    if (!zvktest::bytefilenames()) GTEST_SKIP() << "the page's name needs a backslash, a separator here";
    // A back-reference in the name leaves the check to the backtracking engine, and nested
    // repeats over a long run of "a" exhaust it.
    const std::string name = "((a+)+)\\2y";
    writefile(dev + "home/" + name + ".html",
              "<head><link src=\"home/" + std::string(40, 'a') + "!y.css\"></head>");
    // A folder after the failing one shows that the build stops at that page.
    writefile(dev + "z/last.html", "<head></head>");
    auto p = project();
    const std::string message = builderror(p);
    // The message names the full path of the page and the engine's limit.
    EXPECT_NE(message.find(dev + "home/" + name + ".html"), std::string::npos) << message;
    EXPECT_NE(message.find("match limit"), std::string::npos) << message;
    EXPECT_FALSE(exists(out + "home/" + name + ".html"));
    EXPECT_FALSE(exists(out + "z/last.html"));
}

TEST_F(BuildRun, TargetThatCannotBeWrittenEndsTheBuild) {
    writefile(dev + "a/first.html", "<head></head>");
    writefile(dev + "b/index.html", "<head></head>");
    writefile(dev + "c/last.html", "<head></head>");
    // A folder where the page's target file should go stops the file from being created.
    fs::create_directories(out + "b/index.html");
    // On several threads as on one: nothing after b is written or stubbed.
    for (const int jobs : {1, 0}) {
        SCOPED_TRACE(jobs);
        // Folder c's output and stubs are removed before each round, so every round's checks stand
        // alone.
        fs::remove_all(out + "c");
        fs::remove(dev + "c/last.js");
        fs::remove(dev + "c/last.css");
        auto p = project();
        auto h = hooks();
        h.jobs = jobs;
        const std::string message = errortext([&] { zvk::dochang(p, h); });
        const std::string head = "Cannot create file \"" + out + "b/index.html\". ";
        EXPECT_EQ(message.rfind(head, 0), 0u) << message;
        // The system's own reason must follow the fixed head of the message.
        EXPECT_GT(message.size(), head.size()) << "the system's reason is missing";
        EXPECT_TRUE(exists(out + "a/first.html"));
        EXPECT_FALSE(exists(out + "c"));
        EXPECT_FALSE(exists(dev + "c/last.js"));
        EXPECT_FALSE(exists(dev + "c/last.css"));
    }
}

TEST_F(BuildRun, IndexPageWithoutOutputFolderCannotBeWritten) {
    // Built from an unrelated current folder: an empty topath makes targets relative to it.
    fs::create_directories(tmp / "cwd");
    CurrentFolder here(tmp / "cwd");
    writefile(dev + "index/index.html", "<head></head>");
    for (const bool isremo : {false, true}) {
        SCOPED_TRACE(isremo ? "isremo" : "plain");
        auto p = project();
        p.topath = "";
        p.isindex = true;
        p.isremo = isremo;
        p.remopath = tmp / "remote/";
        // An index page would go straight into an empty topath, and that is refused with this
        // message whether or not isremo is set.
        EXPECT_EQ(builderror(p), "Unable to create directory");
        EXPECT_FALSE(exists(tmp / "cwd/index.html"));
    }
    // With the asset folder elsewhere only the page target lacked a folder.
    EXPECT_TRUE(exists(tmp / "remote/api.js"));
    EXPECT_TRUE(exists(tmp / "remote/index/index.css"));
}

// ---- builds that would write over the development folder are refused ----

TEST_F(BuildRun, BuildWithoutDevelopmentFolderIsRefused) {
    // A current folder that looks like a development folder: nothing may be built from or into it.
    writefile(tmp / "home/index.html", "<head></head>");
    writefile(tmp / "home/index.js", "{%jsversion}");
    // The temporary folder becomes the current folder, so relative or empty paths would point at
    // the home folder laid out above.
    CurrentFolder here(tmp.dir());
    // Without a loaded project the user is sent to the selector; a loaded project that lacks its
    // development folder needs an edit in the project list instead.
    const std::string noproject = "没有加载项目：请先在“选择项目”中选择一个项目再生成";
    // A loaded project gets this message and one not loaded gets the other, whatever folders are
    // set.
    const std::string nosource = "当前项目没有设置开发目录：请在“项目管理”中编辑该项目，填写开发目录后再生成";
    struct Case {
        const char* what;
        std::string topath;
        bool isremo;
        bool loaded;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing set", "", false, false, noproject},
        {"output set", tmp / "out/", false, false, noproject},
        {"remote set", tmp / "out/", true, false, noproject},
        {"loaded, nothing set", "", false, true, nosource},
        {"loaded, output set", tmp / "out/", false, true, nosource},
        {"loaded, remote set", tmp / "out/", true, true, nosource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Tree before = tree(tmp.dir());
        zvk::CurrentProject p;
        p.loaded = c.loaded;
        p.SelectedProjectId = c.loaded ? "3" : "";
        p.title = c.loaded ? "demo" : "";
        p.jsversion = kV;
        p.topath = c.topath;
        p.isremo = c.isremo;
        p.remopath = c.isremo ? tmp / "remote/" : "";
        p.issvn = true;
        // Creating the recorder adds a file, so the tree is taken again and compared after the
        // build, to show the build wrote nothing.
        p.svncmd = recorder();
        const Tree withrecorder = tree(tmp.dir());
        EXPECT_EQ(builderror(p), c.message);
        EXPECT_EQ(tree(tmp.dir()), withrecorder);
        // Once the recorder is gone, the tree is what it was before the case, so the next case
        // starts from the same state.
        fs::remove(tmp / "svn");
        EXPECT_EQ(tree(tmp.dir()), before);
    }
}

TEST_F(BuildRun, OutputOrAssetFolderOnTheDevelopmentFolderIsRefused) {
    struct Case {
        const char* what;
        std::string topath;  // "{tmp}" stands for the temp folder
        bool isremo;
        std::string remopath, remosubpath;
        std::string cwd;  // below tmp, "" for unchanged
    };
    // Each spelling is resolved to the folder it names before it is compared: a dot, a detour, a
    // doubled separator, a link, a path relative to the current folder, and an empty output from
    // inside dev are all refused.
    const std::vector<Case> cases = {
        {"output is the development folder", "{tmp}dev/", false, "", "", ""},
        {"output without the final separator", "{tmp}dev", false, "", "", ""},
        {"output spelled with a dot", "{tmp}dev/./", false, "", "", ""},
        {"output spelled with a detour", "{tmp}out/../dev/", false, "", "", ""},
        {"output spelled with a doubled separator", "{tmp}/dev//", false, "", "", ""},
        {"output through a link", "{tmp}link/", false, "", "", ""},
        {"output relative to the current folder", "dev/", false, "", "", "."},
        {"empty output from inside the development folder", "", false, "", "", "dev"},
        {"output on it even with isremo", "{tmp}dev/", true, "{tmp}remote/", "", ""},
        {"remote folder is the development folder", "{tmp}out/", true, "{tmp}dev/", "", ""},
        {"remote plus sub-path", "{tmp}out/", true, "{tmp}", "dev/", ""},
        {"remote plus Windows sub-path", "{tmp}out/", true, "{tmp}", "dev\\", ""},
        {"remote plus dotted sub-path", "{tmp}out/", true, "{tmp}remote/", "../dev/./", ""},
        {"remote through a link", "{tmp}out/", true, "{tmp}", "link/", ""},
    };
    writefile(dev + "home/index.html", "<head></head>");
    writefile(dev + "home/index.js", "{%jsversion}");
    // The cases that go through a link are skipped on systems that cannot make one.
    if (zvktest::symlinks()) fs::create_directory_symlink(tmp / "dev", tmp / "link");
    auto fill = [&](std::string text) {
        if (text.starts_with("{tmp}")) text.replace(0, 5, tmp.dir());
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).ends_with("through a link") && !zvktest::symlinks()) continue;
        // An optional, so the current folder is changed only for the cases that ask for it and is
        // restored at the end of each pass.
        std::optional<CurrentFolder> here;
        if (!c.cwd.empty()) here.emplace(tmp / c.cwd);
        const Tree before = tree(tmp.dir());
        auto p = project();
        p.topath = fill(c.topath);
        p.isremo = c.isremo;
        p.remopath = fill(c.remopath);
        p.remosubpath = c.remosubpath;
        EXPECT_NE(builderror(p), "(no error)");
        // Nothing may be written, not even stubs in dev, before the refusal.
        EXPECT_EQ(tree(tmp.dir()), before);
    }
}

// With isindex the index pages go straight into the output folder: an output folder that is the
// development folder's own "index" would write each page over itself and lose its includes.
TEST_F(BuildRun, OutputOnTheIndexFolderWithIsindexIsRefused) {
    writefile(dev + "index/index.html", "<head></head><include file=\"pub/x\">");
    const Tree before = tree(tmp.dir());
    auto p = project();
    p.isindex = true;
    p.topath = dev + "index/";
    EXPECT_NE(builderror(p), "(no error)");
    EXPECT_EQ(tree(tmp.dir()), before);
    p.isindex = false;  // without isindex the pages go one folder deeper: nothing is overwritten
    // Without isindex the page goes to dev/index/index/index.html, and the fragment that does not
    // exist does not fail the build.
    EXPECT_EQ(builderror(p), "(no error)");
    EXPECT_EQ(readfile(dev + "index/index.html"), "<head></head><include file=\"pub/x\">");
}

TEST_F(BuildRun, FoldersThatOnlyLookLikeTheDevelopmentFolderAreBuilt) {
    struct Case {
        const char* what;
        std::string topath;
        bool isremo;
        std::string remopath;
        std::string page;  // below tmp
    };
    const std::vector<Case> cases = {
        {"output shares a prefix", "dev2/", false, "", "dev2/home/index.html"},
        {"unused remote folder on it", "out/", false, "dev/", "out/home/index.html"},
        {"output inside the development folder", "dev/dist/", false, "", "dev/dist/home/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.dir());
        fs::create_directories(tmp.dir());
        writefile(dev + "home/index.html", "<head></head>");
        auto p = project();
        p.topath = tmp / c.topath;
        p.isremo = c.isremo;
        p.remopath = tmp / c.remopath;
        EXPECT_EQ(builderror(p), "(no error)");
        EXPECT_TRUE(exists(tmp / c.page));
        // In every case the development page itself is left untouched.
        EXPECT_EQ(readfile(dev + "home/index.html"), "<head></head>");
    }
}

}  // namespace
