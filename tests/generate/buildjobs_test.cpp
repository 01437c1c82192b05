// Builds on several threads against builds on one, and rebuilds that leave unchanged files alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "generate/buildrun.h"
#include "platform/error.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::Tree;
using zvktest::tree;
using zvktest::writefile;

// More threads than this machine may have cores, so that folders really are built side by side.
constexpr int kManyJobs = 4;

// Last-write times of every file below root, in nanoseconds.
std::map<std::string, long long> times(const std::string& root) {
    std::map<std::string, long long> out;
    for (const auto& e : fs::recursive_directory_iterator(zvktest::fspath(root))) {
        if (!e.is_regular_file()) continue;
        out[zvktest::utf8path(fs::relative(e.path(), zvktest::fspath(root)))] =
            zvktest::filetimensof(zvktest::utf8path(e.path()));
    }
    return out;
}

// Sets every file below root to one old time, as files of an earlier day would have (in whole
// steps of 100 ns, which is what Windows keeps).
void ageall(const std::string& root) {
    for (const auto& e : fs::recursive_directory_iterator(zvktest::fspath(root))) {
        if (e.is_regular_file() && !e.is_symlink()) {
            ASSERT_TRUE(zvktest::setfiletime(zvktest::utf8path(e.path()), 1000000000, 500));
        }
    }
}

std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.rfind(root, 0) == 0 ? p.substr(root.size()) : "?" + p);
    return out;
}

using zvktest::errortext;

// A site with a bit of everything a build treats differently.
void makesite(const std::string& dev) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    writefile(dev + "pub/head.html",
              "\xEF\xBB\xBF<header>{%website}<include file=\"pub/menu\"></header>\r\n");
    writefile(dev + "pub/menu.html", "<nav>{%osspath}menu</nav>");
    writefile(dev + "pub/foot.html", "  <footer>{%mine} " + gbk + "</footer>  ");
    writefile(dev + "pub/common.css", "body{}");
    const std::string page =
        "<html><head><include file=\"pub/head\"/></head><body>{%jsversion}"
        "<include file=\"pub/foot\"/></body></html>";
    // Names in an order only the listing rule gives: case folded, "_" after "Z", Chinese last.
    for (const std::string folder : {"a", "B", "Z", "_x", "c d", "index", "Pub", "中文", "home"}) {
        // "Pub" is the shared "pub" where names differ in case alone.
        if (folder == "Pub" && !zvktest::casesensitivenames()) continue;
        writefile(dev + folder + "/index.html", page);
        writefile(dev + folder + "/b.html", "<head></head><p>" + folder + "</p>");
    }
    // A style sheet before its page and a script after it; two pages of one base name.
    writefile(dev + "a/a.css", ".v{content:'{%jsversion}'}");
    writefile(dev + "a/a.html", page);
    writefile(dev + "a/a.js", "var v='{%JsVersion}';");
    writefile(dev + "a/x.HTML", "<head></head>upper");
    writefile(dev + "a/x.html", "<head></head>lower");
    writefile(dev + "a/only.js", "{%jsversion}{%osspath}");
    writefile(dev + "B/gbk.html", "<head></head>" + gbk + "{%website}<include file=\"pub/foot\">");
    writefile(dev + "B/gbk.js", "// " + gbk + " {%jsversion}");
    writefile(dev + "home/bad.html", std::string("<head></head>\xFF\xFE{%mine}"));
    writefile(dev + "home/logo.png", "\x89PNG");
    writefile(dev + "home/sub/deep.html", "<head></head>");
}

struct Variant {
    const char* what;
    bool isindex = false, isremo = false;
    std::string remosubpath;
    std::string topath = "out/";  // below the root
    std::string extrapage;        // a page that includes build output (built one after another)
    std::string link;             // where dev/pub/stub.html points, "" for no such link
};

