/*
 * Tests for reading the machine id, finding a file's version and deciding whether bytes would run
 * on this machine. Each test writes files into a fresh TempDir, or builds bytes in memory, and
 * compares what the zvk functions return with fixed answers. PeFixture supplies one well-formed
 * Windows image. The version tests read it whole, read it cut short, or overwrite one field at a
 * time to reach each path that must give the empty version. Table-driven tests stream each case's
 * name into its EXPECT, so a failure names the row that broke.
 */
#include "platform/machine.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pefixture.h"
#include "testutil.h"
#include "update/deviceid.h"

namespace {

using zvktest::PeFixture;
using zvktest::readfile;
using zvktest::TempDir;
using zvktest::writefile;

// Sources are tried in order. A missing or empty one is skipped, and from the first with text only
// one final newline is dropped, so "abc\n\n" reads "abc\n" while braces, spaces and "\r" stay as
// stored.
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
        // Each case gets its own folder, so a file from one case never shows through in the next;
        // both paths are passed whether or not the case wrote them.
        TempDir tmp;
        for (const auto& [name, content] : c.files) writefile(tmp / name, content);
        // With neither source present the expected id is the empty string.
        EXPECT_EQ(zvk::readmachineid({tmp / "a", tmp / "b"}), c.expected) << c.name;
    }
}

// Runs against the real system: the device id must equal what readmachineid reads with its default
// sources, and those defaults are the two standard machine-id paths in this order.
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

    // Each 32-bit word splits into two 16-bit numbers printed in decimal, so 0xFFFF0002 and
    // 0x0003FFFF read 65535.2.3.65535, here through the PE32+ layout.
    PeFixture wide;
    wide.pe32plus = true;
    wide.filems = 0xFFFF0002;
    wide.filels = 0x0003FFFF;
    EXPECT_EQ(zvk::peversiontext(wide.bytes()), "65535.2.3.65535");

    PeFixture zero;
    zero.filems = zero.filels = 0;
    EXPECT_EQ(zvk::peversiontext(zero.bytes()), "0.0.0.0");
}

// A missing file, a non-image, an empty file, a folder, a native ELF program and an empty path all
// read as the empty version.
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

