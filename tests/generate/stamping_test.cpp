#include "generate/stamping.h"

#include <gtest/gtest.h>

#include "generate/regex.h"
#include "platform/encoding.h"
#include "platform/error.h"

namespace zvk {
namespace {

const std::string kBarePage = "<html><head><title>t</title>\r\n</HEAD><body></body></html>";

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
    return n;
}

class StampingTest : public ::testing::Test {
  protected:
    CurrentProject project;
    RegexCache cache;

    void SetUp() override {
        project.adminpath = "/admin/";
        project.osspath = "/static/";
        project.remosubpath = "web/";
        project.jsversion = "202501030905";
    }

    // Stamps with and without a pattern cache; both must agree.
    std::string stamp(const std::string& page, const std::string& folder = "home",
                      const std::string& base = "index") {
        std::string plain = stampreferences(page, folder, base, project);
        EXPECT_EQ(stampreferences(page, folder, base, project, &cache), plain);
        return plain;
    }

    // A head with the five references as a page author would write them, below prefix.
    static std::string headwith(const std::string& prefix) {
        return "<head>\r\n<link rel=\"stylesheet\" src=\"" + prefix +
               "home/index.css?v=1\">\r\n"
               "<link rel=\"stylesheet\" type=\"text/css\" href=\"" +
               prefix +
               "common.css?v=1\" />\r\n"
               "<script src=\"" +
               prefix +
               "api.js?v=1\"></script>\r\n"
               "<script src=\"" +
               prefix +
               "home/index.js\"></script>\r\n"
               "<script src=\"" +
               prefix + "common.js\" type=\"text/javascript\"></script>\r\n</head>";
    }
};

TEST_F(StampingTest, AllFiveInsertedWithAdminpath) {
    EXPECT_EQ(
        stamp(kBarePage),
        "<html><head><title>t</title>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"/admin/home/index.css?v=202501030905\" />\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"/admin/common.css?v=202501030905\" />\r\n"
        "\r\n"
        "<script src=\"/admin/api.js?v=202501030905\" type=\"text/javascript\"></script>\r\n"
        "\r\n"
        "<script src=\"/admin/home/index.js?v=202501030905\" type=\"text/javascript\"></script>\r\n"
        "\r\n"
        "<script src=\"/admin/common.js?v=202501030905\" type=\"text/javascript\"></script>\r\n"
        "</head><body></body></html>");
}

TEST_F(StampingTest, AllFiveInsertedWithRemoteStyles) {
    project.isremo = true;
    EXPECT_EQ(
        stamp(kBarePage),
        "<html><head><title>t</title>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"/static/web/home/index.css?v=202501030905\" />\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"/static/web/common.css?v=202501030905\" />\r\n"
        "\r\n"
        "<script src=\"/static/web/api.js?v=202501030905\" type=\"text/javascript\"></script>\r\n"
        "\r\n"
        "<script src=\"/static/web/home/index.js?v=202501030905\" type=\"text/javascript\"></script>\r\n"
        "\r\n"
        "<script src=\"/static/web/common.js?v=202501030905\" type=\"text/javascript\"></script>\r\n"
        "</head><body></body></html>");
}

TEST_F(StampingTest, AdminpathIsJoinedAsItIs) {
    project.adminpath = "/admin";
    project.jsversion = "0.5";  // a test-mode version goes in unchanged
    const std::string out = stamp(kBarePage);
    EXPECT_EQ(count(out, "href=\"/adminhome/index.css?v=0.5\""), 1u);
    EXPECT_EQ(count(out, "href=\"/admincommon.css?v=0.5\""), 1u);
    EXPECT_EQ(count(out, "src=\"/adminapi.js?v=0.5\""), 1u);
    EXPECT_EQ(count(out, "src=\"/adminhome/index.js?v=0.5\""), 1u);
    EXPECT_EQ(count(out, "src=\"/admincommon.js?v=0.5\""), 1u);
}

TEST_F(StampingTest, ExistingReferencesAreRecognised) {
    // Without a final "/" the shared patterns ask for exactly /admin/api.js and so on.
    project.adminpath = "/admin";
    const std::string page = headwith("/admin/");
    EXPECT_EQ(stamp(page), page);

    // With /admin/ they ask for /admin//api.js: the shared three are inserted again.
    project.adminpath = "/admin/";
    const std::string out = stamp(page);
    EXPECT_EQ(count(out, "index.css"), 1u);
    EXPECT_EQ(count(out, "index.js"), 1u);
    EXPECT_EQ(count(out, "common.css"), 2u);
    EXPECT_EQ(count(out, "api.js"), 2u);
    EXPECT_EQ(count(out, "common.js"), 2u);
}

TEST_F(StampingTest, ReferencesThePatternsMiss) {
    const struct {
        const char* what;
        std::string line;
        std::string file;
    } cases[] = {
        {"own style sheet through href", "<link rel=\"stylesheet\" href=\"/admin/home/index.css\">",
         "index.css"},
        {"script split over two lines", "<script src=\"/admin/home/index.js\">\r\n</script>", "index.js"},
        {"shared style sheet ending in >",
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"/admin//common.css\">", "common.css"},
    };
    for (const auto& c : cases) {
        // The line break keeps the shared-link pattern from running on into the page link that
        // the first check inserts on the closing tag's line.
        EXPECT_EQ(count(stamp("<head>" + c.line + "\r\n</head>"), c.file), 2u) << c.what;
    }

    project.isremo = true;
    EXPECT_EQ(count(stamp("<head><script src=\"/static/web/api.js\"></script></head>"), "api.js"), 2u)
        << "with isremo the shared patterns ask for the placeholder text";
}

TEST_F(StampingTest, DotInPageNameMatchesAnyCharacter) {
    const std::string page = "<head><script src=\"/admin/home/aXb.js\"></script></head>";
    EXPECT_EQ(count(stamp(page, "home", "a.b"), "a.b.js"), 0u);
}

TEST_F(StampingTest, ClosingHeadTags) {
    EXPECT_EQ(count(stamp("<head></HEAD>"), "</head>"), 1u);
    const std::string two = stamp("<head></head><p></head>");
    EXPECT_EQ(count(two, "</head>"), 2u);
    EXPECT_EQ(count(two, "common.js?v="), 2u);
    const std::string none = "<html><body><link src=\"x\"></body></html>";
    EXPECT_EQ(stamp(none), none);
}

TEST_F(StampingTest, PageNameWithRegexSyntaxRaises) {
    try {
        stampreferences(kBarePage, "home", "a(b", project, &cache);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "TPerlRegEx.Compile() - Error in regex at offset 46: missing closing parenthesis");
    }
    EXPECT_THROW(stampreferences(kBarePage, "home", "a(b", project), Error);
}