const std::vector<Variant> kVariants = {
    {"plain", false, false, "", "out/", "", ""},
    {"isindex", true, false, "", "out/", "", ""},
    {"isremo", false, true, "web/v2/", "out/", "", ""},
    {"isindex and isremo", true, true, "web/", "out/", "", ""},
    {"output inside the development folder", true, false, "", "dev/dist/", "", ""},
    {"a page includes a page of the output", false, false, "", "out/", "../out/home/index", ""},
    {"a page includes a stub through a link", false, false, "", "out/", "pub/stub", "../home/b.js"},
};

class BuildJobs : public ::testing::Test {
  protected:
    TempDir tmp;

    zvk::CurrentProject project(const std::string& root, const Variant& v) const {
        zvk::CurrentProject p;
        p.source = root + "dev/";
        p.topath = root + v.topath;
        p.remopath = root + "remote/";
        p.remosubpath = v.remosubpath;
        p.isindex = v.isindex;
        p.isremo = v.isremo;
        p.adminpath = "/admin/";
        p.osspath = "/static/";
        p.website = "站点";
        p.variable = "mine";
        p.variablecont = "MINE";
        p.jsversion = "202501030905";
        return p;
    }

    // heldlimit 1: each folder waits for the writes of the folders before it.
    std::vector<std::string> build(zvk::CurrentProject& p, int jobs, std::size_t heldlimit = 0) {
        std::vector<std::string> changed;
        zvk::BuildHooks hooks;
        hooks.jobs = jobs;
        hooks.heldlimit = heldlimit;
        hooks.changed = &changed;
        zvk::dochang(p, hooks);
        return changed;
    }
};

TEST_F(BuildJobs, SeveralThreadsBuildWhatOneBuilds) {
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.what);
        if (!v.link.empty() && !zvktest::symlinks()) continue;
        const std::string one = tmp / (std::string(v.what) + " 1/"),
                          many = tmp / (std::string(v.what) + " n/"),
                          tight = tmp / (std::string(v.what) + " held/");
        for (const std::string& root : {one, many, tight}) {
            makesite(root + "dev/");
            if (!v.extrapage.empty()) {
                writefile(root + v.topath + "home/index.html", "old output");
                writefile(root + "dev/a/inc.html", "[<include file=\"" + v.extrapage + "\">]");
                writefile(root + "dev/zz/inc.html", "[<include file=\"" + v.extrapage + "\">]");
            }
            if (!v.link.empty()) fs::create_symlink(v.link, root + "dev/pub/stub.html");
        }
        // A first build, then a rebuild over its output and stubs, then one after an edit.
        for (const char* round : {"first", "again", "edited"}) {
            SCOPED_TRACE(round);
            if (std::string(round) == "edited") {
                for (const std::string& root : {one, many, tight})
                    writefile(root + "dev/pub/menu.html", "<nav>new</nav>");
            }
            auto p1 = project(one, v), pn = project(many, v), pt = project(tight, v);
            const auto changed1 = build(p1, 1);
            const auto changedn = build(pn, kManyJobs);
            const auto changedt = build(pt, kManyJobs, 1);
            EXPECT_EQ(tree(many), tree(one));
            EXPECT_EQ(tree(tight), tree(one));
            EXPECT_EQ(relative(changedn, many), relative(changed1, one));
            EXPECT_EQ(relative(changedt, tight), relative(changed1, one));
        }
        if (!v.extrapage.empty()) {
            // The pages before and after the included file's turn saw it as one thread leaves it.
            EXPECT_EQ(readfile(many + v.topath + "zz/inc.html").find("old output"), std::string::npos);
        }
    }
}

