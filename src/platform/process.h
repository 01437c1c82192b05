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

// Runs argv[0] (searched on PATH) with stdin from /dev/null and waits for it to end.
// A program that cannot be started raises the system's message.
ChildOutput runcapture(const std::vector<std::string>& argv);

// Starts a program detached, without waiting. False when it could not be started.
bool startdetached(const std::vector<std::string>& argv);

}  // namespace zvk
