#pragma once
// Writes and copies that leave a file alone when it already holds what would be written: a rebuild
// then changes no last-write time, which version control and sync tools look at.
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/fs.h"

namespace zvk {

// The names directly in a folder with their kind as the folder itself records it (a link is a
// link, not what it points to). A folder that does not exist or cannot be read gives nothing.
std::unordered_map<std::string, EntryKind> listkinds(const std::string& folder);

// True when path is a regular file holding exactly bytes.
bool samecontent(const std::string& path, std::string_view bytes);

// Writes bytes to path unless it already holds exactly them; true when the file was written
// (created or changed). absent: the caller has just seen that no entry of that name exists, so
// the file is created without looking first. Errors as writebytes: "Cannot create file ""%s"". %s".
bool writefileifchanged(const std::string& path, std::string_view bytes, bool absent = false);

// What a copy carries over besides the bytes.
struct MadeFile {
    unsigned mode = 0;  // permission bits
    timespec atime{}, mtime{};
};

// writefileifchanged for a file the caller creates and then copies: a file it made is described
// in *made (left alone when it was not made here).
bool createfile(const std::string& path, std::string_view bytes, MadeFile* made);

enum class CopyOutcome {
    copied,     // dst now holds src's bytes, permission bits and last-write time
    unchanged,  // dst already had the same size, time, permission bits and content
    failed,     // nothing was written: src could not be read or dst could not be opened
};

// Copies src over dst unless dst already matches it. A copy that fails while writing (a full disk)
// removes dst and raises "Cannot create file ""%s"". %s". strict: a dst that cannot be opened for
// writing raises that error too instead of failing quietly, and a src that exists but cannot be
// opened raises "Cannot open file ""%s"". %s".
CopyOutcome copyfileifchanged(const std::string& src, const std::string& dst, bool strict = false,
                              bool absent = false);

// copyfileifchanged from a file just made with createfile, whose bytes and stamp are known: the
// source is not read again.
CopyOutcome copymadefile(std::string_view bytes, const MadeFile& src, const std::string& dst, bool absent);

}  // namespace zvk
