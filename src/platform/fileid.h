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
    // Not part of the identity: how the name reaches the file. A file reached through a link, or
    // one with several names, can change with no notice from the folder that holds this name.
    std::uint32_t links = 0;   // how many names the file has (0: not known)
    bool throughlink = false;  // the name is a link

    bool operator==(const FileId& o) const {
        return kind == o.kind && device == o.device && number == o.number && size == o.size &&
               writens == o.writens && changens == o.changens;
    }
};

// Whether the notices of the folder holding a name cover what the name holds: nothing, or a file
// with that one name and no link (a write through another name or a link is noticed elsewhere).
inline bool noticecovers(const FileId& id) {
    return id.kind == FileId::Kind::none ||
           (id.kind == FileId::Kind::file && id.links == 1 && !id.throughlink);
}

// The identity of what path names, after links. A missing entry, or one that cannot be looked at,
// gives FileId{} (kind none).
FileId fileid(const std::string& path);

}  // namespace zvk
