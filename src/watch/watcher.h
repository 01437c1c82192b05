#pragma once
// The change watcher's state and its check: the watched paths as a list, their time texts as one
// comma-terminated text compared whole.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/record.h"

namespace zvk {

inline constexpr const char* kFilesChangedLine = "文件变化了";

struct WatcherState {
    // The watched paths in snapshot order. A list, not a joined text: a folder name may hold a ",".
    std::vector<std::string> filelist;
    std::string filestr;    // the recorded time text of each entry, followed by ","
    std::string modifystr;  // the time texts read at the latest check
};

// "yyyy-mm-dd-hh-nn-ss" of the path's last-write time in local time; "" for a path that is not a file.
std::string GetModifyTime(const std::string& filename);
// The same for a time in seconds since the epoch.
std::string modifytimetext(std::int64_t seconds);

// Splits at every occurrence of separator; the text after the last one is kept even when empty.
std::vector<std::string> splittext(const std::string& text, const std::string& separator);

// Appends the page files of the project's first-level folders to the state. Files inside the
// output folder or the asset folder are the build's own writes and are left out: watching them
// would rebuild at every tick.
void loadallfile(WatcherState& state, const CurrentProject& project);

// One tick: re-reads the times; when they differ from the recorded ones, replaces filestr and
// returns true (a build is due). The build, the timer and the log line are the caller's.
bool checkfiles(WatcherState& state);

}  // namespace zvk
