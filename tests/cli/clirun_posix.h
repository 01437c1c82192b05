#pragma once
// zvk as a child process with the descriptors it is given, for what only POSIX systems have
// (signals, terminals).
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zvktest {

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
