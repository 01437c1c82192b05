#include "platform/procs.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/process.h"

namespace zvk {

namespace {

bool alldigits(const char* s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

std::string readlinktext(const std::string& link) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

// The executable to look for, resolved once per search.
struct Wanted {
    std::string path;
    struct stat st {};
    bool exists = false;

    explicit Wanted(const std::string& executable) : path(resolvedpath(executable)) {
        exists = ::stat(path.c_str(), &st) == 0;
    }

    bool runby(pid_t pid) const {
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        // The same file, whatever path it was started by...
        struct stat running {};
        if (exists && ::stat(exe.c_str(), &running) == 0 && running.st_dev == st.st_dev &&
            running.st_ino == st.st_ino)
            return true;
        // ...or an older updater that was replaced on disk while it kept running.
        const std::string link = readlinktext(exe);
        return !link.empty() && (link == path || link == path + " (deleted)");
    }
};

}  // namespace

std::vector<pid_t> processesrunning(const std::string& executable) {
    std::vector<pid_t> pids;
    if (executable.empty()) return pids;
    const Wanted wanted(executable);
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return pids;
    while (dirent* e = ::readdir(d)) {
        if (!alldigits(e->d_name)) continue;
        const auto pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (pid > 0 && wanted.runby(pid)) pids.push_back(pid);
    }
    ::closedir(d);
    return pids;
}

bool endprocessrunning(pid_t pid, const std::string& executable) {
    if (pid <= 0 || executable.empty()) return false;
    const Wanted wanted(executable);
#ifdef SYS_pidfd_open
    // A process handle first, then the check: the signal reaches the very process that was checked.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        const bool ended =
            wanted.runby(pid) && ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
        ::close(fd);
        return ended;
    }
    if (errno != ENOSYS) return false;  // gone already
#endif
    return wanted.runby(pid) && ::kill(pid, SIGKILL) == 0;
}

bool openaddress(const std::string& address) { return startdetached({"xdg-open", address}); }

}  // namespace zvk
