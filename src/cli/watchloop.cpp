#include "cli/watchloop.h"

#include <time.h>

#include <cerrno>
#include <exception>
#include <iostream>

sigset_t zvkcli_blockstopsignals() {
    sigset_t stopsignals;
    sigemptyset(&stopsignals);
    sigaddset(&stopsignals, SIGINT);
    sigaddset(&stopsignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopsignals, nullptr);
    return stopsignals;
}

void zvkcli_watchloop(const sigset_t& stopsignals, int interval, zvk::WatcherState& state,
                      const zvk::WatchTickSteps& tick) {
    const bool ticks = interval >= 1;
    for (;;) {
        timespec wait{};
        if (ticks) {
            wait.tv_sec = interval / 1000;
            wait.tv_nsec = static_cast<long>(interval % 1000) * 1000000L;
        }
        const int sig = sigtimedwait(&stopsignals, nullptr, ticks ? &wait : nullptr);
        if (sig == SIGINT || sig == SIGTERM) return;
        if (sig < 0 && errno != EAGAIN) continue;  // EINTR: wait again
        if (!ticks) continue;
        try {
            zvk::watchtick(state, tick);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
    }
}
