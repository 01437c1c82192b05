#include "platform/fs_windows.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/fsinternal.h"
#include "platform/text.h"

namespace zvk {

namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

std::string withseparator(const std::string& folder) {
    return folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}

bool isreparse(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// A handle on the path itself, following links, for reading its information only.
HANDLE openinfo(const std::string& path) {
    return ::CreateFileW(widepath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path without the separators at its end, except the one of a drive root ("C:/").
std::string withoutfinalseparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') &&
           !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

// The current user's security identifier.
struct UserSid {
    std::vector<unsigned char> buffer;
    PSID sid() { return buffer.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid; }
};

UserSid currentuser() {
    UserSid out;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    out.buffer.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, out.buffer.data(), size, &size))
        out.buffer.clear();
    ::CloseHandle(token);
    return out;
}

bool iswellknown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

// The system itself and the administrators may change anything anyway: their rights say nothing
// about whether other users can.
bool isuseroradmin(PSID sid, PSID user) {
    return (user != nullptr && ::EqualSid(sid, user)) || iswellknown(sid, WinLocalSystemSid) ||
           iswellknown(sid, WinBuiltinAdministratorsSid) || iswellknown(sid, WinCreatorOwnerSid);
}

// Whether the folder's access list grants anyone but the user (and the system's own accounts) one
// of the rights in mask; owner receives the folder's owner. Unknown: true, as a refusal.
bool othersgranted(const std::string& folder, ACCESS_MASK mask, bool* ownedbyuser = nullptr) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const std::wstring path = widepath(withoutfinalseparator(folder));
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return true;
    UserSid user = currentuser();
    if (ownedbyuser != nullptr)
        *ownedbyuser = owner != nullptr && user.sid() != nullptr && ::EqualSid(owner, user.sid());
    // No access list at all lets everyone do everything.
    bool granted = dacl == nullptr;
    for (DWORD i = 0; !granted && dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for what is below, not the folder
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (isuseroradmin(sid, user.sid())) continue;
        if ((allowed->Mask & (mask | GENERIC_ALL | GENERIC_WRITE)) != 0) granted = true;
    }
    ::LocalFree(sd);
    return granted;
}

constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                     FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_EA;

// Security for a folder only the user (with the system and the administrators) may enter and
// change, whatever the folder above hands down.
struct PrivateSecurity {
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    PrivateSecurity() {
        UserSid user = currentuser();
        LPWSTR text = nullptr;
        if (user.sid() == nullptr || !::ConvertSidToStringSidW(user.sid(), &text)) return;
        const std::wstring sddl =
            L"D:P(A;OICI;FA;;;" + std::wstring(text) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
        ::LocalFree(text);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                                    nullptr))
            sd = nullptr;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = sd;
        attributes.bInheritHandle = FALSE;
    }
    ~PrivateSecurity() {
        if (sd != nullptr) ::LocalFree(sd);
    }
    SECURITY_ATTRIBUTES* get() { return sd != nullptr ? &attributes : nullptr; }
};

}  // namespace

char16_t upperunit(char16_t c) {
    if (c < 0x80) return static_cast<char16_t>(asciiupper(static_cast<char>(c)));
    if (c >= 0xD800 && c <= 0xDFFF) return c;  // surrogate halves compare as they are
    wchar_t in = static_cast<wchar_t>(c), out = in;
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1, nullptr, nullptr, 0) == 1)
        return static_cast<char16_t>(out);
    return c;
}

