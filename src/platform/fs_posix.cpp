#include "platform/fs_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/fsinternal.h"
#include "platform/text.h"

namespace zvk {

namespace {

locale_t utf8locale() {
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

}  // namespace

char16_t upperunit(char16_t c) {
    if (c < 0x80) return static_cast<char16_t>(asciiupper(static_cast<char>(c)));
    if (c >= 0xD800 && c <= 0xDFFF) return c;  // surrogate halves compare as they are
    if (locale_t l = utf8locale()) {
        const wint_t u = ::towupper_l(c, l);
        if (u <= 0xFFFF) return static_cast<char16_t>(u);
    }
    return c;
}

EntryKind entrykind(int dirfd, const char* name, unsigned char type) {
    if (type == DT_UNKNOWN) {  // a file system that does not record it in the folder
        struct stat st {};
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISREG(st.st_mode)   ? DT_REG
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : 0;
        }
    }
    return type == DT_REG   ? EntryKind::file
           : type == DT_DIR ? EntryKind::folder
           : type == DT_LNK ? EntryKind::link
                            : EntryKind::other;
}

std::vector<DirEntry> listentries(const std::string& folder) {
    std::vector<DirEntry> out;
    // An empty path names no folder (no project loaded): nothing to list.
    if (folder.empty()) return {};
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return {};
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const EntryKind kind = entrykind(dfd, e->d_name, e->d_type);
        bool isdir = kind == EntryKind::folder;
        if (kind == EntryKind::link) {
            struct stat st {};
            isdir = ::fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        const bool hidden = ishiddenname(name);
        out.push_back({name, isdir, kind, hidden});
    }
    ::closedir(d);
    sortlisting(out);
    return out;
}

bool fileexists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool direxists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool nonfolderexists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool pathexists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool makedirs(const std::string& folder, int mode) {
    if (folder.empty()) return false;
    if (direxists(folder)) return true;
    if (mode < 0) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return direxists(folder);
    }
    // Level by level from the top, so that each folder made here is made with the mode and is
    // never, even for a moment, open to others.
    std::string sofar;
    std::size_t from = 0;
    while (from <= folder.size()) {
        const auto slash = folder.find('/', from);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        sofar = folder.substr(0, end);
        from = end + 1;
        if (sofar.empty() || direxists(sofar)) continue;
        if (::mkdir(sofar.c_str(), static_cast<mode_t>(mode) & 07777) == 0) {
            // The umask may have taken bits away; the mode is what was asked for.
            ::chmod(sofar.c_str(), static_cast<mode_t>(mode) & 07777);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return direxists(folder);
}

bool ownprivatefolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat link {};
    struct stat st {};
    if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &st) != 0) return false;
    const uid_t me = ::geteuid();
    if (S_ISLNK(link.st_mode) && link.st_uid != me) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == me && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool opentoothers(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return false;
    return (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0;
}

bool otherscanmakein(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

std::optional<FileStamp> filestamp(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool samefile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::int64_t> filemtime(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

int openforreading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // another user's file
}

WholeFile readwhole(const std::string& path) {
    WholeFile out;
    if (path.empty()) return out;
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer that may never come.
    const int fd = openforreading(path);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return out;
        // A device or socket that cannot be opened is no file either; a file that cannot is an error.
        out.status = fileexists(path) ? WholeFile::Failed : WholeFile::NotAFile;
        out.error = err;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = WholeFile::NotAFile;  // a folder, pipe or device
        return out;
    }
    std::string& data = out.bytes;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        // The size is known, so a whole file usually comes in one read; a file that grows while
        // it is read is read to its end.
        if (got == data.size()) data.resize(data.size() + 65536);
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            // The size it had when opened is the file; a page saved meanwhile is seen by the next build.
            if (got == static_cast<std::size_t>(st.st_size) && st.st_size > 0) break;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            out.error = errno;
            ::close(fd);
            out.status = WholeFile::Failed;
            out.bytes.clear();
            return out;
        }
    }
    ::close(fd);
    data.resize(got);
    out.status = WholeFile::Read;
    return out;
}

