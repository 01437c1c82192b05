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
#include "platform/procs.h"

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

// The program name without folder and version digits: "/usr/bin/python3.11" gives "python".
std::string barename(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.'))
        name.pop_back();
    return name;
}

// The programs that run a script given as their first argument.
bool isinterpreter(const std::string& name, const std::vector<std::string>& extra) {
    static const char* const kKnown[] = {"sh",   "dash",    "bash",   "zsh", "ksh",
                                         "mksh", "busybox", "python", "perl"};
    for (const char* k : kKnown)
        if (name == k) return true;
    for (const auto& e : extra)
        if (name == e) return true;
    return false;
}

// The interpreters a "#!" line at the start of the file names: the program, and the program that
// "env" is asked to find.
std::vector<std::string> shebangnames(const std::string& path) {
    const WholeFile file = readwhole(path);
    if (file.status != WholeFile::Read || file.bytes.compare(0, 2, "#!") != 0) return {};
    std::string line = file.bytes.substr(
        2, file.bytes.find('\n') == std::string::npos ? std::string::npos : file.bytes.find('\n') - 2);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    std::vector<std::string> names;
    if (words.empty()) return names;
    names.push_back(barename(words[0]));
    if (names.back() == "env") {
        for (std::size_t k = 1; k < words.size(); ++k) {
            if (words[k][0] == '-' || words[k].find('=') != std::string::npos) continue;
            names.push_back(barename(words[k]));
            break;
        }
    }
    return names;
}

// The arguments a process was started with.
std::vector<std::string> commandline(const std::string& procdir) {
    const WholeFile file = readwhole(procdir + "/cmdline");
    std::vector<std::string> args;
    if (file.status != WholeFile::Read) return args;
    std::size_t start = 0;
    while (start < file.bytes.size()) {
        std::size_t end = file.bytes.find('\0', start);
        if (end == std::string::npos) end = file.bytes.size();
        args.push_back(file.bytes.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The file to look for, resolved once per search.
struct Wanted {
    std::string path;
    struct stat st {};
    bool exists = false;
    std::vector<std::string> interpreters;  // besides the known ones

    explicit Wanted(const std::string& executable) : path(resolvedpath(executable)) {
        exists = ::stat(path.c_str(), &st) == 0;
        interpreters = shebangnames(path);
    }

    // Whether the file a process knows as link (a "/proc/<pid>/..." path that leads to it) and
    // as text (the path it names) is ours.
    bool isours(const std::string& link, const std::string& text) const {
        // The same file, whatever path it was reached by...
        struct stat running {};
        if (exists && ::stat(link.c_str(), &running) == 0 && running.st_dev == st.st_dev &&
            running.st_ino == st.st_ino)
            return true;
        // ...or an older updater that was replaced on disk while it kept running.
        return !text.empty() && (text == path || text == path + " (deleted)");
    }

    // A program argument as the process sees it: relative ones start from its own folder.
    bool argumentisours(const std::string& procdir, const std::string& arg) const {
        if (arg.empty()) return false;
        if (arg[0] == '/') return isours(arg, resolvedpath(arg));
        const std::string cwd = readlinktext(procdir + "/cwd");
        return isours(procdir + "/cwd/" + arg, cwd.empty() ? std::string() : resolvedpath(cwd + "/" + arg));
    }

    bool runby(pid_t pid) const {
        const std::string procdir = "/proc/" + std::to_string(pid);
        // Another user's process is theirs to end, whatever it runs.
        struct stat owner {};
        if (::stat(procdir.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) return false;
        const std::string exe = readlinktext(procdir + "/exe");
        if (isours(procdir + "/exe", exe)) return true;
        // A script shows as its interpreter; its command line names the script.
        const std::vector<std::string> args = commandline(procdir);
        if (args.empty()) return false;
        if (argumentisours(procdir, args[0])) return true;
        if (exe.empty() || !isinterpreter(barename(exe), interpreters)) return false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!args[i].empty() && args[i][0] == '-') continue;
            return argumentisours(procdir, args[i]);
        }
        return false;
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

pid_t ownprocessid() { return ::getpid(); }

}  // namespace zvk
