#pragma once
// Helpers of the fault tests: running a piece of the core in a forked child that has given up root
// or carries a file-size limit, and a byte-exact picture of a folder tree.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/error.h"
#include "testutil.h"

namespace zvkfault {

// The child's exit status when it could not become the user it was asked to be.
inline constexpr int kSetupFailed = 77;
inline constexpr uid_t kNobody = 65534;

struct ChildOutcome {
    int exitcode = -1;   // -1 when the child ended by a signal
    int signal = 0;      // that signal
    std::string report;  // the text the child sent back
};

// Runs body in a forked child after setup. The text body returns is sent back with exit status 0;
// a zvk::Error that escapes it sends its message with status 1. A setup that returns false ends the
// child with kSetupFailed. Nothing the child does (a crash included) reaches the test process.
// afterfork runs in the test process once the child is forked: threads the child needs to talk to
// (a server) are started there, since a fork while threads run may hand the child a held lock.
inline ChildOutcome inchild(const std::function<std::string()>& body, const std::function<bool()>& setup = {},
                            const std::function<void()>& afterfork = {}) {
    int p[2];
    if (::pipe(p) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        // A child stuck on such a lock ends by the alarm instead of holding up the run.
        ::alarm(120);
        ::close(p[0]);
        auto send = [&](const std::string& text, int code) {
            std::size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = ::write(p[1], text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::_exit(code);
        };
        if (setup && !setup()) send("setup failed: " + zvk::systemmessage(errno), kSetupFailed);
        try {
            send(body(), 0);
        } catch (const zvk::Error& e) {
            send(e.what(), 1);
        } catch (const std::exception& e) {
            send(std::string("unexpected exception: ") + e.what(), 2);
        }
        ::_exit(3);
    }
    ::close(p[1]);
    if (afterfork) afterfork();
    ChildOutcome out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n > 0) {
            out.report.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(p[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) out.exitcode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    return out;
}

// Setup: the unprivileged user, so that permission bits bind. An unprivileged test process is
// bound by them already and stays who it is.
inline bool becomenobody() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
           ::geteuid() == kNobody;
}

// Setup: no file may grow beyond bytes. A write past the limit then fails with EFBIG instead of
// killing the process with SIGXFSZ.
inline std::function<bool()> filesizelimit(rlim_t bytes) {
    return [bytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
}

// Every file below root by relative path: its bytes, permission bits and last-write time.
struct FileState {
    std::string bytes;
    mode_t mode = 0;
    std::int64_t mtimens = 0;
    bool operator==(const FileState& o) const {
        return bytes == o.bytes && mode == o.mode && mtimens == o.mtimens;
    }
};
using TreeState = std::map<std::string, FileState>;

inline TreeState treestate(const std::string& root) {
    TreeState out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        FileState f;
        f.mode = st.st_mode;
        f.mtimens = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) f.bytes = zvktest::readfile(path);
        out[std::filesystem::relative(it->path(), root).string()] = std::move(f);
    }
    return out;
}

// Hands a whole tree to another owner (the unprivileged user may then write it).
inline void chowntree(const std::string& root, uid_t uid) {
    ::lchown(root.c_str(), uid, uid);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        ::lchown(it->path().c_str(), uid, uid);
    }
}

}  // namespace zvkfault
