// What an installed program does differently from one run from its own folder: the update client
// leaves updating to the package manager. And what "--version" says about the program.
#include "app/packaged.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/about.h"
#include "testutil.h"
#include "update/check.h"

namespace {

using zvk::UpdateMessage;
using zvktest::TempDir;

// A start-up reply that offers an update (or not) and asks for an updater refresh.
std::string reply(const char* isupdate) {
    return std::string(R"({"updatelist":[],"isupdate":)") + isupdate +
           R"(,"version":"260101","subversion":"01","upstr":"修复了若干问题","updateversion":"1.0.0.4",)"
           R"("downupdateurl":"http://127.0.0.1/update","isupupdate":1,"helpurl":"http://127.0.0.1/help"})";
}

// An updater that leaves a trace when it runs.
std::string installupdater(const TempDir& tmp) {
    zvktest::writefile(tmp / "update", "#!/bin/sh\necho ran > \"$0.ran\"\n");
    ::chmod((tmp / "update").c_str(), 0755);
    return tmp / "update.ran";
}

TEST(PackagedUpdates, TheReleaseIsAnnouncedAndThePackageManagerNamed) {
    TempDir tmp;
    const auto installed = zvk::installedapppaths(tmp.dir());
    const auto check = zvk::startupcheckfor(installed, zvk::decidestartup(reply("1")));
    ASSERT_TRUE(check.message.has_value());
    EXPECT_EQ(check.message->caption, "在线升级提示");
    EXPECT_EQ(check.message->text,
              "检测到软件有新的更新\r\n修复了若干问题\r\n\r\n"
              "本软件由软件包管理器安装，请用软件包管理器升级（例如 sudo apt upgrade）");
    EXPECT_FALSE(check.starthandover);
    ASSERT_TRUE(check.state.has_value());
    // Kept for "官方网站"; the refresh would fetch an updater, so it is never asked for.
    EXPECT_EQ(check.state->HelpUrl, "http://127.0.0.1/help");
    EXPECT_EQ(check.state->RefreshUpdater, 0);
}

TEST(PackagedUpdates, OtherRepliesAreShownAsTheyAre) {
    TempDir tmp;
    const auto installed = zvk::installedapppaths(tmp.dir());
    for (const std::string& text : {reply("0"), std::string()}) {
        const auto plain = zvk::decidestartup(text);
        const auto check = zvk::startupcheckfor(installed, plain);
        EXPECT_EQ(check.message, plain.message) << text;
        EXPECT_FALSE(check.starthandover);
    }
}

TEST(PackagedUpdates, AProgramInItsOwnFolderKeepsItsUpdater) {
    TempDir tmp;
    const auto own = zvk::makeapppaths(tmp / "voduvide");
    const auto plain = zvk::decidestartup(reply("1"));
    const auto check = zvk::startupcheckfor(own, plain);
    EXPECT_EQ(check.message, plain.message);
    EXPECT_TRUE(check.starthandover);
    EXPECT_EQ(check.state->RefreshUpdater, 1);
}

TEST(PackagedUpdates, OneClickUpgradeStartsNoUpdater) {
    TempDir tmp;
    // An updater that a relocated copy left in the data folder would update that copy instead.
    const std::string trace = installupdater(tmp);
    const zvk::HandOver h = zvk::handoverfor(zvk::installedapppaths(tmp.dir()));
    EXPECT_FALSE(h.started);
    EXPECT_EQ(h.message,
              (UpdateMessage{UpdateMessage::Kind::Information, "友情提示",
                             "本软件由软件包管理器安装，请用软件包管理器升级（例如 sudo apt upgrade）"}));

    // The same folder as a program's own hands over; its trace shows the updater did run, so the
    // missing trace above is no matter of waiting.
    EXPECT_TRUE(zvk::handoverfor(zvk::makeapppaths(tmp / "voduvide")).started);
    for (int i = 0; i < 2000 && !zvktest::exists(trace); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zvktest::readfile(trace), "ran\n");
}

TEST(VersionText, NamesTheProgramAndTheLibrariesInUse) {
    const std::string text = zvk::versiontext("zvk");
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const auto end = text.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "zvk " + std::string(zvk::kProgramVersion) + " (release 250424, sub-version 01)");
    EXPECT_FALSE(std::string(zvk::kProgramVersion).empty());
    EXPECT_EQ(lines[1], std::string("SQLite ") + SQLITE_VERSION);
    EXPECT_EQ(lines[2].rfind("PCRE2 10.", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(std::string("libcurl ") + LIBCURL_VERSION, 0), 0u) << lines[3];
}

}  // namespace
