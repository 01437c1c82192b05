/*
 * Tests the text-file helpers: reading files as text or bytes, writing them, listing page files
 * and subfolders in a fixed order, case-insensitive and exact substring search and replace, writes
 * and copies that create folders, and encoding detection. Each test builds its files in a TempDir,
 * calls the zvk function, and compares the result with an expected string, list or error text
 * captured by errortext. Tests that need symlinks, /proc, named pipes, permission bits or
 * case-sensitive names first ask zvktest whether the platform has them, then skip or shrink the
 * expected list if not. A seeded random loop checks findnocase and findexact against plain
 * searches.
 */
#include "generate/textfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/text.h"
#include "testutil.h"

namespace {

using Names = std::vector<std::string>;
using zvktest::exists;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

using zvktest::errortext;

// ---- readtextfile / writetextfile ----

TEST(TextFileRead, MissingOrNotAFileReadsEmpty) {
    TempDir tmp;
    // A folder with a page-like extension checks that readtextfile rejects it by its kind, not its
    // name; a trailing slash and an empty path also give an empty string rather than an error.
    std::filesystem::create_directory(zvktest::fspath(tmp / "dir.html"));
    EXPECT_EQ(zvk::readtextfile(tmp / "missing.html"), "");
    EXPECT_EQ(zvk::readtextfile(tmp / "dir.html"), "");
    EXPECT_EQ(zvk::readtextfile(tmp / "dir.html/"), "");
    EXPECT_EQ(zvk::readtextfile(""), "");
}

TEST(TextFileRead, InvalidUtf8ReadsEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case is a byte sequence that is not valid UTF-8; readtextfile returns empty for it
    // while readbytesfile returns the bytes unchanged, so only the text reader treats invalid text
    // as unreadable.
    const std::vector<Case> cases = {
        {"GBK 中文", "\xD6\xD0\xCE\xC4"},
        {"valid text then one Latin-1 byte at the end", "<p>\xE4\xB8\xAD</p>\xE9"},
        {"cut-off sequence at the end", "abc\xE4\xB8"},
        {"overlong slash", "a\xC0\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        // A fresh TempDir per case keeps one case's file from being read by the next.
        TempDir tmp;
        writefile(tmp / "f.html", c.bytes);
        EXPECT_EQ(zvk::readtextfile(tmp / "f.html"), "") << c.what;
        EXPECT_EQ(zvk::readbytesfile(tmp / "f.html"), c.bytes) << c.what;
    }
}

TEST(TextFileRead, UnreadableFileIsAnError) {
    if (!zvktest::devicefiles()) GTEST_SKIP() << "no /proc here";
    // Reading the start of our own address space fails although the file opens.
    const std::string text = errortext([] { zvk::readtextfile("/proc/self/mem"); });
    // rfind with position 0 matches only at the start, so this checks the prefix alone; the system
    // text after it varies by platform.
    EXPECT_EQ(text.rfind("Cannot open file \"/proc/self/mem\". ", 0), 0u) << text;
}

TEST(TextFileRead, ValidUtf8AndLinksReadWhole) {
    TempDir tmp;
    // std::string(1, '\0') keeps the NUL, which would end a plain literal; readtextfile must
    // return the text whole, with no line-ending conversion and no cut at the NUL.
    const std::string text = std::string("中文 \xF0\x9F\x98\x80\r\n") + std::string(1, '\0') + "end";
    writefile(tmp / "f.html", text);
    EXPECT_EQ(zvk::readtextfile(tmp / "f.html"), text);
    if (zvktest::symlinks()) {
        std::filesystem::create_symlink(tmp / "f.html", tmp / "link.html");
        EXPECT_EQ(zvk::readtextfile(tmp / "link.html"), text);
    }
    writefile(tmp / "empty.html", "");
    // An empty file reads as empty, the same result a missing file gives in the first test.
    EXPECT_EQ(zvk::readtextfile(tmp / "empty.html"), "");
}

TEST(TextFileRead, ByteOrderMarkIsKeptAndWrittenBack) {
    TempDir tmp;
    const std::string marked = "\xEF\xBB\xBF<p>标题</p>\r\n";
    writefile(tmp / "in.html", marked);
    const std::string text = zvk::readtextfile(tmp / "in.html");
    EXPECT_EQ(text, marked);
    // writetextfile writes the string as given, so a read followed by a write reproduces the
    // marked file byte for byte.
    zvk::writetextfile(text, tmp / "out.html");
    EXPECT_EQ(readfile(tmp / "out.html"), marked);
}

TEST(TextFileWrite, NoMarkAddedAndOldContentTruncated) {
    TempDir tmp;
    writefile(tmp / "f.js", std::string(1000, 'x'));
    zvk::writetextfile("var a = \"中\";", tmp / "f.js");
    EXPECT_EQ(readfile(tmp / "f.js"), "var a = \"中\";");
    zvk::writetextfile("", tmp / "f.js");
    // Writing an empty string still leaves an existing, empty file.
    EXPECT_TRUE(exists(tmp / "f.js"));
    EXPECT_EQ(readfile(tmp / "f.js"), "");
}

TEST(TextFileWrite, FolderMustExist) {
    TempDir tmp;
    const std::string path = tmp / "nofolder/f.html";
    // writetextfile creates no missing folders; the message is the quoted path, a period and
    // space, then the system text for the fault.
    EXPECT_EQ(errortext([&] { zvk::writetextfile("x", path); }),
              "Cannot create file \"" + path + "\". " + zvktest::systemtext(zvktest::Fault::nosuchfolder));
    EXPECT_FALSE(exists(tmp / "nofolder"));
    // Writing onto a folder fails with the platform's is-a-folder text.
    std::filesystem::create_directory(zvktest::fspath(tmp / "d.html"));
    EXPECT_EQ(
        errortext([&] { zvk::writetextfile("x", tmp / "d.html"); }),
        "Cannot create file \"" + tmp / "d.html" + "\". " + zvktest::systemtext(zvktest::Fault::isafolder));
}

// ---- listings ----

TEST(TextFileList, OrderIsUpperCasedUtf16) {
    // Names are compared after upper-casing, so "a_" compares as "A_" and "ab" as "AB"; 'B' is
    // 0x42 and '_' is 0x5F, so ab.js comes before a_.js, and "`q" (0x60) falls after "Z" instead
    // of before "ab".
    TempDir tmp;
    for (const char* n : {"b", "A", "_x", "a_", "ab", "Z", "`q", "[w", "1"})
        writefile(tmp / (std::string(n) + ".js"), "");
    // After upper-casing, "[", "_" and "`" sort after every letter and digits before them.
    EXPECT_EQ(zvk::listpagefiles(tmp.dir()),
              (Names{"1.js", "A.js", "ab.js", "a_.js", "b.js", "Z.js", "[w.js", "_x.js", "`q.js"}));
}

TEST(TextFileList, SubfolderOrder) {
    TempDir tmp;
    for (const char* n : {"b", "A", "_x", "a_", "ab", "Z"})
        std::filesystem::create_directory(zvktest::fspath(tmp / n));
    // Folders sort by the same rule: '_' is above every upper-case letter, so "_x" is last.
    EXPECT_EQ(zvk::listsubdirs(tmp.dir()), (Names{"A", "ab", "a_", "b", "Z", "_x"}));
}

TEST(TextFileList, NonAsciiOrder) {
    TempDir tmp;
    // "äb" and "Äa" compare as "ÄB" and "ÄA"; a character beyond U+FFFF is a surrogate pair
    // and sorts before U+FF21 in UTF-16 although its code point is larger.
    for (const char* n : {"äb", "Äa", "\xEF\xBC\xA1", "\xF0\x9F\x98\x80", "z"})
        std::filesystem::create_directory(zvktest::fspath(tmp / n));
    // 'Z' is 0x5A, below U+00C4, so "z" comes first; "Äa" and "äb" then order by their second
    // letters.
    EXPECT_EQ(zvk::listsubdirs(tmp.dir()), (Names{"z", "Äa", "äb", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}));
}

TEST(TextFileList, NamesEqualIgnoringCaseStayTogether) {
    // Where names differing only in case name one file, the four files could not all exist.
    if (!zvktest::casesensitivenames()) GTEST_SKIP() << "names differing in case alone name one file here";
    TempDir tmp;
    for (const char* n : {"ab.css", "AB.css", "aa.css", "ac.css"}) writefile(tmp / n, "");
    // "ab.css" and "AB.css" compare equal after upper-casing, so only their place between aa and
    // ac is checked, plus that a second listing repeats the same tie order.
    const Names got = zvk::listpagefiles(tmp.dir());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got.front(), "aa.css");
    EXPECT_EQ(got.back(), "ac.css");
    EXPECT_EQ(zvk::listpagefiles(tmp.dir()), got) << "the order of a tie must not change between listings";
}

TEST(TextFileList, PageFiles) {
    TempDir tmp;
    // Accepted are the names ending in .html, .js or .css in any case, hidden ones included, and
    // the bare name "js"; .htm, .png, a trailing dot, no extension and "html.txt" are left out.
    for (const char* n : {"A.HTML", "main.min.js", ".hidden.css", "js", "x.htm", "pic.png", "page.Css",
                          "noext", "trailing.", "html.txt"})
        writefile(tmp / n, "");
    // Folders are left out even with a page extension.
    std::filesystem::create_directory(zvktest::fspath(tmp / "d.css"));
    std::filesystem::create_directory(zvktest::fspath(tmp / "css"));
    Names expected = {".hidden.css", "A.HTML", "js", "main.min.js", "page.Css"};
    if (zvktest::symlinks()) {
        std::filesystem::create_symlink(tmp / "A.HTML", tmp / "link.html");
        std::filesystem::create_directory_symlink(tmp / "d.css", tmp / "dirlink.js");
        // link.html sorts between "js" and "main.min.js" ('L' lies between 'J' and 'M'), so it
        // goes in at index 3; the folder symlink dirlink.js is not listed.
        expected.insert(expected.begin() + 3, "link.html");
    }
    EXPECT_EQ(zvk::listpagefiles(tmp.dir()), expected);
    // The folder path may lack its separator.
    EXPECT_EQ(zvk::listpagefiles(tmp / "d.css"), Names{});
    // dir() ends with a separator; dropping it must list the same files.
    EXPECT_EQ(zvk::listpagefiles(tmp.dir().substr(0, tmp.dir().size() - 1)).size(), expected.size());
}

TEST(TextFileList, SubfoldersSkipHiddenAndFiles) {
    TempDir tmp;
    // A folder named "a.css" is still a folder and is listed; names starting with a dot and plain
    // files are not.
    for (const char* n : {"pages", ".git", ".svn", "Pub", "a.css"})
        std::filesystem::create_directory(zvktest::fspath(tmp / n));
    writefile(tmp / "file.html", "");
    writefile(tmp / ".hiddenfile", "");
    Names expected = {"a.css", "pages", "Pub"};
    if (zvktest::symlinks()) {
        std::filesystem::create_directory_symlink(tmp / "pages", tmp / "linked");
        // A symlink to a folder is listed as a subfolder and sorts between "a.css" and "pages".
        expected.insert(expected.begin() + 1, "linked");
    }
    EXPECT_EQ(zvk::listsubdirs(tmp.dir()), expected);
}

TEST(TextFileList, MissingOrNonFolderListsEmpty) {
    TempDir tmp;
    writefile(tmp / "f.html", "");
    // A missing folder, a file, a file with a trailing slash and an empty path all give empty
    // lists rather than errors.
    for (const std::string& folder : {tmp / "missing/", tmp / "f.html", tmp / "f.html/", std::string()}) {
        EXPECT_EQ(zvk::listsubdirs(folder), Names{}) << folder;
        EXPECT_EQ(zvk::listpagefiles(folder), Names{}) << folder;
    }
}

// ---- findnocase / replacenocase ----

TEST(TextFind, Positions) {
    struct Case {
        std::string pattern, text;
        std::size_t start, expected;
    };
    // findnocase takes a 1-based start and returns a 1-based position or 0; for "B" in "abcb" from
    // 3 it skips the 'b' at position 2 and finds position 4, while start 0, a start past the end
    // or an empty pattern give 0. Only ASCII letters fold: "[" and "{" differ by 0x20 as 'A' and
    // 'a' do but do not match. "aab" in "aaab" checks that a failed partial match at 1 does not
    // skip position 2.
    const std::vector<Case> cases = {
        {"B", "abcb", 3, 4},
        {"B", "abcb", 5, 0},
        {"B", "abcb", 1, 2},
        {"B", "abcb", 4, 4},
        {"b", "abcb", 0, 0},
        {"", "abc", 1, 0},
        {"", "", 1, 0},
        {"a", "", 1, 0},
        {"ABCD", "abc", 1, 0},
        {"abc", "ABC", 1, 1},
        {"bc", "abc", 3, 0},
        {"x", "abc", 1, 0},
        {"Ä", "ä", 1, 0},
        {"ä", "Ä", 1, 0},
        {"中", "a中", 1, 2},
        {"[", "{", 1, 0},
        {"@", "`", 1, 0},
        {"^", "~", 1, 0},
        {"{%TITLE}", "<t>{%title}</t>", 1, 4},
        {"aab", "aaab", 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zvk::findnocase(c.pattern, c.text, c.start), c.expected)
            << c.pattern << " in " << c.text << " from " << c.start;
}

TEST(TextFind, ExactPositions) {
    // longtext is 46 bytes: 40 'a', then "abc" at 40, then 'c' through 45, so "cccc" starts at 42
    // and ends at the last byte.
    const std::string longtext = std::string(40, 'a') + "abc" + std::string(3, 'c');
    struct Case {
        std::string text, needle;
        std::size_t from, expected;
    };
    // findexact follows std::string::find: 0-based, npos when absent; an empty needle is found at
    // any from up to the size, so from 3 in "abc" gives 3 and from 4 gives npos. The 33-byte case
    // puts a needle with an embedded NUL past the first 32-byte block.
    const std::vector<Case> cases = {
        {"abcb", "b", 0, 1},
        {"abcb", "b", 2, 3},
        {"abcb", "b", 4, std::string::npos},
        {"abc", "ABC", 0, std::string::npos},  // byte for byte: case counts
        {"abc", "", 0, 0},
        {"abc", "", 3, 3},
        {"abc", "", 4, std::string::npos},
        {"", "a", 0, std::string::npos},
        {"ab", "abc", 0, std::string::npos},
        {"aaab", "aab", 0, 1},
        {longtext, "abc", 0, 40},  // found past the first sixteen positions
        {longtext, "abc", 41, std::string::npos},
        {longtext, "cccc", 0, 42},  // ending at the very end
        {longtext, "acc", 0, std::string::npos},
        {std::string(33, 'x') + std::string("a\0b", 3), std::string("a\0b", 3), 0, 33},
        {"about/add.css about/add.js", "about/add.js", 0, 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zvk::findexact(c.text, c.needle, c.from), c.expected) << c.needle << " in " << c.text;
}

// Both searches against a plain one, over texts long enough for every width of the scan (32, 16
// and one position at a time) and matches on either side of each block's edge.
TEST(TextFind, AgreesWithAPlainSearch) {
    auto plainnocase = [](const std::string& pattern, const std::string& text, std::size_t start) {
        // plainnocase keeps findnocase's contract: a start below 1 or an empty pattern gives 0,
        // and a match at 0-based p is returned as p + 1.
        if (start < 1 || pattern.empty()) return std::size_t{0};
        for (std::size_t p = start - 1; p + pattern.size() <= text.size(); ++p) {
            bool same = true;
            for (std::size_t k = 0; k < pattern.size() && same; ++k)
                same = zvk::asciiupper(text[p + k]) == zvk::asciiupper(pattern[k]);
            if (same) return p + 1;
        }
        return std::size_t{0};
    };
    // The alphabet holds case pairs, two non-ASCII bytes whose case must not fold, '@' and '`'
    // just below 'A' and 'a', and a NUL.
    const char alphabet[] = {'a', 'A', 'b', 'B', '<', '>', '/', ' ', '\xE4', '\xC4', '@', '`', '\0'};
    // A fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 rng(2026);
    std::uniform_int_distribution<std::size_t> letter(0, sizeof alphabet - 1), textlen(0, 140), patlen(1, 5);
    for (int i = 0; i < 30000; ++i) {
        std::string text, pattern;
        for (std::size_t n = textlen(rng); n > 0; --n) text += alphabet[letter(rng)];
        // Patterns use only the first six symbols, so matches are frequent.
        for (std::size_t n = patlen(rng); n > 0; --n) pattern += alphabet[letter(rng) % 6];
        // start runs from 1 to size + 1, covering a start one past the last character.
        const std::size_t start = text.empty() ? 1 : 1 + rng() % (text.size() + 1);
        ASSERT_EQ(zvk::findnocase(pattern, text, start), plainnocase(pattern, text, start))
            << pattern << " in " << text << " from " << start;
        // The same case is checked exactly with findexact at the equivalent 0-based position.
        const std::size_t from = start - 1, want = text.find(pattern, from);
        ASSERT_EQ(zvk::findexact(text, pattern, from), want) << pattern << " in " << text << " from " << from;
    }
}

TEST(TextFind, Replace) {
    struct Case {
        std::string text, oldtext, newtext, expected;
    };
    // Matches are replaced left to right and the scan resumes after the inserted text: "aaa" with
    // "aa" gives "ba", and "xx" with "x" to "xx" gives "xxxx" rather than looping. An empty old
    // text leaves the text unchanged, and in "ÄäÄ" only the lower-case "ä" matches since non-ASCII
    // does not fold.
    const std::vector<Case> cases = {
        {"aXa", "x", "yy", "ayya"},
        {"aaa", "aa", "b", "ba"},
        {"ab", "a", "aa", "aab"},
        {"xx", "x", "xx", "xxxx"},
        {"ABab", "ab", "-", "--"},
        {"ÄäÄ", "ä", "a", "ÄaÄ"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"abc", "abc", "", ""},
        {"<!--#include file=\"a\"-->", "#INCLUDE", "#inc", "<!--#inc file=\"a\"-->"},
        {"a.b.c", ".", "..", "a..b..c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zvk::replacenocase(c.text, c.oldtext, c.newtext), c.expected)
            << c.text << " / " << c.oldtext << " / " << c.newtext;
}

TEST(TextFind, ThpaTurnsBackslashesIntoSlashes) {
    // thpa turns every backslash into a slash whichever isfan is passed, so both values must give
    // the same result.
    for (bool isfan : {false, true}) {
        EXPECT_EQ(zvk::thpa("a/b\\c/", isfan), "a/b/c/");
        EXPECT_EQ(zvk::thpa("\\\\server\\share\\", isfan), "//server/share/");
        EXPECT_EQ(zvk::thpa("plain", isfan), "plain");
    }
}

// ---- forcewfile / myautofile ----

TEST(TextFileForce, CheckExitKeepsExistingFile) {
    TempDir tmp;
    writefile(tmp / "pub/common.css", "user's own");
    // With the third argument true, an existing file is kept and only a missing one is written;
    // false overwrites.
    zvk::forcewfile("default", tmp / "pub/common.css", true);
    EXPECT_EQ(readfile(tmp / "pub/common.css"), "user's own");
    zvk::forcewfile("default", tmp / "pub/common.js", true);
    EXPECT_EQ(readfile(tmp / "pub/common.js"), "default");
    zvk::forcewfile("new", tmp / "pub/common.css", false);
    EXPECT_EQ(readfile(tmp / "pub/common.css"), "new");
}

TEST(TextFileForce, CreatesTheFolderChain) {
    TempDir tmp;
    zvk::forcewfile("中", tmp / "a/b/c/page.html", false);
    EXPECT_EQ(readfile(tmp / "a/b/c/page.html"), "中");
    // A doubled separator from joining paths still reaches the same folder chain.
    zvk::forcewfile("x", tmp / "a//d/page.html", false);  // a doubled separator from joining
    EXPECT_EQ(readfile(tmp / "a/d/page.html"), "x");
}

TEST(TextFileForce, Failures) {
    TempDir tmp;
    // A bare name with no folder part throws "Unable to create directory" for either value of the
    // third argument.
    EXPECT_EQ(errortext([] { zvk::forcewfile("x", "page.html", false); }), "Unable to create directory");
    EXPECT_EQ(errortext([] { zvk::forcewfile("x", "page.html", true); }), "Unable to create directory");
    // A folder that cannot be made is reported by the write that follows.
    writefile(tmp / "afile", "");
    // "afile" is a regular file, so its subfolder cannot be made; the failure surfaces from the
    // write with the not-a-folder system text.
    const std::string path = tmp / "afile/sub/page.html";
    EXPECT_EQ(errortext([&] { zvk::forcewfile("x", path, false); }),
              "Cannot create file \"" + path + "\". " + zvktest::systemtext(zvktest::Fault::notafolder));
}

TEST(TextFileCopy, KeepsContentModeAndTime) {
    TempDir tmp;
    // The bytes include a NUL and high bytes, so the copy must be binary.
    const std::string bytes("\xD6\xD0\x00\xFF", 4);
    writefile(tmp / "src/a.png", bytes);
    ASSERT_TRUE(zvktest::setmode(tmp / "src/a.png", 0750));
    ASSERT_TRUE(zvktest::setfiletime(tmp / "src/a.png", 1300000000));
    writefile(tmp / "out/old/a.png", "older and longer content");
    // One destination needs a new folder chain; the other is an older, longer file that must end
    // up with exactly the source bytes.
    for (const std::string& dst : {tmp / "out/new/deep/a.png", tmp / "out/old/a.png"}) {
        zvk::myautofile(tmp / "src/a.png", dst);
        EXPECT_EQ(readfile(dst), bytes) << dst;
        // The mode is checked only where the platform has permission bits; the time is checked
        // everywhere.
        if (zvktest::permissionbits()) {
            EXPECT_EQ(zvktest::modeof(dst), 0750u) << dst;
        }
        EXPECT_EQ(zvktest::filetime(dst), 1300000000) << dst;
    }
}

TEST(TextFileCopy, MissingSourceLeavesDestinationAlone) {
    TempDir tmp;
    writefile(tmp / "out/a.js", "kept");
    // With the source missing, myautofile neither throws nor touches the destination.
    EXPECT_NO_THROW(zvk::myautofile(tmp / "src/a.js", tmp / "out/a.js"));
    EXPECT_EQ(readfile(tmp / "out/a.js"), "kept");
    EXPECT_NO_THROW(zvk::myautofile(tmp / "src/a.js", tmp / "out2/b.js"));
    // No file is created either.
    EXPECT_FALSE(exists(tmp / "out2/b.js"));
    // An unmakeable destination folder is no error either.
    writefile(tmp / "src/a.js", "x");
    writefile(tmp / "afile", "");
    EXPECT_NO_THROW(zvk::myautofile(tmp / "src/a.js", tmp / "afile/b.js"));
}

TEST(TextFileCopy, CopyOntoItselfKeepsTheFile) {
    TempDir tmp;
    writefile(tmp / "a.css", "body{}");
    zvk::myautofile(tmp / "a.css", tmp / "a.css");
    // The "./" path names the same file as a different string; the content must survive both
    // copies onto itself.
    zvk::myautofile(tmp / "a.css", tmp.dir() + "./a.css");
    EXPECT_EQ(readfile(tmp / "a.css"), "body{}");
}

TEST(TextEncodingOf, BytesThenDeclaration) {
    using zvk::TextEncoding;
    struct Case {
        const char* what;
        std::string text;
        TextEncoding encoding;
    };
    // Bytes decide first: non-UTF-8 high bytes mean gbk and valid multi-byte UTF-8 means utf8,
    // whatever is declared. Pure ASCII falls back to the first declaration (meta charset, quoted
    // or not, an http-equiv content value, or @charset), where gb2312, gbk and gb18030 in any case
    // mean gbk and a longer label like "gbkx" does not; with no declaration, or empty text, the
    // result is utf8.
    const std::vector<Case> cases = {
        {"GBK bytes", "<p>\xD6\xD0\xCE\xC4</p>", TextEncoding::gbk},
        {"GBK bytes, whatever the declaration says", "<meta charset=\"utf-8\">\xD6\xD0\xCE\xC4",
         TextEncoding::gbk},
        {"UTF-8 Chinese", "<p>中文</p>", TextEncoding::utf8},
        {"UTF-8 Chinese, whatever the declaration says", "<meta charset=\"gb2312\">中文", TextEncoding::utf8},
        {"ASCII, nothing declared", "<p>{%company}</p>", TextEncoding::utf8},
        {"ASCII, meta charset gb2312", "<meta charset=\"gb2312\" /><p>{%company}</p>", TextEncoding::gbk},
        {"ASCII, http-equiv with GBK",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; Charset=GBK\">", TextEncoding::gbk},
        {"ASCII, meta charset gb18030 unquoted", "<meta charset=gb18030>", TextEncoding::gbk},
        {"ASCII style sheet, @charset", "@charset \"GBK\";\nbody{}", TextEncoding::gbk},
        {"ASCII, meta charset utf-8", "<meta charset=\"utf-8\">", TextEncoding::utf8},
        {"ASCII, the first declaration decides", "<meta charset=\"utf-8\"><meta charset=\"gbk\">",
         TextEncoding::utf8},
        {"ASCII, a label that only starts like one", "<meta charset=\"gbkx\">", TextEncoding::utf8},
        {"empty", "", TextEncoding::utf8},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::encodingof(c.text), c.encoding) << c.what;
}

// A stub names its page; the build's own words follow the name's encoding, so the file has one.
TEST(TextFilePageStub, InTheEncodingOfTheName) {
    // With a name that is UTF-8 the three parts are simply joined.
    EXPECT_EQ(zvk::pagestub("//", "home/首页", "页面js"), "//home/首页页面js");
    EXPECT_EQ(zvk::pagestub("/*", "home/\x85^\xD3\xF2", "页面css*/"),
              "/*home/\x85^\xD3\xF2\xD2\xB3\xC3\xE6"
              "css*/");
}

TEST(TextFileFolderPart, UpToTheLastSeparator) {
    // folderpart keeps everything through the last '/', so a path ending in '/' is returned whole
    // and a name with no '/' gives an empty string.
    EXPECT_EQ(zvk::folderpart("/a/b/c.html"), "/a/b/");
    EXPECT_EQ(zvk::folderpart("/a/b/"), "/a/b/");
    EXPECT_EQ(zvk::folderpart("c.html"), "");
    EXPECT_EQ(zvk::folderpart("/c.html"), "/");
}

// A named pipe among the pages is no file: reading or copying it must return at once, not wait
// for a writer that never comes.
TEST(TextFileSpecial, NamedPipeReadsAsMissingAndIsNotCopied) {
    if (!zvktest::devicefiles()) GTEST_SKIP() << "no named pipes in a folder here";
    TempDir tmp;
    ASSERT_TRUE(zvktest::makefifo(tmp / "pipe.html"));
    EXPECT_EQ(zvk::readtextfile(tmp / "pipe.html"), "");
    EXPECT_EQ(zvk::readbytesfile(tmp / "pipe.html"), "");
    writefile(tmp / "a.css", "body{}");
    zvk::myautofile(tmp / "pipe.html", tmp / "copy.css");
    // Copying from a pipe creates no destination file.
    EXPECT_FALSE(std::filesystem::exists(tmp / "copy.css"));
    zvk::myautofile(tmp / "a.css", tmp / "pipe.html");  // a pipe as destination is left alone
    EXPECT_TRUE(std::filesystem::is_fifo(tmp / "pipe.html"));
    // Writing: an only-if-absent write counts the pipe as present; a forced one is refused at once.
    EXPECT_NO_THROW(zvk::forcewfile("stub", tmp / "pipe.html", true));
    EXPECT_EQ(errortext([&] { zvk::forcewfile("page", tmp / "pipe.html", false); }),
              "Cannot create file \"" + tmp / "pipe.html" + "\". No such device or address");
    EXPECT_TRUE(std::filesystem::is_fifo(tmp / "pipe.html"));
}

}  // namespace
