/*
 * Tests reading and writing one key of an INI file. Reads match section and key names without
 * regard to case, trim blanks and take the first match. Writes change only the key's own line, or
 * insert or append one. They keep the file's line endings and mode and leave no temporary file.
 * Each test gets a fresh TempDir from the fixture and a config.ini path inside it, and writes the
 * content itself.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "testutil.h"

namespace {

class IniTest : public ::testing::Test {
  protected:
    zvktest::TempDir tmp;
    // Members are built in the order they are declared, so tmp exists before path is made from it.
    std::string path = tmp / "config.ini";
};

TEST_F(IniTest, ReadFindsSectionAndKeyIgnoringCase) {
    struct Case {
        std::string content, section, key;
        std::optional<std::string> value;
    };
    // The cases cover blanks and tabs around names and values, an "=" inside the value, an empty
    // value, and a first match winning over a later one. A key before any section or behind ";" is
    // not found. A quote is dropped only when the same kind of quote closes the value.
    const Case cases[] = {
        {"[Conf]\ntimeout=2000\n", "Conf", "timeout", "2000"},
        {"[conf]\r\nTIMEOUT = 2000 \r\n", "Conf", "timeout", "2000"},
        {"  [ Conf ]  \n\t timeout\t=\t 7\t\n", "CONF", "Timeout", "7"},
        {"[Conf]\nurl=a=b\n", "Conf", "url", "a=b"},
        {"[Conf]\ntimeout=\n", "Conf", "timeout", ""},
        {"[Conf]\ntimeout=1\ntimeout=2\n", "Conf", "timeout", "1"},                 // first key wins
        {"[Conf]\nother=1\n[Conf]\ntimeout=2\n", "Conf", "timeout", std::nullopt},  // first section wins
        {"[Other]\ntimeout=1\n[Conf]\n", "Conf", "timeout", std::nullopt},
        {"timeout=1\n[Conf]\n", "Conf", "timeout", std::nullopt},
        {"[Conf]\n;timeout=1\n", "Conf", "timeout", std::nullopt},
        {"[Conf]\ntimeout=9", "Conf", "timeout", "9"},
        {"[Conf]\ntimeout=\"100\"\n", "Conf", "timeout", "100"},  // matching quotes are dropped
        {"[Conf]\ntimeout='100'\n", "Conf", "timeout", "100"},
        {"[Conf]\ntimeout=\"100\n", "Conf", "timeout", "\"100"},
        {"", "Conf", "timeout", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        zvktest::writefile(path, c.content);
        EXPECT_EQ(zvk::inireadstring(path, c.section, c.key), c.value);
    }
    // A file that does not exist reads as no value.
    EXPECT_EQ(zvk::inireadstring(tmp / "none.ini", "Conf", "timeout"), std::nullopt);
}

TEST_F(IniTest, WriteChangesOnlyTheLineItOwns) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    // Each case gives the whole file before and after setting Conf's timeout to 2000. A new key
    // goes after the section's last filled line, and a new section follows the file's line ending
    // style.
    const Case cases[] = {
        {"empty file", "", "[Conf]\ntimeout=2000\n"},
        {"replace keeps key spelling and CR LF", "[conf]\r\n  TimeOut = 500 \r\nx=1\r\n",
         "[conf]\r\nTimeOut=2000\r\nx=1\r\n"},
        {"insert after last filled line of the section", "[Conf]\nother=1\n\n\n[X]\na=b\n",
         "[Conf]\nother=1\ntimeout=2000\n\n\n[X]\na=b\n"},
        {"insert into a section with no keys", "[A]\r\n[Conf]\r\n\r\n[B]\r\n",
         "[A]\r\n[Conf]\r\ntimeout=2000\r\n\r\n[B]\r\n"},
        {"insert at end without final line break", "[Conf]\nother=1", "[Conf]\nother=1\ntimeout=2000\n"},
        {"new section appended, CR LF kept", "; c\r\n[X]\r\na=b",
         "; c\r\n[X]\r\na=b\r\n[Conf]\r\ntimeout=2000\r\n"},
        {"key in another section untouched", "[X]\ntimeout=1\n[Conf]\n",
         "[X]\ntimeout=1\n[Conf]\ntimeout=2000\n"},
        {"commented key is not the key", "[Conf]\n;timeout=1\n", "[Conf]\n;timeout=1\ntimeout=2000\n"},
        {"only the first section", "[Conf]\ntimeout=1\n[Conf]\ntimeout=1\n",
         "[Conf]\ntimeout=2000\n[Conf]\ntimeout=1\n"},
        {"mixed line endings stay", "[X]\r\na=b\n[Conf]\r\ntimeout=1\n",
         "[X]\r\na=b\n[Conf]\r\ntimeout=2000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvktest::writefile(path, c.before);
        zvk::iniwritestring(path, "Conf", "timeout", "2000");
        EXPECT_EQ(zvktest::readfile(path), c.after);
        // Every written file must also read back the value, so writer and reader agree on which
        // line is the key.
        EXPECT_EQ(zvk::inireadstring(path, "Conf", "timeout"), "2000");
    }
}

TEST_F(IniTest, WriteCreatesAMissingFileAndLeavesNoTemporaryFile) {
    zvk::iniwritestring(path, "Conf", "timeout", "-5");
    EXPECT_EQ(zvktest::readfile(path), "[Conf]\ntimeout=-5\n");
    // The folder must hold config.ini alone, so the write left no temporary file behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.dir())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(IniTest, WriteKeepsThePermissionsOfAnExistingFile) {
    if (!zvktest::permissionbits()) GTEST_SKIP() << "no permission bits for group and others here";
    zvktest::writefile(path, "[Conf]\n");
    ASSERT_TRUE(zvktest::setmode(path, 0640));
    zvk::iniwritestring(path, "Conf", "timeout", "1");
    EXPECT_EQ(zvktest::modeof(path), 0640u);
}

// The inner catch checks the message, which must name the path, then rethrows so that EXPECT_THROW
// still sees the zvk::Error.
TEST_F(IniTest, WriteFailuresNameThePath) {
    std::string nofolder = tmp / "missing/config.ini";
    EXPECT_THROW(
        {
            try {
                zvk::iniwritestring(nofolder, "Conf", "timeout", "1");
            } catch (const zvk::Error& e) {
                EXPECT_STREQ(e.what(), ("Unable to write to " + nofolder).c_str());
                throw;
            }
        },
        zvk::Error);

    std::string folder = tmp / "adir";
    std::filesystem::create_directory(folder);
    // A folder under the name is refused with an error and stays a folder.
    EXPECT_THROW(zvk::iniwritestring(folder, "Conf", "timeout", "1"), zvk::Error);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// A writable config.ini in a folder that takes no new file is rewritten where it stands.
TEST_F(IniTest, WritableFileInAReadOnlyFolderIsWritten) {
    zvktest::writefile(path, "[Conf]\ntimeout=1\n");
    ASSERT_TRUE(zvktest::setmode(tmp.dir(), 0555));
    EXPECT_NO_THROW(zvk::iniwritestring(path, "Conf", "timeout", "2"));
    // The folder's write permission is restored before the checks, so TempDir can still remove its
    // contents.
    ASSERT_TRUE(zvktest::setmode(tmp.dir(), 0755));
    EXPECT_EQ(zvktest::readfile(path), "[Conf]\ntimeout=2\n");
}

// A last line ending in a lone CR keeps it: a bare LF after it would make a CR LF of the two and
// turn "[conf\r" into a section the value can no longer be read from.
TEST_F(IniTest, LastLineEndingInALoneCarriageReturn) {
    // The file ends in a lone CR with no LF after it.
    zvktest::writefile(path, "[conf\r");
    zvk::iniwritestring(path, "Conf", "timeout", "5");
    EXPECT_EQ(zvk::inireadstring(path, "Conf", "timeout"), "5");
}

}  // namespace
