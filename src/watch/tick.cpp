/*
 * Checks the watched files and, only on a change, runs each non-empty step in order: pause, build,
 * resume, log.
 */
#include "watch/tick.h"

namespace zvk {

bool watchtick(WatcherState& state, const WatchTickSteps& steps) {
    if (!checkfiles(state)) return false;
    if (steps.pause) steps.pause();
    if (steps.build) steps.build();
    if (steps.resume) steps.resume();
    if (steps.addlog) steps.addlog(kFilesChangedLine);
    return true;
}

}  // namespace zvk