// Builds that fail, and builds whose folders write where another folder's output goes: on any
// number of threads the error, the output and the development folder are what one thread leaves.
TEST_F(BuildJobs, FailingAndOverlappingBuildsLeaveWhatOneThreadLeaves) {
    auto pages = [](const std::string& dir, int count) {
        for (int i = 0; i < count; ++i)
            writefile(dir + "p" + std::to_string(i) + ".html", "<head></head>" + std::string(i * 64, 'x'));
    };
    // A folder with many files first: the folders after it are expanded, and could be written,
    // while it is still being written.
    auto before = [pages](const std::string& dev) { pages(dev + "a/", 40); };
    auto named = [pages, before](const std::string& folder) {
        return [=](const std::string& root) {
            before(root + "dev/");
            pages(root + "dev/" + folder + "/", 6);
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> make;
        bool isindex = false, isremo = false;
    };
    const std::vector<Case> cases = {
        {"an output folder that is a file",
         [pages](const std::string& root) {
             pages(root + "dev/home/", 6);
             pages(root + "dev/inc/", 6);
             writefile(root + "out/home", "a file");
         }},
        {"a page target that is a folder, late in its folder",
         [pages](const std::string& root) {
             pages(root + "dev/home/", 40);
             pages(root + "dev/inc/", 6);
             fs::create_directories(root + "out/home/p39.html");
         }},
        {"a page folder named api.js", named("api.js")},
        {"a page folder named common.css", named("common.css")},
        {"a page folder named common.js", named("common.js")},
        {"a page folder named api.js with isremo", named("api.js"), false, true},
        {"a page folder named like a later index page",
         [pages](const std::string& root) {
             pages(root + "dev/a.html/", 6);
             pages(root + "dev/index/", 40);
             writefile(root + "dev/index/a.html", "<head></head>index");
         },
         true},
        {"an index page named like a later page folder",
         [pages, before](const std::string& root) {
             before(root + "dev/");
             pages(root + "dev/index/", 6);
             writefile(root + "dev/index/x.html", "<head></head>index");
             pages(root + "dev/x.html/", 6);
         },
         true},
    };
    // The error and everything below root, with root itself written as "{root}".
    auto run = [&](const Case& c, const std::string& root, int jobs) {
        c.make(root);
        zvk::CurrentProject p = project(root, kVariants.front());
        p.isindex = c.isindex;
        p.isremo = c.isremo;
        p.remosubpath = c.isremo ? "web/" : "";
        zvk::BuildHooks hooks;
        hooks.jobs = jobs;
        std::string error = errortext([&] { zvk::dochang(p, hooks); });
        for (std::size_t at; (at = error.find(root)) != std::string::npos;)
            error.replace(at, root.size(), "{root}");
        return std::make_pair(error, tree(root));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = run(c, tmp / (std::string(c.what) + " 1/"), 1);
        // Repeated: which thread gets to which folder first must not matter.
        for (const int jobs : {2, kManyJobs}) {
            for (int again = 0; again < 6; ++again) {
                SCOPED_TRACE("jobs " + std::to_string(jobs) + ", run " + std::to_string(again));
                const auto got = run(c,
                                     tmp / (std::string(c.what) + " " + std::to_string(jobs) + " " +
                                            std::to_string(again) + "/"),
                                     jobs);
                EXPECT_EQ(got.first, expected.first);
                EXPECT_EQ(got.second, expected.second);
            }
        }
    }
}

// A fragment that is a file the build itself writes outside the output folder reads as the build
// has left it when the page's turn comes: before the write the old file, after it the new one.
TEST_F(BuildJobs, FragmentsTheBuildWritesAreReadWhenThePageComes) {
    if (!zvktest::symlinks()) GTEST_SKIP() << "the fragments are links, and no links can be made here";
    struct Case {
        const char* what;
        bool isremo;
        std::string target;                        // where dev/pub/frag.html points, from dev/pub/
        std::string early1, late1, early2, late2;  // what the pages get in the first and second build
    };
    const std::vector<Case> cases = {
        {"a link to a stub the build creates", false, "../home/b.js", "[]", "[//home/b页面js]",
         "[//home/b页面js]", "[//home/b页面js]"},
        {"a link to a script in the asset folder", true, "../../remote/web/home/v.js", "[]", "[v1]", "[v1]",
         "[v2]"},
    };
    for (const auto& c : cases) {
        for (const int jobs : {1, 2, kManyJobs}) {
            SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(jobs) + " threads");
            fs::remove_all(tmp.dir());
            const std::string dev = tmp / "dev/", out = tmp / "out/";
            writefile(dev + "home/b.html", "<p>b</p>");
            writefile(dev + "home/v.js", "v{%jsversion}");
            // The pages before and after home, the first and last folders of the listing.
            writefile(dev + "a/early.html", "[<include file=\"pub/frag\">]");
            writefile(dev + "zz/late.html", "[<include file=\"pub/frag\">]");
            fs::create_directories(dev + "pub");
            fs::create_symlink(c.target, dev + "pub/frag.html");
            zvk::CurrentProject p = project(tmp.dir(), kVariants.front());
            p.isremo = c.isremo;
            p.remosubpath = c.isremo ? "web/" : "";
            p.jsversion = "1";
            build(p, jobs);
            EXPECT_EQ(readfile(out + "a/early.html"), c.early1);
            EXPECT_EQ(readfile(out + "zz/late.html"), c.late1);
            p.jsversion = "2";
            build(p, jobs);
            EXPECT_EQ(readfile(out + "a/early.html"), c.early2);
            EXPECT_EQ(readfile(out + "zz/late.html"), c.late2);
        }
    }
}

