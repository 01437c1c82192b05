// Real builds of a small site, the files each one changed, and the events the open pages get.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "generate/buildrun.h"
#include "platform/error.h"
#include "preview/publishbuild.h"
#include "previewfixture.h"

namespace {

namespace fs = std::filesystem;
using zvktest::writefile;

// A fragment that includes itself a thousand times grows past the build's 16 MB page limit at
// the second level, which the build reports as an error.
std::string selfincludingfragment() {
    // Each tag is 25 characters long, so the fragment is 25,000 bytes. Expanding its thousand
    // includes once gives a thousand copies, about 25 MB, which is past the limit.
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "<include file=\"pub/loop\">";
    return text;
}

// Each test gets a fresh temporary folder with a preview project on it. SetUp writes a page with
// its style sheet and script, the self-including fragment, and a fragment that no page uses.
struct PreviewBuilds : ::testing::Test {
    zvktest::TempDir tmp;
    zvk::CurrentProject project = zvktest::previewproject(tmp);

    void SetUp() override {
        writefile(tmp / "dev/home/index.html", "<html><head></head><body><p>one</p></body></html>");
        writefile(tmp / "dev/home/index.css", "p{color:red}");
        writefile(tmp / "dev/home/index.js", "var a=1;");
        writefile(tmp / "dev/pub/loop.html", selfincludingfragment());
        writefile(tmp / "dev/pub/unused.html", "<p>in no page</p>");
    }

