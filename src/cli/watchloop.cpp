#include "cli/watchloop.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "platform/stop.h"
#include "watch/wake.h"

void zvkcli_watchloop(int interval, zvk::WatcherState& state, const zvk::WatchTickSteps& tick) {
    if (interval < 1) {
        zvk::waitforstop(-1);
        return;
    }
    zvk::WatchWake wake;
    // A change made before the folders were watched gives no notice: the first check is at once.
    bool due = wake.follow(state);
    // Ctrl-C is waited for on a thread of its own, which ends the wait below.
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        while (!zvk::waitforstop(-1)) {
        }
        stop = true;
        wake.notifier().interrupt();
    });
    while (!stop) {
        if (!due && wake.notifier().wait(wake.waitms(interval))) {
            // A save that truncates and then writes gives several notices: the check waits until
            // the folder has been quiet for a moment, so it does not build from a half-written file.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(zvk::kWakeQuietLimitMs);
            while (!stop && std::chrono::steady_clock::now() < until &&
                   wake.notifier().wait(zvk::kWakeQuietMs)) {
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
