/*
 * Reads a program file's version from its PE version resource, with a fallback record kept beside
 * the file. PeFile walks the headers and section table, then the resource tree (type, name,
 * language) down to the fixed version information, and formats its four 16-bit parts; every read
 * goes through Image, which checks bounds. fileversiontext first asks programversion, and when
 * that gives nothing it reads the record at path + ".version". That record counts only while its
 * first line still matches the file's current size and last-write time. recordfileversion writes
 * the record in that format.
 */
#include "platform/machine.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/fs.h"
#include "platform/machineinternal.h"

namespace zvk {

namespace {

// Little-endian reads with every range checked against the image, so a damaged or hostile
// file can only ever give the empty version.
class Image {
  public:
    explicit Image(std::string_view bytes) : b_(bytes) {}
    // Tests off first so that size - off cannot wrap; with 100 bytes, off 90 and len 20 need 20 <=
    // 10 and fail.
    bool has(std::uint64_t off, std::uint64_t len) const {
        return off <= b_.size() && len <= b_.size() - off;
    }
    // u16 and u32 check nothing themselves, so a caller must call has over the whole range first;
    // bytes 4D 5A read as 0x5A4D.
    std::uint16_t u16(std::uint64_t off) const {
        return static_cast<std::uint16_t>(byte(off) | byte(off + 1) << 8);
    }
    std::uint32_t u32(std::uint64_t off) const {
        return static_cast<std::uint32_t>(u16(off)) | static_cast<std::uint32_t>(u16(off + 2)) << 16;
    }

  private:
    unsigned byte(std::uint64_t off) const { return static_cast<unsigned char>(b_[off]); }
    std::string_view b_;
};

constexpr std::uint16_t kDosMagic = 0x5A4D;     // "MZ"
constexpr std::uint32_t kPeMagic = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32 = 0x10B;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectory = 2;  // index among the data directories
constexpr std::uint32_t kVersionType = 16;       // RT_VERSION
constexpr std::uint32_t kVersionId = 1;          // the id a version resource normally has
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr std::uint64_t kFixedInfoSize = 52;
constexpr std::uint64_t kSectionHeaderSize = 40;

// The first line of a version record; a size of 1024 and mtimens of 5 give "1024 5", and writer
// and reader must both build it here.
std::string stamptext(const FileStamp& stamp) {
    return std::to_string(stamp.size) + " " + std::to_string(stamp.mtimens);
}

struct Section {
    std::uint32_t va, rawsize, rawptr;
};

class PeFile {
  public:
    explicit PeFile(std::string_view bytes) : im_(bytes) {}

    // Order matters: readheaders fills rsrcrva_ and sections_, and rsrcbase_ must be set before
    // entry, whose offsets are relative to it; any failure gives the empty string.
    std::string versiontext() {
        if (!readheaders()) return {};
        // 16 bytes is one resource directory header, so the root's header lies in the file.
        const auto rsrc = tofile(rsrcrva_, 16);
        if (!rsrc) return {};
        rsrcbase_ = *rsrc;
        // Type, then name (id 1 when there is one, else the first), then the first language.
        const auto byType = entry(0, kVersionType);
        // The high bit marks a subdirectory; masked off, the rest is its offset within the
        // resource section.
        if (!byType || !(*byType & kSubdirectoryBit)) return {};
        auto byName = entry(*byType & ~kSubdirectoryBit, kVersionId);
        if (!byName) byName = entry(*byType & ~kSubdirectoryBit, std::nullopt);
        if (!byName || !(*byName & kSubdirectoryBit)) return {};
        const auto byLang = entry(*byName & ~kSubdirectoryBit, std::nullopt);
        // The language level must be a leaf, whose field is the offset of a 16-byte data entry
        // starting with the data's RVA and size.
        if (!byLang || (*byLang & kSubdirectoryBit)) return {};
        const std::uint64_t dataentry = rsrcbase_ + *byLang;
        if (!im_.has(dataentry, 16)) return {};
        const std::uint32_t datarva = im_.u32(dataentry);
        const std::uint32_t datasize = im_.u32(dataentry + 4);
        const auto block = tofile(datarva, datasize);
        if (!block) return {};
        return fixedinfo(*block, datasize);
    }

  private:
    bool readheaders() {
        if (!im_.has(0, 64) || im_.u16(0) != kDosMagic) return false;
        // The offset of the PE header sits at 0x3C, inside the 64 bytes checked above.
        const std::uint64_t pe = im_.u32(0x3C);
        if (!im_.has(pe, 24) || im_.u32(pe) != kPeMagic) return false;
        const std::uint16_t nsections = im_.u16(pe + 6);
        const std::uint16_t optsize = im_.u16(pe + 20);
        const std::uint64_t opt = pe + 24;
        // Fewer than 2 bytes would leave no room for the magic read just below.
        if (optsize < 2 || !im_.has(opt, optsize)) return false;
        std::uint64_t countoff = 0, dirsoff = 0;
        switch (im_.u16(opt)) {
            case kPe32:
                countoff = 92, dirsoff = 96;
                break;
            // PE32+ has wider fields, so the directory count and directories sit 16 bytes further
            // in.
            case kPe32Plus:
                countoff = 108, dirsoff = 112;
                break;
            default:
                return false;
        }
        if (countoff + 4 > optsize) return false;
        const std::uint32_t ndirs = im_.u32(opt + countoff);
        // Each directory is 8 bytes (RVA, size), so the resource one sits at 96 + 16 = 112 in
        // PE32, and at least three directories must exist.
        const std::uint64_t rsrcdir = dirsoff + 8 * kResourceDirectory;
        if (ndirs <= kResourceDirectory || rsrcdir + 8 > optsize) return false;
        rsrcrva_ = im_.u32(opt + rsrcdir);
        // A zero RVA or size means the image has no resources.
        if (rsrcrva_ == 0 || im_.u32(opt + rsrcdir + 4) == 0) return false;
        const std::uint64_t table = opt + optsize;
        // All section headers are checked in one range, so the loop reads without checks; fields
        // 12, 16 and 20 are the virtual address, raw size and raw pointer.
        if (!im_.has(table, kSectionHeaderSize * nsections)) return false;
        for (std::uint64_t i = 0; i < nsections; ++i) {
            const std::uint64_t s = table + kSectionHeaderSize * i;
            sections_.push_back({im_.u32(s + 12), im_.u32(s + 16), im_.u32(s + 20)});
        }
        return true;
    }