TEST_F(BuildJobs, ChangedFilesComeInListingOrder) {
    const std::string dev = tmp / "dev/", out = tmp / "out/";
    writefile(dev + "home/index.html", "<head></head>");
    writefile(dev + "home/index.js", "{%jsversion}");
    writefile(dev + "news/a.css", "a");
    writefile(dev + "news/a.html", "<head></head>");
    for (const int jobs : {1, kManyJobs}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(out);
        fs::remove(dev + "home/index.css");
        fs::remove(dev + "news/a.js");
        fs::remove_all(dev + "pub");
        zvk::CurrentProject p;
        p.source = dev;
        p.topath = out;
        p.jsversion = "1";
        const std::vector<std::string> expected = {
            "dev/home/index.css",  "out/home/index.css", "dev/pub/api.js",    "out/api.js",
            "dev/pub/common.css",  "out/common.css",     "dev/pub/common.js", "out/common.js",
            "out/home/index.html", "out/home/index.js",  "out/news/a.css",    "dev/news/a.js",
            "out/news/a.js",       "out/news/a.html",
        };
        zvk::BuildHooks hooks;
        std::vector<std::string> changed;
        hooks.jobs = jobs;
        hooks.changed = &changed;
        zvk::dochang(p, hooks);
        EXPECT_EQ(relative(changed, tmp.dir()), expected);
        // Copies keep the time of what they copy, stubs just made included: the next build skips them.
        const auto t = times(tmp.dir());
        for (const std::string name : {"home/index.css", "news/a.css", "news/a.js"})
            EXPECT_EQ(t.at("out/" + name), t.at("dev/" + name)) << name;
        changed.clear();
        zvk::dochang(p, hooks);
        EXPECT_EQ(changed, std::vector<std::string>{});
    }
}

