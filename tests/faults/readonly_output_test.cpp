// An output folder the user may not write. Root ignores permission bits, so the build runs in a
// forked child that has become an unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "faultutil.h"
#include "generate/buildrun.h"
#include "platform/error.h"
#include "testutil.h"

namespace {

using zvkfault::becomenobody;
using zvkfault::ChildOutcome;
using zvkfault::inchild;
using zvkfault::kNobody;
using zvkfault::kSetupFailed;
using zvkfault::treestate;
using zvktest::TempDir;
using zvktest::writefile;

// Relative path -> bytes ("<dir>" for a folder): what a build leaves, times and modes aside.
std::map<std::string, std::string> contents(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& [path, state] : treestate(root)) out[path] = S_ISDIR(state.mode) ? "<dir>" : state.bytes;
    return out;
}

void setmodes(const std::string& root, mode_t dirmode, mode_t filemode) {
    ::chmod(root.c_str(), dirmode);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        ::chmod(e.path().c_str(), e.is_directory() ? dirmode : filemode);
}

struct ReadOnlyCase {
    const char* name;
    bool earlierbuild;  // the output folder holds the pages of an earlier build
    int reason;         // errno of the failing create
};

class ReadOnlyOutput : public ::testing::TestWithParam<ReadOnlyCase> {
  protected:
    TempDir tmp;
    std::string dev, out;
    zvk::CurrentProject project;

    void SetUp() override {
        ::chmod(tmp.dir().c_str(), 0755);  // the unprivileged child must reach the folders
        dev = tmp / "dev/";
        out = tmp / "out/";
        writefile(
            dev + "home/index.html",
            "<html><head><title>{%website}</title></head><body><include file=\"pub/foot\" /></body></html>");
        writefile(dev + "home/index.js", "var v = '{%jsversion}';");
        writefile(dev + "home/index.css", "body { margin: 0 }");
        writefile(dev + "news/list.html", "<html><head></head><body>新闻</body></html>");
        writefile(dev + "news/list.js", "//list");
        writefile(dev + "news/list.css", "/*list*/");
        writefile(dev + "pub/foot.html", "<p>页脚</p>");
        // Complete: a build has nothing to add to the development folder.
        writefile(dev + "pub/api.js", zvk::kApiJsDefault);
        writefile(dev + "pub/common.css", zvk::kCommonCssDefault);
        writefile(dev + "pub/common.js", zvk::kCommonJsDefault);
        // The child could write the sources: only the build itself keeps them safe.
        zvkfault::chowntree(dev, kNobody);
        project.source = dev;
        project.topath = out;
        project.adminpath = "/a/";
        project.website = "示例站点";
        project.jsversion = "20250424";
    }

    // The same sources built without any obstacle.
    std::map<std::string, std::string> unobstructed() {
        zvk::CurrentProject ref = project;
        ref.topath = tmp / "ref/";
        zvk::dochang(ref);
        return contents(ref.topath);
    }

    ChildOutcome buildasnobody() {
        return inchild(
            [this] {
                zvk::dochang(project);
                return std::string("built");
            },
            becomenobody);
    }
};

TEST_P(ReadOnlyOutput, StopsWithTheSystemsReasonLosesNothingAndBuildsOnceWritable) {
    const ReadOnlyCase& c = GetParam();
    std::filesystem::create_directories(out);
    if (c.earlierbuild) {
        zvk::CurrentProject earlier = project;
        earlier.jsversion = "20240101";
        zvk::dochang(earlier);
    }
    setmodes(out, 0555, 0444);
    const auto devbefore = treestate(dev);
    const auto outbefore = treestate(out);

    const ChildOutcome failed = buildasnobody();
    if (failed.exitcode == kSetupFailed) GTEST_SKIP() << failed.report;

    EXPECT_EQ(failed.exitcode, 1) << failed.report;
    EXPECT_EQ(failed.report,
              "Cannot create file \"" + out + "home/index.css\". " + zvk::systemmessage(c.reason));
    EXPECT_TRUE(treestate(dev) == devbefore) << "the development folder changed";
    EXPECT_TRUE(treestate(out) == outbefore) << "the output folder changed";

    // Writable again (the user's own folder): the same build goes through.
    setmodes(out, 0755, 0644);
    zvkfault::chowntree(out, kNobody);
    const ChildOutcome built = buildasnobody();
    ASSERT_EQ(built.exitcode, 0) << built.report;
    EXPECT_EQ(contents(out), unobstructed());
    EXPECT_TRUE(treestate(dev) == devbefore) << "the development folder changed";
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadOnlyOutput,
                         ::testing::Values(
                             // Its page folder cannot be made, so the first file has no folder.
                             ReadOnlyCase{"EmptyFolder", false, ENOENT},
                             // The earlier build's files cannot be replaced.
                             ReadOnlyCase{"EarlierBuild", true, EACCES}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
