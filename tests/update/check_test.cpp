/*
 * Tests the update check in two layers: startupcheck and versioncomparison are run against a local
 * LoopServer that answers the endpoint with one fixed body, while decidestartup and
 * decidecomparison are fed raw reply text with no server. The fixture's serve() must run before
 * each call, since it stores the body and starts the server. Rejected start-up replies still count
 * as requested, carry no state and show the same network-failure notice as an unreachable server.
 * An empty server address turns the client off, so nothing is asked or shown.
 */
#include "update/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopserver.h"

namespace {

using zvk::StartupCheck;
using zvk::UpdateMessage;
using zvk::UpdateState;
using zvktest::LoopServer;

// Shown both when the server cannot be reached and when decidestartup rejects a reply, so tests of
// either path compare against this one value.
const UpdateMessage kNetworkFailure{UpdateMessage::Kind::Information, "友情提示",
                                    "获取升级信息失败，请检查您的网络"};

// A start-up reply with every member read; fields may be replaced.
std::string startupreply(const std::string& isupdate, const std::string& version,
                         const std::string& extra = R"("helpurl":"http://example.test/help")") {
    // The "\\r\\n" yields a JSON escape in the body, so the decoded upstr holds a real CR LF,
    // which is what the expected notice shows. Replacing extra with a reply lacking helpurl makes
    // a required member absent and the reply rejected.
    return R"({"updatelist":[],"isupdate":)" + isupdate + R"(,"version":)" + version +
           R"(,"subversion":"02","upstr":"1. 修复了若干问题)" + "\\r\\n" +
           R"(2. 新增功能","updateversion":"1.0.0.4","downupdateurl":"http://127.0.0.1/update","isupupdate":1,)" +
           extra + "}";
}

// Built from the same values startupreply writes: updateversion, downupdateurl, isupupdate and
// helpurl, then an empty last member.
const UpdateState kExpectedState{"1.0.0.4", "http://127.0.0.1/update", 1, "http://example.test/help", ""};

// The server answers every query on the endpoint with one fixed body.
class UpdateServer : public ::testing::Test {
  protected:
    // The handler reads body_ through this on every request, so the body is set before start()
    // opens the port.
    void serve(const std::string& body) {
        body_ = body;
        server.http.Get("/api/index.php", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, "text/html");
        });
        server.start();
    }
    LoopServer server;

  private:
    std::string body_;
};

// The query carries the built-in version 250424 and subversion 01, not the reply's; a trailing "/"
// on the base gives the same path, and an empty device id is sent as an empty sbid.
TEST_F(UpdateServer, StartupRequestCarriesDeviceAndBuiltInVersion) {
    serve(startupreply("0", "\"250424\""));
    zvk::startupcheck(server.base(), "4f1e2a9c0d8b4e7f9a6c5b3d2e1f0a9b");
    zvk::startupcheck(server.base() + "/", "");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(
        seen[0].target,
        "/api/"
        "index.php?s=Update&a=index_json&sbid=4f1e2a9c0d8b4e7f9a6c5b3d2e1f0a9b&version=250424&subversion=01");
    EXPECT_EQ(seen[1].target, "/api/index.php?s=Update&a=index_json&sbid=&version=250424&subversion=01");
}

// isupdate 1 with a version other than 250424 both keeps the state and offers the update, so the
// notice joins its fixed first line to the decoded release notes with CR LF.
TEST_F(UpdateServer, StartupOffersTheUpdateAndKeepsTheState) {
    serve(startupreply("1", "\"250501\""));
    const StartupCheck r = zvk::startupcheck(server.base(), "id");
    EXPECT_TRUE(r.requested);
    ASSERT_TRUE(r.state.has_value());
    EXPECT_EQ(*r.state, kExpectedState);
    ASSERT_TRUE(r.message.has_value());
    EXPECT_EQ(*r.message, (UpdateMessage{UpdateMessage::Kind::Information, "在线升级提示",
                                         "检测到软件有新的更新\r\n1. 修复了若干问题\r\n2. 新增功能"}));
    EXPECT_TRUE(r.starthandover);
}

// The comparison query stops after a=index_json, with no device, version or subversion.
TEST_F(UpdateServer, ComparisonAsksWithTheShortQuery) {
    serve(R"({"version":"250424","subversion":"01"})");
    ASSERT_TRUE(zvk::versioncomparison(server.base()).has_value());
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].target, "/api/index.php?s=Update&a=index_json");
}

