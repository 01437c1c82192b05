#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/error.h"
#include "platform/filesync.h"
#include "platform/fs.h"
#include "platform/fs_posix.h"

namespace zvk {

namespace {

Error createerror(const std::string& path, int err) { return cannotcreatefile(path, err); }

constexpr std::size_t kChunk = 65536;

// Reads from fd's current position and compares with bytes; the caller knows the sizes agree.
bool readsame(int fd, std::string_view bytes) {
    std::string buf(std::min(kChunk, std::max<std::size_t>(bytes.size(), 1)), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (std::memcmp(buf.data(), bytes.data() + done, static_cast<std::size_t>(n)) != 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to want bytes into buf, fewer only at the end of the file; -1 on an error.
ssize_t readfull(int fd, char* buf, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Two open files of the given size, compared from their current positions.
bool filessame(int a, int b, off_t size) {
    const std::size_t chunk = std::min<std::size_t>(kChunk, std::max<off_t>(size, 1));
    std::string x(chunk, '\0'), y(chunk, '\0');
    for (off_t done = 0; done < size;) {
        const std::size_t want = std::min<std::size_t>(chunk, static_cast<std::size_t>(size - done));
        const ssize_t n = readfull(a, x.data(), want), m = readfull(b, y.data(), want);
        if (n != static_cast<ssize_t>(want) || m != n) return false;
        if (std::memcmp(x.data(), y.data(), want) != 0) return false;
        done += n;
    }
    return true;
}

// Writes bytes over fd from its start. A write that fails half-way cuts the file to what was
// written, so the new start never stands in front of an older end; cut: the file held more.
void writeover(int fd, const std::string& path, std::string_view bytes, bool cut) {
    holdforrewrite(fd);
    if (::lseek(fd, 0, SEEK_SET) != 0) {  // the comparison read some of it
        const int err = errno;
        ::close(fd);
        throw createerror(path, err);
    }
    std::size_t done = 0;
    if (const int err = writeall(fd, bytes, done); err != 0) {
        [[maybe_unused]] const int r = ::ftruncate(fd, static_cast<off_t>(done));
        ::close(fd);
        throw createerror(path, err);
    }
    if (cut && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        const int err = errno;
        ::close(fd);
        throw createerror(path, err);
    }
    if (::close(fd) != 0) throw createerror(path, errno);
}

// The process's file-creation mask, read without setting it (umask() would change it for a moment
// under the other threads' feet). Unknown: every bit counts as masked.
mode_t creationmask() {
    static const mode_t mask = [] {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return static_cast<mode_t>(07777);
    }();
    return mask;
}

bool sametime(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::unordered_map<std::string, EntryKind> listkinds(const std::string& folder) {
    std::unordered_map<std::string, EntryKind> out;
    if (folder.empty()) return out;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return out;
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.emplace(e->d_name, entrykind(dfd, e->d_name, e->d_type));
    }
    ::closedir(d);
    return out;
}

bool samecontent(const std::string& path, std::string_view bytes) {
    const int fd = openforreading(path);
    if (fd < 0) return false;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<std::size_t>(st.st_size) == bytes.size() && readsame(fd, bytes);
    ::close(fd);
    return same;
}

bool writefileifchanged(const std::string& path, std::string_view bytes, bool absent) {
    if (absent) {
        // O_NONBLOCK as in writebytes: nothing here may wait on a pipe.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0) {
            writeover(fd, path, bytes, false);
            return true;
        }
        if (errno != EEXIST) throw createerror(path, errno);
    }
    // Read and written through one descriptor: a rebuild mostly finds the same bytes.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file that may only be read and already holds the bytes needs no write; anything else
        // (nothing there yet, a link to nowhere) is written as before, with writebytes' errors.
        if (errno != ENOENT && samecontent(path, bytes)) return false;
        writebytes(path, std::string(bytes));
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        writebytes(path, std::string(bytes));  // a pipe or device: refused there, as before
        return true;
    }
    if (static_cast<std::size_t>(st.st_size) == bytes.size() && readsame(fd, bytes)) {
        ::close(fd);
        return false;
    }
    writeover(fd, path, bytes, static_cast<std::size_t>(st.st_size) > bytes.size());
    return true;
}

bool createfile(const std::string& path, std::string_view bytes, MadeFile* made) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != EEXIST) throw createerror(path, errno);
        return writefileifchanged(path, bytes, false);
    }
    holdforrewrite(fd);
    std::size_t done = 0;
    if (const int err = writeall(fd, bytes, done); err != 0) {
        ::close(fd);
        ::unlink(path.c_str());  // made here and not whole: nothing of it stays
        throw createerror(path, err);
    }
    struct stat st {};
    const bool stamped = ::fstat(fd, &st) == 0;
    if (::close(fd) != 0) throw createerror(path, errno);
    if (stamped && made != nullptr)
        *made = MadeFile{static_cast<unsigned>(st.st_mode & 07777), st.st_atim, st.st_mtim};
    return true;
}

CopyOutcome copymadefile(std::string_view bytes, const MadeFile& src, const std::string& dst, bool absent) {
    int fd = -1;
    if (absent) fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, src.mode);
    const bool created = fd >= 0;
    if (!created) {
        struct stat dt {};
        if (::stat(dst.c_str(), &dt) == 0 && S_ISREG(dt.st_mode) &&
            static_cast<std::size_t>(dt.st_size) == bytes.size() && (dt.st_mode & 07777) == src.mode &&
            dt.st_mtim.tv_sec == src.mtime.tv_sec && dt.st_mtim.tv_nsec == src.mtime.tv_nsec &&
            samecontent(dst, bytes))
            return CopyOutcome::unchanged;
        fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, src.mode);
        if (fd < 0) return CopyOutcome::failed;
        struct stat ot {};
        if (::fstat(fd, &ot) != 0 || !S_ISREG(ot.st_mode)) {
            ::close(fd);
            return CopyOutcome::failed;
        }
    }
    holdforrewrite(fd);
    std::size_t done = 0;
    int err = writeall(fd, bytes, done);
    if (err == 0 && !created && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) err = errno;
    if (err == 0) {
        if (!created || (src.mode & creationmask()) != 0) ::fchmod(fd, src.mode);
        const struct timespec times[2] = {src.atime, src.mtime};
        ::futimens(fd, times);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        // A copy cut short must not stay behind looking like the file.
        struct stat lt {};
        if (::lstat(dst.c_str(), &lt) == 0 && S_ISREG(lt.st_mode)) ::unlink(dst.c_str());
        throw createerror(dst, err);
    }
    return CopyOutcome::copied;
}

