#pragma once
// Running the real zvk program (ZVK_CLI_PATH) as a child process through the shell.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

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

// Quotes a text for the shell.
inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace zvktest
