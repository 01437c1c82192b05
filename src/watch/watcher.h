#pragma once
// The change watcher's state and its check: the watched paths as a list and, for each, what the
// file system recorded about it, compared whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/record.h"
#include "platform/fileid.h"

namespace zvk {

inline constexpr const char* kFilesChangedLine = "文件变化了";

// What a check compares for one path: its identity and, while its last change is too recent for
// the identity to show a later write within the same tick of the file system's clock, a digest of
// its content (0 otherwise).
struct FileSeen {
    FileId id;
    std::uint64_t content = 0;
    bool operator==(const FileSeen&) const = default;
};

// A first-level folder of a development folder, as it was when its page files were last listed.
struct WatchedFolder {
    std::string path;  // ends with "/"
    FileId id;
    std::int64_t readns = 0;  // the clock when id was read
};

// A development folder a snapshot listed, with what following its page folders needs.
struct WatchedSource {
    std::string path;  // ends with "/"
    FileId id;
    std::int64_t readns = 0;
    // The output and asset folders: their page folders hold the build's own writes.
    std::vector<std::string> writeroots;
    std::vector<WatchedFolder> folders;  // the watched first-level folders, in listing order
};

struct WatcherState {
    // The watched paths in snapshot order. A list, not a joined text: a folder name may hold a ",".
    std::vector<std::string> filelist;
    std::vector<FileSeen> filestr;    // what was recorded for each entry of filelist
    std::vector<FileSeen> modifystr;  // what the latest check read, in the same order
    std::vector<WatchedSource> sources;
    // Whether a check follows the page folders: when a development folder's or a page folder's
    // identity changed, it is listed again, new page files are watched (and count as a change)
    // and deleted ones are dropped (a change too). Off, new files wait for the next snapshot.
    bool followfolders = false;
    // Nanoseconds since the epoch, on the clock the file system stamps times with; empty: the
    // system clock.
    std::function<std::int64_t()> clock;
    // Whether a folder (a path ending in "/") gave no notice of a change since the last check, from
    // the system's notices (set by the caller before each check; see WatchWake). Its identity and
    // listing, and the files in it with one name and no link, are then taken as that check saw
    // them. Empty: everything is looked at.
    std::function<bool(std::string_view)> quiet;
    std::uint64_t checks = 0;  // checks recorded so far
};

// Splits at every occurrence of separator; the text after the last one is kept even when empty.
std::vector<std::string> splittext(const std::string& text, const std::string& separator);

// What a check sees of one path now; nowns is the clock read before the path was looked at.
FileSeen seenfile(const std::string& path, std::int64_t nowns);

// Appends the page files of the project's first-level folders to the state. Files inside the
// output folder or the asset folder are the build's own writes and are left out: watching them
// would rebuild at every tick.
void loadallfile(WatcherState& state, const CurrentProject& project);

// One tick: follows the page folders when asked, then reads every watched file again; when
// anything differs from what was recorded, records the new state and returns true (a build is
// due). The build, the timer and the log line are the caller's.
bool checkfiles(WatcherState& state);

// What the latest check read of each watched file, by path, for a build run right after it
// (BuildHooks::seen): null for a path not watched. Valid while the list of watched files stays as
// it is; a build's own writes are watched (watchwritten) only once it has ended.
std::function<const FileId*(const std::string&)> seenids(const WatcherState& state);

// While following folders: the page files among a build's writes (the stubs of a new page) that
// lie in a watched folder are watched from now on as they are now, so the build's own writes do
// not count as a change at the next check.
void watchwritten(WatcherState& state, const std::vector<std::string>& written);

}  // namespace zvk
