#pragma once
// Running the real zvk program (ZVK_CLI_PATH) as a child process through the shell.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zvktest {

struct CliRun {
    int status = -1;
    std::string out;
};

// Runs a shell command line and gathers its standard output.
inline CliRun runcommand(const std::string& cmd) {
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs zvk with a shell-quoted argument text; stderr is folded into the output when asked.
inline CliRun runzvk(const std::string& args, bool witherr = false) {
    return runcommand(std::string("'") + ZVK_CLI_PATH + "' " + args + (witherr ? " 2>&1" : " 2>/dev/null"));
}

struct CliRunApart {
    int status = -1;
    std::string out, err;
};

// Runs zvk with standard output and standard error kept apart; errfile is where stderr goes, and
// before is shell text run first ("cd somewhere &&").
inline CliRunApart runzvkapart(const std::string& args, const std::string& errfile,
                               const std::string& before = "") {
    const CliRun r =
        runcommand(before + " '" + std::string(ZVK_CLI_PATH) + "' " + args + " 2>'" + errfile + "'");
    CliRunApart a;
    a.status = r.status;
    a.out = r.out;
    if (FILE* f = std::fopen(errfile.c_str(), "rb")) {
        std::array<char, 4096> buf{};
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) a.err.append(buf.data(), n);
        std::fclose(f);
    }
    return a;
}

// Quotes a text for the shell.
inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts zvk with args and returns its process id (-1 when it cannot start). dups names the child's
// descriptors: (child descriptor, parent descriptor); closefd is closed in the child.
inline pid_t spawnzvk(std::vector<std::string> args, const std::vector<std::pair<int, int>>& dups,
                      int closefd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (const auto& [child, parent] : dups) posix_spawn_file_actions_adddup2(&fa, parent, child);
    posix_spawn_file_actions_addclose(&fa, closefd);
    args.insert(args.begin(), ZVK_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return failed == 0 ? pid : -1;
}

// Reads fd into out until text appears or fd ends; the limit only guards against a hang, it is
// not a speed test.
inline bool readuntil(int fd, std::string& out, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 200) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    return out.find(text) != std::string::npos;
}

}  // namespace zvktest
