/*
 * Reads the machine identifier, file versions and executable kind on Windows. The identifier comes
 * from registry values named by a path text, which readregistrytext splits into a root, a key path
 * and a value name; readmachineid tries each source in order. programversion first reads two bytes
 * to see whether the file is a program at all, and only then asks the system version API for its
 * fixed file version. isnativeexecutable works on bytes alone, following the DOS header's offset
 * to the PE header to find the machine and characteristics fields.
 */
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/fs_windows.h"
#include "platform/machine.h"
#include "platform/machineinternal.h"
#include "platform/text.h"

namespace zvk {

namespace {

// The text thrown when a registry value is not text; its %s is replaced with the value name.
constexpr const char* kInvalidRegistryType = "Invalid data type for '%s'";

struct Root {
    const char* name;
    HKEY key;
};

// Source roots are matched against these names case-insensitively; any other root gives the empty
// text.
const Root kRoots[] = {{"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                       {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                       {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                       {"HKEY_USERS", HKEY_USERS}};

// A registry value named "ROOT\key\path\value": the text it holds, "" when the key or value is
// missing, cannot be read or holds nothing. A value of another type than text raises.
std::string readregistrytext(const std::string& source) {
    const auto first = source.find('\\');
    const auto last = source.rfind('\\');
    // At least two backslashes are needed.
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\SQMClient\MachineId" splits into root
    // HKEY_LOCAL_MACHINE, key SOFTWARE\Microsoft\SQMClient and value MachineId.
    if (first == std::string::npos || last == first) return {};
    HKEY root = nullptr;
    for (const auto& r : kRoots)
        if (equalsnocase(source.substr(0, first), r.name)) root = r.key;
    if (root == nullptr) return {};
    const std::wstring keypath = widen(source.substr(first + 1, last - first - 1));
    const std::string valuename = source.substr(last + 1);
    const std::wstring value = widen(valuename);
    HKEY key = nullptr;
    // The 64-bit view, also from a 32-bit process; the key is never created.
    if (::RegOpenKeyExW(root, keypath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    // With no buffer, the first query only reports the value's type and its size in bytes.
    LSTATUS rc = ::RegQueryValueExW(key, value.c_str(), nullptr, &type, nullptr, &size);
    std::wstring text;
    bool wrongtype = false;
    // A missing or empty value gives the empty text; a zero-size value of another type gives it
    // too, without raising.
    if (rc == ERROR_SUCCESS && size > 0) {
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // Size is in bytes; one extra zeroed wchar_t ends the text even if it was stored
            // without a NUL. A size of 10 gives 6 elements.
            std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
            // If the value grew between the two queries, the second call fails and the text stays
            // empty.
            DWORD got = size;
            rc = ::RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                                    &got);
            // Up to the first NUL; an expandable text as it is stored.
            if (rc == ERROR_SUCCESS) text = std::wstring(buf.data());
        } else {
            // Only flagged here, so that the key is closed before raising.
            wrongtype = true;
        }
    }
    ::RegCloseKey(key);
    // Raised after RegCloseKey so the open key is never left behind by the exception.
    if (wrongtype) {
        std::string message = kInvalidRegistryType;
        message.replace(message.find("%s"), 2, valuename);
        throw Error(message);
    }
    return narrow(text);
}

}  // namespace

const std::vector<std::string>& machineidsources() {
    static const std::vector<std::string> sources = {
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient\\MachineId"};
    return sources;
}

std::string readmachineid(const std::vector<std::string>& sources) {
    for (const auto& source : sources) {
        // An Error from a non-text value is not caught here and leaves readmachineid.
        std::string text = readregistrytext(source);
        if (!text.empty()) return text;
    }
    return {};
}

std::optional<std::string> programversion(const std::string& path) {
    // Nothing for a missing file, as opposed to "" for a program without version information.
    if (!fileexists(path)) return std::nullopt;
    {
        // The block confines h to the two-byte check, before the version API reads the file
        // itself.
        Handle h(openread(path));
        char magic[2] = {};
        DWORD n = 0;
        // A file shorter than two bytes, one that cannot be read, or one not starting like a
        // program gives nothing.
        if (!h.valid() || !::ReadFile(h.h, magic, 2, &n, nullptr) || n != 2 ||
            !isprogramimage(std::string_view(magic, 2)))
            return std::nullopt;
    }
    const std::wstring wide = widepath(path);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    // From here on, failures give "", marking a program that carries no version.
    if (size == 0) return std::string();
    std::vector<unsigned char> info(size);
    if (!::GetFileVersionInfoW(wide.c_str(), 0, size, info.data())) return std::string();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // "\\" asks for the root block, which is the VS_FIXEDFILEINFO; a shorter block is treated as
    // no version.
    if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || fixed == nullptr ||
        len < sizeof(VS_FIXEDFILEINFO))
        return std::string();
    const DWORD ms = fixed->dwFileVersionMS, ls = fixed->dwFileVersionLS;
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) +
           "." + std::to_string(LOWORD(ls));
}

bool isnativeexecutable(std::string_view bytes) {
    // A Windows program for this machine: the PE header's machine is x86-64 (or x86, which runs
    // here too) and the image is marked as executable.
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    // 64 bytes cover the DOS header up to its PE offset at 0x3C, so the u32 below reads inside the
    // bytes.
    if (bytes.size() < 64 || !isprogramimage(bytes)) return false;
    const std::size_t pe = u32(0x3C);
    // pe is compared with the size before subtracting so the difference cannot wrap; 24 bytes hold
    // the 4-byte signature and the 20-byte file header, with machine at +4 and characteristics at
    // +22.
    if (pe > bytes.size() || bytes.size() - pe < 24 || bytes.substr(pe, 4) != std::string_view("PE\0\0", 4))
        return false;
    const unsigned machine = u16(pe + 4), characteristics = u16(pe + 22);
    return (machine == IMAGE_FILE_MACHINE_AMD64 || machine == IMAGE_FILE_MACHINE_I386) &&
           (characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0;
}

}  // namespace zvk