// The reply's subversion is the number 1, shown as "1" and unequal to the local "01", so the
// verdict is the subversion one; the message is Plain with an empty caption.
TEST_F(UpdateServer, ComparisonShowsBothVersionsWithTheVerdict) {
    serve(R"({"version":"250424","subversion":1})");
    const auto m = zvk::versioncomparison(server.base());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, UpdateMessage::Kind::Plain);
    EXPECT_EQ(m->caption, "");
    EXPECT_EQ(
        m->text,
        "线上最新版本：250424\r\n\r\n当前软件版本：250424\r\n\r\n当前软件状态：当前版本子版本不一致，可升级"
        "\r\n\r\n线上子版本：1\r\n\r\n当前子版本：01\r\n");
}

// Starting and then destroying a server yields a base whose port has no listener.
TEST(UpdateServerDown, StartupSaysTheNetworkFailedAndComparisonSaysNothing) {
    std::string closed;
    {
        LoopServer gone;
        gone.start();
        closed = gone.base();
    }
    const StartupCheck r = zvk::startupcheck(closed, "id");
    EXPECT_TRUE(r.requested);
    EXPECT_FALSE(r.state.has_value());
    EXPECT_EQ(r.message, kNetworkFailure);
    EXPECT_FALSE(r.starthandover);
    EXPECT_FALSE(zvk::versioncomparison(closed).has_value());
}

// With no server nothing is sent, so even the failure notice is absent.
TEST(UpdateClientOff, AnEmptyServerAsksAndShowsNothing) {
    const StartupCheck r = zvk::startupcheck("", "id");
    EXPECT_FALSE(r.requested);
    EXPECT_FALSE(r.state.has_value());
    EXPECT_FALSE(r.message.has_value());
    EXPECT_FALSE(r.starthandover);
    EXPECT_FALSE(zvk::versioncomparison("").has_value());
}

// Pins the built-in constants that the expected queries and comparison texts above depend on.
TEST(UpdateClientOff, TheBuildWithoutAServerHasTheClientOff) {
    EXPECT_STREQ(zvk::kUpdateServer, ZVK_UPDATE_SERVER);
    EXPECT_STREQ(zvk::AppVersion, "250424");
    EXPECT_STREQ(zvk::AppSubversion, "01");
}

// Start-up replies decided without a server.
struct StartupCase {
    const char* name;
    std::string reply;
    // Whether the reply is accepted, so state holds kExpectedState.
    bool accepted;
    // Whether the update is offered, so starthandover is set and the notice is shown.
    bool offered;
};

class StartupReply : public ::testing::TestWithParam<StartupCase> {};

// Three outcomes: rejected gives the network-failure notice, accepted and offered gives the
// upgrade caption, accepted alone gives no message.
TEST_P(StartupReply, Decides) {
    const auto& c = GetParam();
    const StartupCheck r = zvk::decidestartup(c.reply);
    EXPECT_TRUE(r.requested);
    EXPECT_EQ(r.state.has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(*r.state, kExpectedState);
    }
    EXPECT_EQ(r.starthandover, c.offered);
    if (!c.accepted) {
        EXPECT_EQ(r.message, kNetworkFailure);
    } else if (c.offered) {
        ASSERT_TRUE(r.message.has_value());
        EXPECT_EQ(r.message->caption, "在线升级提示");
    } else {
        EXPECT_FALSE(r.message.has_value());
    }
}

