// The preview server on 127.0.0.1: which file an address gives, what it refuses, and the reload
// script it adds to pages.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/netaddress.h"
#include "preview/addressmap.h"
#include "previewfixture.h"
#include "rawconnection.h"

namespace {

using zvktest::readfile;
using zvktest::writefile;

// Kept as a constant so that tests can check the file on disk is unchanged after requests that
// carried the reload script.
constexpr const char* kBuiltPage = "<html><head></head><body><p>built home</p></body></html>";

// previewproject maps /admin/ to out/ and /static/ to remote/. Paths that match neither prefix
// resolve in dev/, as the cases below show.
struct PreviewServe : ::testing::Test {
    zvktest::TempDir tmp;
    // tmp is declared before project, so it is built first; previewproject reads its path.
    zvk::CurrentProject project = zvktest::previewproject(tmp);
    // Members are destroyed in reverse order, so the server is stopped before the temporary folder
    // goes away.
    zvk::PreviewServer server;
    int port = 0;

    // Besides the files that are served, this writes files that must never be served: a secret
    // outside every mapped folder, and a database, a configuration, a .git folder and a hidden
    // page inside out/. The links that lead out of the mapped folders are made only where the
    // system supports them.
    void SetUp() override {
        writefile(tmp / "out/home/index.html", kBuiltPage);
        writefile(tmp / "out/index.html", "<html><body>home page</body></html>");
        writefile(tmp / "remote/web/common.css", "body{color:red}");
        writefile(tmp / "remote/web/home/index.css", "p{margin:0}");
        writefile(tmp / "dev/home/index.html", "<html><body><include file=\"pub/x\"></body></html>");
        writefile(tmp / "dev/img/logo.png", "PNGDATA");
        // The name holds a space and a non-ASCII character; the first test asks for it
        // percent-encoded.
        writefile(tmp / "dev/fonts/a b 字.woff2", "FONT");
        writefile(tmp / "outside/secret.txt", "SECRET");
        // The same name as in isrefusedpath's cases, so it is refused by name even though no
        // server settings name it.
        writefile(tmp / "out/voduvide.db", "DB");
        writefile(tmp / "out/config.ini", "[Conf]");
        writefile(tmp / "out/.git/config", "GIT");
        writefile(tmp / "out/.hidden.html", "HIDDEN");
        if (zvktest::symlinks()) {
            std::filesystem::create_directory_symlink(tmp / "outside", tmp / "out/link");
            std::filesystem::create_symlink(tmp / "outside/secret.txt", tmp / "dev/img/leak.png");
        }
    }

    // Port 0 asks the system for a free port; start returns the one actually bound.
    void start() { port = server.start(project, "127.0.0.1", 0).port; }
    // A new client on each call gives a fresh connection.
    httplib::Client client() { return httplib::Client("127.0.0.1", port); }
};

// One row of the address table: the expected status, the start of the body, and the exact
// Content-Type.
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
    // One client serves all cases, so the answers are also read over one reused connection.
    auto cli = client();
    for (const auto& c : cases) {
        const auto res = cli.Get(c.address);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        // Only a prefix is compared, because HTML answers end with the reload script tag added by
        // the server.
        EXPECT_EQ(res->body.substr(0, std::string(c.body).size()), c.body) << c.name;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.name;
        // Every answer in the table must be marked not to be stored, so the browser never shows a
        // stale copy.
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << c.name;
    }
}

// With isindex set, "/" redirects to the index page below adminpath, and a folder address without
// its final slash is redirected to the same address with the slash.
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

// With adminpath empty, pages live at the root, so "/" answers out/index.html itself with 200
// rather than redirecting.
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

// Without isindex set, "/" lists the built pages as links below adminpath. Hidden files are left
// out, and the listing carries the reload script like any page.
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

// For a /static/ address the 404 page names each file it tried: in remote/ below the address's
// path, and in dev/ with and without the /static/ prefix.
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

