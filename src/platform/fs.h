#pragma once
// The file system as the system sees it: listings in a fixed order, hidden dot-names, whole-file bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace zvk {

// What a folder records a name as: a link is a link, not what it points to.
enum class EntryKind { file, folder, link, other };

struct DirEntry {
    std::string name;
    bool isdir = false;  // a link counts as what it points to
    EntryKind kind = EntryKind::other;
    // Hidden from a folder listing by the system: a name starting with "." on POSIX systems, the
    // hidden or system attribute on Windows.
    bool hidden = false;
};

// Entries of a folder other than "." and "..", sorted with comparenames. A folder that
// does not exist or cannot be read gives an empty list.
std::vector<DirEntry> listentries(const std::string& folder);

// The listing order: names compared as UTF-16 code units after upper-casing letters,
// so "_" sorts after "Z". Returns <0, 0, >0.
int comparenames(const std::string& a, const std::string& b);

// A name starting with "." is hidden (this skips .git and .svn) on every system: such names are
// never served or listed, whatever their attributes.
bool ishiddenname(const std::string& name);

bool fileexists(const std::string& path);  // a regular file (following links)
bool direxists(const std::string& path);
bool pathexists(const std::string& path);
// Anything but a folder: a file "exists" for the build's only-if-absent writes even when it is a
// pipe or a device, so nothing is written over it.
bool nonfolderexists(const std::string& path);

// Creates the folder and its missing parents; failures are not reported. True when it exists afterwards.
// With a mode (0700, say), every folder it creates gets exactly those permission bits, whatever the
// umask; folders that exist already keep theirs.
bool makedirs(const std::string& folder, int mode = -1);

// A folder that only the running user controls: it is a folder (after links), the user owns it and
// neither the group nor others may write it, and a link in its place is the user's own too.
bool ownprivatefolder(const std::string& folder);

// A folder in which others could put or take away entries: writable by others, without the sticky
// bit that keeps them to their own entries.
bool opentoothers(const std::string& folder);

// A folder in which others may make new entries, even where they cannot take away the user's own
// (a folder they can write, the root of a drive on Windows).
bool otherscanmakein(const std::string& folder);

// Size and last-write time in nanoseconds of a regular file (after links); nothing otherwise.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimens = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> filestamp(const std::string& path);

// Whether two paths name the same file on disk (device and inode, after links).
bool samefile(const std::string& a, const std::string& b);

// Last-write time in seconds since the epoch, or nothing for a path that is not an existing file.
std::optional<std::int64_t> filemtime(const std::string& path);

// A whole-file read. The file is opened without blocking, so a named pipe or a device under the
// name never hangs the read: it is NotAFile at once.
struct WholeFile {
    enum Status { Read, Missing, NotAFile, Failed } status = Missing;
    std::string bytes;  // the content (Read)
    int error = 0;      // the system's error code (Failed): errno, or GetLastError on Windows
};
WholeFile readwhole(const std::string& path);

// A whole-file write: bytes become the whole content of path, which is created when missing. An
// existing file is written over and then cut to the new length. opened tells a file that could not
// be opened or created (nothing was written) from a write that failed later (a full disk), after
// which the file holds no part of its older content. With filesonly, a pipe or device under the
// name is refused (EINVAL) and never written to; without it, it gets the bytes as they are.
struct WriteResult {
    int error = 0;  // 0 when written, else the system's error code
    bool opened = false;
};
WriteResult writewhole(const std::string& path, std::string_view bytes, bool filesonly = true);

// Atomic replace: the bytes go to a hidden temporary file in path's folder, which is flushed to the
// disk and renamed over path, so whoever looks at path sees the old file or the whole new one.
// A failure leaves no temporary file behind.
struct ReplaceOptions {
    // The permission bits of the new file; below 0, those of the file replaced (0644 for a new one).
    int mode = -1;
    // A folder that takes no new file (a writable file in a read-only folder) gets the file written
    // where it stands instead, which is not atomic.
    bool inplacefallback = false;
};
bool replacewhole(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});

// Whole-file reads and writes for the build. Errors carry the exact user texts:
//   "Cannot open file ""%s"". %s" and "Cannot create file ""%s"". %s".
// readbytes of a missing file, or of anything but a file, returns nothing.
std::optional<std::string> readbytes(const std::string& path);
void writebytes(const std::string& path, const std::string& bytes);
// Those two errors, for path and a system error code.
Error cannotopenfile(const std::string& path, int err);
Error cannotcreatefile(const std::string& path, int err);

// Byte copy over dst that keeps src's permission bits and last-write time. False on failure.
// writeerror, when given, tells a copy that failed while writing dst (a full disk) from one that
// never changed it: it is then the system error code, else 0. A copy that fails after it has begun to replace
// dst's content removes dst, so no part of a copy is left looking like the whole file.
bool copyfilekeep(const std::string& src, const std::string& dst, int* writeerror = nullptr);

bool removefile(const std::string& path);

// Full path of the running executable, with "/" between its names on every system.
std::string executablepath();

// A path as the system's own programs show it: "\" for "/" on Windows, unchanged elsewhere.
std::string nativepath(const std::string& path);

// The file name of the program called name: name + ".exe" on Windows, name itself elsewhere.
std::string programfile(const std::string& name);

// A path that names the same place whatever the current folder: one from the root ("/...") on
// POSIX systems; on Windows one with a drive letter, a colon and a separator ("D:/..."), or a
// network share (two separators first).
bool isabsolutepath(const std::string& path);

// The absolute form of a path with every link resolved, also a link to something that does not
// exist yet; names from the first one that does not exist on are taken as they stand.
std::string resolvedpath(const std::string& path);

}  // namespace zvk
