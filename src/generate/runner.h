#pragma once
#include <string>

namespace zvk {

// Runs a command line without a shell and returns its output as lines each ending in CR LF
// ("" when it wrote nothing). The exit code is not examined; a program that cannot be started
// raises the system's message.
std::string runcmd(const std::string& cmdline);

// Decodes captured output (BOM selects UTF-8/UTF-16; else the system's ANSI code page, which on a
// POSIX system means UTF-8, or GBK when not UTF-8) and
// re-joins its lines with CR LF after each.
std::string decodecommandoutput(const std::string& bytes);

}  // namespace zvk
