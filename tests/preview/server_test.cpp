// The preview server on 127.0.0.1: which file an address gives, what it refuses, and the reload
// script it adds to pages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "preview/addressmap.h"
#include "previewfixture.h"

namespace {

using zvktest::readfile;
using zvktest::writefile;

constexpr const char* kBuiltPage = "<html><head></head><body><p>built home</p></body></html>";

struct PreviewServe : ::testing::Test {
    zvktest::TempDir tmp;
    zvk::CurrentProject project = zvktest::previewproject(tmp);
    zvk::PreviewServer server;
    int port = 0;

    void SetUp() override {
        writefile(tmp / "out/home/index.html", kBuiltPage);
        writefile(tmp / "out/index.html", "<html><body>home page</body></html>");
        writefile(tmp / "remote/web/common.css", "body{color:red}");
        writefile(tmp / "remote/web/home/index.css", "p{margin:0}");
        writefile(tmp / "dev/home/index.html", "<html><body><include file=\"pub/x\"></body></html>");
        writefile(tmp / "dev/img/logo.png", "PNGDATA");
        writefile(tmp / "dev/fonts/a b 字.woff2", "FONT");
        writefile(tmp / "outside/secret.txt", "SECRET");
        writefile(tmp / "out/voduvide.db", "DB");
        writefile(tmp / "out/config.ini", "[Conf]");
        writefile(tmp / "out/.git/config", "GIT");
        writefile(tmp / "out/.hidden.html", "HIDDEN");
        std::filesystem::create_directory_symlink(tmp / "outside", tmp / "out/link");
        std::filesystem::create_symlink(tmp / "outside/secret.txt", tmp / "dev/img/leak.png");
    }

    void start() { port = server.start(project, "127.0.0.1", 0).port; }
    httplib::Client client() { return httplib::Client("127.0.0.1", port); }
};

struct AddressCase {
    const char* name;
    const char* address;
    int status;
    const char* body;  // expected body, "" for a page checked by its start
    const char* type;
};

TEST_F(PreviewServe, AddressesLeadToTheFoldersTheirPrefixesName) {
    start();
    const AddressCase cases[] = {
        {"page below adminpath", "/admin/home/index.html", 200, "<html><head></head><body><p>built home</p>",
         "text/html; charset=utf-8"},
        {"query ignored", "/admin/home/index.html?v=7", 200, "<html><head></head><body><p>built home</p>",
         "text/html; charset=utf-8"},
        {"folder with index page", "/admin/home/", 200, "<html><head></head><body><p>built home</p>",
         "text/html; charset=utf-8"},
        {"shared style sheet below osspath", "/static/web/common.css", 200, "body{color:red}",
         "text/css; charset=utf-8"},
        {"page style sheet below osspath", "/static/web/home/index.css", 200, "p{margin:0}",
         "text/css; charset=utf-8"},
        {"image from the development folder", "/admin/img/logo.png", 200, "PNGDATA", "image/png"},
        {"image by its whole path", "/img/logo.png", 200, "PNGDATA", "image/png"},
        {"encoded name with space and Chinese", "/admin/fonts/a%20b%20%E5%AD%97.woff2", 200, "FONT",
         "font/woff2"},
    };
    auto cli = client();
    for (const auto& c : cases) {
        const auto res = cli.Get(c.address);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        EXPECT_EQ(res->body.substr(0, std::string(c.body).size()), c.body) << c.name;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.name;
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << c.name;
    }
}

TEST_F(PreviewServe, FolderWithoutSlashAndRootRedirect) {
    project.isindex = true;
    start();
    auto cli = client();
    const auto folder = cli.Get("/admin/home");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->status, 302);
    EXPECT_EQ(folder->get_header_value("Location"), "/admin/home/");
    const auto root = cli.Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 302);
    EXPECT_EQ(root->get_header_value("Location"), "/admin/index.html");
}

TEST_F(PreviewServe, RootServesTheIndexPageWhenPagesLiveAtTheRoot) {
    project.isindex = true;
    project.adminpath = "";
    start();
    auto cli = client();
    const auto root = cli.Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    EXPECT_NE(root->body.find("home page"), std::string::npos);
}

TEST_F(PreviewServe, RootListsTheBuiltPagesWithoutAnIndexPage) {
    start();
    auto cli = client();
    const auto root = cli.Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    EXPECT_NE(root->body.find("href=\"/admin/home/index.html\""), std::string::npos);
    EXPECT_NE(root->body.find("href=\"/admin/index.html\""), std::string::npos);
    EXPECT_EQ(root->body.find(".hidden.html"), std::string::npos);
    EXPECT_NE(root->body.find(zvk::kPreviewScriptPath), std::string::npos);
}

