// A disk that fills up during a build, as a file-size limit on a forked child and as a small tmpfs
// where mounting is allowed. The build must end with an error naming the file, and no output file
// may be a mix of the new content and an older one that merely looks complete.
#include <gtest/gtest.h>
#include <sys/mount.h>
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

using zvkfault::ChildOutcome;
using zvkfault::filesizelimit;
using zvkfault::inchild;
using zvkfault::kSetupFailed;
using zvkfault::treestate;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

constexpr rlim_t kLimit = 64 * 1024;

std::string page(char fill, std::size_t size) {
    return "<html><head><title>页</title></head><body>" + std::string(size, fill) + "</body></html>";
}

std::map<std::string, std::string> files(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& [path, state] : treestate(root))
        if (S_ISREG(state.mode)) out[path] = state.bytes;
    return out;
}

class FullDisk : public ::testing::Test {
  protected:
    TempDir tmp;
    std::string dev = tmp / "dev/";
    zvk::CurrentProject project;

    void SetUp() override {
        writefile(dev + "home/index.html", page('o', 200 * 1024));
        writefile(dev + "home/index.js", "//home");
        writefile(dev + "home/index.css", "/*home*/");
        writefile(dev + "pub/api.js", zvk::kApiJsDefault);
        writefile(dev + "pub/common.css", zvk::kCommonCssDefault);
        writefile(dev + "pub/common.js", zvk::kCommonJsDefault);
        project.source = dev;
        project.topath = tmp / "out/";
        project.adminpath = "/a/";
        project.jsversion = "1";
    }

    // What the build writes when nothing stands in its way.
    std::map<std::string, std::string> unobstructed() {
        zvk::CurrentProject ref = project;
        ref.topath = tmp / "ref/";
        std::filesystem::remove_all(ref.topath);
        zvk::dochang(ref);
        return files(ref.topath);
    }

    ChildOutcome buildlimited() {
        return inchild(
            [this] {
                zvk::dochang(project);
                return std::string("built");
            },
            filesizelimit(kLimit));
    }
};

// A page larger than the limit replaces a page of an earlier build that is larger still.
TEST_F(FullDisk, APageThatCannotBeWrittenWholeIsAnErrorAndKeepsNoOlderTail) {
    zvk::dochang(project);
    writefile(dev + "home/index.html", page('n', 150 * 1024));
    const auto expected = unobstructed();
    const std::string target = project.topath + "home/index.html";

    const ChildOutcome r = buildlimited();
    if (r.exitcode == kSetupFailed) GTEST_SKIP() << r.report;

    EXPECT_EQ(r.exitcode, 1) << r.report;
    EXPECT_EQ(r.report, "Cannot create file \"" + target + "\". " + zvk::systemmessage(EFBIG));
    const std::string left = readfile(target);
    EXPECT_LT(left.size(), expected.at("home/index.html").size());
    EXPECT_TRUE(expected.at("home/index.html").compare(0, left.size(), left) == 0)
        << "the page holds more than the start of its new content";

    zvk::dochang(project);
    EXPECT_EQ(files(project.topath), expected);
}

// The shared files are only copied, never written by the build: a copy cut short must not stay
// behind as a file that looks like the shared script, nor pass for a successful build.
TEST_F(FullDisk, ASharedFileThatCannotBeCopiedWholeIsAnErrorAndLeavesNoPart) {
    writefile(dev + "home/index.html", page('o', 1024));
    writefile(dev + "pub/common.js", "//old\n" + std::string(200 * 1024, 'o'));
    zvk::dochang(project);
    writefile(dev + "pub/common.js", "//new\n" + std::string(150 * 1024, 'n'));
    const std::string target = project.topath + "common.js";

    const ChildOutcome r = buildlimited();
    if (r.exitcode == kSetupFailed) GTEST_SKIP() << r.report;

    EXPECT_EQ(r.exitcode, 1) << r.report;
    EXPECT_EQ(r.report, "Cannot create file \"" + target + "\". " + zvk::systemmessage(EFBIG));
    EXPECT_FALSE(zvktest::exists(target)) << readfile(target).substr(0, 16);

    zvk::dochang(project);
    EXPECT_EQ(files(project.topath), unobstructed());
}

// A real full disk: a small tmpfs as the output folder's file system.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& where) : where_(where) {
        std::filesystem::create_directories(where_);
        mounted_ =
            ::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k,mode=0755") == 0;
        if (!mounted_) reason_ = zvk::systemmessage(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string where_, reason_;
    bool mounted_ = false;
};

TEST_F(FullDisk, OnAFullFileSystemTheBuildStopsAtTheFileThatDidNotFit) {
    writefile(dev + "home/index.html", page('h', 60 * 1024));
    writefile(dev + "news/list.html", page('n', 100 * 1024));
    const auto expected = unobstructed();
    // The build stops at the file that did not fit, on several threads as on one: the same error,
    // and the same files left.
    std::string firsterror;
    std::map<std::string, std::string> firstfiles;
    for (const int jobs : {1, 0, 2}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        SmallDisk disk(tmp / "disk");
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.reason();
        project.topath = tmp / "disk/out/";

        zvk::BuildHooks hooks;
        hooks.jobs = jobs;
        const std::string error = zvktest::errortext([&] { zvk::dochang(project, hooks); });
        const auto left = files(project.topath);
        if (jobs != 1) {
            EXPECT_EQ(error, firsterror);
            EXPECT_EQ(left, firstfiles);
            continue;
        }
        firsterror = error;
        firstfiles = left;
        const std::string prefix = "Cannot create file \"" + project.topath;
        const std::string suffix = "\". " + zvk::systemmessage(ENOSPC);
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
        ASSERT_GT(error.size(), prefix.size() + suffix.size());
        ASSERT_EQ(error.compare(error.size() - suffix.size(), suffix.size(), suffix), 0) << error;
        const std::string failed = error.substr(prefix.size(), error.size() - prefix.size() - suffix.size());

        // Every file written before the failure is whole; the one that failed holds at most the
        // start of its content.
        for (const auto& [path, bytes] : left) {
            ASSERT_EQ(expected.count(path), 1u) << path;
            const std::string& whole = expected.at(path);
            if (path == failed) {
                EXPECT_LT(bytes.size(), whole.size()) << path;
                EXPECT_TRUE(whole.compare(0, bytes.size(), bytes) == 0) << path;
            } else {
                EXPECT_EQ(bytes, whole) << path;
            }
        }
    }
}

}  // namespace
