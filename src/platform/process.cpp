#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/error.h"

extern char** environ;

namespace zvk {

std::vector<std::string> splitcommandline(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    bool inword = false;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inword) {
                words.push_back(cur);
                cur.clear();
                inword = false;
            }
            ++i;
        } else if (c == '\'') {
            inword = true;
            const auto close = line.find('\'', i + 1);
            const std::size_t end = close == std::string::npos ? n : close;
            cur.append(line, i + 1, end - i - 1);
            i = close == std::string::npos ? n : close + 1;
        } else if (c == '"') {
            inword = true;
            ++i;
            while (i < n && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < n &&
                    (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' || line[i + 1] == '`')) {
                    cur += line[i + 1];
                    i += 2;
                } else {
                    cur += line[i++];
                }
            }
            if (i < n) ++i;  // closing quote
        } else if (c == '\\') {
            inword = true;
            if (i + 1 < n) cur += line[i + 1];
            i += 2;
        } else {
            inword = true;
            cur += c;
            ++i;
        }
    }
    if (inword) words.push_back(cur);
    return words;
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::vector<char*> argvof(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildOutput runcapture(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) throw Error(systemmessage(ENOENT));
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw Error(systemmessage(errno));
    Fd rd{p[0]}, wr{p[1]};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, wr.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, wr.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling whatever the caller ignores (SIGPIPE, say).
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    auto args = argvof(argv);
    const int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw Error(systemmessage(rc));
    ::close(wr.fd);
    wr.fd = -1;

    // Drain while the child runs, so a talkative child never blocks on a full pipe. A grandchild
    // that keeps the pipe open must not keep us waiting once the child itself has ended.
    ChildOutput out;
    int status = 0;
    bool exited = false;
    char buf[65536];
    for (;;) {
        pollfd pfd{rd.fd, POLLIN, 0};
        const int pr = ::poll(&pfd, 1, exited ? 0 : 200);
        if (pr < 0 && errno != EINTR) break;
        if (pr > 0) {
            const ssize_t n = ::read(rd.fd, buf, sizeof buf);
            if (n > 0) {
                out.bytes.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || errno != EINTR) break;  // end of output
            continue;
        }
        if (exited) break;  // nothing more is waiting once the child is gone
        if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    if (!exited) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    out.exitcode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool startdetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    auto args = argvof(argv);
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Nobody waits for a detached program; collect it when it ends so it leaves no zombie behind.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace zvk
