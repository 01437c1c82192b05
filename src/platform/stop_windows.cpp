#include <windows.h>

#include "platform/stop.h"

namespace zvk {

namespace {

// Manual reset: once asked, every later wait sees it too.
HANDLE stopevent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onconsolecontrol(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            ::SetEvent(stopevent());
            // Handled: the process is not ended here but by the waiting loop, after its tick.
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void holdstoprequests() {
    stopevent();
    ::SetConsoleCtrlHandler(onconsolecontrol, TRUE);
}

bool waitforstop(int ms) {
    return ::WaitForSingleObject(stopevent(), ms < 0 ? INFINITE : static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

}  // namespace zvk
