// The zvk program run as a real child process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "testutil.h"

namespace {

struct CliRun {
    int status = -1;
    std::string out;
};

// Runs zvk with a shell-quoted argument text; stderr is folded into the output when asked.
CliRun runzvk(const std::string& args, bool witherr = false) {
    const std::string cmd = std::string("'") + ZVK_CLI_PATH + "' " + args + (witherr ? " 2>&1" : " 2>/dev/null");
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

TEST(Cli, WrongCallsPrintUsageAndExitTwo) {
    for (const char* args : {"", "frobnicate", "list extra", "build", "build 1 --jsversion", "--db"}) {
        const CliRun r = runzvk(args, true);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.out.find("usage: zvk"), std::string::npos) << args;
    }
}

}  // namespace
