#include <windows.h>

#include "platform/error.h"
#include "platform/wide.h"

namespace zvk {

std::string systemmessage(int err) {
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
    if (buf != nullptr) ::LocalFree(buf);
    // The system's texts end with a full stop (a Chinese one on a Chinese Windows) and a line break;
    // the callers add their own.
    while (!text.empty() && (text.back() <= L' ' || text.back() == L'.' || text.back() == L'\x3002'))
        text.pop_back();
    if (text.empty()) return "System error " + std::to_string(static_cast<unsigned long>(err));
    return narrow(text);
}

}  // namespace zvk