// The version is compared as text with 250424, so 250424 as number or string matches, while
// 250424.0 and an older 240101 both differ and offer. isupdate is read as an integer: true, "1"
// and 1.4 give one and offer; 1.5 rounds half to even to two, and 2, null and "x" do not offer.
// Acceptance needs a JSON object containing the exact quoted text "updatelist", even as a value; a
// longer name, another case, an array, broken or empty text, or a missing member is rejected,
// while text after the object is ignored.
INSTANTIATE_TEST_SUITE_P(
    Replies, StartupReply,
    ::testing::Values(
        StartupCase{"Newer", startupreply("1", "\"250501\""), true, true},
        StartupCase{"OlderCountsAsNewer", startupreply("1", "\"240101\""), true, true},
        StartupCase{"SameVersionAsNumber", startupreply("1", "250424"), true, false},
        StartupCase{"SameVersionAsText", startupreply("1", "\"250424\""), true, false},
        StartupCase{"SameVersionWithFraction", startupreply("1", "250424.0"), true, true},
        StartupCase{"IsupdateTextOne", startupreply("\"1\"", "\"250501\""), true, true},
        StartupCase{"IsupdateTwo", startupreply("2", "\"250501\""), true, false},
        StartupCase{"IsupdateTextX", startupreply("\"x\"", "\"250501\""), true, false},
        StartupCase{"IsupdateTrue", startupreply("true", "\"250501\""), true, true},
        StartupCase{"IsupdateRoundsHalfToEven", startupreply("1.5", "\"250501\""), true, false},
        StartupCase{"IsupdateRoundsDown", startupreply("1.4", "\"250501\""), true, true},
        StartupCase{"IsupdateNull", startupreply("null", "\"250501\""), true, false},
        StartupCase{"MarkerOnlyAsAStringValue",
                    R"({"list":"updatelist","isupdate":1,"version":"250501","subversion":"1","upstr":"",)"
                    R"("updateversion":"1.0.0.4","downupdateurl":"http://127.0.0.1/update","isupupdate":1,)"
                    R"("helpurl":"http://example.test/help"})",
                    true, true},
        StartupCase{"TextAfterTheObject", startupreply("1", "\"250501\"") + "<!-- cached -->", true, true},
        StartupCase{"NoMarker", R"({"isupdate":1,"version":"250501"})", false, false},
        StartupCase{"MarkerInsideALongerName", R"({"updatelists":[],"isupdate":1,"version":"250501"})", false,
                    false},
        StartupCase{"MarkerCaseDiffers", R"({"UpdateList":1,"isupdate":1})", false, false},
        StartupCase{"MarkerButNotAnObject", R"(["updatelist",1])", false, false},
        StartupCase{"MarkerButBroken", R"({"updatelist":[],"isupdate":1,)", false, false},
        StartupCase{"MarkerButAMemberMissing", startupreply("1", "\"250501\"", R"("help":"x")"), false,
                    false},
        StartupCase{"Empty", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The notice is Information kind and its first line is followed by CR LF and the upstr release
// notes.
TEST(StartupReplyText, TheNoticeCarriesTheReleaseNotesAfterCrLf) {
    const StartupCheck r = zvk::decidestartup(startupreply("1", "\"250501\""));
    ASSERT_TRUE(r.message.has_value());
    EXPECT_EQ(r.message->kind, UpdateMessage::Kind::Information);
    EXPECT_EQ(r.message->text, "检测到软件有新的更新\r\n1. 修复了若干问题\r\n2. 新增功能");
}

struct ComparisonCase {
    const char* name;
    std::string reply;
    // Also marks that online and onlinesub are unused.
    const char* verdict;  // nullptr: nothing is shown
    // The reply's version as the message prints it.
    const char* online;
    // The reply's subversion as printed, empty for null.
    const char* onlinesub;
};

class ComparisonReply : public ::testing::TestWithParam<ComparisonCase> {};

// Builds the full five-line text around the case's values, with the local version 250424 and
// subversion 01 fixed.
TEST_P(ComparisonReply, ChoosesTheVerdict) {
    const auto& c = GetParam();
    const auto m = zvk::decidecomparison(c.reply);
    if (c.verdict == nullptr) {
        EXPECT_FALSE(m.has_value());
        return;
    }
    ASSERT_TRUE(m.has_value());
    const std::string crlf = "\r\n";
    EXPECT_EQ(m->text, std::string("线上最新版本：") + c.online + crlf + crlf + "当前软件版本：250424" +
                           crlf + crlf + "当前软件状态：" + c.verdict + crlf + crlf + "线上子版本：" +
                           c.onlinesub + crlf + crlf + "当前子版本：01" + crlf);
}

// An online version equal to 250424, as string or number, moves the choice to the subversion: "01"
// matches and says no upgrade is needed, while the number 1 or null differs and says the
// subversion differs. Any other online version, older or newer, says the version is too low,
// whatever the subversion. A missing version or subversion, a non-object or an empty reply shows
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, ComparisonReply,
    ::testing::Values(
        ComparisonCase{"Latest", R"({"version":"250424","subversion":"01"})", "当前软件为最新版本无须升级",
                       "250424", "01"},
        ComparisonCase{"VersionAsNumber", R"({"version":250424,"subversion":"01"})",
                       "当前软件为最新版本无须升级", "250424", "01"},
        ComparisonCase{"SubversionAsNumber", R"({"version":"250424","subversion":1})",
                       "当前版本子版本不一致，可升级", "250424", "1"},
        ComparisonCase{"Older", R"({"version":"240101","subversion":"01"})", "当前版本太低，须要升级",
                       "240101", "01"},
        ComparisonCase{"NewerAndSubversionDiffers", R"({"version":"250501","subversion":"02"})",
                       "当前版本太低，须要升级", "250501", "02"},
        ComparisonCase{"NullSubversion", R"({"version":"250424","subversion":null})",
                       "当前版本子版本不一致，可升级", "250424", ""},
        ComparisonCase{"NoMarker", R"({"ver":"250424","subversion":"01"})", nullptr, nullptr, nullptr},
        ComparisonCase{"SubversionMissing", R"({"version":"250424"})", nullptr, nullptr, nullptr},
        ComparisonCase{"NotAnObject", R"(["version","subversion"])", nullptr, nullptr, nullptr},
        ComparisonCase{"Empty", "", nullptr, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
