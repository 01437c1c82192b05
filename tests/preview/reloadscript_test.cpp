// Where the reload script goes in a page: where the browser runs it, whatever the page holds.
#include "preview/reloadscript.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "@" in a case marks where the script's tag is expected.
std::string expected(const std::string& marked, const std::string& tag) {
    // Copies the marked case and puts the tag in place of its first "@". Each case must carry
    // exactly one marker: without one, find returns npos and replace throws std::out_of_range.
    std::string out = marked;
    out.replace(out.find('@'), 1, tag);
    return out;
}

// Each page is passed to injectreloadscript, and the result must equal the marked page with the
// tag spliced in. The tag belongs after the last end tag a browser would read as markup. End tags
// inside comments, scripts, style sheets, textareas, titles, noscript, attributes, templates and
// processing instructions are text, so they don't count. A page cut off inside a construct gets
// that construct closed before the tag.
TEST(ReloadScriptPlace, AfterTheLastEndTagThatIsMarkup) {
    const struct {
        const char* name;
        const char* page;
        // Example: "empty page" has the marked form "@", so the whole expected output is the tag
        // alone.
        const char* marked;  // the page with "@" where the tag goes
    } cases[] = {
        {"plain page", "<html><body>x</body></html>", "<html><body>x</body></html>@"},
        {"body end only", "<body>x</body>\n", "<body>x</body>@\n"},
        {"letter case", "<HTML><BODY>x</BODY></HTML>", "<HTML><BODY>x</BODY></HTML>@"},
        {"end tag with space", "<body>x</body >", "<body>x</body >@"},
        {"no end tag", "<p>no body tag</p>", "<p>no body tag</p>@"},
        {"empty page", "", "@"},
        {"end tag in a comment", "<body>x</body></html>\n<!-- old footer </body></html> -->\n",
         "<body>x</body></html>@\n<!-- old footer </body></html> -->\n"},
        {"only end tag is in a comment", "<body>x<!-- </body> -->", "<body>x<!-- </body> -->@"},
        {"comment ending --!>", "<body>x</body><!-- </body> --!>", "<body>x</body>@<!-- </body> --!>"},
        {"empty comment", "<body><!--></body>", "<body><!--></body>@"},
        {"end tag in a script string", "<body><script>document.write('</body>');</script></body>",
         "<body><script>document.write('</body>');</script></body>@"},
        {"only end tag is in a script", "<body><script>var t = '</html>';</script>",
         "<body><script>var t = '</html>';</script>@"},
        {"script with a comment and a nested script tag",
         "<body><script><!-- <script> </script> '</body>' --></script>x",
         "<body><script><!-- <script> </script> '</body>' --></script>x@"},
        {"end tag in a style sheet", "<style>/* </body> */</style>", "<style>/* </body> */</style>@"},
        {"end tag in a textarea", "<body><textarea></body></textarea>",
         "<body><textarea></body></textarea>@"},
        {"end tag in a title", "<title></html></title><body>", "<title></html></title><body>@"},
        {"end tag in noscript", "<noscript></body></noscript>", "<noscript></body></noscript>@"},
        {"end tag in an attribute", "<body><a title=\"</body>\">x</a>", "<body><a title=\"</body>\">x</a>@"},
        {"end tag in a single-quoted attribute", "<div data-x = '</html>'>", "<div data-x = '</html>'>@"},
        {"end tag in a template", "<template></body></template>", "<template></body></template>@"},
        {"doctype and processing instruction", "<!DOCTYPE html><?x </body> ?><body></body>",
         "<!DOCTYPE html><?x </body> ?><body></body>@"},
        {"end html after end body", "<body></body>\n</html>\n", "<body></body>\n</html>@\n"},
        {"plaintext", "<body><plaintext></body>", "<body>@<plaintext></body>"},
        {"less-than as text", "<body>a < b</body> c", "<body>a < b</body>@ c"},
        // Ended inside something: that is ended first, so the script is markup.
        {"page ends inside a comment", "<body>x<!-- unfinished", "<body>x<!-- unfinished-->@"},
        {"page ends inside a script", "<body><script>var a = 1;", "<body><script>var a = 1;</script>@"},
        {"page ends inside an escaped script", "<script><!-- a", "<script><!-- a\n--></script>@"},
        {"page ends inside a style sheet", "<style>p{}", "<style>p{}</style>@"},
        {"page ends inside a tag", "<body><div class=\"a", "<body><div class=\"a\">@"},
        {"page ends inside a doctype", "<!DOCTYPE html", "<!DOCTYPE html>@"},
    };
    // The generation "run-3" is also passed to injectreloadscript below, so each comparison checks
    // that the generation lands in data-generation as given.
    const std::string tag =
        std::string("<script src=\"") + zvk::kPreviewScriptPath + "\" data-generation=\"run-3\"></script>";
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells which case
    // failed.
    for (const auto& c : cases) {
        // In the "plaintext" case the tag goes before <plaintext>, because everything after that
        // tag is text.
        EXPECT_EQ(zvk::injectreloadscript(c.page, "run-3"), expected(c.marked, tag)) << c.name;
    }
}

// The page's own bytes must come through unchanged, whatever their encoding.
TEST(ReloadScriptPlace, ThePageItselfIsKeptWhole) {
    // Bytes that are not UTF-8 (a GBK page) pass through as they are.
    const std::string gbk = "<html><body>\xd6\xd0\xce\xc4</body></html>";
    const std::string out = zvk::injectreloadscript(gbk, "r-0");
    // Only the first gbk.size() bytes are compared. The tag is added after </html>, at the end
    // here, so that prefix must be the input byte for byte.
    EXPECT_EQ(out.substr(0, gbk.size()), gbk);
}

}  // namespace