TEST_F(PreviewServe, NotFoundPageNamesEveryFileTried) {
    start();
    auto cli = client();
    const auto res = cli.Get("/static/web/nothere.css");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    for (const std::string& tried :
         {tmp / "remote/web/nothere.css", tmp / "dev/web/nothere.css", tmp / "dev/static/web/nothere.css"}) {
        EXPECT_NE(res->body.find(tried), std::string::npos) << tried;
    }
    // A source page in the development folder is never shown in place of a built one.
    const auto source = cli.Get("/home/index.html");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->status, 404);
    EXPECT_EQ(source->body.find("include file"), std::string::npos);
}

TEST_F(PreviewServe, RefusesTraversalHiddenNamesOwnFilesAndLinksOut) {
    start();
    const struct {
        const char* name;
        const char* address;
    } cases[] = {
        {"dot dot", "/admin/../outside/secret.txt"},
        {"encoded dot dot", "/admin/%2e%2e/outside/secret.txt"},
        {"encoded upper case with encoded slash", "/admin/%2E%2E%2Foutside%2Fsecret.txt"},
        {"back slash", "/admin/..%5Coutside%5Csecret.txt"},
        {"folder link leading out", "/admin/link/secret.txt"},
        {"file link leading out", "/admin/img/leak.png"},
        {"hidden folder", "/admin/.git/config"},
        {"hidden file", "/admin/.hidden.html"},
        {"database", "/admin/voduvide.db"},
        {"configuration", "/admin/config.ini"},
        {"configuration in upper case", "/admin/CONFIG.INI"},
    };
    auto cli = client();
    for (const auto& c : cases) {
        const auto res = cli.Get(c.address);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, 403) << c.name;
        for (const char* secret : {"SECRET", "DB", "GIT", "HIDDEN", "[Conf]"})
            EXPECT_EQ(res->body.find(secret), std::string::npos) << c.name;
    }
}

TEST_F(PreviewServe, AnswersGetAndHeadOnly) {
    start();
    auto cli = client();
    const auto post = cli.Post("/admin/home/index.html", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
    auto again = client();
    const auto del = again.Delete("/admin/home/index.html");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 405);
    auto third = client();
    const auto head = third.Head("/static/web/common.css");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), "15");
    EXPECT_TRUE(head->body.empty());
    EXPECT_EQ(readfile(tmp / "out/home/index.html"), kBuiltPage);
}

