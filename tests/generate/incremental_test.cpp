// Rebuilds that leave out what did not change, against full builds: random sequences of edits to a
// site, and after each, the rebuild with the record of the last build next to a full build of a
// copy of the same folders taken just before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generate/buildrecord.h"
#include "generate/buildrun.h"
#include "testutil.h"
#include "watch/wake.h"
#include "watch/watcher.h"

namespace {

namespace fs = std::filesystem;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::tree;
using zvktest::writefile;

// Permission bits of every file below root.
std::map<std::string, unsigned> modes(const std::string& root) {
    std::map<std::string, unsigned> out;
    if (!fs::exists(zvktest::fspath(root))) return out;
    for (const auto& e : fs::recursive_directory_iterator(zvktest::fspath(root))) {
        if (!e.is_symlink())
            out[zvktest::utf8path(fs::relative(e.path(), zvktest::fspath(root)))] =
                zvktest::modeof(zvktest::utf8path(e.path()));
    }
    return out;
}

// A copy of everything below from, with the same times, permissions and links: what a full build
// of it sees is what the rebuild in from sees.
void clone(const std::string& from, const std::string& to) {
    // The folders without their final "/", which the Windows library takes for a missing name.
    fs::copy(zvktest::fspath(from).parent_path(), zvktest::fspath(to).parent_path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& e : fs::recursive_directory_iterator(zvktest::fspath(from))) {
        if (e.is_symlink()) continue;
        zvktest::copyfiletimes(zvktest::utf8path(e.path()),
                               to + zvktest::utf8path(fs::relative(e.path(), zvktest::fspath(from))));
    }
}

std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.rfind(root, 0) == 0 ? p.substr(root.size()) : "?" + p);
    return out;
}

// A small site whose pages include fragments (some missing), a fragment that is a link, scripts
// and style sheets with the js version, and the shared files.
class Site {
  public:
    // outside: edits also reach files through names outside the development folder (a hard link,
    // a link to a file elsewhere), which no notice of the folders holding the site's names shows.
    Site(const std::string& dev, std::mt19937& random, bool outside = false)
        : dev_(dev), random_(random), outside_(outside) {}

    void make() {
        writefile(dev_ + "inc/f/head.html", "<header>{%website}<include file=\"inc/f/menu\"></header>");
        writefile(dev_ + "inc/f/menu.html", "<nav>menu {%mine}</nav>");
        writefile(dev_ + "inc/f/a.html", "<aside>A</aside>");
        writefile(dev_ + "inc/f/b.html", "<aside>BB</aside>");
        makelink("a.html");
        writefile(dev_ + "pub/common.css", "body{}");
        for (const std::string folder : {"a", "b", "c d", "index"}) {
            for (int i = 0; i < 3; ++i) writefile(dev_ + folder + "/p" + std::to_string(i) + ".html", page());
        }
        writefile(dev_ + "a/s.js", "var v='{%jsversion}';");
        writefile(dev_ + "b/t.css", ".v{content:'{%jsversion}'}");
        writefile(dev_ + "b/p0.css", "/* own */");
    }

