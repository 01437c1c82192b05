// The reference checks skip the expression engine when the text a match needs is absent; these
// tests hold them to compiling and matching every pattern.
#include <gtest/gtest.h>

#include <random>

#include "generate/regex.h"
#include "generate/stamping.h"
#include "platform/encoding.h"
#include "platform/error.h"

namespace {

// Reduces one stamping run to a single string so the two paths can be compared even when they
// fail: an Error becomes "error: " plus its message, and the runs agree only when both give the
// same page or the same message.
std::string outcome(bool fast, const std::string& page, const std::string& f, const std::string& b,
                    const zvk::CurrentProject& p) {
    try {
        // A new cache on every call, so each comparison starts with no pattern compiled for an
        // earlier page.
        zvk::RegexCache cache;
        return fast ? zvk::stampreferences(page, f, b, p, &cache) : zvk::stampreferencesplain(page, f, b, p);
    } catch (const zvk::Error& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(StampingEquivalence, RandomPagesAndNames) {
    // Head markup in fragments, reference paths the checks look for, several kinds of line ending
    // and bytes that are not UTF-8; random joins of these give pages with whole, cut and split
    // references.
    const std::string pieces[] = {"<head>",
                                  "</head>",
                                  "</HEAD>",
                                  "\n",
                                  "<link ",
                                  "src=\"",
                                  "href=\"",
                                  "\"",
                                  ">",
                                  " />",
                                  "home",
                                  "/",
                                  "index",
                                  ".css",
                                  ".js",
                                  "a.b",
                                  "<script src=\"",
                                  "</script>",
                                  "<script\n src=\"",
                                  "/admin/",
                                  "/admin",
                                  "common",
                                  "api",
                                  "{%osspath}",
                                  "web/",
                                  "<link rel=\"stylesheet\" type=\"text/css\" href=\"",
                                  "x",
                                  "\xD6\xD0",
                                  "\r",
                                  "\t",
                                  " ",
                                  "\x0b",
                                  "\xC2\x85",
                                  "\xE2\x80\xA8",
                                  "\xE4",
                                  "/admin//api.js",
                                  "/admin/common.css",
                                  "home/index.js",
                                  "home/index.css",
                                  "<script  src=\"",
                                  "web//common.js",
                                  "/>"};
    // Names that carry regex syntax, non-ASCII text, a GBK byte pair and a line break, so the
    // comparison covers names whose patterns fail to compile or match more than their literal
    // text.
    const std::string folders[] = {"home", "ho.me", "a(b", "新闻", "\xD6\xD0", "x|y", "web", "a\nb"};
    const std::string bases[] = {"index", "a.b", "in]dex", "list", "c)"};
    const std::string admins[] = {"/admin/", "/admin", "", "/a(b/", "/ad.min/"};
    // Names in another encoding have no plain pattern to compare with (the engine refuses them);
    // their own tests are in stamping_test.
    std::mt19937 rng(777);
    // Returns a uniformly chosen element of any fixed array; the distribution is built on each
    // call from that array's size.
    auto pick = [&](auto& arr) {
        return arr[std::uniform_int_distribution<std::size_t>(0, std::size(arr) - 1)(rng)];
    };
    for (int i = 0; i < 30000; ++i) {
        zvk::CurrentProject p;
        // Every third page takes the remote branch, where a random folder plus "/" becomes
        // remosubpath; the other pages leave it empty and use adminpath.
        p.isremo = (i % 3) == 0;
        p.adminpath = pick(admins);
        p.osspath = "/static/";
        p.remosubpath = p.isremo ? pick(folders) + "/" : "";
        p.jsversion = "0.5";
        std::string page;
        // Each page joins one to thirty pieces.
        for (int n = std::uniform_int_distribution<int>(1, 30)(rng); n > 0; --n) page += pick(pieces);
        const std::string f = pick(folders), b = pick(bases);
        // A GBK folder or a name cut inside a character fails this check, and the combination is
        // skipped.
        if (!zvk::isvalidutf8(f + b + p.remosubpath)) continue;
        // Stops at the first difference and prints the page and names that produced it.
        ASSERT_EQ(outcome(true, page, f, b, p), outcome(false, page, f, b, p))
            << page << " | " << f << "/" << b;
    }
}

// Names made of pattern syntax: their meaning (or the engine's error) must come out the same from
// the one-pass search as from the engine, on pages built from the same pieces, long lines included.
TEST(StampingEquivalence, NamesWithPatternSyntax) {
    // The plain outcome contains this message text when the engine gave up on a search; such runs
    // are skipped below.
    const std::string kGaveUp = "正则表达式匹配未能完成";
    // Quantifiers, lazy and possessive forms, classes, anchors, alternation, braces that are or
    // are not counted repeats, escapes, a back reference, groups, an inline flag and UTF-8 line
    // endings; a name joins one to four of them.
    const std::string tokens[] = {"a",
                                  "b",
                                  "p",
                                  "v2",
                                  ".",
                                  ".",
                                  "+",
                                  "*",
                                  "?",
                                  "??",
                                  "(",
                                  ")",
                                  "[",
                                  "]",
                                  "[^a]",
                                  "[a-c]",
                                  "[]a]",
                                  "[.]",
                                  "^",
                                  "$",
                                  "|",
                                  "{",
                                  "}",
                                  "{2}",
                                  "{1,}",
                                  "{0,2}",
                                  "{,2}",
                                  "{x}",
                                  "\\.",
                                  "\\d",
                                  "\\s",
                                  "\\w",
                                  "\\W",
                                  "\\t",
                                  "\\(",
                                  "\\1",
                                  "(?:",
                                  "(?i)",
                                  "-",
                                  "中",
                                  "\xE2\x80\xA8",
                                  "\xC2\x85",
                                  " ",
                                  "c++",
                                  "a?+",
                                  "\\Q",
                                  "[[:alpha:]]",
                                  "[\\d-z]",
                                  "[a\\]]",
                                  "[\\s\\S]",
                                  "(a|)",
                                  "x*?",
                                  "#"};
    // Characters swapped into a name to make near misses: some satisfy "." or a class, some are
    // line endings or a lone lead byte, and some are syntax characters that stand literally in the
    // page.
    const std::string fillers[] = {"a",        "b",    "p",    "v",  "2",    ".",  "x",  "/",
                                   "\"",       ">",    " ",    "\n", "\r\n", "\t", "中", "\xE2\x80\xA8",
                                   "\xC2\x85", "\x0b", "\xD6", "+",  "(",    "[",  "$",  "{2}"};
    std::mt19937 rng(4242);
    auto pick = [&](auto& arr) {
        return arr[std::uniform_int_distribution<std::size_t>(0, std::size(arr) - 1)(rng)];
    };
    auto name = [&] {
        std::string n;
        for (int k = std::uniform_int_distribution<int>(1, 4)(rng); k > 0; --k) n += pick(tokens);
        return n;
    };
    // A text the name's pattern may match: the name with some of its characters swapped for fillers.
    auto near = [&](const std::string& n) {
        std::string t;
        for (char c : n) {
            // Each character has a one in four chance of being replaced, so most texts stay close
            // to the name and test partial matches.
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
                t += pick(fillers);
            else
                t += c;
        }
        return t;
    };
    for (int i = 0; i < 20000; ++i) {
        zvk::CurrentProject p;
        // Every fourth page is remote; when i is also a multiple of 3 (every twelfth page) its
        // remosubpath is a random pattern, and every fifth page gets a random adminpath.
        p.isremo = (i % 4) == 0;
        p.adminpath = (i % 5) == 0 ? name() : "/admin/";
        p.osspath = "/static/";
        p.remosubpath = p.isremo ? ((i % 3) == 0 ? name() : "web/") : "";
        p.jsversion = "1";
        // Even iterations take a random folder; odd ones keep "home" so only the other names carry
        // syntax.
        std::string f = (i % 2) == 0 ? name() : "home";
        // A folder name that starts with a quantifier repeats the lazy group before it, and the
        // engine then runs into its limit on almost any page (covered by RandomPagesAndNames).
        if (std::string("+*?{").find(f[0]) != std::string::npos) f.insert(0, "a");
        const std::string b = name();
        if (!zvk::isvalidutf8(f + b + p.adminpath + p.remosubpath)) continue;
        // The prefix the shared references are written under: the osspath placeholder text plus
        // remosubpath for remote pages, adminpath otherwise, so some references match the shared
        // checks.
        const std::string shared = p.isremo ? "{%osspath}" + p.remosubpath : p.adminpath;
        // Two heads carry that prefix and two do not; the script tag broken by a line break tests
        // a match that would have to cross a line ending.
        const std::string heads[] = {"<link src=\"",
                                     "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + shared,
                                     "<script src=\"", "<script\n src=\"" + shared};
        // Some tails finish a tag and some leave it open or bare, so references may end early.
        const std::string tails[] = {".css\">",
                                     ".js\"></script>",
                                     "common.css\" />",
                                     "/api.js\"></script>",
                                     "/common.js\" x></script>",
                                     ".css",
                                     "\">"};
        std::string page;
        // One to twelve references per page, each built as head, near folder, filler, near base
        // and tail, with a filler between references one time in three.
        for (int n = std::uniform_int_distribution<int>(1, 12)(rng); n > 0; --n) {
            page += pick(heads) + near(f) + pick(fillers) + near(b) + pick(tails);
            if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) page += pick(fillers);
        }
        // The closing tag gives the stamping an insertion point, so missing references are
        // actually inserted.
        page += "</head>";
        // Should the engine give up anyway, it has no answer to compare with.
        const std::string plain = outcome(false, page, f, b, p);
        if (plain.find(kGaveUp) != std::string::npos) continue;
        // The one-pass path must produce the same page or the same error message as compiling and
        // matching every pattern.
        ASSERT_EQ(outcome(true, page, f, b, p), plain)
            << page << " | " << f << " | " << b << " | " << p.adminpath << " | " << p.remosubpath;
    }
}

}  // namespace
