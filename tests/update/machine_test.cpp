#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pefixture.h"
#include "testutil.h"
#include "update/deviceid.h"

namespace {

using zvktest::PeFixture;
using zvktest::TempDir;
using zvktest::writefile;

TEST(MachineId, FirstSourceWithTextWithoutItsFinalNewline) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // source name -> content
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"first", {{"a", "4f1e2a9c0d8b4e7f\n"}, {"b", "other\n"}}, "4f1e2a9c0d8b4e7f"},
        {"first-missing", {{"b", "from-dbus\n"}}, "from-dbus"},
        {"first-empty", {{"a", ""}, {"b", "from-dbus\n"}}, "from-dbus"},
        {"as-stored", {{"a", "{B5A1-c3} \r\n"}}, "{B5A1-c3} \r"},
        {"no-newline", {{"a", "abc"}}, "abc"},
        {"one-newline-only", {{"a", "abc\n\n"}}, "abc\n"},
        {"none", {}, ""},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        for (const auto& [name, content] : c.files) writefile(tmp / name, content);
        EXPECT_EQ(zvk::readmachineid({tmp / "a", tmp / "b"}), c.expected) << c.name;
    }
}

TEST(MachineId, TheDeviceIdIsTheMachineId) {
    EXPECT_EQ(zvk::getdeviceid(), zvk::readmachineid());
    EXPECT_EQ(zvk::machineidsources(),
              (std::vector<std::string>{"/etc/machine-id", "/var/lib/dbus/machine-id"}));
}

TEST(FileVersion, ReadsTheFileVersionOfAProgramImage) {
    TempDir tmp;
    PeFixture pe;
    writefile(tmp / "update", pe.bytes());
    EXPECT_EQ(zvk::fileversiontext(tmp / "update"), "1.0.0.12");

    PeFixture wide;
    wide.pe32plus = true;
    wide.filems = 0xFFFF0002;
    wide.filels = 0x0003FFFF;
    EXPECT_EQ(zvk::peversiontext(wide.bytes()), "65535.2.3.65535");

    PeFixture zero;
    zero.filems = zero.filels = 0;
    EXPECT_EQ(zvk::peversiontext(zero.bytes()), "0.0.0.0");
}

TEST(FileVersion, AnyOtherFileHasTheEmptyVersion) {
    TempDir tmp;
    writefile(tmp / "text", "MZ but nothing more");
    writefile(tmp / "empty", "");
    EXPECT_EQ(zvk::fileversiontext(tmp / "missing"), "");
    EXPECT_EQ(zvk::fileversiontext(tmp / "text"), "");
    EXPECT_EQ(zvk::fileversiontext(tmp / "empty"), "");
    EXPECT_EQ(zvk::fileversiontext(tmp.dir()), "");
    EXPECT_EQ(zvk::fileversiontext("/bin/sleep"), "");  // a Linux program
    EXPECT_EQ(zvk::fileversiontext(""), "");
}

TEST(FileVersion, ACutOffImageNeverReadsOutsideItself) {
    const std::string whole = PeFixture().bytes();
    for (std::size_t len = 0; len < whole.size(); ++len)
        EXPECT_EQ(zvk::peversiontext(whole.substr(0, len)), "") << len;
    EXPECT_EQ(zvk::peversiontext(whole), "1.0.0.12");
}

TEST(FileVersion, DamagedHeadersGiveTheEmptyVersion) {
    struct Damage {
        const char* name;
        std::uint32_t at;
        std::uint32_t value;
        int width;  // bytes
    };
    const PeFixture f;
    const std::vector<Damage> damages = {
        {"dos-magic", 0, 'Z', 1},
        {"pe-header-far-away", 0x3C, 0xFFFFFFF0u, 4},
        {"pe-magic", PeFixture::kPeHeader, 'X', 1},
        {"no-sections", PeFixture::kCoff + 2, 0, 2},
        {"too-many-sections", PeFixture::kCoff + 2, 0xFFFF, 2},
        {"optional-header-too-small", PeFixture::kCoff + 16, 8, 2},
        {"unknown-optional-magic", PeFixture::kOptional, 0x107, 2},
        {"two-data-directories", PeFixture::kOptional + 92, 2, 4},
        {"no-resources", f.datadirectories() + 16, 0, 4},
        {"resources-outside-sections", f.datadirectories() + 16, 0x9000, 4},
        {"section-beyond-the-file", f.sectiontable() + 20, 0xFFFFFF00u, 4},
        {"no-version-type", PeFixture::kRawData + 16, 3, 4},
        {"type-entry-not-a-directory", PeFixture::kRawData + 20, 0x18, 4},
        {"directory-points-at-itself", PeFixture::kRawData + 20, 0x80000000u, 4},
        {"language-entry-is-a-directory", PeFixture::kRawData + 0x30 + 20, 0x80000048u, 4},
        {"directory-far-away", PeFixture::kRawData + 0x18 + 20, 0xFFFFFFFFu, 4},
        {"data-outside-sections", PeFixture::kDataEntry, 0x20, 4},
        {"data-longer-than-section", PeFixture::kDataEntry + 4, 0xFFFFFFFFu, 4},
        {"block-length-short", PeFixture::kVersionInfo, 60, 2},
        {"no-fixed-part", PeFixture::kVersionInfo + 2, 0, 2},
        {"other-key", PeFixture::kVersionInfo + 6, 'W', 1},
        {"fixed-signature", PeFixture::kFixedInfo, 0xFEEF04BCu, 4},
    };
    for (const auto& d : damages) {
        std::string b = f.bytes();
        for (int i = 0; i < d.width; ++i) b[d.at + i] = static_cast<char>((d.value >> (8 * i)) & 0xFF);
        EXPECT_EQ(zvk::peversiontext(b), "") << d.name;
    }
}

}  // namespace