// A file that is no PE image gets its version from a .version record beside it. The record's first
// line is a key of size and modification time in nanoseconds: 17 bytes and 1700000000 s plus
// 123456789 ns give "17 1700000000123456789".
TEST(FileVersion, ALinuxUpdaterHasTheVersionRecordedWithItWhileItIsUnchanged) {
    TempDir tmp;
    const std::string updater = tmp / "update";
    writefile(updater, "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(zvktest::setfiletime(updater, 1700000000, 123456789));
    EXPECT_EQ(zvk::versionrecordpath(updater), tmp / "update.version");
    ASSERT_TRUE(zvk::recordfileversion(updater, "1.0.0.4"));
    EXPECT_EQ(zvk::fileversiontext(updater), "1.0.0.4");
    EXPECT_EQ(readfile(tmp / "update.version"), "17 1700000000123456789\n1.0.0.4");

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a nanosecond later", [&] { ASSERT_TRUE(zvktest::setfiletime(updater, 1700000000, 123456790)); }},
        {"one byte more",
         [&] {
             // The time is set back after the write, so only the size differs from the recorded
             // key.
             writefile(updater, "#!/bin/sh\nexit 0\n\n");
             ASSERT_TRUE(zvktest::setfiletime(updater, 1700000000, 123456789));
         }},
        {"record gone", [&] { std::filesystem::remove(tmp / "update.version"); }},
        {"record damaged", [&] { writefile(tmp / "update.version", "1.0.0.4"); }},
    };
    // Every case restarts from the same recorded state and changes one thing. A one-nanosecond
    // change, a one-byte change, or a lost or damaged record must each make the version unknown.
    for (const auto& c : cases) {
        writefile(updater, "#!/bin/sh\nexit 0\n");
        ASSERT_TRUE(zvktest::setfiletime(updater, 1700000000, 123456789));
        ASSERT_TRUE(zvk::recordfileversion(updater, "1.0.0.4"));
        c.change();
        // Another file, or an unknown one: its version is not known.
        EXPECT_EQ(zvk::fileversiontext(updater), "") << c.name;
    }
    // A version text is kept as it was announced, line breaks and all.
    ASSERT_TRUE(zvk::recordfileversion(updater, "2.0 beta\r\nsecond line"));
    // The text is kept verbatim after the key line, so its inner line breaks come back unchanged.
    EXPECT_EQ(zvk::fileversiontext(updater), "2.0 beta\r\nsecond line");
    // Recording for a file that does not exist fails, and no record file is created.
    EXPECT_FALSE(zvk::recordfileversion(tmp / "missing", "1.0.0.4"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing.version"));
}

// A PE image's version comes from its resource even when a record disagrees, and a broken image
// reads empty instead of falling back to the record.
TEST(FileVersion, AProgramImageIsReadFromItsResourceWhateverIsRecorded) {
    TempDir tmp;
    writefile(tmp / "update", PeFixture().bytes());
    ASSERT_TRUE(zvk::recordfileversion(tmp / "update", "9.9.9.9"));
    EXPECT_EQ(zvk::fileversiontext(tmp / "update"), "1.0.0.12");
    writefile(tmp / "broken", "MZ but nothing more");
    ASSERT_TRUE(zvk::recordfileversion(tmp / "broken", "9.9.9.9"));
    EXPECT_EQ(zvk::fileversiontext(tmp / "broken"), "");
}

// This machine's own programs run; anything else does not, an ELF file for another machine included.
TEST(NativeExecutable, AnElfProgramOfThisMachineOrAScript) {
    // /bin/sleep stands for a native ELF program; it must be longer than an ELF header, since each
    // patch writes inside that header.
    const std::string sleep = readfile("/bin/sleep");
    ASSERT_GT(sleep.size(), sizeof(Elf64_Ehdr));
    // The same program as another machine, word size, byte order or kind of ELF file would say.
    auto patched = [&](std::size_t at, std::string bytes) {
        // Copies the program and overwrites bytes at the given offset, leaving all else intact.
        std::string s = sleep;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
#if defined(__x86_64__)
    // e_machine follows the ident bytes and e_type, at EI_NIDENT + 2; the value chosen is a
    // machine other than the one the test was built for.
    const std::string othermachine("\xb7\x00", 2);  // EM_AARCH64
#else
    const std::string othermachine("\x3e\x00", 2);  // EM_X86_64
#endif
    struct Case {
        const char* name;
        std::string bytes;
        bool runs;
    };
    // A "#!" mark counts only as the very first bytes. A header cut at 30 bytes, an empty file,
    // HTML or a PE image does not run.
    const std::vector<Case> cases = {
        {"this machine's program", sleep, true},
        {"a shell script", "#!/bin/sh\necho hi\n", true},
        {"an env script", "#!/usr/bin/env python3\n", true},
        {"another machine", patched(EI_NIDENT + 2, othermachine), false},
        {"another word size", patched(EI_CLASS, sizeof(void*) == 8 ? "\x01" : "\x02"), false},
        {"another byte order", patched(EI_DATA, sleep[EI_DATA] == 1 ? "\x02" : "\x01"), false},
        {"a relocatable object", patched(EI_NIDENT, std::string("\x01\x00", 2)), false},
        {"the header only in part", sleep.substr(0, 30), false},
        {"empty", "", false},
        {"an HTML page", "<!DOCTYPE html><html><body>404</body></html>", false},
        {"a script without its mark", "echo hi\n", false},
        {"a Windows program", PeFixture().bytes(), false},
        {"a mark late in the file", " #!/bin/sh\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::isnativeexecutable(c.bytes), c.runs) << c.name;
}

// Every proper prefix, from zero bytes up to one short of the whole, must read empty, so each
// bound on the way to the version words is reached; only the complete image reads.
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
    // An offset with the top bit set names a subdirectory: 0x80000000 points the type entry back
    // at the root, which must not loop, and 0x80000048 makes the language entry a directory where
    // a data entry belongs.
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
        // Writes the value least significant byte first, like the image's own fields: 0x80000048
        // at width 4 becomes 48 00 00 80.
        for (int i = 0; i < d.width; ++i) b[d.at + i] = static_cast<char>((d.value >> (8 * i)) & 0xFF);
        EXPECT_EQ(zvk::peversiontext(b), "") << d.name;
    }
}

}  // namespace
