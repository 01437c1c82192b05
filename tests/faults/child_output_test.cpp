// The version-control command is the user's own program, and the build waits until it has ended:
// that is how the tool is meant to work (the window stays blocked while the command runs), so a
// command that never ends keeps the build waiting for good, and ending it is the user's business.
// No test here starts such a command. What is held is the other side: a command that does end is
// never kept waiting for by its own output, however much it writes, and whatever it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "generate/buildrun.h"
#include "testutil.h"

namespace {

using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

class TalkativeCommand : public ::testing::Test {
  protected:
    TempDir tmp;
    zvk::CurrentProject project;
    std::vector<std::string> log;
    zvk::BuildHooks hooks;

    void SetUp() override {
        writefile(tmp / "dev/home/index.html", "<html><head></head><body></body></html>");
        project.source = tmp / "dev/";
        project.topath = tmp / "out/";
        project.svnpath = tmp / "out/";
        project.adminpath = "/a/";
        project.jsversion = "1";
        project.issvn = true;
        hooks.addlog = [this](const std::string& line) { log.push_back(line); };
    }

    void command(const std::string& script) {
        writefile(tmp / "vc.sh", "#!/bin/sh\n" + script);
        ::chmod((tmp / "vc.sh").c_str(), 0755);
        project.svncmd = tmp / "vc.sh";
    }
};

TEST_F(TalkativeCommand, MegabytesOnBothStreamsAndAFailingExitDoNotHoldTheBuild) {
    // More than any pipe holds, on both streams: a build that read only after the end would wait
    // for ever on a child blocked in write.
    command(
        "head -c 8388608 /dev/zero | tr '\\0' x\n"
        "head -c 8388608 /dev/zero | tr '\\0' y >&2\n"
        "echo \"$1\" > \"$(dirname \"$0\")/ran\"\n"
        "exit 3\n");
    zvk::dochang(project, hooks);
    EXPECT_EQ(readfile(tmp / "ran"), project.svnpath + "\n");
    EXPECT_EQ(log, std::vector<std::string>{project.svncmd + " " + project.svnpath});
    EXPECT_TRUE(zvktest::exists(tmp / "out/home/index.html"));
}

TEST_F(TalkativeCommand, ABackgroundProcessLeftHoldingTheOutputDoesNotHoldTheBuild) {
    // The command ends at once but leaves a process that keeps its output open.
    command(
        "sleep 300 &\n"
        "echo $! > \"$(dirname \"$0\")/left.pid\"\n"
        "echo started\n");
    zvk::dochang(project, hooks);
    const std::string pid = readfile(tmp / "left.pid");
    ASSERT_FALSE(pid.empty());
    ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    EXPECT_EQ(log, std::vector<std::string>{project.svncmd + " " + project.svnpath});
}

}  // namespace
