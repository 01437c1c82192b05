#include "update/fetch.h"

#include <gtest/gtest.h>

#include <string>

#include "loopserver.h"

namespace {

using zvktest::LoopServer;

class Fetch : public ::testing::Test {
  protected:
    LoopServer server;
};

// The body is returned byte for byte whatever charset the reply declares; no Referer or Cookie is
// sent.
TEST_F(Fetch, SendsTheFixedHeadersOverHttp11AndReturnsTheBody) {
    server.http.Get("/api/index.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"version\":\"250424\"} 中文", "text/html; charset=gbk");
    });
    server.start();
    EXPECT_EQ(zvk::httpgettext(server.url("/api/index.php?s=Update")), "{\"version\":\"250424\"} 中文");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/api/index.php?s=Update");
    EXPECT_EQ(seen[0].version, "HTTP/1.1");
    EXPECT_EQ(seen[0].header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(seen[0].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(seen[0].header("Referer"), "<none>");
    EXPECT_EQ(seen[0].header("Cookie"), "<none>");
}

// seen holds /start, /next with the cookie, /end, then the fresh /next, which lacks the cookie,
// gets 403 and so yields empty text; redirects add no Referer.
TEST_F(Fetch, KeepsACookieSetByARedirectForTheNextHopOfTheSameCallOnly) {
    server.http.Get("/start", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc123; Path=/");
        res.set_redirect("/next");
    });
    server.http.Get("/next", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Cookie") != "session=abc123") {
            res.status = 403;
            return;
        }
        res.set_redirect("/end");
    });
    server.http.Get("/end", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("done", "text/plain");
    });
    server.start();

    EXPECT_EQ(zvk::httpgettext(server.url("/start")), "done");
    // A fresh call starts without the cookie of the last one.
    EXPECT_EQ(zvk::httpgettext(server.url("/next")), "");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].header("Cookie"), "session=abc123");
    EXPECT_EQ(seen[3].header("Cookie"), "<none>");
    EXPECT_EQ(seen[1].header("Referer"), "<none>");
}

// /hop/15 needs exactly fifteen redirects to reach /hop/0; /hop/16 needs sixteen and is cut off.
TEST_F(Fetch, FollowsFifteenRedirectsButNotSixteen) {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server.http.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0)
            res.set_content("arrived", "text/plain");
        else
            res.set_redirect("/hop/" + std::to_string(n - 1));
    });
    server.start();
    EXPECT_EQ(zvk::httpgettext(server.url("/hop/15")), "arrived");
    EXPECT_EQ(zvk::httpgettext(server.url("/hop/16")), "");
}

// Sixteen requests: the first plus fifteen followed redirects, after which the call gives up with
// the empty text.
TEST_F(Fetch, ARedirectLoopEndsAfterFifteenRedirects) {
    server.http.Get("/loop",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.start();
    EXPECT_EQ(zvk::httpgettext(server.url("/loop")), "");
    EXPECT_EQ(server.seen().size(), 16u);
}

// 300 and 304 fail like 404 and 500 even with a body present, while 203 counts as success like
// 200.
TEST_F(Fetch, AFinalStatusOutsideTheSuccessRangeGivesTheEmptyText) {
    server.http.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("{\"updatelist\":1}", "text/plain");  // a body that must not be taken
    });
    server.start();
    for (const int status : {404, 500, 503, 300, 304}) {
        EXPECT_EQ(zvk::httpgettext(server.url("/status/" + std::to_string(status))), "") << status;
    }
    EXPECT_EQ(zvk::httpgettext(server.url("/status/200")), "{\"updatelist\":1}");
    EXPECT_EQ(zvk::httpgettext(server.url("/status/203")), "{\"updatelist\":1}");
}

// A truncated sequence, a lone continuation byte, an overlong form and a surrogate each reject the
// whole body; a leading byte-order mark is kept, not stripped.
TEST_F(Fetch, TheBodyMustBeWellFormedUtf8) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one-bad-byte", "{\"upstr\":\"\xE4\xB8\"}", ""},
        {"lone-continuation", "ok\x80", ""},
        {"overlong-slash", "\xC0\xAF", ""},
        {"surrogate", "\xED\xA0\x80", ""},
        {"byte-order-mark-kept", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
        {"empty", "", ""},
    };
    // The pattern admits hyphens after the first character so names like "one-bad-byte" match.
    server.http.Get(R"(/body/(\w[\w-]*))", [&cases](const httplib::Request& req, httplib::Response& res) {
        for (const auto& c : cases)
            if (req.matches[1] == c.name) res.set_content(c.body, "application/json; charset=utf-8");
    });
    server.start();
    for (const auto& c : cases)
        EXPECT_EQ(zvk::httpgettext(server.url(std::string("/body/") + c.name)), c.expected) << c.name;
}

// The handler holds before writing anything, so no status line arrives within the time-out.
TEST_F(Fetch, AServerThatSendsNothingForTheReadTimeOutEndsTheCall) {
    server.http.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
        server.waitgate();
        res.set_content("too late", "text/plain");
    });
    server.start();
    EXPECT_EQ(zvk::httpgettext(server.url("/silent"), 1), "");
}

// Fourteen bytes of the chunked body arrive before the stall; the partial body is not returned.
TEST_F(Fetch, AServerThatStallsInTheMiddleOfTheBodyEndsTheCall) {
    server.http.Get("/half", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
            sink.write("{\"updatelist\":", 14);
            server.waitgate();
            sink.done();
            return true;
        });
    });
    server.start();
    EXPECT_EQ(zvk::httpgettext(server.url("/half"), 1), "");
}

// libcurl reads the body of a redirect it follows, and of one it does not; a stall there waited
// for ever.
TEST_F(Fetch, ARedirectWhoseBodyStallsEndsTheCall) {
    // 302 carries a Location and is followed, 300 has none and is not; both declare 100 bytes but
    // send three before stalling, so each call must end on the read time-out.
    for (int status : {302, 300}) {
        const std::string path = "/stalled" + std::to_string(status);
        server.http.Get(path, [this, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (status == 302) res.set_header("Location", "/elsewhere");
            res.set_content_provider(100, "text/html",
                                     [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write("abc", 3);
                                         server.waitgate();
                                         return false;
                                     });
        });
    }
    server.http.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"updatelist\":1}", "text/plain");
    });
    server.start();
    EXPECT_EQ(zvk::httpgettext(server.url("/stalled302"), 1), "");
    EXPECT_EQ(zvk::httpgettext(server.url("/stalled300"), 1), "");
}

// The port is cut from the base after its last ":" to aim https at a plain HTTP server; an empty
// URL and a file URL also give the empty text.
TEST(FetchFailures, UnreachableServerHttpsToPlainServerAndBadAddressesGiveTheEmptyText) {
    std::string closed;
    {
        LoopServer gone;
        gone.start();
        closed = gone.base();
    }
    EXPECT_EQ(zvk::httpgettext(closed + "/api/index.php"), "");

    LoopServer plain;
    plain.http.Get(
        "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    plain.start();
    // The TLS handshake with a server that speaks plain HTTP fails.
    EXPECT_EQ(zvk::httpgettext("https://127.0.0.1:" + plain.base().substr(plain.base().rfind(':') + 1) + "/"),
              "");
    EXPECT_EQ(zvk::httpgettext(""), "");
    EXPECT_EQ(zvk::httpgettext("file:///etc/hostname"), "");
}

}  // namespace