TEST_F(PreviewServe, ReloadScriptOnlyInHtmlResponsesNeverOnDisk) {
    writefile(tmp / "out/plain.html", "<p>no body tag</p>");
    writefile(tmp / "out/upper.html", "<HTML><BODY>x</BODY></HTML>");
    start();
    auto cli = client();
    const std::string tag = std::string("<script src=\"") + zvk::kPreviewScriptPath + "\"";
    const auto page = cli.Get("/admin/home/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(tag), std::string::npos);
    EXPECT_LT(page->body.find(tag), page->body.find("</body>"));
    EXPECT_EQ(readfile(tmp / "out/home/index.html"), kBuiltPage);

    const auto plain = cli.Get("/admin/plain.html");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body.rfind("<p>no body tag</p>" + tag, 0), 0u);
    const auto upper = cli.Get("/admin/upper.html");
    ASSERT_TRUE(upper);
    EXPECT_LT(upper->body.find(tag), upper->body.find("</BODY>"));

    const auto css = cli.Get("/static/web/common.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->body, "body{color:red}");
    const auto image = cli.Get("/admin/img/logo.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->body, "PNGDATA");

    const auto script = cli.Get(zvk::kPreviewScriptPath);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_NE(script->body.find(zvk::kPreviewEventsPath), std::string::npos);
}

TEST_F(PreviewServe, TakenPortFailsWhenNamedAndMovesOnOtherwise) {
    start();
    zvk::PreviewServer second;
    const std::string message =
        zvktest::errortext([&] { second.start(project, "127.0.0.1", port, zvk::PortChoice::exact); });
    EXPECT_NE(message.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << message;
    EXPECT_NE(message.find("已被占用"), std::string::npos) << message;
    EXPECT_FALSE(second.running());
    if (port + zvk::kPreviewPortRange <= 65535) {
        const auto moved = second.start(project, "127.0.0.1", port, zvk::PortChoice::nearby);
        EXPECT_GT(moved.port, port);
        EXPECT_LT(moved.port, port + zvk::kPreviewPortRange);
        EXPECT_EQ(moved.url, "http://127.0.0.1:" + std::to_string(moved.port) + "/");
    }
}

TEST_F(PreviewServe, StopEndsOpenEventStreamsAndAStalledReader) {
    start();
    zvktest::EventReader reader(port);
    ASSERT_TRUE(reader.next());  // hello

    // A client that asks for events and never reads them: publishing must not wait for it.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    const std::string request =
        std::string("GET ") + zvk::kPreviewEventsPath + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    zvk::BuildEvent failed;
    failed.ok = false;
    failed.error = std::string(100000, 'e');
    for (int i = 0; i < 200; ++i) server.publish(failed);

    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(reader.waitclosed());
    ::close(sock);
}

TEST(PreviewStart, RefusesWithoutAProject) {
    zvk::PreviewServer server;
    const std::string message =
        zvktest::errortext([&] { server.start(zvk::CurrentProject{}, "127.0.0.1", 0); });
    EXPECT_EQ(message, zvk::kPreviewNoProjectMessage);
    EXPECT_FALSE(server.running());
}

TEST(PreviewStart, FirstPageIsTheHomePageElseTheFirstBuiltPage) {
    const struct {
        const char* name;
        bool isindex;
        std::vector<const char*> built;  // below the output folder
        const char* expected;            // after the server's address
    } cases[] = {
        {"home page built", true, {"a/index.html", "index.html"}, "admin/index.html"},
        {"home page not asked for", false, {"a/index.html", "index.html"}, "admin/a/index.html"},
        {"no home page: first in order", true, {"zz/index.html", "b/index.html"}, "admin/b/index.html"},
        {"names are encoded",
         false,
         {"新 闻/a b.html", "style.css"},
         "admin/%E6%96%B0%20%E9%97%BB/a%20b.html"},
        {"hidden pages are not offered", false, {".drafts/a.html"}, ""},
        {"nothing built yet", true, {}, ""},
    };
    for (const auto& c : cases) {
        zvktest::TempDir tmp;
        zvk::CurrentProject project = zvktest::previewproject(tmp);
        project.isindex = c.isindex;
        std::filesystem::create_directories(tmp / "out");
        for (const char* file : c.built) writefile(tmp / (std::string("out/") + file), "<html></html>");
        const zvk::PreviewAddress address{"127.0.0.1", 8720, "http://127.0.0.1:8720/"};
        EXPECT_EQ(zvk::firstpageurl(address, project), address.url + c.expected) << c.name;
    }
}

TEST(PreviewPaths, RefusedRelativePaths) {
    const struct {
        const char* path;
        bool refused;
    } cases[] = {
        {"home/index.html", false},
        {"", false},
        {"a/b/", false},
        {"../x", true},
        {"a/./b", true},
        {"a/.svn/entries", true},
        {".env", true},
        {"a\\..\\b", true},
        {"Voduvide.DB", true},
        {"x/config.ini", true},
        {"config.ini.bak", false},
        {"a..b/c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::isrefusedpath(c.path), c.refused) << c.path;
}

TEST(PreviewPaths, PrefixPaths) {
    const struct {
        const char* prefix;
        const char* path;
        bool full;
    } cases[] = {
        {"/admin/", "/admin/", false},
        {"/admin", "/admin", false},
        {"", "/", false},
        {"admin/", "/admin/", false},
        {"https://cdn.example.com/static/", "/static/", true},
        {"http://cdn.example.com", "/", true},
        {"//cdn.example.com/a/", "/a/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zvk::prefixpath(c.prefix), c.path) << c.prefix;
        EXPECT_EQ(zvk::isfulladdress(c.prefix), c.full) << c.prefix;
    }
}

TEST(PreviewPaths, MediaTypesComeFromTheTable) {
    EXPECT_EQ(zvk::mimetypefor("a/B.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(zvk::mimetypefor("x.svg"), "image/svg+xml");
    EXPECT_EQ(zvk::mimetypefor("x.woff"), "font/woff");
    EXPECT_EQ(zvk::mimetypefor("x.unknownext"), "application/octet-stream");
    EXPECT_EQ(zvk::mimetypefor("Makefile"), "application/octet-stream");
}

}  // namespace