    // One random edit, described for the failure message.
    std::string edit(zvk::CurrentProject& project, const std::string& out) {
        switch (pick(outside_ && zvktest::symlinks() ? 14 : 12)) {
            case 0:
            case 1: {
                const std::string p = anyof(files(".html", false));
                if (p.empty()) return "no page";
                writefile(p, page());
                return "page edited " + p;
            }
            case 2: {
                const std::string f =
                    dev_ + "inc/f/" + fragmentnames()[pick(fragmentnames().size())] + ".html";
                if (fs::is_symlink(f)) return "link left";
                writefile(f, "<i>" + std::to_string(pick(1000)) + "<include file=\"inc/f/menu\"></i>");
                return "fragment written " + f;
            }
            case 3: {
                const std::string f = anyof(files(".html", true));
                if (f.empty() || fs::is_symlink(f)) return "nothing";
                fs::remove(f);
                return "fragment removed " + f;
            }
            case 4: {
                const std::vector<std::string> scripts = files(".js", false);
                const std::vector<std::string> sheets = files(".css", false);
                std::vector<std::string> all = scripts;
                all.insert(all.end(), sheets.begin(), sheets.end());
                const std::string s = anyof(all);
                if (s.empty()) return "no script";
                // Windows files have a read-only flag alone: the script is edited there instead.
                if (pick(3) == 0 && zvktest::permissionbits()) {
                    fs::permissions(s, pick(2) == 0 ? fs::perms::owner_exec : fs::perms::group_write,
                                    fs::perm_options::replace | fs::perm_options::nofollow);
                    fs::permissions(s, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
                    return "permissions of " + s;
                }
                writefile(s, "/*" + std::to_string(pick(100)) + "*/{%jsversion}");
                return "script edited " + s;
            }
            case 5: {
                const std::string folder = pick(3) == 0 ? "n" + std::to_string(pick(4)) : anyof(folders());
                if (folder.empty()) return "no folder";
                const std::string p = dev_ + folder + "/q" + std::to_string(pick(4)) + ".html";
                writefile(p, page());
                return "page made " + p;
            }
            case 6: {
                const std::string p = anyof(files(".html", false));
                if (p.empty()) return "no page";
                fs::remove(p);
                return "page removed " + p;
            }
            case 7: {
                const std::string folder = anyof(folders());
                if (folder.empty() || folder == "pub") return "folder kept";
                fs::remove_all(dev_ + folder);
                return "folder removed " + folder;
            }
            case 8: {
                // Same size, in place, with the old last-write time put back: only the change time
                // (within one tick of the clock, not even that) tells it apart.
                const std::string p = anyof(files(".html", false));
                if (p.empty()) return "no page";
                const auto times = zvktest::filetimesof(p);
                std::string text = readfile(p);
                if (text.empty() || !times) return "empty page";
                text[text.size() / 2] = text[text.size() / 2] == 'x' ? 'y' : 'x';
                writefile(p, text);
                zvktest::putfiletimes(p, *times);
                return "same size same time " + p;
            }
            case 9: {
                std::vector<std::string> outputs;
                for (const auto& e : fs::recursive_directory_iterator(zvktest::fspath(out))) {
                    if (e.is_regular_file()) outputs.push_back(zvktest::utf8path(e.path()));
                }
                const std::string o = anyof(outputs);
                if (o.empty()) return "no output";
                if (pick(2) == 0) {
                    fs::remove(o);
                    return "output removed " + o;
                }
                writefile(o, "by hand");
                return "output edited " + o;
            }
            case 10:
                if (pick(2) == 0) {
                    project.jsversion = std::to_string(202500000000 + pick(3));
                    return "js version " + project.jsversion;
                }
                project.variablecont = "V" + std::to_string(pick(3));
                return "variable " + project.variablecont;
            case 11: {
                const std::string target = std::string(pick(2) == 0 ? "a" : "b") + ".html";
                makelink(target);
                return "link to " + target;
            }
            case 12: {
                // A page with a second name outside the site, written in place through that name.
                const std::string other = dev_ + "../elsewhere/page.html";
                const std::string page = dev_ + "a/h.html";
                if (!fs::exists(zvktest::fspath(page)) || !fs::exists(zvktest::fspath(other))) {
                    fs::remove(zvktest::fspath(other));
                    fs::create_directories(zvktest::fspath(dev_ + "../elsewhere"));
                    writefile(dev_ + "a/h.html", this->page());
                    fs::create_hard_link(zvktest::fspath(page), zvktest::fspath(other));
                    return "page with a second name " + page;
                }
                writefile(other, this->page());
                return "page written through its second name " + other;
            }
            default: {
                // The fragment link points outside the site; that file is written in place.
                const std::string target = dev_ + "../elsewhere/fragment.html";
                const std::string link = dev_ + "inc/f/link.html";
                if (!fs::is_symlink(zvktest::fspath(link)) ||
                    fs::read_symlink(zvktest::fspath(link)).filename() != "fragment.html") {
                    writefile(target, "<b>outside</b>");
                    fs::remove(zvktest::fspath(link));
                    fs::create_symlink("../../../elsewhere/fragment.html", zvktest::fspath(link));
                    return "link to a fragment outside";
                }
                writefile(target, "<b>outside " + std::to_string(pick(1000)) + "</b>");
                return "fragment outside written " + target;
            }
        }
    }

  private:
    // inc/f/link.html as a link to target, or where no links can be made a copy of it.
    void makelink(const std::string& target) {
        const std::string link = dev_ + "inc/f/link.html";
        fs::remove(zvktest::fspath(link));
        if (zvktest::symlinks())
            fs::create_symlink(target, link);
        else
            writefile(link, readfile(dev_ + "inc/f/" + target));
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    std::string anyof(const std::vector<std::string>& list) {
        return list.empty() ? "" : list[pick(list.size())];
    }

    static const std::vector<std::string>& fragmentnames() {
        static const std::vector<std::string> names = {"head", "menu", "a", "b", "link", "late", "later"};
        return names;
    }

    // A page including a few fragments, some of which may not exist (yet).
    std::string page() {
        std::string text = "<html><head><include file=\"inc/f/head\"></head><body>{%jsversion}";
        for (std::size_t i = 0, n = pick(3); i < n; ++i)
            text += "<include file=\"inc/f/" + fragmentnames()[pick(fragmentnames().size())] + "\">";
        text += std::string(pick(20), '.') + "</body></html>";
        return text;
    }

    std::vector<std::string> folders() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(zvktest::fspath(dev_))) {
            if (e.is_directory() && e.path().filename() != "inc")
                out.push_back(zvktest::utf8path(e.path().filename()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The files of the page folders (or of the fragment folder) with the extension.
    std::vector<std::string> files(const std::string& ext, bool fragments) const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(zvktest::fspath(dev_))) {
            const std::string p = zvktest::utf8path(e.path());
            const bool isfragment = p.rfind(dev_ + "inc/f/", 0) == 0;
            if (e.is_regular_file() && isfragment == fragments && e.path().extension() == ext)
                out.push_back(p);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string dev_;
    std::mt19937& random_;
    bool outside_;
};

zvk::CurrentProject projectat(const std::string& root, const zvk::CurrentProject& like) {
    zvk::CurrentProject p = like;
    p.source = root + "dev/";
    p.topath = root + "out/";
    p.remopath = root + "remote/";
    return p;
}

struct Case {
    unsigned seed;
    bool isremo, isindex;
    int jobs;
    // Rebuilds run as zvk serve runs them: right after a watcher check, with what it read.
    bool watched = false;
    // ...and with the system's notices of changes: the check and the rebuild take what lies in
    // folders that gave no notice as they last saw it. Edits then also go through names outside
    // the site.
    bool noticed = false;
};

class IncrementalBuild : public ::testing::TestWithParam<Case> {};

TEST_P(IncrementalBuild, MatchesFullBuildsAfterRandomEdits) {
    const Case c = GetParam();
    TempDir tmp;
    const std::string root = tmp / "site/";
    std::mt19937 random(c.seed);
    Site site(root + "dev/", random, c.noticed);
    site.make();
    zvk::CurrentProject base;
    base.isremo = c.isremo;
    base.remosubpath = "web/";
    base.isindex = c.isindex;
    base.adminpath = "/admin/";
    base.osspath = "/static/";
    base.website = "站点";
    base.variable = "mine";
    base.variablecont = "V0";
    base.jsversion = "202500000000";
    zvk::CurrentProject project = projectat(root, base);

    zvk::BuildRecord record;
    zvk::BuildHooks hooks;
    hooks.jobs = c.jobs;
    hooks.record = &record;
    std::vector<std::string> changed;
    hooks.changed = &changed;
    std::vector<std::string> warnings;
    hooks.warn = [&warnings](const zvk::BuildWarning& w) { warnings.push_back(w.text); };
    zvk::dochang(project, hooks);
    zvk::WatcherState watcher;
    watcher.followfolders = true;
    if (c.watched) zvk::loadallfile(watcher, project);
    std::unique_ptr<zvk::WatchWake> wake;
    if (c.noticed) {
        wake = std::make_unique<zvk::WatchWake>();
        wake->follow(watcher);
    }
    std::atomic<std::size_t> quietanswers{0};  // folders the rebuilds were told are quiet

    std::size_t leftout = 0;
    std::string history;
    constexpr int kSteps = 60;
    for (int step = 0; step < kSteps; ++step) {
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e)
            history += "\n  " + std::to_string(step) + ": " + site.edit(project, root + "out/");
        // The same state, built in full in a folder of its own.
        const std::string copyroot = tmp / ("copy" + std::to_string(step) + "/");
        clone(root, copyroot);
        zvk::CurrentProject full = projectat(copyroot, project);
        std::vector<std::string> fullchanged;
        zvk::BuildHooks fullhooks;
        fullhooks.jobs = c.jobs;
        fullhooks.changed = &fullchanged;
        std::vector<std::string> fullwarnings;
        fullhooks.warn = [&fullwarnings](const zvk::BuildWarning& w) { fullwarnings.push_back(w.text); };
        const std::string fullerror = zvktest::errortext([&] { zvk::dochang(full, fullhooks); });

        changed.clear();
        warnings.clear();
        if (c.watched) {
            if (wake) wake->beforecheck(watcher);
            zvk::checkfiles(watcher);
            hooks.seen = zvk::seenids(watcher);
        }
        if (wake) {
            wake->beforebuild(hooks);
            if (hooks.quiet) {
                hooks.quiet = [&quietanswers, quiet = hooks.quiet](std::string_view folder) {
                    const bool answer = quiet(folder);
                    if (answer) ++quietanswers;
                    return answer;
                };
            }
        }
        const std::string error = zvktest::errortext([&] { zvk::dochang(project, hooks); });
        if (wake) wake->afterbuild(hooks, record);
        if (c.watched) zvk::watchwritten(watcher, changed);
        if (wake) {
            wake->aftercheck(watcher);
            wake->follow(watcher);
        }
        leftout += record.leftout;
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", edits:" + history);
        std::string seen = error;
        for (std::size_t at; (at = seen.find(root)) != std::string::npos;)
            seen.replace(at, root.size(), copyroot);
        ASSERT_EQ(seen, fullerror);
        for (std::string& w : warnings) {
            for (std::size_t at; (at = w.find(root)) != std::string::npos;)
                w.replace(at, root.size(), copyroot);
        }
        ASSERT_EQ(warnings, fullwarnings);
        ASSERT_EQ(tree(root), tree(copyroot));
        ASSERT_EQ(modes(root), modes(copyroot));
        ASSERT_EQ(relative(changed, root), relative(fullchanged, copyroot));
        fs::remove_all(copyroot);
    }
    // The rebuilds did leave steps out: otherwise this compared full builds with full builds.
    EXPECT_GT(leftout, 0u);
    // Where the system gives notices, the rebuilds did rely on them.
    if (wake && wake->notifier().handle() >= 0) EXPECT_GT(quietanswers.load(), 0u);
}

// When an identity read at some moment can be trusted to move with any later write. (The property
// test above cannot meet an unchanged identity after a rewrite on a kernel that stamps change times
// finely; coarser file systems can, which is what this rule is for.)
TEST(IncrementalBuildSettled, IdentitiesTooCloseToTheirLastChangeAreNotTrusted) {
    constexpr std::int64_t ms = 1'000'000;
    constexpr std::int64_t now = 1'700'000'000'123'456'789;
    struct Row {
        const char* what;
        zvk::FileId::Kind kind;
        std::int64_t write, change;
        bool settled;
    };
    const Row rows[] = {
        {"missing", zvk::FileId::Kind::none, now, now, true},
        {"written in the same tick", zvk::FileId::Kind::file, now - 1 * ms, now - 1 * ms, false},
        {"written a tick ago, changed now", zvk::FileId::Kind::file, now - 50 * ms, now - 1 * ms, false},
        {"written long enough ago", zvk::FileId::Kind::file, now - 50 * ms, now - 50 * ms, true},
        {"whole seconds, one ago", zvk::FileId::Kind::file, (now / 1'000'000'000 - 1) * 1'000'000'000,
         (now / 1'000'000'000 - 1) * 1'000'000'000, false},
        {"whole seconds, three ago", zvk::FileId::Kind::file, (now / 1'000'000'000 - 3) * 1'000'000'000,
         (now / 1'000'000'000 - 3) * 1'000'000'000, true},
        {"stamped after the read (a clock ahead)", zvk::FileId::Kind::file, now + 500 * ms, now + 500 * ms,
         false},
    };
    for (const Row& row : rows) {
        zvk::FileId id;
        id.kind = row.kind;
        id.writens = row.write;
        id.changens = row.change;
        EXPECT_EQ(zvk::settledid(id, now), row.settled) << row.what;
    }
}

// A page left out by a rebuild is still wrong: its warnings are reported again, as a full build
// reports them, and its outputs count as unchanged.
TEST(IncrementalBuildReport, LeftOutPagesKeepTheirWarningsAndCounts) {
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        TempDir tmp;
        const std::string root = tmp / "site/";
        writefile(root + "dev/a/one.html", "<p><include file=\"inc/gone\">{%nothing}</p>");
        writefile(root + "dev/b/two.html", "<p><include file=\"inc/lost\"><include file=\"inc/away\"></p>");
        zvk::CurrentProject base;
        base.adminpath = "/";
        base.jsversion = "202500000000";
        zvk::CurrentProject project = projectat(root, base);

        auto build = [&](zvk::BuildRecord* record, zvk::BuildCounts& counts) {
            std::vector<std::string> texts;
            zvk::BuildHooks hooks;
            hooks.jobs = jobs;
            hooks.record = record;
            hooks.counts = &counts;
            hooks.warn = [&texts](const zvk::BuildWarning& w) { texts.push_back(w.pageout + ": " + w.text); };
            zvk::dochang(project, hooks);
            return texts;
        };
        zvk::BuildRecord record;
        zvk::BuildCounts counts;
        build(&record, counts);
        // The second build finds its outputs as the first left them, and long enough ago to trust.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        build(&record, counts);
        writefile(root + "dev/a/one.html", "<p><include file=\"inc/gone\">{%nothing} edited</p>");
        const std::vector<std::string> rebuilt = build(&record, counts);
        ASSERT_GT(record.leftout, 0u);

        zvk::BuildCounts fullcounts;
        const std::vector<std::string> full = build(nullptr, fullcounts);
        ASSERT_EQ(full.size(), 4u);
        EXPECT_EQ(rebuilt, full);
        EXPECT_EQ(counts.pages, 1u);
        EXPECT_EQ(counts.pages + counts.copies + counts.unchanged, fullcounts.unchanged);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, IncrementalBuild,
                         ::testing::Values(Case{1, false, false, 1}, Case{2, true, false, 3},
                                           Case{3, false, true, 2}, Case{4, true, true, 1},
                                           Case{5, false, false, 3}, Case{6, false, false, 1},
                                           Case{7, false, false, 2, true}, Case{8, true, true, 1, true},
                                           Case{9, false, false, 2, true, true},
                                           Case{10, true, false, 1, true, true},
                                           Case{11, false, true, 3, true, true}));

}  // namespace