    // One build as `zvk serve` and the window run it: the event carries what the build changed.
    zvk::BuildEvent build() {
        zvk::BuildEvent event;
        try {
            // publishbuild calls the listener with the build's event and then lets a failure
            // propagate. The catch lets the caller inspect a failed event instead of handling the
            // exception.
            zvk::publishbuild(project, {}, [&](const zvk::BuildEvent& e) { event = e; });
        } catch (const std::exception&) {
            // The event holds the error text.
        }
        return event;
    }
};

// Takes the vector by value and returns it sorted, so the order in which the build listed its
// changed files does not affect comparisons.
std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(PreviewBuilds, ChangedFilesAreThoseTheBuildWrote) {
    // The first build writes every output, so only a few known files are looked for among the
    // changed paths, including a file written into the development folder.
    const auto first = build();
    ASSERT_TRUE(first.ok) << first.error;
    for (const char* file :
         {"out/home/index.html", "remote/web/home/index.css", "remote/web/api.js", "dev/pub/api.js"}) {
        EXPECT_NE(std::find(first.changed.begin(), first.changed.end(), tmp / file), first.changed.end())
            << file;
    }

    // The steps run in order on the same folder, and each builds once after its edit. Later steps
    // rely on earlier ones; for example, the news page is created before its built page is
    // deleted.
    const struct {
        const char* name;
        std::function<void()> edit;
        std::vector<std::string> changed;  // relative to the temp folder
        zvk::PageAction action;
    } steps[] = {
        {"nothing edited", [] {}, {}, zvk::PageAction::none},
        {"page saved with the same bytes",
         [&] {
             const auto page = tmp / "dev/home/index.html";
             // Only the modification time moves forward, by five seconds. The bytes stay the same,
             // so the build must report no changed files.
             fs::last_write_time(page, fs::last_write_time(page) + std::chrono::seconds(5));
         },
         {},
         zvk::PageAction::none},
        {"fragment no page includes edited",
         [&] { writefile(tmp / "dev/pub/unused.html", "<p>two</p>"); },
         {},
         zvk::PageAction::none},
        {"style sheet edited",
         [&] { writefile(tmp / "dev/home/index.css", "p{color:blue}"); },
         {"remote/web/home/index.css"},
         zvk::PageAction::styles},
        {"page edited",
         [&] { writefile(tmp / "dev/home/index.html", "<html><head></head><body><p>two</p></body></html>"); },
         {"out/home/index.html"},
         zvk::PageAction::reload},
        // The stub made in the development folder is listed with its copy: still only style sheets.
        {"style sheet deleted",
         [&] { fs::remove(tmp / "dev/home/index.css"); },
         {"dev/home/index.css", "remote/web/home/index.css"},
         zvk::PageAction::styles},
        {"script deleted",
         [&] { fs::remove(tmp / "dev/home/index.js"); },
         {"dev/home/index.js", "remote/web/home/index.js"},
         zvk::PageAction::reload},
        {"new page",
         [&] { writefile(tmp / "dev/news/index.html", "<html><head></head><body></body></html>"); },
         {"dev/news/index.css", "dev/news/index.js", "out/news/index.html", "remote/web/news/index.css",
          "remote/web/news/index.js"},
         zvk::PageAction::reload},
        {"built page deleted by hand",
         [&] { fs::remove(tmp / "out/news/index.html"); },
         {"out/news/index.html"},
         zvk::PageAction::reload},
    };
    // Expected paths are made absolute under the temporary folder, and pageactionfor is asked with
    // no error shown, so each action follows from the changed files alone.
    for (const auto& step : steps) {
        step.edit();
        const auto event = build();
        ASSERT_TRUE(event.ok) << step.name << ": " << event.error;
        std::vector<std::string> expected;
        for (const auto& file : step.changed) expected.push_back(tmp / file);
        EXPECT_EQ(sorted(event.changed), sorted(expected)) << step.name;
        EXPECT_EQ(zvk::pageactionfor(event, false), step.action) << step.name;
    }
}

TEST_F(PreviewBuilds, AFailedBuildIsPublishedThenPassedOn) {
    // The page includes the self-including fragment, so this build fails after it has already
    // written some outputs.
    writefile(tmp / "dev/home/index.html", "<html><body><include file=\"pub/loop\"></body></html>");
    std::vector<zvk::BuildEvent> published;
    std::string passedon;
    try {
        // The listener collects every event, and the error that follows is caught so that its text
        // can be compared with the published one.
        zvk::publishbuild(project, {}, [&](const zvk::BuildEvent& e) { published.push_back(e); });
    } catch (const zvk::Error& e) {
        passedon = e.what();
    }
    // A failed build publishes exactly one event, and its error text matches the text of the
    // thrown error.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].ok);
    EXPECT_EQ(published[0].error, passedon);
    EXPECT_NE(passedon.find("16 MB"), std::string::npos) << passedon;
    // The files it wrote before failing are listed.
    EXPECT_NE(std::find(published[0].changed.begin(), published[0].changed.end(), tmp / "remote/web/api.js"),
              published[0].changed.end());

    // Without a listener the build still runs and its outcome still reaches the caller.
    writefile(tmp / "dev/home/index.html", "<html><head></head><body><p>fixed</p></body></html>");
    // A null listener is accepted. The build still writes the fixed page.
    zvk::publishbuild(project, {}, nullptr);
    EXPECT_NE(zvktest::readfile(tmp / "out/home/index.html").find("fixed"), std::string::npos);
    // The build with no listener already wrote everything, so the next build changes nothing.
    EXPECT_TRUE(build().changed.empty());
}

TEST_F(PreviewBuilds, PagesHearOfEachBuildThatChangedSomething) {
    const char* good = "<html><head></head><body><p>three</p></body></html>";
    const char* broken = "<html><head></head><body><include file=\"pub/loop\"></body></html>";
    writefile(tmp / "dev/about/index.html", "<html><head></head><body><p>about</p></body></html>");
    // A first build brings the outputs up to date before the server opens any streams.
    build();
    zvk::PreviewServer server;
    // Port 0 lets the system choose a free port, and start returns the port it chose.
    const int port = server.start(project, "127.0.0.1", 0).port;
    zvktest::EventReader reader(port);
    // A new stream first gets a hello message, which carries no error while no failed build has
    // been published.
    const auto hello = reader.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello");
    EXPECT_FALSE(hello->contains("error"));

    struct Step {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // development files rewritten first
        const char* expected;                                    // type of the next message, "" for none
    };
    // The steps run in order against one open stream. A failed build sends error, and it does so
    // again when the text repeats. A fix that leaves the output as it was sends clear. Outputs
    // written by a build that then failed are held back and sent as reload or styles once a later
    // build succeeds.
    const Step steps[] = {
        {"style sheet edited", {{"dev/home/index.css", "p{color:green}"}}, "styles"},
        {"page edited", {{"dev/home/index.html", good}}, "reload"},
        {"nothing changed", {}, ""},
        {"page saved with the same bytes", {{"dev/home/index.html", good}}, ""},
        {"page includes a fragment that grows too large", {{"dev/home/index.html", broken}}, "error"},
        {"failed again with the same text", {}, "error"},
        {"fixed, and the output is as before the failure", {{"dev/home/index.html", good}}, "clear"},
        {"script edited", {{"dev/home/index.js", "var a=2;"}}, "reload"},
        // The page built before the failing one was written, but the pages only showed the error.
        {"another page edited while this one fails",
         {{"dev/about/index.html", "<html><head></head><body><p>new</p></body></html>"},
          {"dev/home/index.html", broken}},
         "error"},
        {"fixed, and the other page is still to be shown", {{"dev/home/index.html", good}}, "reload"},
        {"a style sheet written by a failed build",
         {{"dev/home/index.css", "p{color:navy}"}, {"dev/home/index.html", broken}},
         "error"},
        {"fixed, and the style sheet is still to be shown", {{"dev/home/index.html", good}}, "styles"},
    };
    for (const Step& step : steps) {
        for (const auto& [file, content] : step.files) writefile(tmp / file, content);
        const zvk::BuildEvent event = build();
        server.publish(event);
        // An empty expected type means nothing should have been sent. next waits for a message, so
        // a marker event naming one style sheet is published instead, and its styles message must
        // come next. Any stray message would arrive before it.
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
        // Error messages carry the build's text, which names the 16 MB limit.
        if (std::string(step.expected) == "error") {
            EXPECT_NE((*m)["text"].get<std::string>().find("16 MB"), std::string::npos) << step.name;
        }
    }
}

TEST_F(PreviewBuilds, APageOpenedWhileABuildFailsShowsTheError) {
    build();
    zvk::PreviewServer server;
    const int port = server.start(project, "127.0.0.1", 0).port;
    // The failing build is published before the late reader connects.
    writefile(tmp / "dev/home/index.html", "<html><body><include file=\"pub/loop\"></body></html>");
    const zvk::BuildEvent failed = build();
    ASSERT_FALSE(failed.ok);
    server.publish(failed);

    // A stream opened after a failed build gets that error inside its hello message.
    zvktest::EventReader late(port);
    const auto hello = late.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello");
    EXPECT_EQ((*hello)["error"], failed.error);
}

// Files served straight from the development folder are checked every 10 ms, so edits to them
// reach the pages without any build. A first-level folder such as img is served under /admin/.
TEST_F(PreviewBuilds, FilesServedFromTheDevelopmentFolderReachThePagesWithoutABuild) {
    writefile(tmp / "dev/vendor/lib/all.min.css", "a{}");
    writefile(tmp / "dev/assets/img/bg.png", "PNG1");
    writefile(tmp / "dev/img/logo.png", "LOGO1");
    build();
    zvk::PreviewServer server;
    zvk::PreviewSettings settings;
    settings.port = 0;
    settings.checkintervalms = 10;
    const int port = server.start(project, settings).port;
    httplib::Client cli("127.0.0.1", port);
    // Each address must answer with status 200, which confirms that these files are served from
    // the development folder.
    for (const char* address : {"/vendor/lib/all.min.css", "/assets/img/bg.png", "/admin/img/logo.png"}) {
        const auto res = cli.Get(address);
        ASSERT_TRUE(res) << address;
        ASSERT_EQ(res->status, 200) << address;
    }
    zvktest::EventReader reader(port);
    ASSERT_TRUE(reader.next());  // hello

    // The failing build runs now, but its event is published only at the fourth step.
    const zvk::BuildEvent failed = [&] {
        writefile(tmp / "dev/home/index.html", "<html><body><include file=\"pub/loop\"></body></html>");
        return build();
    }();
    const struct {
        const char* name;
        std::function<void()> edit;
        const char* expected;  // type of the next message
        bool errorkept;        // the message still carries the failed build's error
    } steps[] = {
        {"style sheet edited", [&] { writefile(tmp / "dev/vendor/lib/all.min.css", "a{color:red}"); },
         "styles", false},
        {"image edited", [&] { writefile(tmp / "dev/assets/img/bg.png", "PNG2"); }, "reload", false},
        {"image in a first-level folder edited", [&] { writefile(tmp / "dev/img/logo.png", "LOGO2"); },
         "reload", false},
        {"a build fails", [&] { server.publish(failed); }, "error", false},
        {"style sheet edited while the error shows",
         [&] { writefile(tmp / "dev/vendor/lib/all.min.css", "a{}"); }, "styles", true},
        {"image deleted", [&] { std::filesystem::remove(tmp / "dev/assets/img/bg.png"); }, "reload", true},
    };
    for (const auto& step : steps) {
        step.edit();
        const auto m = reader.next();
        ASSERT_TRUE(m) << step.name;
        EXPECT_EQ((*m)["type"], step.expected) << step.name;
        // errorkept says whether a styles or reload message sent while the error shows still
        // carries that error. The error step itself is not checked for this field.
        if (std::string(step.expected) != "error") {
            EXPECT_EQ(m->contains("error"), step.errorkept) << step.name;
        }
    }
}

TEST_F(PreviewBuilds, EveryStartIsANewRunAndTheStateSaysWhereTheSiteStands) {
    build();
    zvk::PreviewServer server;
    zvk::PreviewSettings settings;
    settings.port = 0;
    settings.run = "r7";
    const int port = server.start(project, settings).port;
    httplib::Client cli("127.0.0.1", port);
    // Fetches the state path and parses its JSON. It returns an empty JSON value if the request
    // fails or does not answer with status 200.
    auto state = [&] {
        const auto res = cli.Get(zvk::kPreviewStatePath);
        return res && res->status == 200 ? nlohmann::json::parse(res->body) : nlohmann::json();
    };
    // A generation is the run name, a dash and a counter that rises with each published build that
    // changed something. base moves only on a change that needs a reload. A failed build moves
    // neither, but it adds an error to the state.
    const struct {
        const char* name;
        zvk::BuildEvent event;
        const char* generation;
        const char* base;  // the last generation that needed a reload
    } steps[] = {
        {"started", {true, "", {}}, "r7-0", "r7-0"},
        {"style sheet", {true, "", {tmp / "remote/web/home/index.css"}}, "r7-1", "r7-0"},
        {"page", {true, "", {tmp / "out/home/index.html"}}, "r7-2", "r7-2"},
        {"style sheet again", {true, "", {tmp / "remote/web/home/index.css"}}, "r7-3", "r7-2"},
        {"failed", {false, "broken", {}}, "r7-3", "r7-2"},
    };
    for (const auto& step : steps) {
        server.publish(step.event);
        const auto s = state();
        EXPECT_EQ(s["type"], "hello") << step.name;
        EXPECT_EQ(s["generation"], step.generation) << step.name;
        EXPECT_EQ(s["base"], step.base) << step.name;
        EXPECT_EQ(s.contains("error"), !step.event.ok) << step.name;
    }
    server.stop();
    // With an empty run name the server chooses its own name, and that name differs on each start.
    settings.run.clear();
    server.start(project, settings);
    const std::string first = server.generation();
    server.stop();
    server.start(project, settings);
    EXPECT_NE(server.generation(), first);
    // rfind finds the last dash, so the suffix reads -0 even if the chosen run name contains
    // dashes itself.
    EXPECT_EQ(server.generation().substr(server.generation().rfind('-')), "-0");
}

// Each browser holds one stream for all its tabs; past the limit a browser is told why, in a
// stream it reads, and a place freed by a browser that left is taken by the next one.
TEST_F(PreviewBuilds, StreamsPastTheLimitAreToldAndComeBackWhenOneIsFree) {
    build();
    zvk::PreviewServer server;
    const int port = server.start(project, "127.0.0.1", 0).port;
    std::vector<std::unique_ptr<zvktest::EventReader>> readers;
    // Readers are opened until one gets a refused message. The cap of 100 makes a missing limit
    // fail the test instead of looping forever.
    for (;;) {
        readers.push_back(std::make_unique<zvktest::EventReader>(port));
        const auto m = readers.back()->next();
        ASSERT_TRUE(m);
        if ((*m)["type"] == "refused") break;
        ASSERT_EQ((*m)["type"], "hello");
        ASSERT_LT(readers.size(), 100u) << "no limit";
    }
    // After the refused message that stream ends, so next returns no value.
    const auto refused = readers.back()->next();
    EXPECT_FALSE(refused) << "the refused stream ends";
    // The first pop drops the refused reader. The second closes one accepted stream, which should
    // free a place.
    readers.pop_back();
    readers.pop_back();  // a browser leaves
    // The freed place may appear only some time after the connection closes, so a new reader
    // retries every 100 ms, up to 300 times, until it gets hello.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 300) << "the place was never freed";
        zvktest::EventReader next(port);
        const auto m = next.next();
        ASSERT_TRUE(m);
        if ((*m)["type"] == "hello") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A failed build gives error whatever it changed. A clean build with no changes gives clear if an
// error is shown, and none otherwise. Changes that are only style sheets, matched by extension in
// any letter case, give styles. Any other changed file gives reload.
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
