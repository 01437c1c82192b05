#include <cstring>

#include "platform/error.h"
#include "platform/filesync.h"
#include "platform/fs.h"
#include "platform/fs_windows.h"

namespace zvk {

namespace {

timespec totimespec(const FILETIME& ft) {
    const std::int64_t ns = filetimens(ft);
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    return t;
}

FILETIME tofiletime(const timespec& t) {
    return nstofiletime(static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec);
}

// Creates path anew (it must not exist) holding bytes; made, when given, gets its times. Nothing
// when a file of that name exists already; a failed write removes what was made and raises.
bool createnew(const std::string& path, std::string_view bytes, MadeFile* made) {
    Handle h(openforrewrite(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW));
    if (!h.valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
        throw cannotcreatefile(path, static_cast<int>(err));
    }
    std::size_t done = 0;
    if (const int err = writeallhandle(h.h, bytes, done); err != 0) {
        h.close();
        ::DeleteFileW(widepath(path).c_str());  // made here and not whole: nothing of it stays
        throw cannotcreatefile(path, err);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (made != nullptr && ::GetFileInformationByHandle(h.h, &info))
        *made = MadeFile{0, totimespec(info.ftLastAccessTime), totimespec(info.ftLastWriteTime)};
    return true;
}

}  // namespace

std::unordered_map<std::string, EntryKind> listkinds(const std::string& folder) {
    std::unordered_map<std::string, EntryKind> out;
    eachentry(folder,
              [&](const WIN32_FIND_DATAW& data) { out.emplace(narrow(data.cFileName), kindof(data)); });
    return out;
}

bool samecontent(const std::string& path, std::string_view bytes) {
    const auto info = pathinfo(path);
    if (!info || info->isfolder() || static_cast<std::size_t>(info->size) != bytes.size()) return false;
    const WholeFile file = readwhole(path);
    return file.status == WholeFile::Read && file.bytes == bytes;
}

bool writefileifchanged(const std::string& path, std::string_view bytes, bool absent) {
    if (absent && createnew(path, bytes, nullptr)) return true;
    // A rebuild mostly finds the same bytes; a file that may only be read and holds them needs
    // no write either.
    if (samecontent(path, bytes)) return false;
    writebytes(path, std::string(bytes));
    return true;
}

bool createfile(const std::string& path, std::string_view bytes, MadeFile* made) {
    if (createnew(path, bytes, made)) return true;
    return writefileifchanged(path, bytes, false);
}

CopyOutcome copymadefile(std::string_view bytes, const MadeFile& src, const std::string& dst, bool absent) {
    if (!absent) {
        const auto info = pathinfo(dst);
        if (info && !info->isfolder() && static_cast<std::size_t>(info->size) == bytes.size() &&
            filetimens(info->mtime) == filetimens(tofiletime(src.mtime)) && samecontent(dst, bytes))
            return CopyOutcome::unchanged;
    }
    Handle h(openforrewrite(dst, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, OPEN_ALWAYS));
    if (!h.valid() || ::GetFileType(h.h) != FILE_TYPE_DISK) return CopyOutcome::failed;
    std::size_t done = 0;
    int err = writeallhandle(h.h, bytes, done);
    if (err == 0 && !::SetEndOfFile(h.h)) err = static_cast<int>(::GetLastError());
    const FILETIME atime = tofiletime(src.atime), mtime = tofiletime(src.mtime);
    if (err == 0 && !::SetFileTime(h.h, nullptr, &atime, &mtime)) err = static_cast<int>(::GetLastError());
    h.close();
    if (err != 0) {
        // A copy cut short must not stay behind looking like the file.
        ::DeleteFileW(widepath(dst).c_str());
        throw cannotcreatefile(dst, err);
    }
    return CopyOutcome::copied;
}

CopyOutcome copyfileifchanged(const std::string& src, const std::string& dst, bool strict, bool absent) {
    const auto from = pathinfo(src);
    if (!from || from->isfolder()) return CopyOutcome::failed;
    if (!absent) {
        const auto to = pathinfo(dst);
        if (to && !to->isfolder()) {
            if (samefile(src, dst)) return CopyOutcome::unchanged;
            if (to->size == from->size && filetimens(to->mtime) == filetimens(from->mtime)) {
                const WholeFile a = readwhole(src);
                const WholeFile b = readwhole(dst);
                if (a.status == WholeFile::Read && b.status == WholeFile::Read && a.bytes == b.bytes)
                    return CopyOutcome::unchanged;
            }
        }
    }
    int openerror = 0, writeerror = 0;
    if (copywithtime(src, dst, openerror, writeerror)) return CopyOutcome::copied;
    if (writeerror != 0) throw cannotcreatefile(dst, writeerror);
    if (strict) {
        // Which of the two could not be opened.
        Handle in(openread(src));
        if (!in.valid()) throw cannotopenfile(src, static_cast<int>(::GetLastError()));
        throw cannotcreatefile(dst, openerror);
    }
    return CopyOutcome::failed;
}

}  // namespace zvk
