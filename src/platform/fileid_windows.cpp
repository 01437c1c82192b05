#include <windows.h>

#include "platform/fileid.h"
#include "platform/fs_windows.h"
#include "platform/wide.h"

namespace zvk {

FileId fileidofhandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return {};
    FileId id;
    id.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileId::Kind::folder
              : ::GetFileType(h) == FILE_TYPE_DISK                    ? FileId::Kind::file
                                                                      : FileId::Kind::other;
    id.device = info.dwVolumeSerialNumber;
    id.number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.writens = filetimens(info.ftLastWriteTime);
    id.links = info.nNumberOfLinks;
    // The change time moves on with every write, rename and attribute change, as on POSIX systems.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
        FILETIME change;
        change.dwLowDateTime = basic.ChangeTime.LowPart;
        change.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
        id.changens = filetimens(change);
    } else {
        id.changens = id.writens;
    }
    return id;
}

FileId fileid(const std::string& path) {
    if (path.empty()) return {};
    // A handle on what the path names, links followed, opened for its attributes only: nobody
    // writing or renaming the file is held up.
    Handle h(::CreateFileW(widepath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return {};
    return fileidofhandle(h.h);
}

}  // namespace zvk
