/*
 * Reads the machine identifier, file versions and executable kind on POSIX systems. readregular is
 * the one file reader everything goes through: it refuses anything that is not a regular file or
 * is over a size limit, so a device, pipe or huge file yields nothing rather than blocking or
 * exhausting memory. readmachineid uses it with a small limit, source by source. programversion
 * uses it with kVersionFileLimit, then hands the bytes to isprogramimage and peversiontext.
 * isnativeexecutable only inspects bytes and compares the ELF header with constants fixed for this
 * build, with kThisMachine chosen by the compiler's architecture macros.
 */
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/fs.h"
#include "platform/machine.h"
#include "platform/machineinternal.h"

namespace zvk {

namespace {

// 256 MiB; a larger file gets no version from programversion.
constexpr std::uint64_t kVersionFileLimit = 256u << 20;

// Reads a whole regular file; nothing for anything else or a file larger than the limit.
std::optional<std::string> readregular(const std::string& path, std::uint64_t limit) {
    // O_NONBLOCK: a named pipe in the way must not hang the caller; it is no file anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A missing or unreadable file gives nothing, the same as a file that is too large.
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The type and size are checked on the opened descriptor, so they describe the same file that
    // is read; a directory, pipe or device is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
            // The file can grow after fstat; reading stops once past the limit, so at most limit
            // plus one buffer is held.
            if (data.size() > limit) break;
            continue;
        }
        // An interrupted read is retried; any other error drops everything read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // n == 0 is the end of the file.
        break;
    }
    ::close(fd);
    // A file that grew past the limit while being read is refused whole rather than cut short.
    if (data.size() > limit) return std::nullopt;
    return data;
}

// The ELF machine of this build.
#if defined(__x86_64__)
constexpr unsigned kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kThisMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kThisMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kThisMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kThisMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kThisMachine = EM_PPC64;
#elif defined(__powerpc__)
constexpr unsigned kThisMachine = EM_PPC;
#elif defined(__s390x__)
constexpr unsigned kThisMachine = EM_S390;
#elif defined(__loongarch__)
constexpr unsigned kThisMachine = 258;  // EM_LOONGARCH, missing from older headers
#elif defined(__mips__)
constexpr unsigned kThisMachine = EM_MIPS;
#else
#error "the ELF machine of this architecture is not known"
#endif

}  // namespace

const std::vector<std::string>& machineidsources() {
    // readmachineid tries these in this order and takes the first with text.
    static const std::vector<std::string> sources = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return sources;
}

std::string readmachineid(const std::vector<std::string>& sources) {
    for (const auto& path : sources) {
        // A file over 4096 bytes is skipped like a missing one.
        auto text = readregular(path, 4096);
        if (!text) continue;
        // Only one final newline goes: "abc\n\n" gives "abc\n". A file holding only "\n" becomes
        // empty and falls through to the next source.
        if (!text->empty() && text->back() == '\n') text->pop_back();
        if (!text->empty()) return *text;
    }
    return {};
}

std::optional<std::string> programversion(const std::string& path) {
    // Nothing for an unreadable, non-regular or over-limit file, or bytes that fail
    // isprogramimage.
    const auto bytes = readregular(path, kVersionFileLimit);
    if (!bytes || !isprogramimage(*bytes)) return std::nullopt;
    return peversiontext(*bytes);
}

bool isnativeexecutable(std::string_view bytes) {
    // Checked before any ELF test, so "#!" alone is enough.
    if (bytes.substr(0, 2) == "#!") return true;
    // 20 bytes at least: the 16-byte identification plus e_type and e_machine.
    if (bytes.size() < EI_NIDENT + 4 || bytes.substr(0, SELFMAG) != ELFMAG) return false;
    const auto ident = [&](int i) { return static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]); };
    constexpr unsigned char wordclass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    constexpr bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    constexpr unsigned char byteorder = little ? ELFDATA2LSB : ELFDATA2MSB;
    const std::size_t header = wordclass == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    // The full header is also required: 64 bytes for ELF64, 52 for ELF32.
    if (ident(EI_CLASS) != wordclass || ident(EI_DATA) != byteorder || bytes.size() < header) return false;
    // e_type and e_machine are the first two half-words after the identification, in the
    // file's byte order, which is ours.
    const auto half = [&](std::size_t at) {
        // For example, bytes 16 and 17 being 0x03 0x00 on a little-endian build give 3, which is
        // ET_DYN.
        const auto lo = static_cast<unsigned char>(bytes[little ? at : at + 1]);
        const auto hi = static_cast<unsigned char>(bytes[little ? at + 1 : at]);
        return static_cast<unsigned>(lo | hi << 8);
    };
    const unsigned type = half(EI_NIDENT), machine = half(EI_NIDENT + 2);
    // ET_DYN covers shared objects and position-independent executables as well as ET_EXEC
    // programs.
    return (type == ET_EXEC || type == ET_DYN) && machine == kThisMachine;
}

}  // namespace zvk
