#pragma once
// Being woken when something changes in a folder, instead of looking at every file on a timer.
// Where the system gives no notice (no support, a network folder, an overflowed queue, a limit on
// watches reached) the caller keeps looking on its timer: covered() tells it whether it must.
//
// The notices also tell which folders stayed quiet between two moments (mark()), so that a check or
// a build that ran at the first one can take what it saw in those folders as still so, without
// looking again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zvk {

class ChangeNotifier {
  public:
    ChangeNotifier();
    ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    // Asks for notice of changes to the entries directly in folder (files written, made, removed,
    // renamed, their permissions). False when no notice will come for it: the caller polls. A
    // folder that wakes is one the caller waits for; the notices of the others (a build's output
    // folders, which the build itself writes) are only counted for quiet(). Asking again for a
    // folder watched already changes nothing.
    bool watch(const std::string& folder, bool wakes = true);
    // Whether every folder asked for since the last reset() gives notice and no notice was lost
    // since: only then may the caller wait for a notice without polling.
    bool covered() const;
    // Whether a notice was lost (the queue overflowed) or a watched folder went away since the
    // last reset(): the set of folders is to be asked for again.
    bool lost() const;
    // Forgets every folder (a new set of folders is asked for after it).
    void reset();

    // A descriptor that becomes readable when a notice is pending, for an event loop of the
    // caller's (a socket notifier in the window); -1 when notices are not available.
    int handle() const;
    // Takes the pending notices without waiting; true when any came from a folder that wakes (a
    // lost notice counts).
    bool take();
    // Waits until a notice is pending, timeoutms passed (below 0: no limit) or interrupt() was
    // called, then takes the notices; true as take().
    bool wait(int timeoutms);
    // Ends a wait() under way or the next one, from any thread (a stop signal's own thread).
    void interrupt();
    // Whether a notice taken since the last mark() showed a file in a folder that wakes being
    // written and not yet closed: a save that truncates and then writes is not over yet.
    bool writing() const;

    // A moment in the run of notices. It takes the pending notices first and looks at each watched
    // folder, so every change made after it counts as made after it. Moments grow from 1; 0 is
    // before any.
    std::uint64_t mark();
    // Whether folder (as it was asked for) was watched, the same folder all along, and gave no
    // notice between moment `since` and the last mark(). A folder not watched is never quiet.
    bool quiet(const std::string& folder, std::uint64_t since) const;
    // The same answer for every folder at once, kept as it is now: a build's threads ask it while
    // the notifier takes new notices.
    std::function<bool(std::string_view)> quietsince(std::uint64_t since) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zvk
