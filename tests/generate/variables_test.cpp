#include "generate/variables.h"

#include <gtest/gtest.h>

#include "generate/regex.h"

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
    p.variable = "title\r\ncsspath\r\nremopath\r\nOSSPATH\r\nb2\r\ndup\r\ndup\r\nouter\r\n\r\nosspath";
    p.variablecont = "T\r\nCSS\r\nREMO\r\nUP\r\nB2\r\nfirst\r\nsecond\r\n{%website}\r\nEMPTYNAME\r\nmine";
    return p;
}

struct Case {
    const char* what;
    std::string in, out;
};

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
        EXPECT_EQ(placeva(c.in, p, &cache), c.out) << c.what << " (cached)";
    }
}

TEST(VariablesTest, EmptyNameWithoutAnEmptyLineIsRemoved) {
    CurrentProject p;
    p.variable = "a1\n";
    p.variablecont = "x\n";
    EXPECT_EQ(placeva("[{%}]", p), "[]");
}

TEST(VariablesTest, GetvaLines) {
    CurrentProject p;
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
    EXPECT_EQ(getva("", p), "");

    p.variable = " x";
    p.variablecont = " v ";
    EXPECT_EQ(getva("x", p), "") << "names are not trimmed";
    EXPECT_EQ(getva(" x", p), " v ");
}

}  // namespace
}  // namespace zvk
