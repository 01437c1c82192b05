// The development folder disappears while it is watched (a branch switch, a careless rm -r):
// one build is due, that build finds nothing to build, and the watcher then stays quiet.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "faultutil.h"
#include "generate/buildrun.h"
#include "testutil.h"
#include "watch/watcher.h"

namespace {

using zvkfault::treestate;
using zvktest::TempDir;
using zvktest::writefile;

// One way the folder can go; name becomes the test name's suffix, and remove gets the path with
// its final separator.
struct Disappearance {
    const char* name;
    std::function<void(const std::string& dev)> remove;
};

class WatchedFolderGone : public ::testing::TestWithParam<Disappearance> {
  protected:
    TempDir tmp;
    // Declared after tmp, so tmp already exists when this is initialized.
    std::string dev = tmp / "dev/";
    zvk::CurrentProject project;

    void SetUp() override {
        writefile(dev + "home/index.html", "<html><head></head><body>首页</body></html>");
        writefile(dev + "home/index.js", "//home");
        writefile(dev + "news/list.html", "<html><head></head><body>新闻</body></html>");
        project.source = dev;
        project.topath = tmp / "out/";
        project.adminpath = "/a/";
        project.jsversion = "1";
    }
};

TEST_P(WatchedFolderGone, OneBuildFindsNothingAndLaterChecksStayQuiet) {
    // The first build writes its stubs and shared files into dev before the watcher lists the
    // folder, so the list already holds them and the first check reports nothing.
    zvk::dochang(project);
    zvk::WatcherState state;
    zvk::loadallfile(state, project);
    ASSERT_FALSE(state.filelist.empty());
    EXPECT_FALSE(zvk::checkfiles(state));
    const auto outbefore = treestate(project.topath);
    // Saved so the folder can come back with everything the first build left in it.
    std::filesystem::copy(dev, tmp / "saved", std::filesystem::copy_options::recursive);

    GetParam().remove(dev);

    ASSERT_TRUE(zvk::checkfiles(state));
    EXPECT_NO_THROW(zvk::dochang(project));
    EXPECT_TRUE(treestate(project.topath) == outbefore) << "a build of nothing changed the output";
    EXPECT_FALSE(std::filesystem::is_directory(dev)) << "the build brought the development folder back";
    // Later checks report nothing, so the watcher has taken in the loss instead of reporting it
    // again each time.
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(zvk::checkfiles(state)) << tick;

    // The folder comes back (the branch is switched back): its files are seen again, once.
    std::filesystem::remove_all(tmp / "dev");
    std::filesystem::copy(tmp / "saved", dev, std::filesystem::copy_options::recursive);
    // One page gets new text, so the restored folder differs from the saved copy.
    writefile(dev + "home/index.html", "<html><head></head><body>回来了</body></html>");
    EXPECT_TRUE(zvk::checkfiles(state));
    zvk::dochang(project);
    EXPECT_NE(zvktest::readfile(project.topath + "home/index.html").find("回来了"), std::string::npos);
    // The rebuild's writes are not reported as changes.
    EXPECT_FALSE(zvk::checkfiles(state));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WatchedFolderGone,
    ::testing::Values(Disappearance{"Deleted",
                                    [](const std::string& dev) { std::filesystem::remove_all(dev); }},
                      Disappearance{"ReplacedByAFile",
                                    [](const std::string& dev) {
                                        std::filesystem::remove_all(dev);
                                        // The final separator is cut off, so a plain file takes
                                        // the folder's exact name.
                                        writefile(dev.substr(0, dev.size() - 1), "not a folder");
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
