#pragma once
// Waking the watch check when the file system reports a change in a watched folder, so that an
// idle watcher does no work and a save is seen at once. The timer stays for what gives no notice.
// The same notices tell the check and the build which folders stayed quiet, so that they look
// only where something happened.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "generate/buildrecord.h"
#include "generate/buildrun.h"
#include "platform/notify.h"
#include "watch/watcher.h"

namespace zvk {

// A save that truncates and then writes gives several notices: while a notice shows a file still
// open for writing, the check waits until the folder has been quiet this long, so it does not
// build from a half-written file...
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

    // Before a check: marks its moment and tells the state which folders stayed quiet since the
    // last check that ran to its end.
    void beforecheck(WatcherState& state);
    // After it, whatever came of it: its moment counts for the next check once it ran to its end.
    void aftercheck(WatcherState& state);
    // Before a build that keeps record, run by the check that just ran: which folders stayed quiet
    // since the last build that ended well began, and where the build reports its folders.
    void beforebuild(BuildHooks& hooks);
    // After it, whatever came of it: the folders it reported are watched (their notices wake
    // nobody), and the check's moment counts for the next build once the record is complete.
    void afterbuild(BuildHooks& hooks, const BuildRecord& record);

  private:
    ChangeNotifier notifier_;
    std::unordered_set<std::string> asked_;
    std::uint64_t checkmoment_ = 0;  // the moment of the check under way (0: none)
    std::uint64_t checks_ = 0;       // the state's count of checks when it began
    std::uint64_t lastcheck_ = 0;    // the moment of the last check that ran to its end
    std::uint64_t buildmoment_ = 0;  // the moment of the build under way
    std::uint64_t lastbuild_ = 0;    // the moment of the last build that ended well
    std::vector<std::string> folders_;
};

}  // namespace zvk
