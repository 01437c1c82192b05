#include <windows.h>

#include "platform/notify.h"

namespace zvk {

// Windows gives no notice here yet: every folder is looked at on the caller's timer, as a network
// folder is elsewhere. A wait lasts its time unless interrupt() ends it.
struct ChangeNotifier::State {
    HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

ChangeNotifier::ChangeNotifier() : state_(std::make_unique<State>()) {}

ChangeNotifier::~ChangeNotifier() {
    if (state_->wake != nullptr) ::CloseHandle(state_->wake);
}

bool ChangeNotifier::watch(const std::string&) { return false; }

bool ChangeNotifier::covered() const { return false; }

bool ChangeNotifier::lost() const { return false; }

void ChangeNotifier::reset() {}

int ChangeNotifier::handle() const { return -1; }

bool ChangeNotifier::take() { return false; }

bool ChangeNotifier::wait(int timeoutms) {
    if (state_->wake != nullptr)
        ::WaitForSingleObject(state_->wake, timeoutms < 0 ? INFINITE : static_cast<DWORD>(timeoutms));
    return false;
}

void ChangeNotifier::interrupt() {
    if (state_->wake != nullptr) ::SetEvent(state_->wake);
}

}  // namespace zvk
