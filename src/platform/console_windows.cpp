/*
 * Rebuilds the arguments from the UTF-16 command line, each converted to UTF-8, and switches
 * console input and output to UTF-8.
 */
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/console.h"
#include "platform/wide.h"

namespace zvk {

std::vector<std::string> programarguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    // If the command line cannot be split, the char arguments serve instead.
    if (wide == nullptr)
        return argc < 1 ? std::vector<std::string>() : std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> out;
    // Starts at 1 to skip the program's name.
    for (int i = 1; i < n; ++i) out.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return out;
}

void setupconsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

}  // namespace zvk