    // File offset of len bytes at a virtual address, when they lie in one section's file data.
    std::optional<std::uint64_t> tofile(std::uint32_t rva, std::uint32_t len) const {
        // The first section holding rva decides: a range running past its raw data fails rather
        // than trying another; va 0x1000, rawsize 0x200, rawptr 0x400 map rva 0x1010 to 0x410.
        for (const auto& s : sections_) {
            if (rva < s.va) continue;
            const std::uint64_t within = rva - s.va;
            if (within >= s.rawsize) continue;
            if (within + len > s.rawsize) return std::nullopt;
            const std::uint64_t off = std::uint64_t{s.rawptr} + within;
            if (!im_.has(off, len)) return std::nullopt;
            return off;
        }
        return std::nullopt;
    }

    // The data field of the entry with the given id in the resource directory at dir (relative to
    // the resource section), or of its first entry when no id is asked for.
    std::optional<std::uint32_t> entry(std::uint64_t dir, std::optional<std::uint32_t> id) const {
        const std::uint64_t at = rsrcbase_ + dir;
        if (!im_.has(at, 16)) return std::nullopt;
        // Named and id entries are both counted; a name with the high bit set never matches an id,
        // but with no id the first entry of either kind is taken.
        const std::uint64_t count = std::uint64_t{im_.u16(at + 12)} + im_.u16(at + 14);
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t e = at + 16 + 8 * k;
            if (!im_.has(e, 8)) return std::nullopt;
            const std::uint32_t name = im_.u32(e);
            if (!id || (!(name & kSubdirectoryBit) && name == *id)) return im_.u32(e + 4);
        }
        return std::nullopt;
    }

    // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" in UTF-16 with its NUL,
    // padding to a 32-bit boundary, then the fixed file information.
    std::string fixedinfo(std::uint64_t block, std::uint32_t size) const {
        static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
        constexpr std::uint64_t keychars = sizeof kKey / sizeof kKey[0];  // with the NUL
        if (size < 6) return {};
        // Clamped to size, a larger claimed length cannot make reads leave the block tofile
        // checked.
        const std::uint64_t length = std::min<std::uint64_t>(im_.u16(block), size);
        const std::uint16_t valuelength = im_.u16(block + 2);
        if (6 + 2 * keychars > length) return {};
        for (std::uint64_t i = 0; i < keychars; ++i)
            if (im_.u16(block + 6 + 2 * i) != kKey[i]) return {};
        // The key ends at 6 + 2 * 16 = 38 bytes, rounded up to 40.
        const std::uint64_t value = (6 + 2 * keychars + 3) & ~std::uint64_t{3};
        // Of the 52 bytes only the signature and the file version words at +8 and +12 are read.
        if (valuelength < kFixedInfoSize || value + kFixedInfoSize > length) return {};
        if (im_.u32(block + value) != kFixedInfoSignature) return {};
        const std::uint32_t ms = im_.u32(block + value + 8);
        const std::uint32_t ls = im_.u32(block + value + 12);
        return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
               "." + std::to_string(ls & 0xFFFF);
    }

    Image im_;
    std::vector<Section> sections_;
    std::uint32_t rsrcrva_ = 0;
    std::uint64_t rsrcbase_ = 0;
};

}  // namespace

std::string fileversiontext(const std::string& path) {
    if (const auto version = programversion(path)) return *version;
    // The record: "<size> <last-write ns>", a line feed, then the version as it was announced.
    const auto stamp = filestamp(path);
    const WholeFile record = readwhole(versionrecordpath(path));
    if (!stamp || record.status != WholeFile::Read) return {};
    const auto eol = record.bytes.find('\n');
    if (eol == std::string::npos) return {};
    // Once the file is rewritten its stamp differs and the stale record is ignored.
    if (record.bytes.substr(0, eol) != stamptext(*stamp)) return {};
    return record.bytes.substr(eol + 1);
}

// Only the two-byte DOS magic is tested, not a full header.
bool isprogramimage(std::string_view bytes) { return bytes.size() >= 2 && Image(bytes).u16(0) == kDosMagic; }

std::string versionrecordpath(const std::string& path) { return path + ".version"; }

bool recordfileversion(const std::string& path, const std::string& version) {
    const auto stamp = filestamp(path);
    if (!stamp) return false;
    // Stamped now, so any later change to the file voids the record; false when no stamp is
    // available or replacewhole fails.
    return replacewhole(versionrecordpath(path), stamptext(*stamp) + "\n" + version);
}

std::string peversiontext(std::string_view image) { return PeFile(image).versiontext(); }

}  // namespace zvk
