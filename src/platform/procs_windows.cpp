#include <windows.h>
// windows.h first: these need its types.
#include <shellapi.h>
#include <tlhelp32.h>

#include "platform/fs.h"
#include "platform/procs.h"
#include "platform/text.h"
#include "platform/wide.h"

namespace zvk {

namespace {

// Whether the process runs the file and belongs to the running user. The handle must allow
// PROCESS_QUERY_LIMITED_INFORMATION.
bool runsourfile(HANDLE process, const std::string& executable) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    auto tokenuser = [](HANDLE t) {
        DWORD size = 0;
        ::GetTokenInformation(t, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buf(size);
        if (size == 0 || !::GetTokenInformation(t, TokenUser, buf.data(), size, &size)) buf.clear();
        return buf;
    };
    const auto theirs = tokenuser(token);
    ::CloseHandle(token);
    HANDLE mytoken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &mytoken)) return false;
    const auto mine = tokenuser(mytoken);
    ::CloseHandle(mytoken);
    // Another user's process is theirs to end, whatever it runs.
    if (theirs.empty() || mine.empty() ||
        !::EqualSid(reinterpret_cast<const TOKEN_USER*>(theirs.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(mine.data())->User.Sid))
        return false;
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (!::QueryFullProcessImageNameW(process, 0, image.data(), &size)) return false;
    image.resize(size);
    const std::string running = narrowpath(image);
    // The same file on disk; a name alone never matches.
    return samefile(running, executable) || equalsnocase(running, resolvedpath(executable));
}

}  // namespace

std::vector<pid_t> processesrunning(const std::string& executable) {
    std::vector<pid_t> pids;
    if (executable.empty()) return pids;
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return pids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.h, &entry); more;
         more = ::Process32NextW(snapshot.h, &entry)) {
        Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (process.valid() && runsourfile(process.h, executable))
            pids.push_back(static_cast<pid_t>(entry.th32ProcessID));
    }
    return pids;
}

bool endprocessrunning(pid_t pid, const std::string& executable) {
    if (pid <= 0 || executable.empty()) return false;
    // The handle first, then the check: the process ended is the very one that was checked.
    Handle process(
        ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    return process.valid() && runsourfile(process.h, executable) && ::TerminateProcess(process.h, 0);
}

bool openaddress(const std::string& address) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

pid_t ownprocessid() { return static_cast<pid_t>(::GetCurrentProcessId()); }

}  // namespace zvk
