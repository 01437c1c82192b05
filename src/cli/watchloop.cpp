#include "cli/watchloop.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "watch/wake.h"

sigset_t zvkcli_blockstopsignals() {
    sigset_t stopsignals;
    sigemptyset(&stopsignals);
    sigaddset(&stopsignals, SIGINT);
    sigaddset(&stopsignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopsignals, nullptr);
    return stopsignals;
}

namespace {
constexpr int kQuietMs = 10;
constexpr auto kQuietLimit = std::chrono::milliseconds(200);
}  // namespace

void zvkcli_watchloop(const sigset_t& stopsignals, int interval, zvk::WatcherState& state,
                      const zvk::WatchTickSteps& tick) {
    if (interval < 1) {
        int sig = 0;
        sigwait(&stopsignals, &sig);
        return;
    }
    zvk::WatchWake wake;
    // A change made before the folders were watched gives no notice: the first check is at once.
    bool due = wake.follow(state);
    // The stop signals are taken on a thread of their own, which ends the wait below.
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        int sig = 0;
        while (sigwait(&stopsignals, &sig) != 0) {
        }
        stop = true;
        wake.notifier().interrupt();
    });
    while (!stop) {
        if (!due && wake.notifier().wait(wake.waitms(interval))) {
            // A save that truncates and then writes gives several notices: the check waits until
            // the folder has been quiet for a moment, so it does not build from a half-written file.
            const auto until = std::chrono::steady_clock::now() + kQuietLimit;
            while (!stop && std::chrono::steady_clock::now() < until && wake.notifier().wait(kQuietMs)) {
            }
        }
        if (stop) break;
        try {
            zvk::watchtick(state, tick);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
        due = wake.follow(state);
    }
    stopper.join();
}
