#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/error.h"
#include "platform/process.h"

extern char** environ;

namespace zvk {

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

// Spawn attributes under which the child starts with default signal handling and nothing blocked,
// whatever the caller ignores (SIGPIPE, say) or blocks (a terminal program waiting for Ctrl-C).
void freshsignals(posix_spawnattr_t& attr, short flags) {
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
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
    freshsignals(attr, 0);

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

ChildOutput runcommandline(const std::string& line) { return runcapture(splitcommandline(line)); }

int runinplace(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto cargs = argvof(argv);
    ::execv(program.c_str(), cargs.data());
    error = systemmessage(errno);
    return -1;
}

bool startdetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    posix_spawnattr_t attr;
    freshsignals(attr, POSIX_SPAWN_SETSID);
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
