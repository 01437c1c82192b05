// A development folder, registered as a user would register it and built by the real zvk program
// with a fixed js version, compared byte for byte with the trees checked in under expected/:
//   output/       the output folder: the finished pages
//   assets/       the asset folder (the project publishes its scripts and styles apart)
//   development/  the files the build adds to the development folder (page stubs, shared files)
// Two sites: the example examples/site/ (tests/golden/site/), and tests/golden/gbksite/input/, a
// Chinese site kept in GBK, names included (區, 擺, 乗, 題, 億, 奮 and 嶽 end in "^", "[", "\\",
// "}", "|", "^" and "["), whose expected bytes were checked against the same site built in UTF-8.
// The build works on a copy: the input folders are never written.
//
// After a deliberate change of what a build writes, write the expected trees anew and read the diff:
//   ZVK_GOLDEN_UPDATE=1 out/default/tests/zvkcore_tests --gtest_filter='Golden.*'
//   git diff --stat tests/golden/ && git diff tests/golden/
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "catalogue/store.h"
#include "platform/process.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;  // relative path -> bytes

const std::string kSourceDir = ZVK_SOURCE_DIR;
constexpr const char* kJsVersion = "202501021530";

// The example as a user registers it; the three folders are filled in for each run.
zvk::ProjectRecord exampleproject() {
    zvk::ProjectRecord r;
    r.title = "示例站点";
    r.osspath = "https://cdn.example.com/";
    r.remosubpath = "site/";
    r.adminpath = "/admin/";
    r.imagepath = "images/";
    r.website = "https://www.example.com/";
    r.variable = "sitetitle\r\ncompany\r\nservice_tel";
    r.variablecont = "示例站点\r\n示例科技有限公司\r\n400-800-1234";
    r.isindex = "1";
    r.isremo = "1";
    r.issvn = "0";
    r.istest = "0";
    r.addtime = "2025-01-02 15:30:00";
    return r;
}

// The Chinese site: values and settings beyond ASCII, one of them with a character GBK cannot hold.
zvk::ProjectRecord gbkproject() {
    zvk::ProjectRecord r = exampleproject();
    r.title = "GBK站点";
    r.remosubpath = "站点/";
    r.imagepath = "图片/";
    r.variable = "sitetitle\r\ncompany\r\nservice_tel\r\nslogan";
    r.variablecont = "示例站點\r\n上海某某有限公司\r\n400-800-1234\r\n品質第一😀";
    return r;
}

// Every regular file below root, by its path relative to root with "/" separators.
Tree readtree(const std::string& root) {
    Tree tree;
    if (!fs::is_directory(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            tree[fs::relative(entry.path(), root).generic_string()] =
                zvktest::readfile(entry.path().string());
        }
    }
    return tree;
}

void writetree(const std::string& root, const Tree& tree) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [rel, bytes] : tree) zvktest::writefile(root + rel, bytes);
}

// One line of a file as a failure message shows it: control bytes escaped, UTF-8 kept readable.
std::string showline(const std::string& text, std::size_t begin) {
    std::string out;
    for (std::size_t i = begin; i < text.size() && text[i] != '\n'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Where two texts part: the first line that differs, as both sides have it.
std::string firstdifference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    const std::size_t linestart = at == 0 ? 0 : expected.rfind('\n', at - 1) + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < linestart; ++i) line += expected[i] == '\n' ? 1 : 0;
    auto side = [&](const std::string& text) {
        return linestart >= text.size() ? std::string("(end of file)")
                                        : "\"" + showline(text, linestart) + "\"";
    };
    return "line " + std::to_string(line) + "\n  expected: " + side(expected) +
           "\n  built:    " + side(actual);
}

// One failure for each file that is missing, extra or different.
void expectsametree(const std::string& name, const Tree& expected, const Tree& built) {
    for (const auto& [rel, bytes] : expected) {
        const auto found = built.find(rel);
        if (found == built.end()) {
            ADD_FAILURE() << name << "/" << rel << " is expected but was not built";
        } else if (found->second != bytes) {
            ADD_FAILURE() << name << "/" << rel << " differs at " << firstdifference(bytes, found->second);
        }
    }
    for (const auto& [rel, bytes] : built) {
        if (expected.count(rel) == 0) ADD_FAILURE() << name << "/" << rel << " was built but is not expected";
    }
}

// Builds input (a copy of it) as project, and compares what the build wrote with expected.
void buildsasexpected(const std::string& input, zvk::ProjectRecord project, const std::string& expected) {
    zvktest::TempDir tmp;
    const std::string development = tmp / "site/";
    const std::string output = tmp / "output/";
    const std::string remote = tmp / "remote/";
    const Tree sources = readtree(input);
    ASSERT_FALSE(sources.empty()) << input;
    writetree(development, sources);

    project.source = development;
    project.topath = output;
    project.remopath = remote;
    zvk::Store store(tmp / "voduvide.db");
    store.ensuretable();
    const std::string id = store.insertproject(project);

    const zvk::ChildOutput run =
        zvk::runcapture({ZVK_CLI_PATH, "--db", tmp / "voduvide.db", "build", id, "--jsversion", kJsVersion,
                         "--quiet", "--strict"});  // the example has nothing to warn about
    ASSERT_EQ(run.exitcode, 0) << run.bytes;
    EXPECT_EQ(run.bytes, "");

    // The input's own files stay as they are; everything else in the folder is the build's.
    Tree added = readtree(development);
    for (const auto& [rel, bytes] : sources) {
        const auto found = added.find(rel);
        if (found == added.end()) {
            ADD_FAILURE() << "the build removed development/" << rel;
            continue;
        }
        if (found->second != bytes) {
            ADD_FAILURE() << "the build changed development/" << rel << " at "
                          << firstdifference(bytes, found->second);
        }
        added.erase(found);
    }

    const std::map<std::string, Tree> built = {
        {"output", readtree(output)},
        {"assets", readtree(remote + project.remosubpath)},
        {"development", added},
    };
    // Nothing is written into the remote folder outside the asset folder.
    EXPECT_EQ(readtree(remote).size(), built.at("assets").size());

    const char* update = std::getenv("ZVK_GOLDEN_UPDATE");
    if (update != nullptr && std::string(update) == "1") {
        for (const auto& [name, tree] : built) writetree(expected + name + "/", tree);
        GTEST_SKIP() << "expected trees written to " << expected;
    }
    for (const auto& [name, tree] : built) expectsametree(name, readtree(expected + name + "/"), tree);
}

TEST(Golden, ExampleSiteBuildsToTheExpectedTrees) {
    buildsasexpected(kSourceDir + "/examples/site/", exampleproject(),
                     kSourceDir + "/tests/golden/site/expected/");
}

// Values, settings and names in GBK pages arrive in GBK (a character GBK cannot hold as a numeric
// character reference), names whose second bytes are pattern syntax are characters, and pages
// that already refer to their own files, through attributes in Chinese, get no second reference.
TEST(Golden, GbkSiteBuildsToTheExpectedTrees) {
    if (!zvktest::bytefilenames())
        GTEST_SKIP() << "the site's file names are GBK bytes, which this file system cannot hold";
    const std::string site = kSourceDir + "/tests/golden/gbksite/";
    buildsasexpected(site + "input/", gbkproject(), site + "expected/");
}

}  // namespace
