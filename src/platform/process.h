#pragma once
// Starting programs: no shell, output drained while the child runs.
#include <string>
#include <vector>

namespace zvk {

// Splits a command line like a shell splits words: blanks separate, '...' and "..." group,
// a backslash escapes the next character (inside "..." only before " \ $ `), nothing is expanded.
std::vector<std::string> splitcommandline(const std::string& line);

struct ChildOutput {
    std::string bytes;  // standard output and standard error, interleaved as written
    int exitcode = 0;
};

// Runs argv[0] (searched on PATH) with stdin from /dev/null (NUL) and waits for it to end.
// A program that cannot be started raises the system's message.
ChildOutput runcapture(const std::vector<std::string>& argv);

// Runs a command line as the version-control step does and waits for it to end. On Windows the
// line goes to the system unchanged and the program splits it, as every Windows program does;
// elsewhere it is split with splitcommandline and the program searched on PATH.
ChildOutput runcommandline(const std::string& line);

// Runs program with args in place of this process, with this process's input and output, and
// returns its exit status. Where the system can (POSIX), this process becomes the program and the
// call returns only when it could not be started: -1 then, with the system's reason in error.
int runinplace(const std::string& program, const std::vector<std::string>& args, std::string& error);

// Starts a program detached, without waiting. False when it could not be started.
bool startdetached(const std::vector<std::string>& argv);

}  // namespace zvk
