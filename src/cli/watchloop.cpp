#include "cli/watchloop.h"

#include <exception>
#include <iostream>

#include "platform/stop.h"

void zvkcli_watchloop(int interval, zvk::WatcherState& state, const zvk::WatchTickSteps& tick) {
    const bool ticks = interval >= 1;
    for (;;) {
        if (zvk::waitforstop(ticks ? interval : -1)) return;
        if (!ticks) continue;
        try {
            zvk::watchtick(state, tick);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
    }
}
