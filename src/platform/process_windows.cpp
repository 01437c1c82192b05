#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <vector>

#include "platform/error.h"
#include "platform/process.h"
#include "platform/wide.h"

namespace zvk {

namespace {

// One argument as a Windows program's start-up code splits it back: quoted when it holds a blank
// or a quote, quotes and the backslashes before them escaped.
void appendargument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring commandlineof(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& a : argv) appendargument(line, widen(a));
    return line;
}

// A handle to the null device that a child may inherit as its input.
HANDLE nullinput() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                         nullptr);
}

// Runs a command line with its output and errors in one pipe, drained while it runs.
ChildOutput capture(std::wstring line) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (!::CreatePipe(&rd, &wr, &sa, 0)) throw Error(systemmessage(static_cast<int>(::GetLastError())));
    Handle readend(rd), writeend(wr);
    // Only the child's end is handed down.
    ::SetHandleInformation(readend.h, HANDLE_FLAG_INHERIT, 0);
    Handle input(nullinput());

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    // No input: a command that asks for some gets none instead of waiting for the user.
    si.hStdInput = input.valid() ? input.h : nullptr;
    si.hStdOutput = writeend.h;
    si.hStdError = writeend.h;
    PROCESS_INFORMATION pi{};
    // A console of the child's own that is never shown.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi))
        throw Error(systemmessage(static_cast<int>(::GetLastError())));
    Handle process(pi.hProcess), thread(pi.hThread);
    writeend.close();
    input.close();

    // Drain while the child runs, so a talkative child never blocks on a full pipe. A grandchild
    // that keeps the pipe open must not keep us waiting once the child itself has ended.
    ChildOutput out;
    std::string buf(65536, '\0');
    bool exited = false;
    for (;;) {
        DWORD avail = 0;
        if (!::PeekNamedPipe(readend.h, nullptr, 0, nullptr, &avail, nullptr)) break;  // all writers gone
        if (avail > 0) {
            DWORD n = 0;
            if (!::ReadFile(readend.h, buf.data(), std::min<DWORD>(avail, static_cast<DWORD>(buf.size())), &n,
                            nullptr))
                break;
            out.bytes.append(buf.data(), n);
            continue;
        }
        if (exited) break;  // nothing more is waiting once the child is gone
        exited = ::WaitForSingleObject(process.h, 20) == WAIT_OBJECT_0;
    }
    ::WaitForSingleObject(process.h, INFINITE);
    DWORD code = 0;
    out.exitcode = ::GetExitCodeProcess(process.h, &code) ? static_cast<int>(code) : -1;
    return out;
}

}  // namespace

ChildOutput runcapture(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) throw Error(systemmessage(ERROR_FILE_NOT_FOUND));
    return capture(commandlineof(argv));
}

ChildOutput runcommandline(const std::string& line) {
    // The line as it is: the system finds the program, the program splits its arguments.
    return capture(widen(line));
}

int runinplace(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring line = commandlineof(argv);
    // The program shares this console: Ctrl-C reaches it, and this process waits for it to end
    // instead of ending first.
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(widepath(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi)) {
        error = systemmessage(static_cast<int>(::GetLastError()));
        return -1;
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    ::WaitForSingleObject(process.h, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.h, &code);
    return static_cast<int>(code);
}

bool startdetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    // The shell's "open", as a user's double click: a program starts with a normal window.
    std::wstring params;
    for (std::size_t i = 1; i < argv.size(); ++i) appendargument(params, widen(argv[i]));
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", widepath(argv[0]).c_str(),
                                                                  params.empty() ? nullptr : params.c_str(),
                                                                  nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace zvk
