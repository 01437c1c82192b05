#pragma once
// File primitives the Windows sources of the platform share; nothing outside src/platform uses them.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fileid.h"
#include "platform/fs.h"
#include "platform/wide.h"

namespace zvk {

// What a path names, after links: its attributes, size and last-write time.
struct PathInfo {
    DWORD attributes = 0;
    std::int64_t size = 0;
    FILETIME mtime{};
    FILETIME atime{};
    bool isfolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};
std::optional<PathInfo> pathinfo(const std::string& path);

// A file opened for reading that others may read but not write meanwhile; GetLastError on failure.
HANDLE openread(const std::string& path);

// Opens path for writing (access, disposition as CreateFileW takes them), shared with nobody until
// it is closed: no reader sees the file half rewritten (see readsteady), and a writer does not
// fail because a reader is at work on the file, it waits for it, up to a second.
HANDLE openforrewrite(const std::string& path, DWORD access, DWORD disposition);

// The identity (fileid) of a file already open.
FileId fileidofhandle(HANDLE h);

// Every byte of data to h from its position; 0 or the error code, done tells how many went.
int writeallhandle(HANDLE h, std::string_view data, std::size_t& done);

// Every entry of a folder but "." and "..", in the order the system gives; nothing for a folder
// that does not exist or cannot be listed.
void eachentry(const std::string& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit);

// The kind of an entry as FindFirstFileExW reports it: a symbolic link or junction is a link.
EntryKind kindof(const WIN32_FIND_DATAW& data);

// The copy behind copyfilekeep: src's bytes and last-write time over dst. openerror: dst could
// not be opened (nothing changed); writeerror: writing failed, and dst was removed.
bool copywithtime(const std::string& src, const std::string& dst, int& openerror, int& writeerror);

}  // namespace zvk
