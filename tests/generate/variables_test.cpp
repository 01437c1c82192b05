/*
 * Tests placeva, getva and fillassetversion, which replace {%name} placeholders with values taken
 * from a CurrentProject's fixed fields and from its line-separated variable and variablecont
 * lists. demoproject builds one project whose lists hold shadowed, duplicate, empty and
 * value-bearing-placeholder entries, and kCases pairs input texts with expected outputs. Each case
 * runs without and with a RegexCache, so caching must not change a result. Further tests cover how
 * getva splits lines and how values are converted into the encoding of the page or file they fill.
 */
#include "generate/variables.h"

#include <gtest/gtest.h>

#include "generate/regex.h"
#include "platform/error.h"

namespace zvk {
namespace {

CurrentProject demoproject() {
    CurrentProject p;
    p.osspath = "/static/";
    p.adminpath = "/admin/";
    p.remosubpath = "web/";
    p.imagepath = "img/";
    p.website = "Demo";
    p.jsversion = "202501030905";
    // The n-th name takes the n-th value: the empty ninth name pairs with EMPTYNAME, and "osspath"
    // at the end and "csspath" get values the system fields override, giving "/static/" and an
    // empty string.
    p.variable = "title\r\ncsspath\r\nremopath\r\nOSSPATH\r\nb2\r\ndup\r\ndup\r\nouter\r\n\r\nosspath";
    p.variablecont = "T\r\nCSS\r\nREMO\r\nUP\r\nB2\r\nfirst\r\nsecond\r\n{%website}\r\nEMPTYNAME\r\nmine";
    return p;
}

struct Case {
    const char* what;
    std::string in, out;
};

// The first match decides a name's value and that value replaces every spelling of it, so
// "{%OSSPATH} {%osspath}" gives "UP UP". In "{%outer} {%WEBSITE}" the outer value inserts
// {%website}; WEBSITE then has no value and both spellings are removed, leaving " ". Other cases
// pin which names are taken as placeholders at all.
const Case kCases[] = {
    {"system variables, repeated", "{%osspath}|{%osspath}|{%website}", "/static/|/static/|Demo"},
    {"adminpath remosubpath jsversion", "{%adminpath}{%remosubpath}{%jsversion}", "/admin/web/202501030905"},
    {"imagepath joins osspath and imagepath", "{%imagepath}a.png", "/static/img/a.png"},
    {"csspath is always empty", "[{%csspath}]", "[]"},
    {"system variable shadows a project one", "{%osspath}", "/static/"},
    {"remopath is a project variable", "{%remopath}", "REMO"},
    {"unknown name disappears", "[{%svnpath}]", "[]"},
    {"upper-case form first takes the project value for both", "{%OSSPATH} {%osspath}", "UP UP"},
    {"lower-case form first takes the system value for both", "{%osspath} {%OSSPATH}", "/static/ /static/"},
    {"empty name takes the first empty name line", "[{%}]", "[EMPTYNAME]"},
    {"names the pattern does not take", "{%a} {%1ab} {%a1b} {%img22}", "{%a} {%1ab} {%a1b} {%img22}"},
    {"last repetition names the placeholder", "{%h5title} {%title}", "{%h5title} T"},
    {"digit inside: only the tail is replaced", "{%a1b2} {%b2}", "{%a1b2} B2"},
    {"duplicate names take the first value", "{%dup}", "first"},
    {"value with a placeholder stays as it is", "{%outer}", "{%website}"},
    {"inner placeholder filled when matched later", "{%outer} {%WEBSITE}", " "},
    {"inner placeholder filled by a later match", "{%outer}-{%website}", "Demo-Demo"},
    {"no placeholders", "<p>{% x }</p>\r\n", "<p>{% x }</p>\r\n"},
    {"text that is not UTF-8", "\xC4\xE3{%website}\xBA",
     "\xC4\xE3"
     "Demo\xBA"},
};

TEST(VariablesTest, PlacevaTable) {
    const CurrentProject p = demoproject();
    RegexCache cache;
    for (const Case& c : kCases) {
        EXPECT_EQ(placeva(c.in, p), c.out) << c.what;
        // The cache is shared across all cases, so an entry stored by one case must not change a
        // later one.
        EXPECT_EQ(placeva(c.in, p, &cache), c.out) << c.what << " (cached)";
    }
}

TEST(VariablesTest, EmptyNameWithoutAnEmptyLineIsRemoved) {
    CurrentProject p;
    p.variable = "a1\n";
    p.variablecont = "x\n";
    // With no empty line among the names, {%} gets no value and is removed.
    EXPECT_EQ(placeva("[{%}]", p), "[]");
}

TEST(VariablesTest, GetvaLines) {
    CurrentProject p;
    // Names and values split on "\r\n", a lone "\r" or a lone "\n".
    p.variable = "x\r\ny\rz\nw\n";
    p.variablecont = "1\n2\r\n3\r";
    EXPECT_EQ(getva("x", p), "1");
    EXPECT_EQ(getva("y", p), "2");
    EXPECT_EQ(getva("z", p), "3");
    EXPECT_EQ(getva("w", p), "") << "fewer values than names";
    EXPECT_EQ(getva("X", p), "") << "exact comparison";
    EXPECT_EQ(getva("", p), "") << "a final line break starts no extra empty line";

    p.variable = "x\r\n";
    p.variablecont = "1\r\nextra";
    // The unnamed "extra" value gives the empty name no value.
    EXPECT_EQ(getva("", p), "");

    p.variable = " x";
    p.variablecont = " v ";
    // Names are compared as given, so a leading space is part of the name and the value keeps its
    // spaces.
    EXPECT_EQ(getva("x", p), "") << "names are not trimmed";
    EXPECT_EQ(getva(" x", p), " v ");
}

// Values are UTF-8 in the project; in a page written in GBK they must be GBK bytes, or the browser
// shows mojibake and the stray byte swallows the character after the value.
TEST(VariablesTest, ValuesArriveInThePagesEncoding) {
    CurrentProject p;
    p.osspath = "/静态/";
    p.jsversion = "版本1";
    p.variable = "company\nemoji\nquoted\nouter";
    p.variablecont = "上海某某有限公司\n笑😀\n題億\n{%company}";
    const std::string gbk = "\xD6\xD0";  // 中 in GBK: the page is GBK
    const std::string company = "\xC9\xCF\xBA\xA3\xC4\xB3\xC4\xB3\xD3\xD0\xCF\xDE\xB9\xAB\xCB\xBE";
    // Converted values are inserted before later names are replaced, so the '}' and '|' bytes
    // inside the converted "quoted" value must not be read as part of a placeholder, and an
    // unrepresentable character becomes a decimal reference. A page with only ASCII follows its
    // declaration, and with none stays UTF-8.
    const Case cases[] = {
        {"project value in a GBK page", gbk + "{%company}<", gbk + company + "<"},
        {"system values in a GBK page", gbk + "{%osspath}{%jsversion}",
         gbk + "/\xBE\xB2\xCC\xAC/\xB0\xE6\xB1\xBE" + "1"},
        {"a character GBK cannot hold becomes a numeric reference", gbk + "{%emoji}",
         gbk + "\xD0\xA6&#128512;"},
        {"second bytes that are braces, replaced name after name", gbk + "{%quoted}{%company}{%quoted}",
         gbk + "\xEE}\x83|" + company + "\xEE}\x83|"},
        {"a value brought in by a value", gbk + "{%outer}{%company}", gbk + company + company},
        {"UTF-8 page keeps UTF-8 values", "中{%company}{%emoji}", "中上海某某有限公司笑😀"},
        {"ASCII page declaring gb2312", "<meta charset=\"gb2312\">{%company}",
         "<meta charset=\"gb2312\">" + company},
        {"ASCII page declaring nothing", "<p>{%company}</p>", "<p>上海某某有限公司</p>"},
    };
    RegexCache cache;
    for (const Case& c : cases) EXPECT_EQ(placeva(c.in, p, &cache), c.out) << c.what;
}

// Scripts and style sheets get the js version only, in their own encoding; there is no character
// reference to stand for a character GBK cannot hold, so that stops the build, naming the file.
TEST(VariablesTest, AssetVersionInTheFilesEncoding) {
    const std::string gbk = "/*\xD6\xD0*/";
    // Both spellings are filled, and the literal is split because '1' is a hex digit.
    EXPECT_EQ(fillassetversion(gbk + "v={%jsversion};{%JSVERSION}", "版本1", "/s/a.css"),
              gbk + "v=\xB0\xE6\xB1\xBE" + "1;\xB0\xE6\xB1\xBE" + "1");
    EXPECT_EQ(fillassetversion("/*中*/v={%jsversion}", "版本1", "/s/a.css"), "/*中*/v=版本1");
    // A value GBK cannot hold is no error when the file has nothing to fill.
    EXPECT_EQ(fillassetversion(gbk + "v=1", "😀", "/s/a.css"), gbk + "v=1") << "nothing to fill";
    // ADD_FAILURE reports a missing throw; the message must name the file, the placeholder and the
    // character.
    try {
        fillassetversion(gbk + "v='{%jsversion}'", "v😀", "/s/\xC4\xE3.js");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(
            e.what(),
            "文件 /s/你.js 是 GBK 编码，变量 {%jsversion} 的值含有 GBK 无法表示的字符“😀”，已停止生成");
    }
}

}  // namespace
}  // namespace zvk
