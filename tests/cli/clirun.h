#pragma once
// Running the real zvk program (ZVK_CLI_PATH) as a child process through the shell.
#include <array>
#include <cstdio>
#include <string>

#include "testsys.h"

namespace zvktest {

using CliRun = CommandRun;

// Runs a shell command line and gathers its standard output.
inline CliRun runcommand(const std::string& cmd) { return runshell(cmd); }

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

}  // namespace zvktest
