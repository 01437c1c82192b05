#include "cli/watchloop.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "platform/stop.h"
#include "watch/wake.h"

void zvkcli_watchloop(int interval, zvk::WatcherState& state, const zvk::WatchTickSteps& tick,
                      zvk::WatchWake& wake) {
    if (interval < 1) {
        zvk::waitforstop(-1);
        return;
    }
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
    zvk::ChangeNotifier& notifier = wake.notifier();
    while (!stop) {
        if (!due) {
            const bool woken = notifier.wait(wake.waitms(interval));
            if (stop) break;
            if (woken) {
                // A save that truncates and then writes gives several notices: while a file is
                // still open for writing, the check waits until the folder has been quiet for a
                // moment, so it does not build from a half-written file. A save by renaming a
                // finished file into place is checked at once.
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(zvk::kWakeQuietLimitMs);
                while (!stop && notifier.writing() && std::chrono::steady_clock::now() < until &&
                       notifier.wait(zvk::kWakeQuietMs)) {
                }
            } else if (notifier.covered()) {
                continue;  // only notices of the build's own folders
            }
        }
        if (stop) break;
        wake.beforecheck(state);
        try {
            zvk::watchtick(state, tick);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
        wake.aftercheck(state);
        due = wake.follow(state);
    }
    stopper.join();
}
