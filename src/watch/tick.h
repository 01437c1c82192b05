#pragma once
// One tick of the change watcher, shared by the window's Timer1 and `zvk watch`.
#include <functional>
#include <string>

#include "watch/watcher.h"

namespace zvk {

// What a tick runs around the check; every step may be left empty.
struct WatchTickSteps {
    std::function<void()> pause;   // before the build: no further tick while it runs
    std::function<void()> build;   // one complete build of the project
    std::function<void()> resume;  // after a build that ended well
    std::function<void(const std::string&)> addlog;
};

// Checks the watched files; when they changed, runs pause, build, resume and logs kFilesChangedLine.
// Returns whether a build ran. An error of the check or the build travels to the caller with resume
// not run, so after a failed build the watcher stays paused. What the check read is recorded before
// the build: a failed build is not retried until a file changes again, and a file saved while the
// build runs gives one more build at the next tick.
bool watchtick(WatcherState& state, const WatchTickSteps& steps);

}  // namespace zvk