std::optional<PathInfo> pathinfo(const std::string& path) {
    if (path.empty()) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(widepath(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    PathInfo info;
    info.attributes = data.dwFileAttributes;
    info.size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    info.mtime = data.ftLastWriteTime;
    info.atime = data.ftLastAccessTime;
    if (!isreparse(info.attributes)) return info;
    // A link: what it points to counts.
    Handle h(openinfo(path));
    BY_HANDLE_FILE_INFORMATION bh{};
    if (!h.valid() || !::GetFileInformationByHandle(h.h, &bh)) return std::nullopt;
    info.attributes = bh.dwFileAttributes;
    info.size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow);
    info.mtime = bh.ftLastWriteTime;
    info.atime = bh.ftLastAccessTime;
    return info;
}

EntryKind kindof(const WIN32_FIND_DATAW& data) {
    if (isreparse(data.dwFileAttributes) &&
        (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT))
        return EntryKind::link;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
    return EntryKind::file;
}

void eachentry(const std::string& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
    // An empty path names no folder (no project loaded): nothing to list.
    if (folder.empty()) return;
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(widepath(withseparator(folder) + "*").c_str(), FindExInfoBasic,
                                           &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring_view name(data.cFileName);
        if (name != L"." && name != L"..") visit(data);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

std::vector<DirEntry> listentries(const std::string& folder) {
    std::vector<DirEntry> out;
    eachentry(folder, [&](const WIN32_FIND_DATAW& data) {
        DirEntry e;
        e.name = narrow(data.cFileName);
        e.kind = kindof(data);
        e.isdir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (e.kind == EntryKind::link) {
            const auto target = pathinfo(withseparator(folder) + e.name);
            e.isdir = target && target->isfolder();
        }
        e.hidden = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        out.push_back(std::move(e));
    });
    // NTFS lists in this order by itself; FAT, network drives and other file systems do not, and
    // a build's outcome depends on the order.
    sortlisting(out);
    return out;
}

bool fileexists(const std::string& path) {
    const auto info = pathinfo(path);
    return info && !info->isfolder() && (info->attributes & FILE_ATTRIBUTE_DEVICE) == 0;
}

bool direxists(const std::string& path) {
    const auto info = pathinfo(path);
    return info && info->isfolder();
}

bool nonfolderexists(const std::string& path) {
    const auto info = pathinfo(path);
    return info && !info->isfolder();
}

bool pathexists(const std::string& path) { return pathinfo(path).has_value(); }

bool makedirs(const std::string& folder, int mode) {
    if (folder.empty()) return false;
    if (direxists(folder)) return true;
    PrivateSecurity security;
    SECURITY_ATTRIBUTES* attributes = mode >= 0 ? security.get() : nullptr;
    // Level by level from the top: a drive ("C:"), a share ("//server/share") and the folders that
    // exist are passed over, each missing one is made (for the user alone when a mode is given).
    std::string path = folder;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::size_t from = 0;
    if (path.size() >= 2 && path[1] == ':') {
        from = 3;
    } else if (path.rfind("//", 0) == 0) {
        const auto server = path.find('/', 2);
        const auto share = server == std::string::npos ? std::string::npos : path.find('/', server + 1);
        if (share == std::string::npos) return direxists(folder);
        from = share + 1;
    }
    while (from <= path.size()) {
        const auto slash = path.find('/', from);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string sofar = path.substr(0, end);
        from = end + 1;
        if (sofar.empty() || end == 0 || path[end - 1] == '/' || direxists(sofar)) continue;
        if (!::CreateDirectoryW(widepath(sofar).c_str(), attributes) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return direxists(folder);
}

bool ownprivatefolder(const std::string& folder) {
    if (folder.empty()) return false;
    const std::string path = withoutfinalseparator(folder);
    const DWORD attributes = ::GetFileAttributesW(widepath(path).c_str());
    // A junction or link in its place could lead anywhere another user chose.
    if (attributes == kNoAttributes || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || isreparse(attributes))
        return false;
    bool owned = false;
    return !othersgranted(path, kWriteRights, &owned) && owned;
}

bool opentoothers(const std::string& folder) {
    if (folder.empty() || !direxists(folder)) return false;
    // Others who may delete what is in it, or change who may, could swap the user's folder for theirs.
    return othersgranted(folder, FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER);
}

bool otherscanmakein(const std::string& folder) {
    const std::string path = withoutfinalseparator(folder);
    // The root of a drive takes new folders from every user in the usual set-up.
    if (path.size() == 3 && path[1] == ':') return true;
    if (!direxists(path)) return false;
    return othersgranted(path, FILE_ADD_SUBDIRECTORY | FILE_ADD_FILE);
}

std::optional<FileStamp> filestamp(const std::string& path) {
    const auto info = pathinfo(path);
    if (!info || info->isfolder()) return std::nullopt;
    return FileStamp{info->size, filetimens(info->mtime)};
}

bool samefile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    Handle ha(openinfo(a)), hb(openinfo(b));
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return ha.valid() && hb.valid() && ::GetFileInformationByHandle(ha.h, &ia) &&
           ::GetFileInformationByHandle(hb.h, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<std::int64_t> filemtime(const std::string& path) {
    const auto stamp = filestamp(path);
    if (!stamp) return std::nullopt;
    // Whole seconds, rounded down also before 1970.
    const std::int64_t ns = stamp->mtimens;
    return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

HANDLE openforrewrite(const std::string& path, DWORD access, DWORD disposition) {
    const std::wstring wide = widepath(path);
    for (int tries = 0;; ++tries) {
        HANDLE h =
            ::CreateFileW(wide.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION || tries >= 1000)
            return h;
        ::Sleep(1);
    }
}

HANDLE openread(const std::string& path) {
    // Others may read the file meanwhile, not write it: the read sees one whole version.
    return ::CreateFileW(widepath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

WholeFile readwhole(const std::string& path) {
    WholeFile out;
    if (path.empty()) return out;
    Handle h(openread(path));
    if (!h.valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME)
            return out;
        const auto info = pathinfo(path);
        if (!info) return out;
        // A folder is no file; a file that cannot be opened (held open for writing) is an error.
        out.status = info->isfolder() ? WholeFile::NotAFile : WholeFile::Failed;
        out.error = static_cast<int>(err);
        return out;
    }
    if (::GetFileType(h.h) != FILE_TYPE_DISK) {
        out.status = WholeFile::NotAFile;
        return out;
    }
    LARGE_INTEGER size{};
    ::GetFileSizeEx(h.h, &size);
    std::string& data = out.bytes;
    data.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) data.resize(data.size() + 65536);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - got, 1u << 30));
        if (!::ReadFile(h.h, data.data() + got, want, &n, nullptr)) {
            out.error = static_cast<int>(::GetLastError());
            out.status = WholeFile::Failed;
            out.bytes.clear();
            return out;
        }
        if (n == 0) break;
        got += n;
        if (got == static_cast<std::size_t>(size.QuadPart) && size.QuadPart > 0) break;
    }
    data.resize(got);
    out.status = WholeFile::Read;
    return out;
}

int writeallhandle(HANDLE h, std::string_view data, std::size_t& done) {
    done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!::WriteFile(h, data.data() + done, want, &n, nullptr)) return static_cast<int>(::GetLastError());
        if (n == 0) return ERROR_WRITE_FAULT;
        done += n;
    }
    return 0;
}

namespace {

// Cuts the file at h to length; 0 or the error code.
int cutat(HANDLE h, std::int64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = length;
    if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))
        return static_cast<int>(::GetLastError());
    return 0;
}

}  // namespace

