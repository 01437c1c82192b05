// Real builds of a small site, the files each one changed, and the events the open pages get.
#include <gtest/gtest.h>

#include <filesystem>

#include "generate/buildrun.h"
#include "platform/error.h"
#include "preview/outputchanges.h"
#include "previewfixture.h"

namespace {

using zvktest::writefile;

// A fragment that includes itself a thousand times grows past the build's 16 MB page limit at
// the second level, which the build reports as an error.
std::string selfincludingfragment() {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "<include file=\"pub/loop\">";
    return text;
}

struct PreviewBuilds : ::testing::Test {
    zvktest::TempDir tmp;
    zvk::CurrentProject project = zvktest::previewproject(tmp);
    zvk::OutputSnapshot snapshot;

    void SetUp() override {
        writefile(tmp / "dev/home/index.html", "<html><head></head><body><p>one</p></body></html>");
        writefile(tmp / "dev/home/index.css", "p{color:red}");
        writefile(tmp / "dev/home/index.js", "var a=1;");
        writefile(tmp / "dev/pub/loop.html", selfincludingfragment());
    }

    // One build as `zvk serve` and the window run it: the event carries what the build changed.
    zvk::BuildEvent build() {
        zvk::BuildEvent event;
        try {
            zvk::publishbuild(
                project, snapshot, [&] { zvk::dochang(project); },
                [&](const zvk::BuildEvent& e) { event = e; });
        } catch (const std::exception&) {
            // The event holds the error text.
        }
        return event;
    }
};

TEST_F(PreviewBuilds, ChangedFilesAreThoseWithNewContent) {
    const auto first = build();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_NE(std::find(first.changed.begin(), first.changed.end(), tmp / "out/home/index.html"),
              first.changed.end());
    EXPECT_NE(std::find(first.changed.begin(), first.changed.end(), tmp / "remote/web/home/index.css"),
              first.changed.end());

    // Every page is written again, but with the same content: nothing changed.
    EXPECT_TRUE(build().changed.empty());

    writefile(tmp / "dev/home/index.css", "p{color:blue}");
    EXPECT_EQ(build().changed, std::vector<std::string>{tmp / "remote/web/home/index.css"});

    writefile(tmp / "dev/home/index.html", "<html><head></head><body><p>two</p></body></html>");
    EXPECT_EQ(build().changed, std::vector<std::string>{tmp / "out/home/index.html"});

    // Files that appear or vanish count; hidden ones are not looked at.
    writefile(tmp / "out/.svn/entries", "x");
    std::filesystem::remove(tmp / "remote/web/api.js");
    writefile(tmp / "out/extra.txt", "x");
    EXPECT_EQ(zvk::takeoutputchanges(snapshot, zvk::outputfolders(project)),
              (std::vector<std::string>{tmp / "out/extra.txt", tmp / "remote/web/api.js"}));
}

TEST_F(PreviewBuilds, AFailedBuildIsPublishedThenPassedOn) {
    zvk::startoutputchanges(snapshot, project);
    writefile(tmp / "dev/home/index.html", "<html><body><include file=\"pub/loop\"></body></html>");
    std::vector<zvk::BuildEvent> published;
    std::string passedon;
    try {
        zvk::publishbuild(
            project, snapshot, [&] { zvk::dochang(project); },
            [&](const zvk::BuildEvent& e) { published.push_back(e); });
    } catch (const zvk::Error& e) {
        passedon = e.what();
    }
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].ok);
    EXPECT_EQ(published[0].error, passedon);
    EXPECT_NE(passedon.find("16 MB"), std::string::npos) << passedon;
    // The files it wrote before failing count as its changes.
    EXPECT_NE(std::find(published[0].changed.begin(), published[0].changed.end(), tmp / "remote/web/api.js"),
              published[0].changed.end());

    // Without a listener the build still runs and its outcome still reaches the caller.
    writefile(tmp / "dev/home/index.html", "<html><head></head><body><p>fixed</p></body></html>");
    zvk::publishbuild(
        project, snapshot, [&] { zvk::dochang(project); }, nullptr);
    EXPECT_NE(zvktest::readfile(tmp / "out/home/index.html").find("fixed"), std::string::npos);
    EXPECT_TRUE(zvk::takeoutputchanges(snapshot, zvk::outputfolders(project)).empty());
}

