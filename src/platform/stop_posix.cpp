#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/stop.h"

namespace zvk {

namespace {

sigset_t stopsignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void holdstoprequests() {
    const sigset_t set = stopsignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool waitforstop(int ms) {
    const sigset_t set = stopsignals();
    timespec wait{};
    if (ms >= 0) {
        wait.tv_sec = ms / 1000;
        wait.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    }
    for (;;) {
        const int sig = sigtimedwait(&set, nullptr, ms >= 0 ? &wait : nullptr);
        if (sig == SIGINT || sig == SIGTERM) return true;
        if (sig < 0 && errno == EAGAIN) return false;
        // EINTR: another signal came; wait again (the time left is not tracked, a tick comes late)
    }
}

}  // namespace zvk