// Each address must get 403 without leaking any protected content: paths that climb out through
// dots, encoded dots, encoded slashes or back slashes; links that lead out of a mapped folder;
// hidden names; and the program's own database and configuration, in any letter case.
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
        // Cases whose name contains " link " need the links that SetUp makes only where symlinks
        // are supported.
        if (std::string(c.name).find(" link ") != std::string::npos && !zvktest::symlinks()) continue;
        const auto res = cli.Get(c.address);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, 403) << c.name;
        // The marker of every protected file is checked in every body, not only the one the
        // address names.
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
    // The 405 answer must name the methods that are allowed.
    EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
    auto again = client();
    const auto del = again.Delete("/admin/home/index.html");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 405);
    auto third = client();
    const auto head = third.Head("/static/web/common.css");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // 15 is the length of "body{color:red}". HEAD must announce the GET body's size while sending
    // no body.
    EXPECT_EQ(head->get_header_value("Content-Length"), "15");
    EXPECT_TRUE(head->body.empty());
    // The POST must have left the built page on disk untouched.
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
    // The tag must come after </html>; the server injects it only into the answer.
    EXPECT_GT(page->body.find(tag), page->body.find("</html>"));
    EXPECT_EQ(readfile(tmp / "out/home/index.html"), kBuiltPage);

    const auto plain = cli.Get("/admin/plain.html");
    ASSERT_TRUE(plain);
    // rfind(x, 0) == 0 is a starts-with test: a page with no end tags gets the tag right after its
    // content.
    EXPECT_EQ(plain->body.rfind("<p>no body tag</p>" + tag, 0), 0u);
    const auto upper = cli.Get("/admin/upper.html");
    ASSERT_TRUE(upper);
    // Finding the tag after the upper-case end tag shows that the match ignores letter case.
    EXPECT_GT(upper->body.find(tag), upper->body.find("</HTML>"));

    const auto css = cli.Get("/static/web/common.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->body, "body{color:red}");
    const auto image = cli.Get("/admin/img/logo.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->body, "PNGDATA");

    const auto script = cli.Get(zvk::kPreviewScriptPath);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    // The browser follows the chain: the script loads the worker, and the worker opens the event
    // stream.
    EXPECT_NE(script->body.find(zvk::kPreviewWorkerPath), std::string::npos);
    const auto worker = cli.Get(zvk::kPreviewWorkerPath);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->status, 200);
    EXPECT_NE(worker->body.find(zvk::kPreviewEventsPath), std::string::npos);
}

TEST_F(PreviewServe, TextSaysUtf8OnlyWhenItIsUtf8) {
    // 中文 in GBK, which is not UTF-8: the page's own <meta charset> must decide.
    const std::string gbk = "\xd6\xd0\xce\xc4";
    writefile(tmp / "out/gbk.html",
              "<html><head><meta charset=\"gb2312\"></head><body>" + gbk + "</body></html>");
    writefile(tmp / "remote/web/gbk.css", "body{font-family:\"" + gbk + "\"}");
    writefile(tmp / "remote/web/gbk.js", "var a='" + gbk + "';");
    writefile(tmp / "remote/web/utf8.js", "var a='中文';");
    writefile(tmp / "dev/notes/gbk.txt", gbk);
    start();
    // charset=utf-8 is added only when the bytes are valid UTF-8. GBK files get the bare type, so
    // the page's own meta charset decides. The generated "/" listing is always UTF-8.
    const struct {
        const char* address;
        const char* type;
    } cases[] = {
        {"/admin/gbk.html", "text/html"},
        {"/static/web/gbk.css", "text/css"},
        {"/static/web/gbk.js", "text/javascript"},
        {"/notes/gbk.txt", "text/plain"},
        {"/static/web/utf8.js", "text/javascript; charset=utf-8"},
        {"/admin/home/index.html", "text/html; charset=utf-8"},
        {"/", "text/html; charset=utf-8"},
    };
    auto cli = client();
    for (const auto& c : cases) {
        const auto res = cli.Get(c.address);
        ASSERT_TRUE(res) << c.address;
        EXPECT_EQ(res->status, 200) << c.address;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.address;
    }
    // The GBK page keeps its bytes; only the script reference is added.
    const auto page = cli.Get("/admin/gbk.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(gbk), std::string::npos);
}

// The Host header decides the answer. Loopback names in any letter case, any 127.x.x.x address and
// [::1] are served, with or without a port. Other names, names that merely begin with a local
// name, other addresses and an empty Host get 403.
TEST_F(PreviewServe, AnswersOnlyTheMachinesOwnNames) {
    start();
    const std::string p = ":" + std::to_string(port);
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1" + p, 200},
        {"127.0.0.1", 200},
        {"localhost" + p, 200},
        {"LocalHost" + p, 200},
        {"127.9.9.9" + p, 200},
        {"[::1]" + p, 200},
        {"evil.example" + p, 403},
        {"evil.example", 403},
        {"127.0.0.1.evil.example" + p, 403},
        {"localhost.evil.example" + p, 403},
        {"192.0.2.7" + p, 403},
        {"[2001:db8::1]" + p, 403},
        {"", 403},
    };
    for (const auto& c : cases) {
        // The three addresses cover a built page, the reload script and a further server path, so
        // the Host check is shown to apply before any of them is served.
        for (const char* address : {"/admin/home/index.html", zvk::kPreviewScriptPath, "/__zvk/state"}) {
            // A fresh client for each request, so each answer comes over a new connection.
            auto cli = client();
            const auto res = cli.Get(address, {{"Host", c.host}});
            ASSERT_TRUE(res) << c.host;
            EXPECT_EQ(res->status, c.status) << c.host << " " << address;
            if (c.status == 403) {
                // The refusal names localhost, and no page content is sent with it.
                EXPECT_NE(res->body.find("localhost"), std::string::npos) << res->body;
                EXPECT_EQ(res->body.find("built home"), std::string::npos);
            }
        }
    }
}

