// A build's warnings on their way to the open pages: in the build event and in the messages of
// the event stream, which the pages show in their console and in a note.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "preview/buildevents.h"
#include "preview/publishbuild.h"
#include "previewfixture.h"

namespace {

using zvktest::writefile;

// Every message that arrives after cursor, parsed.
std::vector<nlohmann::json> after(const zvk::BuildEventQueue& queue, std::uint64_t& cursor) {
    std::vector<std::string> messages;
    queue.wait(cursor, messages, std::chrono::milliseconds(0));
    std::vector<nlohmann::json> out;
    for (const std::string& m : messages) out.push_back(nlohmann::json::parse(m));
    return out;
}

TEST(PreviewWarnings, ABuildHandsItsWarningsToTheEventAndToTheCaller) {
    zvktest::TempDir tmp;
    zvk::CurrentProject project = zvktest::previewproject(tmp);
    writefile(tmp / "dev/home/index.html",
              "<html><body><include file=\"pub/header.html\" />{%phone}</body></html>");
    writefile(tmp / "dev/home/about.html", "<html><body>ok</body></html>");
    std::vector<std::string> told;
    zvk::BuildHooks hooks;
    hooks.warn = [&](const zvk::BuildWarning& w) { told.push_back(w.text); };
    zvk::BuildEvent event;
    zvk::publishbuild(project, hooks, [&](const zvk::BuildEvent& e) { event = e; });
    ASSERT_EQ(event.warnings.size(), 2u);
    EXPECT_EQ(event.warnings[0].pageout, "home/index.html");
    EXPECT_NE(event.warnings[0].text.find(tmp / "dev/pub/header.html.html"), std::string::npos);
    EXPECT_NE(event.warnings[1].text.find("{%phone}"), std::string::npos);
    EXPECT_EQ(told, (std::vector<std::string>{event.warnings[0].text, event.warnings[1].text}));
}

TEST(PreviewWarnings, TheMessagesCarryTheLatestBuildsWarnings) {
    zvk::BuildWarning w;
    w.page = "/dev/home/index.html";
    w.pageout = "home/index.html";
    w.text = "警告：页面 /dev/home/index.html 中的占位符 {%phone} 没有定义，已替换为空";
    zvk::BuildWarning project;
    project.text = "警告：站点根目录（adminpath）为空";
    const nlohmann::json expected = {{{"page", "home/index.html"}, {"text", w.text}},
                                     {{"page", ""}, {"text", project.text}}};

    zvk::BuildEventQueue queue;
    std::uint64_t cursor = 0;
    queue.hello(cursor);
    zvk::BuildEvent built;
    built.changed = {"/out/home/index.html"};
    built.warnings = {w, project};
    queue.publish(built);
    auto messages = after(queue, cursor);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["type"], "reload");  // the page loads anew and hears them in its hello

    std::uint64_t newcursor = 0;
    const nlohmann::json hello = nlohmann::json::parse(queue.hello(newcursor));
    EXPECT_EQ(hello["warnings"], expected);

    // A rebuild that changes nothing and finds the same: nothing to tell.
    zvk::BuildEvent same;
    same.warnings = built.warnings;
    queue.publish(same);
    EXPECT_TRUE(after(queue, cursor).empty());

    // A style sheet edit keeps the page: its message brings the warnings along.
    zvk::BuildEvent styles;
    styles.changed = {"/out/home/index.css"};
    styles.warnings = {w};
    queue.publish(styles);
    messages = after(queue, cursor);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["type"], "styles");
    EXPECT_EQ(messages[0]["warnings"], nlohmann::json({{{"page", "home/index.html"}, {"text", w.text}}}));

    // The mistake mended without a change of output (a variable defined as empty): the notes go.
    queue.publish(zvk::BuildEvent{});
    messages = after(queue, cursor);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["type"], "warnings");
    EXPECT_FALSE(messages[0].contains("warnings"));
    EXPECT_FALSE(nlohmann::json::parse(queue.hello(newcursor)).contains("warnings"));
}

}  // namespace
