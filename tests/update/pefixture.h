/*
 * Builds, one field at a time, a little-endian PE image with a single .rsrc section whose resource
 * tree leads to a VS_VERSIONINFO block holding the file and product version words taken from the
 * struct's fields. The constants are file offsets of each structure, so a test can damage exactly
 * one field. pe32plus switches the machine, the optional header's magic and size, and where the
 * data directories sit, which moves the section table too. bytes() builds a fresh image on each
 * call, so a caller may change its copy freely.
 */
#pragma once
// A minimal Windows program image carrying a version resource, built byte by byte, with the
// offsets a test may want to damage.
#include <cstdint>
#include <string>

namespace zvktest {

struct PeFixture {
    static constexpr std::uint32_t kPeHeader = 0x40;
    static constexpr std::uint32_t kCoff = kPeHeader + 4;
    static constexpr std::uint32_t kOptional = kCoff + 20;
    static constexpr std::uint32_t kRawData = 0x200;  // the resource section in the file
    static constexpr std::uint32_t kSectionVa = 0x1000;
    // Inside the section the root directory sits at 0, the name directory at 0x18, the language
    // directory at 0x30, the data entry at 0x48 and the version block at 0x58.
    static constexpr std::uint32_t kDataEntry = kRawData + 0x48;
    static constexpr std::uint32_t kVersionInfo = kRawData + 0x58;
    static constexpr std::uint32_t kFixedInfo = kVersionInfo + 40;
    // Block header, 15-character key with its terminator and padding fill 40 bytes, then the
    // 52-byte fixed part.
    static constexpr std::uint32_t kVersionInfoSize = 40 + 52;

    bool pe32plus = false;
    std::uint32_t filems = 0x00010000, filels = 0x0000000C;        // 1.0.0.12
    std::uint32_t productms = 0x00090009, productls = 0x00090009;  // never the answer

    // 224 and 240 are the PE32 and PE32+ optional header sizes with 16 data directories, which
    // start 96 or 112 bytes in.
    std::uint32_t optionalsize() const { return pe32plus ? 240 : 224; }
    std::uint32_t sectiontable() const { return kOptional + optionalsize(); }
    std::uint32_t datadirectories() const { return kOptional + (pe32plus ? 112 : 96); }

    std::string bytes() const {
        // The image ends exactly at the version block's end; every byte not written stays zero.
        std::string b(kVersionInfo + kVersionInfoSize, '\0');
        auto put16 = [&b](std::uint32_t at, std::uint32_t v) {
            b[at] = static_cast<char>(v & 0xFF);
            b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
        };
        auto put32 = [&](std::uint32_t at, std::uint32_t v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16);
        };
        b[0] = 'M', b[1] = 'Z';
        // The DOS header field at 0x3C tells a reader where the PE signature lies.
        put32(0x3C, kPeHeader);
        b.replace(kPeHeader, 4, std::string("PE\0\0", 4));
        put16(kCoff, pe32plus ? 0x8664 : 0x14C);
        put16(kCoff + 2, 1);  // one section
        put16(kCoff + 16, optionalsize());
        put16(kCoff + 18, 0x0102);
        put16(kOptional, pe32plus ? 0x20B : 0x10B);
        // The resource directory is entry 2 of 8-byte entries, hence +16 for its address and +20
        // for its size.
        put32(kOptional + (pe32plus ? 108 : 92), 16);  // data directories
        put32(datadirectories() + 16, kSectionVa);     // resources
        put32(datadirectories() + 20, 0x58 + kVersionInfoSize);
        const std::uint32_t s = sectiontable();
        b.replace(s, 5, ".rsrc");
        // The section maps file offset 0x200 to address 0x1000, so an address A lies at file
        // offset A - 0x1000 + 0x200.
        put32(s + 8, 0x58 + kVersionInfoSize);
        put32(s + 12, kSectionVa);
        put32(s + 16, 0x58 + kVersionInfoSize);
        put32(s + 20, kRawData);
        // Resource tree: type 16 -> name 1 -> language 0x804 -> data entry.
        put16(kRawData + 14, 1);
        put32(kRawData + 16, 16);
        put32(kRawData + 20, 0x80000000u | 0x18);
        put16(kRawData + 0x18 + 14, 1);
        put32(kRawData + 0x18 + 16, 1);
        put32(kRawData + 0x18 + 20, 0x80000000u | 0x30);
        put16(kRawData + 0x30 + 14, 1);
        put32(kRawData + 0x30 + 16, 0x804);
        put32(kRawData + 0x30 + 20, 0x48);
        // The data entry holds an address: 0x1058 maps back to file offset 0x258, which is
        // kVersionInfo.
        put32(kDataEntry, kSectionVa + 0x58);
        put32(kDataEntry + 4, kVersionInfoSize);
        // VS_VERSIONINFO with its fixed part and no children.
        put16(kVersionInfo, kVersionInfoSize);
        put16(kVersionInfo + 2, 52);
        const std::u16string key = u"VS_VERSION_INFO";
        for (std::size_t i = 0; i < key.size(); ++i)
            put16(kVersionInfo + 6 + 2 * static_cast<std::uint32_t>(i), key[i]);
        // The fixed part starts with its standard signature, then its structure version.
        put32(kFixedInfo, 0xFEEF04BDu);
        put32(kFixedInfo + 4, 0x00010000);
        put32(kFixedInfo + 8, filems);
        put32(kFixedInfo + 12, filels);
        put32(kFixedInfo + 16, productms);
        put32(kFixedInfo + 20, productls);
        return b;
    }
};

}  // namespace zvktest