// Pattern characters in the folder or page name keep their meaning; the check takes one pass over
// the page whatever they are.
TEST_F(StampingTest, NamesWithPatternCharacters) {
    const struct {
        const char* folder;
        const char* base;
        std::string line;   // the page's own style sheet link as written
        std::size_t links;  // own style sheet links after stamping
    } cases[] = {
        {"home", "p.v2", "<link src=\"/admin/home/p.v2.css\">", 1},
        {"home", "p.v2", "<link src=\"/admin/home/pXv2.css\">", 1},             // "." is any character
        {"home", "p.v2", "<link src=\"/admin/home/p\xE2\x80\xA8v2.css\">", 2},  // but no line ending
        {"home", "p.v2", "<link src=\"/admin/home/p\xC2\x85v2.css\">", 2},
        {"home", "p.v2", "<link src=\"/admin/home/p\xD6v2.css\">", 2},  // nor a byte that is not UTF-8
        {"c++", "a", "<link src=\"/admin/c++/a.css\">", 2},  // possessive "c++" then "/": no "c" left for it
        {"c+", "a+b", "<link src=\"/admin/cc/aab.css\">", 1},
        {"v[12]", "a", "<link src=\"/admin/v2/a.css\">", 1},
        {"v(1)", "a", "<link src=\"/admin/v1/a.css\">", 1},
        {"v(1)", "a", "<link src=\"/admin/v(1)/a.css\">", 2},
        {"x$", "a", "<link src=\"/admin/x$/a.css\">", 2},  // an end anchor in the middle never matches
        {"home", "a|zz", "zz.css\">", 0},                  // "|" splits the whole pattern
        {"a{2}", "b", "<link src=\"/admin/aa/b.css\">", 1},
        {"a{x}", "b", "<link src=\"/admin/a{x}/b.css\">", 1},
    };
    for (const auto& c : cases) {
        const std::string out = stamp("<head>" + c.line + "\n</head>", c.folder, c.base);
        EXPECT_EQ(count(out, "<link ") - count(out, "common.css"), c.links)
            << c.folder << "/" << c.base << ": " << c.line;
    }
}

// A long line of tags is where lazy groups backtrack: the page keeps its one reference.
TEST_F(StampingTest, DottedNameOnLongLineOfTags) {
    std::string line;
    for (int i = 0; i < 300; ++i) {
        line += "<script src=\"/s/lib" + std::to_string(i) + ".js\"></script>";
        line += "<link rel=\"stylesheet\" href=\"/s/lib" + std::to_string(i) + ".css\">";
    }
    // The page's own references on the next line: every tag of the long line is a start the lazy
    // groups would try against the rest of that line.
    const std::string page =
        "<head>" + line +
        "\n<link src=\"/admin/home/p.v2.css\"><script src=\"/admin/home/p.v2.js\"></script>\n</head>";
    const std::string out = stamp(page, "home", "p.v2");
    EXPECT_EQ(count(out, "home/p.v2.css"), 1u);
    EXPECT_EQ(count(out, "home/p.v2.js"), 1u);
    EXPECT_EQ(count(out, "common.js?v="), 1u);
}