TEST_F(PreviewBuilds, PagesHearOfEachBuildThatChangedSomething) {
    build();
    zvk::PreviewServer server;
    const int port = server.start(project, "127.0.0.1", 0).port;
    zvktest::EventReader reader(port);
    const auto hello = reader.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello");
    EXPECT_FALSE(hello->contains("error"));

    struct Step {
        const char* name;
        const char* file;  // development file rewritten before the build, "" for none
        const char* content;
        const char* expected;  // type of the next message, "" for none
    };
    const Step steps[] = {
        {"style sheet edited", "dev/home/index.css", "p{color:green}", "styles"},
        {"page edited", "dev/home/index.html", "<html><head></head><body><p>three</p></body></html>",
         "reload"},
        {"nothing changed", "", "", ""},
        {"page includes a fragment that grows too large", "dev/home/index.html",
         "<html><head></head><body><include file=\"pub/loop\"></body></html>", "error"},
        {"failed again with the same text", "", "", "error"},
        {"fixed, and the output is as before the failure", "dev/home/index.html",
         "<html><head></head><body><p>three</p></body></html>", "clear"},
        {"script edited", "dev/home/index.js", "var a=2;", "reload"},
    };
    for (const Step& step : steps) {
        if (*step.file) writefile(tmp / step.file, step.content);
        const zvk::BuildEvent event = build();
        server.publish(event);
        if (!*step.expected) {
            // Nothing was sent: the next message is the one of a marker published now.
            EXPECT_TRUE(event.ok) << step.name;
            server.publish({true, "", {tmp / "remote/web/marker.css"}});
            const auto marker = reader.next();
            ASSERT_TRUE(marker) << step.name;
            EXPECT_EQ((*marker)["type"], "styles") << step.name;
            continue;
        }
        const auto m = reader.next();
        ASSERT_TRUE(m) << step.name;
        EXPECT_EQ((*m)["type"], step.expected) << step.name;
        if (std::string(step.expected) == "error") {
            EXPECT_NE((*m)["text"].get<std::string>().find("16 MB"), std::string::npos) << step.name;
        }
    }
}

TEST_F(PreviewBuilds, APageOpenedWhileABuildFailsShowsTheError) {
    build();
    zvk::PreviewServer server;
    const int port = server.start(project, "127.0.0.1", 0).port;
    writefile(tmp / "dev/home/index.html", "<html><body><include file=\"pub/loop\"></body></html>");
    const zvk::BuildEvent failed = build();
    ASSERT_FALSE(failed.ok);
    server.publish(failed);

    zvktest::EventReader late(port);
    const auto hello = late.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello");
    EXPECT_EQ((*hello)["error"], failed.error);
}

TEST(PreviewPageActions, FromWhatABuildChanged) {
    const struct {
        const char* name;
        zvk::BuildEvent event;
        bool errorshown;
        zvk::PageAction action;
    } cases[] = {
        {"nothing", {true, "", {}}, false, zvk::PageAction::none},
        {"nothing after a failure", {true, "", {}}, true, zvk::PageAction::clear},
        {"style sheets only", {true, "", {"/o/a.css", "/o/B.CSS"}}, false, zvk::PageAction::styles},
        {"style sheet and page", {true, "", {"/o/a.css", "/o/a.html"}}, false, zvk::PageAction::reload},
        {"image", {true, "", {"/o/a.png"}}, false, zvk::PageAction::reload},
        {"failed", {false, "bad", {"/o/a.css"}}, false, zvk::PageAction::error},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::pageactionfor(c.event, c.errorshown), c.action) << c.name;
}

}  // namespace