WriteResult writewhole(const std::string& path, std::string_view bytes, bool filesonly) {
    WriteResult out;
    Handle h(openforrewrite(path, GENERIC_WRITE, OPEN_ALWAYS));
    if (!h.valid()) {
        out.error = static_cast<int>(::GetLastError());
        return out;
    }
    out.opened = true;
    const bool regular = ::GetFileType(h.h) == FILE_TYPE_DISK;
    if (filesonly && !regular) {
        out.error = ERROR_INVALID_FUNCTION;
        return out;
    }
    std::size_t done = 0;
    out.error = writeallhandle(h.h, bytes, done);
    if (out.error != 0) {
        // Not the new start in front of the old end: what is left of the older content goes.
        if (regular) cutat(h.h, static_cast<std::int64_t>(done));
        return out;
    }
    if (regular) out.error = cutat(h.h, static_cast<std::int64_t>(bytes.size()));
    return out;
}

bool replacewhole(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
    const auto slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string temp;
    Handle h;
    DWORD err = 0;
    for (int attempt = 0; attempt < 100 && !h.valid(); ++attempt) {
        temp = folder + "." + base + ".";
        for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
        h.h = ::CreateFileW(widepath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        err = h.valid() ? 0 : ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
    }
    if (!h.valid()) {
        return options.inplacefallback && err == ERROR_ACCESS_DENIED && writewhole(path, bytes).error == 0;
    }
    std::size_t done = 0;
    bool ok = writeallhandle(h.h, bytes, done) == 0 && ::FlushFileBuffers(h.h);
    h.close();
    ok = ok && ::MoveFileExW(widepath(temp).c_str(), widepath(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) ::DeleteFileW(widepath(temp).c_str());
    return ok;
}

bool copywithtime(const std::string& src, const std::string& dst, int& openerror, int& writeerror) {
    openerror = 0;
    writeerror = 0;
    Handle in(openread(src));
    if (!in.valid() || ::GetFileType(in.h) != FILE_TYPE_DISK) {
        openerror = in.valid() ? ERROR_INVALID_FUNCTION : static_cast<int>(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION si{};
    if (!::GetFileInformationByHandle(in.h, &si) || (si.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        openerror = ERROR_INVALID_FUNCTION;
        return false;
    }
    // A copy onto the source itself is already done. It must be seen before the destination is
    // opened for writing, which the source held open here for reading would refuse.
    if (Handle same(openinfo(dst)); same.valid()) {
        BY_HANDLE_FILE_INFORMATION di{};
        if (::GetFileInformationByHandle(same.h, &di) && di.dwVolumeSerialNumber == si.dwVolumeSerialNumber &&
            di.nFileIndexHigh == si.nFileIndexHigh && di.nFileIndexLow == si.nFileIndexLow)
            return true;
    }
    Handle out(openforrewrite(dst, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, OPEN_ALWAYS));
    if (!out.valid()) {
        openerror = static_cast<int>(::GetLastError());
        return false;
    }
    // Only a regular file is replaced, and a copy onto the source itself is already done.
    BY_HANDLE_FILE_INFORMATION oi{};
    if (::GetFileType(out.h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(out.h, &oi)) {
        openerror = ERROR_INVALID_FUNCTION;
        return false;
    }
    if (oi.dwVolumeSerialNumber == si.dwVolumeSerialNumber && oi.nFileIndexHigh == si.nFileIndexHigh &&
        oi.nFileIndexLow == si.nFileIndexLow)
        return true;
    std::string buf(1 << 20, '\0');
    bool touched = false;
    std::int64_t copied = 0;
    int err = 0;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(in.h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
            err = static_cast<int>(::GetLastError());
            break;
        }
        if (n == 0) break;
        std::size_t done = 0;
        err = writeallhandle(out.h, std::string_view(buf.data(), n), done);
        touched = touched || done > 0;
        copied += static_cast<std::int64_t>(done);
        if (err != 0) break;
    }
    if (err == 0) err = cutat(out.h, copied);
    if (err == 0 && !::SetFileTime(out.h, nullptr, &si.ftLastAccessTime, &si.ftLastWriteTime))
        err = static_cast<int>(::GetLastError());
    out.close();
    if (err == 0) {
        // The system's copy carries the attributes too (read-only, say), after the content.
        ::SetFileAttributesW(
            widepath(dst).c_str(),
            si.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
        return true;
    }
    writeerror = err;
    // Not the new start with the old end: a failed copy leaves no part of itself.
    if (touched || copied == 0) ::DeleteFileW(widepath(dst).c_str());
    return false;
}

bool copyfilekeep(const std::string& src, const std::string& dst, int* writeerror) {
    int openerror = 0, writeerr = 0;
    const bool ok = copywithtime(src, dst, openerror, writeerr);
    if (writeerror != nullptr) *writeerror = writeerr;
    return ok;
}

bool removefile(const std::string& path) { return ::DeleteFileW(widepath(path).c_str()) != FALSE; }

std::string executablepath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return narrowpath(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

namespace {

std::wstring fullpath(const std::wstring& path) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    const DWORD m = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    out.resize(m);
    return out;
}

// The final path of something that exists, links resolved and in the case it is stored with.
std::optional<std::wstring> finalpath(const std::wstring& path) {
    Handle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return std::nullopt;
    std::wstring out(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h.h, out.data(), static_cast<DWORD>(out.size()), VOLUME_NAME_DOS);
    if (n >= out.size()) {
        out.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h.h, out.data(), static_cast<DWORD>(out.size()), VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= out.size()) return std::nullopt;
    out.resize(n);
    if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + out.substr(8);
    if (out.rfind(L"\\\\?\\", 0) == 0) return out.substr(4);
    return out;
}

}  // namespace

bool isabsolutepath(const std::string& path) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
    const bool letter =
        path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && separator(path[2]);
}

std::string resolvedpath(const std::string& path) {
    // Absolute, "." and ".." taken away; then the longest part that exists is resolved by the
    // system, and the names after it are kept as they stand.
    std::wstring full = fullpath(widepath(path.empty() ? std::string(".") : path));
    std::wstring head = full, tail;
    while (!head.empty()) {
        std::wstring probe = head;
        while (probe.size() > 3 && probe.back() == L'\\') probe.pop_back();
        if (auto resolved = finalpath(probe)) {
            std::wstring out = *resolved;
            if (!tail.empty()) {
                if (out.back() != L'\\') out += L'\\';
                out += tail;
            }
            return withoutfinalseparator(narrowpath(out));
        }
        const auto cut = probe.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut + 1 == probe.size()) break;
        tail = probe.substr(cut + 1) + (tail.empty() ? L"" : L"\\" + tail);
        head = probe.substr(0, cut + 1);
    }
    return withoutfinalseparator(narrowpath(full));
}

std::string nativepath(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string programfile(const std::string& name) { return name + ".exe"; }

}  // namespace zvk
