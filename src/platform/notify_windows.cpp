#include <windows.h>

#include "platform/notify.h"

namespace zvk {

// Windows gives no notice here yet: every folder is looked at on the caller's timer, as a network
// folder is elsewhere. A wait lasts its time unless interrupt() ends it.
struct ChangeNotifier::State {
    HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::uint64_t moment = 0;
};

ChangeNotifier::ChangeNotifier() : state_(std::make_unique<State>()) {}

ChangeNotifier::~ChangeNotifier() {
    if (state_->wake != nullptr) ::CloseHandle(state_->wake);
}

bool ChangeNotifier::watch(const std::string&, bool) { return false; }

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

bool ChangeNotifier::writing() const { return false; }

std::uint64_t ChangeNotifier::mark() { return ++state_->moment; }

bool ChangeNotifier::quiet(const std::string&, std::uint64_t) const { return false; }

std::function<bool(std::string_view)> ChangeNotifier::quietsince(std::uint64_t) const {
    return [](std::string_view) { return false; };
}

void ChangeNotifier::interrupt() {
    if (state_->wake != nullptr) ::SetEvent(state_->wake);
}

}  // namespace zvk
