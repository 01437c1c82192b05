// One watcher tick over real files: what runs, in which order, and what a failed build leaves.
#include "watch/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct TickFixture : ::testing::Test {
    zvktest::TempDir tmp;
    zvk::CurrentProject project;
    zvk::WatcherState state;
    std::vector<std::string> ran;  // the steps in the order they ran
    bool buildfails = false;
    zvk::WatchTickSteps steps;

    void SetUp() override {
        project.source = tmp / "dev/";
        project.topath = tmp / "out/";
        for (const char* f : {"dev/home/index.html", "dev/home/index.js"}) zvktest::writefile(tmp / f, "x");
        zvk::loadallfile(state, project);
        steps.pause = [this] { ran.push_back("pause"); };
        steps.build = [this] {
            ran.push_back("build");
            if (buildfails) throw std::runtime_error("build failed");
        };
        steps.resume = [this] { ran.push_back("resume"); };
        steps.addlog = [this](const std::string& line) { ran.push_back("log " + line); };
    }

    // Saving a page: its last-write time moves on by an hour, so no clock second must pass.
    void touch(const std::string& rel) {
        const std::filesystem::path p = tmp / rel;
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::hours(1));
    }
};

using Steps = std::vector<std::string>;

TEST_F(TickFixture, NothingChangedRunsNothing) {
    EXPECT_FALSE(zvk::watchtick(state, steps));
    EXPECT_EQ(ran, Steps{});
}

TEST_F(TickFixture, AChangedOrRemovedPageBuildsOnceBetweenPauseAndResume) {
    for (const char* change : {"touch", "remove"}) {
        ran.clear();
        if (std::string(change) == "touch") {
            touch("dev/home/index.js");
        } else {
            std::filesystem::remove(tmp / "dev/home/index.html");
        }
        EXPECT_TRUE(zvk::watchtick(state, steps)) << change;
        EXPECT_EQ(ran, (Steps{"pause", "build", "resume", std::string("log ") + zvk::kFilesChangedLine}))
            << change;
        // The new times are recorded: the next tick finds nothing to do.
        ran.clear();
        EXPECT_FALSE(zvk::watchtick(state, steps)) << change;
        EXPECT_EQ(ran, Steps{}) << change;
    }
}

TEST_F(TickFixture, AFailedBuildStaysPausedAndWaitsForTheNextChange) {
    buildfails = true;
    touch("dev/home/index.html");
    EXPECT_THROW(zvk::watchtick(state, steps), std::runtime_error);
    EXPECT_EQ(ran, (Steps{"pause", "build"}));
    // Not retried while nothing changes; the next change builds again.
    ran.clear();
    EXPECT_FALSE(zvk::watchtick(state, steps));
    buildfails = false;
    touch("dev/home/index.html");
    EXPECT_TRUE(zvk::watchtick(state, steps));
    EXPECT_EQ(ran, (Steps{"pause", "build", "resume", std::string("log ") + zvk::kFilesChangedLine}));
}

// A page saved again while its build runs, within the same second: one more build, then quiet.
TEST_F(TickFixture, ASaveDuringTheBuildGivesExactlyOneMoreBuild) {
    const std::string page = tmp / "dev/home/index.html";
    const std::time_t second = 1735866307;
    ASSERT_TRUE(zvktest::setfiletime(page, second, 100000000));
    zvk::WatcherState fresh;
    zvk::loadallfile(fresh, project);
    int saves = 1;
    steps.build = [&] {
        ran.push_back("build");
        if (saves-- <= 0) return;
        zvktest::writefile(page, "y");
        ASSERT_TRUE(zvktest::setfiletime(page, second, 700000000));
    };
    zvktest::writefile(page, "z");
    ASSERT_TRUE(zvktest::setfiletime(page, second, 400000000));
    int builds = 0;
    for (int tick = 0; tick < 4; ++tick) builds += zvk::watchtick(fresh, steps) ? 1 : 0;
    EXPECT_EQ(builds, 2);
}

TEST_F(TickFixture, EmptyStepsAreSkipped) {
    touch("dev/home/index.js");
    EXPECT_TRUE(zvk::watchtick(state, zvk::WatchTickSteps{}));
}

}  // namespace
