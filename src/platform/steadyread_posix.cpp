#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs_posix.h"
#include "platform/steadyread.h"

namespace zvk {

namespace {

constexpr std::int64_t kSecond = 1000000000;

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * kSecond + t.tv_nsec;
}

// The clock file times are taken from: a write after this reading gets a time no earlier.
std::int64_t filetimeclock() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return nanoseconds(t);
}

// How long after its last change a file must be looked at for a write during the read to show.
std::int64_t filetimestep(const FileId& id) {
    // Times without a fraction come from a file system that keeps whole seconds (or two, on FAT).
    if (id.writens % kSecond == 0 && id.changens % kSecond == 0) return 2 * kSecond;
    return 1;
}

}  // namespace

SteadyRead readsteady(const std::string& path, std::size_t limit) {
    SteadyRead out;
    const std::int64_t began = filetimeclock();
    const int fd = openforreading(path);
    if (fd < 0) {
        out.status = errno == ENOENT || errno == ENOTDIR ? SteadyRead::missing : SteadyRead::failed;
        return out;
    }
    const FileId before = fileidof(fd);
    if (before.kind != FileId::Kind::file) {
        ::close(fd);
        return out;
    }
    // A writer of ours holds the file while it rewrites it (holdforrewrite); the shared lock,
    // kept to the close, keeps it from starting during the read.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        ::close(fd);
        out.identity = before;
        out.status = SteadyRead::changing;
        out.retryinns = kSecond / 1000;
        return out;
    }
    out.identity = before;
    if (static_cast<std::uint64_t>(before.size) > limit) {
        ::close(fd);
        out.status = SteadyRead::toolarge;
        return out;
    }
    // One byte more than the size: a file that grew meanwhile shows as longer.
    out.bytes.resize(static_cast<std::size_t>(before.size) + 1);
    std::size_t got = 0;
    bool failed = false;
    while (got < out.bytes.size()) {
        const ssize_t n =
            ::pread(fd, out.bytes.data() + got, out.bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const FileId after = fileidof(fd);
    ::close(fd);
    if (failed || after.kind != FileId::Kind::file) {
        out.bytes.clear();
        out.status = SteadyRead::failed;
        return out;
    }
    out.bytes.resize(got);
    out.identity = after;
    if (after != before || static_cast<std::int64_t>(got) != after.size) {
        out.status = SteadyRead::changing;
        return out;
    }
    const std::int64_t settled = after.changens + filetimestep(after);
    // A last change far in the future means the clock was set back: waiting would not help.
    const bool clockwentback = after.changens > began + 2 * kSecond;
    if (began < settled && !clockwentback) {
        out.status = SteadyRead::changing;
        out.retryinns = settled - began;
        return out;
    }
    out.status = SteadyRead::read;
    return out;
}

}  // namespace zvk
