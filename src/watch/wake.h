#pragma once
// Waking the watch check when the file system reports a change in a watched folder, so that an
// idle watcher does no work and a save is seen at once. The timer stays for what gives no notice.
#include <string>
#include <unordered_set>

#include "platform/notify.h"
#include "watch/watcher.h"

namespace zvk {

// A save that truncates and then writes gives several notices: after a notice the check waits
// until the folder has been quiet this long, so it does not build from a half-written file...
inline constexpr int kWakeQuietMs = 10;
// ...but no longer than this after the first notice, so a folder that never rests is still checked.
inline constexpr int kWakeQuietLimitMs = 200;

class WatchWake {
  public:
    ChangeNotifier& notifier() { return notifier_; }
    // After each check (the state may follow new page folders, or hold a new snapshot): asks for
    // notice of every folder the state looks at; all of them afresh once a notice was lost. True
    // when a folder was newly asked for: what changed in it before then gives no notice, so a
    // check is due at once.
    bool follow(const WatcherState& state);
    // How long a wait for the next check may last: with every folder giving notice, until a
    // notice comes; otherwise the watch interval in ms.
    int waitms(int interval) const { return notifier_.covered() ? -1 : interval; }

  private:
    ChangeNotifier notifier_;
    std::unordered_set<std::string> asked_;
};

}  // namespace zvk