TEST_F(BuildJobs, RebuildWritesOnlyWhatChanged) {
    struct Case {
        const char* what;
        std::string edited;  // below dev, "" for none
        std::string content;
        std::vector<std::string> rewritten;  // below the root
    };
    const std::vector<Case> cases = {
        {"nothing edited", "", "", {}},
        {"one page", "home/b.html", "<head></head>new", {"out/home/b.html"}},
        {"a script filled in", "a/a.js", "var w='{%jsversion}';", {"out/a/a.js"}},
        {"a style sheet copied plain", "a/a.css", ".w{}", {"out/a/a.css"}},
        {"a fragment",
         "pub/menu.html",
         "<nav>2</nav>",
         {"out/B/index.html", "out/Z/index.html", "out/_x/index.html", "out/a/a.html", "out/a/index.html",
          "out/c d/index.html", "out/home/index.html", "out/index/index.html", "out/Pub/index.html",
          "out/中文/index.html"}},
        {"a shared file", "pub/common.css", "html{}", {"out/common.css"}},
    };
    for (const int jobs : {1, kManyJobs}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(jobs) + " threads");
            fs::remove_all(tmp.dir());
            fs::create_directories(tmp.dir());
            makesite(tmp / "dev/");
            auto p = project(tmp.dir(), kVariants.front());
            build(p, jobs);
            ageall(tmp.dir());
            if (!c.edited.empty()) writefile(tmp / ("dev/" + c.edited), c.content);
            const auto before = times(tmp.dir());
            const Tree expected = [&] {
                // What a build into an empty output folder makes of the same sources.
                auto q = project(tmp.dir(), kVariants.front());
                q.topath = tmp / "fresh/";
                build(q, 1);
                Tree t = tree(tmp / "fresh/");
                fs::remove_all(tmp / "fresh");
                return t;
            }();
            const auto changed = build(p, jobs);
            std::vector<std::string> sorted = relative(changed, tmp.dir()), want = c.rewritten;
            if (!zvktest::casesensitivenames()) std::erase(want, "out/Pub/index.html");
            std::sort(sorted.begin(), sorted.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(sorted, want);
            const auto after = times(tmp.dir());
            for (const auto& [name, time] : after) {
                const bool listed = std::find(want.begin(), want.end(), name) != want.end();
                if (name != "dev/" + c.edited) {
                    EXPECT_EQ(time != before.at(name), listed) << name;
                }
            }
            EXPECT_EQ(tree(tmp / "out/"), expected);
        }
    }
}

TEST_F(BuildJobs, TheFirstFailureInListingOrderIsReported) {
    // Folders b and d both fail; b comes first whichever thread gets to which folder first.
    struct Case {
        const char* what;
        std::function<void(const std::string&dev, const std::string&out)> breakb, breakd;
        std::string error;  // of folder b; "{out}" stands for the output folder
    };
    auto badpattern = [](const std::string& folder) {
        return [folder](const std::string& dev, const std::string&) {
            writefile(dev + folder + "/x(y.html", "<head></head>");
        };
    };
    auto blocked = [](const std::string& folder) {
        return [folder](const std::string&, const std::string& out) {
            fs::create_directories(out + folder + "/p.html");
        };
    };
    const std::vector<Case> cases = {
        {"both pages have a bad pattern", badpattern("b"), badpattern("d"),
         "TPerlRegEx.Compile() - Error in regex at offset "},
        {"b cannot be written, d has a bad pattern", blocked("b"), badpattern("d"),
         "Cannot create file \"{out}b/p.html\". "},
        {"b has a bad pattern, d cannot be written", badpattern("b"), blocked("d"),
         "TPerlRegEx.Compile() - Error in regex at offset "},
    };
    for (const auto& c : cases) {
        // Repeated: nothing about it may depend on which thread runs first.
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
            fs::remove_all(tmp.dir());
            fs::create_directories(tmp.dir());
            const std::string dev = tmp / "dev/", out = tmp / "out/";
            for (const std::string folder : {"a", "b", "c", "d", "e"}) {
                for (const std::string page : {"p", "q", "r"})
                    writefile(dev + folder + "/" + page + ".html", "<head></head>");
            }
            c.breakb(dev, out);
            c.breakd(dev, out);
            zvk::CurrentProject p;
            p.source = dev;
            p.topath = out;
            p.jsversion = "1";
            p.issvn = true;
            p.svncmd = "/bin/touch";
            p.svnpath = tmp / "svn-ran";
            zvk::BuildHooks hooks;
            hooks.jobs = kManyJobs;
            hooks.heldlimit = run % 2;  // every other run, each folder waits for the writes before it
            const std::string message = errortext([&] { zvk::dochang(p, hooks); });
            std::string error = c.error;
            if (auto at = error.find("{out}"); at != std::string::npos) error.replace(at, 5, out);
            EXPECT_EQ(message.rfind(error, 0), 0u) << message;
            EXPECT_FALSE(zvktest::exists(tmp / "svn-ran"));
            // Everything before the failing page was written, as on one thread.
            EXPECT_TRUE(zvktest::exists(out + "a/r.html"));
            EXPECT_TRUE(zvktest::exists(dev + "b/p.js"));
        }
    }
}

}  // namespace