// Names on disk may be in another encoding: their bytes stand for themselves.
TEST_F(StampingTest, NamesThatAreNotUtf8) {
    const std::string zhong = "\xD6\xD0", wen = "\xCE\xC4";  // GBK
    const struct {
        std::string base;
        std::string line;
        std::size_t links;
    } cases[] = {
        {wen, "<link src=\"/admin/" + zhong + "/" + wen + ".css\">", 1},
        {wen, "<link src=\"/admin/" + zhong + "/x.css\">", 2},
        {wen + ".b", "<link src=\"/admin/" + zhong + "/" + wen + "Xb.css\">", 1},
        {wen + "(", "<link src=\"/admin/x.css\">", 0},  // still a pattern error
    };
    for (const auto& c : cases) {
        const std::string page = "<head>" + c.line + "\n</head>";
        if (c.links == 0) {
            EXPECT_THROW(stampreferences(page, zhong, c.base, project, &cache), Error);
            continue;
        }
        const std::string out = stamp(page, zhong, c.base);
        EXPECT_EQ(count(out, "<link ") - count(out, "common.css"), c.links) << c.line;
        EXPECT_EQ(count(out, "src=\"/admin/" + zhong + "/" + c.base + ".js?v="), 1u);
    }
}

// A GBK site is stamped as the same site in UTF-8 is, in GBK: names whose second bytes are pattern
// syntax (區 85 5E, 擺 94 5B, 乗 81 5C, 題 EE 7D, 億 83 7C, 奮 8A 5E, 嶽 8E 5B) are characters, and
// settings and the version go in and are looked for in GBK.
TEST_F(StampingTest, GbkSiteAsTheSameSiteInUtf8) {
    auto gbk = [](const std::string& utf8) {
        return utf8togbk(utf8,
                         [](char32_t cp) { return "&#" + std::to_string(static_cast<unsigned>(cp)) + ";"; });
    };
    struct Case {
        std::string folder, base;
        bool isremo;
        std::string adminpath, version;
    };
    const Case cases[] = {
        {"home", "區域", false, "/admin/", "1"}, {"home", "擺設", false, "/admin/", "1"},
        {"home", "乗客", true, "/admin/", "1"},  {"區", "題億", false, "/admin/", "1"},
        {"奮", "嶽", true, "/admin/", "1"},      {"新闻", "列表", false, "/管理/", "版本😀"},
        {"擺", "乗", false, "/區擺/", "1"},
    };
    for (const Case& c : cases) {
        project.isremo = c.isremo;
        project.adminpath = c.adminpath;
        project.remosubpath = c.isremo ? "網站/" : "web/";
        project.jsversion = c.version;
        const std::string prefix = c.isremo ? "{%osspath}" + project.remosubpath : c.adminpath;
        const std::string own = c.folder + "/" + c.base;
        const std::string heads[] = {"<meta charset=\"gb2312\"><title>標題</title>",
                                     "<title>標題</title><link src=\"" + prefix + own +
                                         ".css\">\n<script src=\"" + prefix +
                                         "/api.js\"></script><script src=\"x/" + own + ".js\"></script>"};
        for (const std::string& head : heads) {
            const std::string page = "<head>" + head + "\n</head>";
            const std::string utf8 = stamp(page, c.folder, c.base);
            EXPECT_EQ(stampreferences(gbk(page), gbk(c.folder), gbk(c.base), project, &cache), gbk(utf8))
                << own << " | " << page;
        }
    }
    // A page that already refers to its own style sheet gets no second reference.
    const std::string page = gbk("<head><title>區</title><link src=\"/admin/home/區域.css\"></head>");
    project.adminpath = "/admin/";
    EXPECT_EQ(count(stampreferences(page, "home", gbk("區域"), project, &cache), ".css"), 2u);
    // In a UTF-8 page a GBK name is written in UTF-8; in a page all ASCII, which says nothing of its
    // encoding, it keeps its bytes.
    const std::string utf8page = stampreferences("<head>中</head>", "home", gbk("區域"), project, &cache);
    EXPECT_EQ(count(utf8page, "/admin/home/區域.js?v="), 1u) << utf8page;
    const std::string asciipage = stampreferences("<head></head>", "home", gbk("區域"), project, &cache);
    EXPECT_EQ(count(asciipage, "/admin/home/" + gbk("區域") + ".js?v="), 1u) << asciipage;
}

}  // namespace
}  // namespace zvk
