#include <sys/stat.h>

#include "platform/fileid.h"
#include "platform/fs_posix.h"

namespace zvk {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

namespace {

FileId fromstat(const struct stat& st) {
    FileId id;
    id.kind = S_ISREG(st.st_mode)   ? FileId::Kind::file
              : S_ISDIR(st.st_mode) ? FileId::Kind::folder
                                    : FileId::Kind::other;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.writens = nanoseconds(st.st_mtim);
    id.changens = nanoseconds(st.st_ctim);
    id.links = static_cast<std::uint32_t>(st.st_nlink);
    return id;
}

}  // namespace

FileId fileid(const std::string& path) {
    struct stat st {};
    // The name itself first: for all but a link that is the one look needed.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return fromstat(st);
    if (::stat(path.c_str(), &st) != 0) return {};
    FileId id = fromstat(st);
    id.throughlink = true;
    return id;
}

FileId fileidof(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return fromstat(st);
}

}  // namespace zvk