int writeall(int fd, std::string_view data, std::size_t& done) {
    done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Replacing a file is done by writing over it and cutting it to its new length, not by O_TRUNC:
// ext4 flushes a file to disk when it is closed after a truncation to zero, which made every
// rebuild (all outputs exist) wait for the disk file by file.
void holdforrewrite(int fd) {
    // Readers hold their lock for one read of the file; one that never lets go (not one of ours)
    // does not stop the build for longer than a second.
    for (int tries = 0; tries < 1000; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

WriteResult writewhole(const std::string& path, std::string_view bytes, bool filesonly) {
    WriteResult out;
    // O_NONBLOCK: a named pipe under the file's name must not hang the write waiting for a reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    out.opened = true;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (filesonly && !regular) {
        ::close(fd);
        out.error = EINVAL;
        return out;
    }
    if (regular) holdforrewrite(fd);
    std::size_t done = 0;
    out.error = writeall(fd, bytes, done);
    if (out.error != 0) {
        // A disk that fills up half-way is a failed write, not a silently short file. The file
        // was not truncated first, so cut off what is left of its older content: it must not
        // look whole with the new start and the old end.
        if (regular) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(done));
        }
        ::close(fd);
        return out;
    }
    if (regular && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    if (::close(fd) != 0) out.error = errno;
    return out;
}

bool replacewhole(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return options.inplacefallback && (err == EACCES || err == EROFS || err == EPERM) &&
               writewhole(path, bytes).error == 0;
    }
    mode_t mode = 0644;
    if (options.mode >= 0) {
        mode = static_cast<mode_t>(options.mode) & 07777;
    } else if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    }
    std::size_t done = 0;
    bool ok = writeall(fd, bytes, done) == 0 && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

namespace {

int copydata(int in, int out, std::int64_t size, std::int64_t& copied, bool& touched) {
    copied = 0;
    // The kernel copies without the data passing through here; a file system that cannot
    // (or an old kernel) falls back to plain reads and writes from where it stopped.
    bool kernelcopy = true;
    while (copied < size) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            copied += n;
            touched = true;
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            kernelcopy = false;
            break;
        }
        return errno;
    }
    if (kernelcopy) return 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            off += w;
            touched = true;
        }
        copied += n;
    }
}

}  // namespace

int copyinto(int in, int out, const struct stat& st, const std::string& dst, unsigned mode, bool truncate,
             bool setmode) {
    holdforrewrite(out);
    bool touched = false;  // some of dst's bytes are already the new ones
    std::int64_t copied = 0;
    int err = copydata(in, out, st.st_size, copied, touched);
    bool ok = err == 0;
    if (ok && truncate && ::ftruncate(out, copied) != 0) {  // see writebytes
        ok = false;
        err = errno;
    }
    if (ok) {
        if (setmode) ::fchmod(out, mode);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    } else if (touched) {
        // Not the new start with the old end: a failed copy leaves no part of itself.
        [[maybe_unused]] const int cut = ::ftruncate(out, 0);
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    ::close(in);
    if (ok) return 0;
    struct stat lt {};
    if (touched && ::lstat(dst.c_str(), &lt) == 0 && S_ISREG(lt.st_mode)) ::unlink(dst.c_str());
    return err != 0 ? err : EIO;
}

bool copyfilekeep(const std::string& src, const std::string& dst, int* writeerror) {
    if (writeerror != nullptr) *writeerror = 0;
    const int in = openforreading(src);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // Only a regular file is replaced: a device or pipe under the destination's name is left alone.
    // A copy onto the source itself (nothing was truncated: the open did not) is already done.
    struct stat ot {};
    if (::fstat(out, &ot) != 0 || !S_ISREG(ot.st_mode) ||
        (ot.st_dev == st.st_dev && ot.st_ino == st.st_ino)) {
        const bool same = S_ISREG(ot.st_mode) && ot.st_dev == st.st_dev && ot.st_ino == st.st_ino;
        ::close(out);
        ::close(in);
        return same;
    }
    const int err = copyinto(in, out, st, dst, st.st_mode & 07777, true, true);
    if (err != 0 && writeerror != nullptr) *writeerror = err;
    return err == 0;
}

bool removefile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string executablepath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string nativepath(const std::string& path) { return path; }

std::string programfile(const std::string& name) { return name; }

bool isabsolutepath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string resolvedpath(const std::string& path) {
    // Name by name, as the kernel walks it: a link is replaced by what it holds before anything
    // after it, "." and ".." are taken from what has been resolved so far. A name that does not
    // exist (yet) is kept as it stands, and so are the names after it; a link is followed even
    // when what it points to does not exist yet, so that a file the build is about to make is
    // known by its one name before and after.
    std::vector<std::string> rest;  // names still to walk, the next one last
    auto push = [&rest](std::string_view names) {
        std::vector<std::string> parts;
        for (std::size_t from = 0; from <= names.size();) {
            const std::size_t slash = std::min(names.find('/', from), names.size());
            if (slash > from) parts.emplace_back(names.substr(from, slash - from));
            from = slash + 1;
        }
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    std::string start = path;
    if (start.empty() || start.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
        start = std::string(cwd) + "/" + start;
    }
    push(start);
    std::string out;  // "" stands for "/"
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            out.erase(std::min(out.size(), out.rfind('/')));
            continue;
        }
        std::string next = out + "/" + name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ++links <= 40) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
            if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
                if (target[0] == '/') out.clear();
                push(std::string_view(target, static_cast<std::size_t>(n)));
                continue;
            }
        }
        out = std::move(next);
    }
    return out.empty() ? "/" : out;
}

}  // namespace zvk