CopyOutcome copyfileifchanged(const std::string& src, const std::string& dst, bool strict, bool absent) {
    const int in = openforreading(src);
    if (in < 0) {
        const int err = errno;
        if (strict && err != ENOENT && err != ENOTDIR && fileexists(src)) throw cannotopenfile(src, err);
        return CopyOutcome::failed;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return CopyOutcome::failed;
    }
    const mode_t mode = st.st_mode & 07777;
    int out = -1;
    bool created = false;
    if (absent) {
        out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, mode);
        created = out >= 0;
    }
    if (out < 0) {
        struct stat dt {};
        if (::stat(dst.c_str(), &dt) == 0 && S_ISREG(dt.st_mode)) {
            if (dt.st_dev == st.st_dev && dt.st_ino == st.st_ino) {  // a copy onto the source itself
                ::close(in);
                return CopyOutcome::unchanged;
            }
            if (dt.st_size == st.st_size && sametime(dt, st) && (dt.st_mode & 07777) == mode) {
                const int cmp = openforreading(dst);
                if (cmp >= 0) {
                    const bool same = filessame(in, cmp, st.st_size);
                    ::close(cmp);
                    if (same) {
                        ::close(in);
                        return CopyOutcome::unchanged;
                    }
                    ::lseek(in, 0, SEEK_SET);
                }
            }
        }
        out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, mode);
        if (out < 0) {
            const int err = errno;
            ::close(in);
            if (strict) throw createerror(dst, err);
            return CopyOutcome::failed;
        }
        // Only a regular file is replaced: a device or pipe under the destination's name is left alone.
        struct stat ot {};
        if (::fstat(out, &ot) != 0 || !S_ISREG(ot.st_mode)) {
            ::close(out);
            ::close(in);
            if (strict) throw createerror(dst, EINVAL);
            return CopyOutcome::failed;
        }
    }
    // A file made here is empty to start with and got its bits from open, unless the mask took some.
    const int err = copyinto(in, out, st, dst, mode, !created, !created || (mode & creationmask()) != 0);
    if (err != 0) throw createerror(dst, err);
    return CopyOutcome::copied;
}

}  // namespace zvk
