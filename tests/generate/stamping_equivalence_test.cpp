// The reference checks skip the expression engine when the text a match needs is absent; these
// tests hold them to compiling and matching every pattern.
#include <gtest/gtest.h>

#include <random>

#include "generate/regex.h"
#include "generate/stamping.h"
#include "platform/error.h"

namespace {

std::string outcome(bool fast, const std::string& page, const std::string& f, const std::string& b,
                    const zvk::CurrentProject& p) {
    try {
        zvk::RegexCache cache;
        return fast ? zvk::stampreferences(page, f, b, p, &cache) : zvk::stampreferencesplain(page, f, b, p);
    } catch (const zvk::Error& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(StampingEquivalence, RandomPagesAndNames) {
    const std::string pieces[] = {
        "<head>", "</head>", "</HEAD>", "\n", "<link ", "src=\"", "href=\"", "\"", ">", " />", "home", "/", "index",
        ".css", ".js", "a.b", "<script src=\"", "</script>", "<script\n src=\"", "/admin/", "/admin", "common",
        "api", "{%osspath}", "web/", "<link rel=\"stylesheet\" type=\"text/css\" href=\"", "x", "\xD6\xD0",
        "\r", "\t", " ", "\x0b", "\xC2\x85", "\xE2\x80\xA8", "\xE4", "/admin//api.js", "/admin/common.css",
        "home/index.js", "home/index.css", "<script  src=\"", "web//common.js", "/>"};
    const std::string folders[] = {"home", "ho.me", "a(b", "新闻", "\xD6\xD0", "x|y", "web", "a\nb"};
    const std::string bases[] = {"index", "a.b", "in]dex", "list", "c)"};
    const std::string admins[] = {"/admin/", "/admin", "", "/a(b/", "/ad.min/"};
    std::mt19937 rng(777);
    auto pick = [&](auto& arr) { return arr[std::uniform_int_distribution<std::size_t>(0, std::size(arr) - 1)(rng)]; };
    for (int i = 0; i < 30000; ++i) {
        zvk::CurrentProject p;
        p.isremo = (i % 3) == 0;
        p.adminpath = pick(admins);
        p.osspath = "/static/";
        p.remosubpath = p.isremo ? pick(folders) + "/" : "";
        p.jsversion = "0.5";
        std::string page;
        for (int n = std::uniform_int_distribution<int>(1, 30)(rng); n > 0; --n) page += pick(pieces);
        const std::string f = pick(folders), b = pick(bases);
        ASSERT_EQ(outcome(true, page, f, b, p), outcome(false, page, f, b, p)) << page << " | " << f << "/" << b;
    }
}

}  // namespace
