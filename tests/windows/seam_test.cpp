// The Windows seam: what only a Windows program meets. Run under wine, in a prefix whose ANSI code
// page is 936 (GBK) and once more in one whose code page is 1252.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "generate/runner.h"
#include "generate/textfile.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fileid.h"
#include "platform/fs.h"
#include "platform/fs_windows.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/steadyread.h"
#include "platform/wide.h"
#include "preview/addressmap.h"
#include "testutil.h"

namespace {

using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

std::string backslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void setattributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesW(zvk::widepath(path).c_str(), attributes)) << path;
}

TEST(WindowsSeam, HiddenAndSystemFoldersAreNotPageFolders) {
    TempDir tmp;
    for (const char* name : {"hidden", "system", "both", "plain", "readonly"})
        writefile(tmp / (std::string(name) + "/a.html"), "x");
    setattributes(tmp / "hidden", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    setattributes(tmp / "system", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
    setattributes(tmp / "both", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    setattributes(tmp / "readonly", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(zvk::listsubdirs(tmp.dir()), (std::vector<std::string>{"plain", "readonly"}));
}

TEST(WindowsSeam, HiddenAndSystemPageFilesAreStillBuilt) {
    TempDir tmp;
    for (const char* name : {"hidden.css", "system.js", "plain.html", "other.txt"})
        writefile(tmp / name, "x");
    setattributes(tmp / "hidden.css", FILE_ATTRIBUTE_HIDDEN);
    setattributes(tmp / "system.js", FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(zvk::listpagefiles(tmp.dir()),
              (std::vector<std::string>{"hidden.css", "plain.html", "system.js"}));
}

TEST(WindowsSeam, ChineseFileNamesRoundTrip) {
    TempDir tmp;
    const std::string folder = tmp / "页面/";
    zvk::forcewfile("<p>首页</p>", folder + "首页.html", false);
    // The system holds the name in UTF-16 as it is: another program finds it under that name.
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW(zvk::widepath(folder + "*.html").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    ::FindClose(find);
    EXPECT_EQ(std::wstring(data.cFileName), L"\u9996\u9875.html");
    EXPECT_EQ(zvk::listpagefiles(folder), (std::vector<std::string>{"首页.html"}));
    EXPECT_EQ(zvk::listsubdirs(tmp.dir()), (std::vector<std::string>{"页面"}));
    EXPECT_EQ(zvk::readtextfile(folder + "首页.html"), "<p>首页</p>");
    EXPECT_EQ(zvk::executablepath().find('\\'), std::string::npos);
}

TEST(WindowsSeam, BackslashAndDriveLetterPaths) {
    TempDir tmp;
    writefile(tmp / "dev/news/list.html", "<p>list</p>");
    const std::string dev = backslashes(tmp / "dev\\");
    ASSERT_EQ(dev.substr(1, 2), ":\\") << dev;
    // Every form of the same folder reads and lists the same.
    for (const std::string& folder : {dev, tmp / "dev/", backslashes(tmp / "dev")}) {
        EXPECT_EQ(zvk::listsubdirs(folder), (std::vector<std::string>{"news"})) << folder;
        EXPECT_EQ(zvk::readtextfile(folder + "\\news\\list.html"), "<p>list</p>") << folder;
    }
    // A path written with "\" is turned the way the core joins paths ("/"); the drive stays.
    zvk::forcewfile("made", zvk::thpa(dev + "out\\deep\\page.html", true), false);
    EXPECT_EQ(readfile(tmp / "dev/out/deep/page.html"), "made");
    EXPECT_EQ(zvk::resolvedpath(dev + "news\\..\\news\\"), zvk::resolvedpath(tmp / "dev/news"));
    EXPECT_EQ(zvk::resolvedpath(tmp / "dev/NEWS"), zvk::resolvedpath(tmp / "dev/news"));
    EXPECT_EQ(zvk::nativepath("C:/a/b/"), "C:\\a\\b\\");
}

TEST(WindowsSeam, AbsolutePathsHaveADriveOrAShare) {
    const struct {
        const char* path;
        bool absolute;
    } cases[] = {
        {"D:\\site\\", true},      {"d:/site", true}, {"\\\\server\\share\\", true},
        {"//server/share/", true}, {"D:site", false}, {"\\site", false},
        {"/site", false},          {"site\\", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::isabsolutepath(c.path), c.absolute) << c.path;
}

// A writer of the build holds the file against readers: a steady read waits instead of seeing it
// half rewritten, and a writer waits for a reader at work instead of failing.
TEST(WindowsSeam, WritersAndSteadyReadersWaitForEachOther) {
    TempDir tmp;
    const std::string file = tmp / "out/page.html";
    writefile(file, "old");
    {
        zvk::Handle held(zvk::openforrewrite(file, GENERIC_WRITE, OPEN_EXISTING));
        ASSERT_TRUE(held.valid());
        EXPECT_EQ(zvk::readsteady(file, 1 << 20).status, zvk::SteadyRead::changing);
    }
    const zvk::SteadyRead read = zvk::readsteady(file, 1 << 20);
    EXPECT_EQ(read.status, zvk::SteadyRead::read);
    EXPECT_EQ(read.bytes, "old");

    zvk::Handle reader(zvk::openread(file));
    ASSERT_TRUE(reader.valid());
    std::thread letgo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.close();
    });
    EXPECT_EQ(zvk::writewhole(file, "new").error, 0);
    letgo.join();
    EXPECT_EQ(readfile(file), "new");
}

TEST(WindowsSeam, FileIdentityMovesOnWithEveryChange) {
    TempDir tmp;
    const std::string file = tmp / "页.html";
    EXPECT_EQ(zvk::fileid(file).kind, zvk::FileId::Kind::none);
    writefile(file, "one");
    const zvk::FileId first = zvk::fileid(file);
    EXPECT_EQ(first.kind, zvk::FileId::Kind::file);
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(zvk::fileid(file), first);
    EXPECT_EQ(zvk::fileid(tmp.dir()).kind, zvk::FileId::Kind::folder);
    // Rewritten in place with the same size and time: the change time still tells.
    ASSERT_TRUE(zvktest::setfiletime(file, 1700000000));
    const zvk::FileId stamped = zvk::fileid(file);
    writefile(file, "two");
    ASSERT_TRUE(zvktest::setfiletime(file, 1700000000));
    EXPECT_EQ(stamped.writens, zvk::fileid(file).writens);
    // Replaced by another file under the same name: another file number.
    writefile(tmp / "new.html", "two");
    ASSERT_TRUE(zvktest::setfiletime(tmp / "new.html", 1700000000));
    ASSERT_TRUE(::MoveFileExW(zvk::widepath(tmp / "new.html").c_str(), zvk::widepath(file).c_str(),
                              MOVEFILE_REPLACE_EXISTING));
    EXPECT_NE(zvk::fileid(file), stamped);
}

TEST(WindowsSeam, AtomicReplaceAndCopyKeepTheTime) {
    TempDir tmp;
    const std::string file = tmp / "config.ini";
    ASSERT_TRUE(zvk::replacewhole(file, "one"));
    ASSERT_TRUE(zvk::replacewhole(file, "two"));
    EXPECT_EQ(readfile(file), "two");
    EXPECT_EQ(zvktest::tree(tmp.dir()).size(), 1u);  // no temporary file stays
    ASSERT_TRUE(zvktest::setfiletime(file, 1700000000, 123456700));
    ASSERT_TRUE(zvk::copyfilekeep(file, tmp / "copy.ini"));
    EXPECT_EQ(zvk::filestamp(tmp / "copy.ini"), zvk::filestamp(file));
    EXPECT_EQ(zvk::filemtime(file), 1700000000);
}

const std::string kChild = ZVK_SEAMCHILD_PATH;

// A program the system splits the command line for gets back every argument as given.
TEST(WindowsSeam, CommandLineQuoting) {
    const std::vector<std::string> args = {
        "plain", "two words", "quote\"inside", "ends\\", "\\\\server\\share\\", "", "中文 名字", "tab\there"};
    std::vector<std::string> argv = {kChild, "args"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string expected;
    for (const auto& a : args) expected += a + "\n";
    EXPECT_EQ(zvk::runcapture(argv).bytes, expected);
}

TEST(WindowsSeam, TheRunnerHandsTheLineOverUnchanged) {
    // The program splits it: quotes group, a folder with blanks without quotes is two arguments,
    // and a backslash before a quote escapes it, as every Windows program reads its line.
    EXPECT_EQ(zvk::runcmd("\"" + kChild + "\" args \"C:\\My Site\" D:\\out dir"),
              "C:\\My Site\r\nD:\\out\r\ndir\r\n");
    EXPECT_EQ(zvk::runcmd("\"" + kChild + "\" args \"C:\\My Site\\\" next"), "C:\\My Site\" next\r\n");
    EXPECT_EQ(zvktest::errortext([] { zvk::runcmd("zvk-no-such-program-here args"); }),
              zvk::systemmessage(ERROR_FILE_NOT_FOUND));
}

// The system's texts come in its own language and end with that language's full stop; an error
// adds them after its own words, as the POSIX texts are added, without a stop.
TEST(WindowsSeam, SystemMessagesWithoutTheirFullStop) {
    for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}) {
        const std::string text = zvk::systemmessage(code);
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_FALSE(text.ends_with(".") || text.ends_with("\xE3\x80\x82") || text.ends_with("\n")) << text;
    }
}

TEST(WindowsSeam, OutputInTheAnsiCodePageIsDecoded) {
    // Text the code page of this prefix can hold: Chinese in 936, accented Latin in 1252.
    const std::string text = ::GetACP() == 936 ? "中文输出" : "café";
    EXPECT_EQ(zvk::runcmd("\"" + kChild + "\" ansi " + text), text + "\r\n");
    EXPECT_EQ(zvk::runcmd("\"" + kChild + "\" utf16 " + text), text + "\r\n");
}

TEST(WindowsSeam, GbkDatabaseTextsInAChinesePrefix) {
    if (::GetACP() != 936) GTEST_SKIP() << "the prefix's ANSI code page is " << ::GetACP();
    EXPECT_EQ(zvk::fromansi("\xD6\xD0\xCE\xC4"), "中文");
    EXPECT_EQ(zvk::toansi("中文"), "\xD6\xD0\xCE\xC4");
    // Text without a form in GBK, or whose GBK bytes would read back as other UTF-8, stays UTF-8.
    EXPECT_EQ(zvk::toansi("😀"), "😀");
    EXPECT_EQ(zvk::utf8oransi(zvk::toansi("涓枃")), "涓枃");
}

// A registry key of the test's own, removed again.
struct RegistryKey {
    std::wstring path = L"Software\\zvktest-seam";
    HKEY key = nullptr;
    RegistryKey() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr);
    }
    ~RegistryKey() {
        ::RegCloseKey(key);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }
    void set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    void settext(const wchar_t* name, DWORD type, const std::wstring& text) {
        set(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
};

std::string machineidfrom(const std::string& value) {
    return zvk::readmachineid({"HKEY_CURRENT_USER\\Software\\zvktest-seam\\" + value});
}

TEST(WindowsSeam, MachineIdOfEachRegistryType) {
    RegistryKey reg;
    reg.settext(L"text", REG_SZ, L"{8A4C-中}");
    reg.settext(L"expandable", REG_EXPAND_SZ, L"%SystemRoot%\\x");
    reg.set(L"nul", REG_SZ, L"ab\0cd", 6 * sizeof(wchar_t));
    reg.settext(L"empty", REG_SZ, L"");
    const DWORD number = 7;
    reg.set(L"number", REG_DWORD, &number, sizeof number);
    reg.set(L"binary", REG_BINARY, "\x01\x02", 2);
    reg.set(L"multi", REG_MULTI_SZ, L"a\0b\0", 5 * sizeof(wchar_t));

    EXPECT_EQ(machineidfrom("text"), "{8A4C-中}");
    EXPECT_EQ(machineidfrom("expandable"), "%SystemRoot%\\x");  // not expanded
    EXPECT_EQ(machineidfrom("nul"), "ab");
    EXPECT_EQ(machineidfrom("empty"), "");
    EXPECT_EQ(machineidfrom("missing"), "");
    EXPECT_EQ(zvk::readmachineid({"HKEY_CURRENT_USER\\Software\\zvktest-no-such-key\\MachineId"}), "");
    for (const char* other : {"number", "binary", "multi"}) {
        EXPECT_EQ(zvktest::errortext([&] { machineidfrom(other); }),
                  std::string("Invalid data type for '") + other + "'")
            << other;
    }
}

TEST(WindowsSeam, MachineIdFromTheSixtyFourBitView) {
    const std::wstring path = L"SOFTWARE\\Microsoft\\SQMClient";
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written here";
    const std::wstring id = L"{11111111-2222-3333-4444-555555555555}";
    ::RegSetValueExW(key, L"MachineId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                     static_cast<DWORD>((id.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(zvk::readmachineid(), "{11111111-2222-3333-4444-555555555555}");
    ::RegDeleteValueW(key, L"MachineId");
    EXPECT_EQ(zvk::readmachineid(), "");
    ::RegCloseKey(key);
}

TEST(WindowsSeam, VersionResourceOfAProgram) {
    // zvk.exe carries one; the system's reader and the file's own bytes agree on it.
    const std::string zvk = ZVK_CLI_PATH;
    const std::string version = zvk::fileversiontext(zvk);
    EXPECT_EQ(version, "1.0.0.0");
    EXPECT_EQ(zvk::peversiontext(readfile(zvk)), version);
    // A program without one has the empty version, and no record beside it counts instead.
    EXPECT_EQ(zvk::fileversiontext(kChild), "");
    EXPECT_EQ(zvk::fileversiontext(zvk + ".missing"), "");
    EXPECT_TRUE(zvk::isnativeexecutable(readfile(zvk)));
    EXPECT_FALSE(zvk::isnativeexecutable("#!/bin/sh\n"));
}

}  // namespace

namespace {

// The preview serves a project whose folders carry a drive letter: the files found lie inside
// the folders, whichever separators the system's own path functions write.
TEST(WindowsSeam, PreviewFindsFilesBelowDriveLetterFolders) {
    TempDir tmp;
    writefile(tmp / "out/news/list.html", "<p>list</p>");
    writefile(tmp / "dev/img/logo.png", "png");
    zvk::CurrentProject project;
    project.source = tmp / "dev/";
    project.topath = tmp / "out/";
    project.adminpath = "/admin/";
    const zvk::AddressMap map(project);
    const zvk::AddressLookup page = map.find("/admin/news/list.html");
    ASSERT_EQ(page.outcome, zvk::AddressLookup::found);
    EXPECT_EQ(readfile(page.file), "<p>list</p>");
    EXPECT_EQ(map.find("/admin/img/logo.png").outcome, zvk::AddressLookup::found);
    EXPECT_EQ(map.pageaddresses(), (std::vector<std::string>{"/admin/news/list.html"}));
}

TEST(WindowsSeam, RelocationTriesTheUsersOwnFolderBeforeAnyDriveRoot) {
    const std::vector<std::string> candidates = zvk::relocationcandidates();
    wchar_t local[32768];
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, 32768);
    ASSERT_GT(n, 0u);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), zvk::narrowpath(std::wstring(local, n)) + "/voduvide/");
    const std::vector<std::string> roots(candidates.begin() + 1, candidates.end());
    EXPECT_EQ(roots.front(), "D:/voduvide/");
    EXPECT_EQ(roots.size(), 11u);
    EXPECT_TRUE(zvk::otherscanmakein("C:/"));
    EXPECT_TRUE(zvk::otherscanmakein("C:\\"));
}

TEST(WindowsSeam, ADriveRootIsTakenOnlyWhenItsFolderIsThere) {
    TempDir tmp;
    const std::string root = "C:/";
    const std::string planted = root + "voduvide/";
    std::filesystem::remove_all(zvktest::fspath(planted));
    // The program folder does not exist: it cannot be written.
    const std::string app = tmp / "no-such-app/";
    const std::string own = tmp / "local/voduvide/";
    auto d = zvk::checkappfolder(app, {planted, own});
    ASSERT_EQ(d.kind, zvk::StartupDecision::Relocate) << d.message;
    EXPECT_EQ(d.folder, own);
    EXPECT_FALSE(zvktest::exists(planted));  // nothing was made at the root
    EXPECT_NE(d.message.find(zvk::nativepath(own)), std::string::npos) << d.message;
}

}  // namespace
