#pragma once
// The whole identity of a file or folder as the file system records it, for telling whether it
// changed since it was last looked at.
#include <cstdint>
#include <string>

namespace zvk {

// Two reads give equal values when nothing was done to the entry in between. The last-write time
// alone misses a second save within the clock's resolution, and an editor that saves by writing a
// new file and renaming it over the old one may even keep the time; the size, the change time
// (which every write, rename and permission change moves on) and the file number catch those.
struct FileId {
    enum class Kind : std::uint8_t { none, file, folder, other };
    Kind kind = Kind::none;  // none: nothing under the name (or it cannot be looked at)
    std::uint64_t device = 0;
    std::uint64_t number = 0;  // the inode, or the file index of the volume
    std::int64_t size = 0;
    std::int64_t writens = 0;   // last-write time, nanoseconds since the epoch
    std::int64_t changens = 0;  // change time (metadata or content), nanoseconds since the epoch

    bool operator==(const FileId&) const = default;
};

// The identity of what path names, after links. A missing entry, or one that cannot be looked at,
// gives FileId{} (kind none).
FileId fileid(const std::string& path);

}  // namespace zvk