TEST_F(PreviewServe, OnEveryInterfaceAnswersTheMachinesOwnAddresses) {
    zvk::PreviewSettings settings;
    settings.host = "0.0.0.0";
    settings.port = 0;
    port = server.start(project, settings).port;
    auto cli = client();
    for (const std::string& own : zvk::networkaddresses()) {
        const auto res = cli.Get("/admin/home/index.html", {{"Host", own + ":" + std::to_string(port)}});
        ASSERT_TRUE(res) << own;
        EXPECT_EQ(res->status, 200) << own;
    }
    // A name that is not the machine's own is refused, even though the connection arrived over
    // loopback.
    const auto foreign = cli.Get("/admin/home/index.html", {{"Host", "rebound.example"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
}

// settings.privatefiles names the database and the configuration. They must be refused under every
// other name: the -wal file beside the database, a hard link, symbolic links below dev/img, and
// the configuration's own path in dev/.
TEST_F(PreviewServe, RefusesTheDatabaseInUseAndTheConfigurationUnderAnyName) {
    const std::string db = tmp / "out/data/projects.sqlite";
    const std::string config = tmp / "dev/settings/config.ini";
    writefile(db, "SQLITE");
    writefile(db + "-wal", "SQLITE WAL");
    writefile(config, "[Conf]");
    // A hard link is a second directory entry for the same file, so the database must be
    // recognised whatever path leads to it.
    std::filesystem::create_hard_link(zvktest::fspath(db), zvktest::fspath(tmp / "out/copy.bin"));
    if (zvktest::symlinks()) {
        std::filesystem::create_symlink(db, tmp / "dev/img/data.png");
        std::filesystem::create_symlink(config, tmp / "dev/img/conf.txt");
    }
    zvk::PreviewSettings settings;
    settings.port = 0;
    settings.privatefiles = {db, config};
    port = server.start(project, settings).port;
    auto cli = client();
    for (const char* address :
         {"/admin/data/projects.sqlite", "/admin/data/projects.sqlite-wal", "/admin/copy.bin",
          "/img/data.png", "/img/conf.txt", "/settings/config.ini"}) {
        // The /img/ addresses depend on the symbolic links made above, which exist only where the
        // system supports them.
        if (std::string(address).starts_with("/img/") && !zvktest::symlinks()) continue;
        const auto res = cli.Get(address);
        ASSERT_TRUE(res) << address;
        EXPECT_EQ(res->status, 403) << address;
        EXPECT_EQ(res->body.find("SQLITE"), std::string::npos) << address;
    }
    // Refusing the private files must not block other files.
    const auto other = cli.Get("/admin/img/logo.png");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
}

TEST_F(PreviewServe, RangesPastTheEndAreRefusedAndHeadAnswersAsGet) {
    start();
    auto cli = client();
    const struct {
        const char* range;
        int status;
        const char* body;
        const char* contentrange;
    } ranges[] = {
        {"bytes=0-3", 206, "body", "bytes 0-3/15"},  {"bytes=11-", 206, "red}", "bytes 11-14/15"},
        {"bytes=-4", 206, "red}", "bytes 11-14/15"}, {"bytes=15-20", 416, "", "bytes */15"},
        {"bytes=100-", 416, "", "bytes */15"},
    };
    for (const auto& r : ranges) {
        const auto res = cli.Get("/static/web/common.css", {{"Range", r.range}});
        ASSERT_TRUE(res) << r.range;
        EXPECT_EQ(res->status, r.status) << r.range;
        EXPECT_EQ(res->body, r.body) << r.range;
        EXPECT_EQ(res->get_header_value("Content-Range"), r.contentrange) << r.range;
    }

    // Whatever the answer, HEAD gives the headers GET gives.
    for (const char* address :
         {"/static/web/common.css", "/admin/home/index.html", "/admin/img/logo.png", "/", "/admin/home",
          "/admin/nothere.html", "/admin/.git/config", zvk::kPreviewScriptPath}) {
        // For every kind of answer, whether 200, redirect, 404 or 403, HEAD must match GET in both
        // status and the full set of headers.
        const auto get = cli.Get(address);
        const auto head = cli.Head(address);
        ASSERT_TRUE(get && head) << address;
        EXPECT_EQ(head->status, get->status) << address;
        EXPECT_EQ(head->headers, get->headers) << address;
        // Every answer advertises byte ranges, including refusals and redirects.
        EXPECT_EQ(get->get_header_value("Accept-Ranges"), "bytes") << address;
    }
}

// A file rewritten in place, as a build rewrites its outputs, is served whole in one version or the
// other, never the start of one with the end of the other.
TEST_F(PreviewServe, AFileRewrittenWhileServedIsNeverServedTorn) {
    const std::string file = tmp / "out/torn.js";
    // Sizes of many pages of memory, so that a write is seen in pieces unless the writer holds
    // the file while it writes.
    const std::string one(900000, 'a');
    // The two contents differ in both size and byte. A mix of the start of one with the end of the
    // other can equal neither, so a torn answer always counts as torn.
    const std::string two(500000, 'b');
    writefile(file, one);
    start();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The writer swaps the contents about every 5 ms until the reads below are done.
        for (bool first = true; !done; first = !first) {
            ASSERT_EQ(zvk::writewhole(file, first ? two : one).error, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto cli = client();
    int whole = 0;
    int torn = 0;
    // 1000 reads spread over many rewrites.
    for (int i = 0; i < 1000; ++i) {
        const auto res = cli.Get("/admin/torn.js");
        // No answer at all means the transfer was cut off, so it counts as torn.
        if (!res) {
            ++torn;  // cut off
            continue;
        }
        // A 503 counts as neither whole nor torn.
        if (res->status == 503) continue;  // still being written when the wait ran out
        if (res->status == 200 && (res->body == one || res->body == two)) {
            ++whole;
        } else {
            ++torn;
        }
    }
    done = true;
    writer.join();
    // Every complete 200 must hold one version or the other.
    EXPECT_EQ(torn, 0);
    // At least one read must have succeeded, so the test cannot pass with nothing served.
    EXPECT_GT(whole, 0);
}

// Connections that send nothing each hold a thread; files are still served while they are open.
TEST_F(PreviewServe, IdleConnectionsHoldUpNoRequest) {
    zvk::PreviewSettings settings;
    settings.port = 0;
    // 600000 ms is ten minutes.
    settings.limits.idlems = 600000;  // kept open for the whole test
    port = server.start(project, settings).port;
    std::vector<std::unique_ptr<zvktest::RawConnection>> idle;
    // 40 connections that never send a byte.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<zvktest::RawConnection>(port));
        ASSERT_TRUE(idle.back()->connected());
    }
    auto cli = client();
    const auto res = cli.Get("/static/web/common.css");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Served while every idle connection was still open, not after some were dropped.
    for (const auto& c : idle) EXPECT_FALSE(c->closedbyserver());
}

// With idlems 100 and requestms 300, a connection that sends nothing, and one that never finishes
// its request, must both be closed within the test's 60 s read bound.
TEST_F(PreviewServe, IdleAndSlowConnectionsAreClosedSoon) {
    zvk::PreviewSettings settings;
    settings.port = 0;
    settings.limits.idlems = 100;
    settings.limits.requestms = 300;
    port = server.start(project, settings).port;
    zvktest::RawConnection idle(port);
    zvktest::RawConnection slow(port);
    ASSERT_TRUE(idle.connected() && slow.connected());
    // The request line ends, but the blank line that would end the headers never comes.
    ASSERT_TRUE(slow.send("GET /static/web/common.css HTTP/1.1\r\n"));  // and the rest never comes
    // true means the server closed the connection before the 60 s bound.
    EXPECT_TRUE(idle.readtoend());
    std::string answer;
    EXPECT_TRUE(slow.readtoend(&answer));
    // The half-sent request must not have been answered with the file.
    EXPECT_EQ(answer.find("body{color:red}"), std::string::npos);
}

// Stopping the server (Ctrl-C) ends a download the browser has stopped reading at once, however
// long a stalled connection would otherwise be given.
TEST_F(PreviewServe, StopEndsAStalledDownloadAtOnce) {
    // 12u << 20 is 12582912 bytes, far more than socket buffers hold, so the server's sending
    // stalls once the reader stops reading.
    writefile(tmp / "out/big.bin", std::string(12u << 20, 'x'));
    zvk::PreviewSettings settings;
    settings.port = 0;
    // Neither the server nor the system gives the stalled download up by itself meanwhile.
    settings.limits.writems = 600000;
    settings.limits.unackedms = 600000;
    port = server.start(project, settings).port;
    zvktest::RawConnection reader(port);
    // A small receive buffer makes the stall come sooner.
    zvktest::setreceivebuffer(reader.fd(), 4096);
    ASSERT_TRUE(reader.send("GET /admin/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    char first[16];
    // Reads up to 16 bytes and no more, so the server is left blocked on the rest.
    ASSERT_GT(zvk::receivesome(reader.fd(), first, sizeof(first)),
              0);  // the answer has begun; no more is read

    // stop() runs on another thread so that the test can bound how long it takes.
    auto stopping = std::async(std::launch::async, [&] { server.stop(); });
    // The bound only keeps a broken server from hanging the test.
    const bool stopped = stopping.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(stopped);
    // The reset comes only after the timed wait, so the stop had to finish on its own. It also
    // frees a stop that hung, so the wait below can return.
    reader.reset();
    // The task must end before the fixture's server is destroyed.
    stopping.wait();
    EXPECT_FALSE(server.running());
}

// The same PreviewServer is started three times. Each page's data-generation must equal
// server.generation() and differ from every earlier run's.
TEST_F(PreviewServe, EachStartServesPagesUnderANewGeneration) {
    std::vector<std::string> generations;
    for (int run = 0; run < 3; ++run) {
        start();
        auto cli = client();
        const auto page = cli.Get("/admin/home/index.html");
        ASSERT_TRUE(page);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page->body, m, std::regex("data-generation=\"([^\"]+)\"")))
            << page->body;
        EXPECT_EQ(m[1], server.generation());
        for (const auto& before : generations) EXPECT_NE(m[1], before);
        generations.push_back(m[1]);
        // Stopped before the next start on the same object.
        server.stop();
    }
}

// A second server asks for the port the first one holds. With exact, start throws an error that
// names the address. With nearby, it binds a higher port within kPreviewPortRange and reports a
// matching URL.
TEST_F(PreviewServe, TakenPortFailsWhenNamedAndMovesOnOtherwise) {
    start();
    zvk::PreviewServer second;
    const std::string message =
        zvktest::errortext([&] { second.start(project, "127.0.0.1", port, zvk::PortChoice::exact); });
    EXPECT_NE(message.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << message;
    // The message must carry this fixed phrase as well as the address.
    EXPECT_NE(message.find("已被占用"), std::string::npos) << message;
    EXPECT_FALSE(second.running());
    // The nearby check runs only when the whole range stays within the port limit of 65535.
    if (port + zvk::kPreviewPortRange <= 65535) {
        const auto moved = second.start(project, "127.0.0.1", port, zvk::PortChoice::nearby);
        EXPECT_GT(moved.port, port);
        EXPECT_LT(moved.port, port + zvk::kPreviewPortRange);
        EXPECT_EQ(moved.url, "http://127.0.0.1:" + std::to_string(moved.port) + "/");
    }
}

// stop() must end both an event stream that is being read and one that is never read.
TEST_F(PreviewServe, StopEndsOpenEventStreamsAndAStalledReader) {
    start();
    zvktest::EventReader reader(port);
    ASSERT_TRUE(reader.next());  // hello

    // A client that asks for events and never reads them: publishing must not wait for it.
    zvktest::RawConnection stalled(port);
    ASSERT_TRUE(stalled.connected());
    ASSERT_TRUE(
        stalled.send(std::string("GET ") + zvk::kPreviewEventsPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    zvk::BuildEvent failed;
    failed.ok = false;
    failed.error = std::string(100000, 'e');
    // 200 events of 100000 bytes each is about 20 MB, far more than the stalled socket can buffer.
    // If publish waited for that reader, this loop would hang.
    for (int i = 0; i < 200; ++i) server.publish(failed);

    server.stop();
    EXPECT_FALSE(server.running());
    // The reader's thread sees the stream end once stop() closes it.
    EXPECT_TRUE(reader.waitclosed());
}

// A default CurrentProject must be refused with the fixed message, and the server must stay
// stopped.
TEST(PreviewStart, RefusesWithoutAProject) {
    zvk::PreviewServer server;
    const std::string message =
        zvktest::errortext([&] { server.start(zvk::CurrentProject{}, "127.0.0.1", 0); });
    EXPECT_EQ(message, zvk::kPreviewNoProjectMessage);
    EXPECT_FALSE(server.running());
}

// When isindex is set and out/index.html exists, the first page is the home page. Otherwise it is
// the first built HTML file in order: "b/index.html" comes before "zz/index.html". Names are
// percent-encoded and hidden paths are skipped. With nothing to offer, the result is the base URL
// alone.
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
        // No server is started; firstpageurl needs only the address and the output folder.
        const zvk::PreviewAddress address{"127.0.0.1", 8720, "http://127.0.0.1:8720/"};
        EXPECT_EQ(zvk::firstpageurl(address, project), address.url + c.expected) << c.name;
    }
}

// A path is refused for a ".." or "." segment, a hidden segment, the database name in any letter
// case, or config.ini in any folder. Only whole segments match: "config.ini.bak" and "a..b" pass.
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

// prefixpath turns a prefix into a path with a leading slash; for a full or scheme-relative
// address it takes that address's path. isfulladdress is true only for those two forms.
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

// shownname puts a fixed label in place of each mapped folder's root and keeps the rest of the
// path. A path outside every mapped folder is cut to its file name.
TEST(PreviewPaths, OtherMachinesSeePathsInsideTheMappedFolders) {
    zvktest::TempDir tmp;
    const zvk::CurrentProject project = zvktest::previewproject(tmp);
    const zvk::AddressMap map(project);
    EXPECT_EQ(map.shownname(tmp / "out/home/a.html"), "输出目录/home/a.html");
    EXPECT_EQ(map.shownname(tmp / "remote/web/a.css"), "远程目录/web/a.css");
    EXPECT_EQ(map.shownname(tmp / "dev/static/web/a.css"), "开发目录/static/web/a.css");
    EXPECT_EQ(map.shownname("/elsewhere/secret/a.css"), "a.css");
}

// The extension is looked up without regard to letter case. An unknown extension, or no extension
// at all, gives application/octet-stream.
TEST(PreviewPaths, MediaTypesComeFromTheTable) {
    EXPECT_EQ(zvk::mimetypefor("a/B.HTML"), "text/html");
    EXPECT_EQ(zvk::mimetypefor("x.svg"), "image/svg+xml");
    EXPECT_EQ(zvk::mimetypefor("x.woff"), "font/woff");
    EXPECT_EQ(zvk::mimetypefor("x.unknownext"), "application/octet-stream");
    EXPECT_EQ(zvk::mimetypefor("Makefile"), "application/octet-stream");
}

}  // namespace
