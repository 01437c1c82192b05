#include <windows.h>

#include "platform/terminal.h"

namespace zvk {

namespace {

// A console, not merely a character device: NUL is one too, and the C library's isatty takes it
// for a terminal, so "zvk remove 1 <NUL 2>NUL" in a script would ask and read no answer.
bool isconsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != FALSE;
}

}  // namespace

bool interactiveterminal() { return isconsole(STD_INPUT_HANDLE) && isconsole(STD_ERROR_HANDLE); }

}  // namespace zvk
