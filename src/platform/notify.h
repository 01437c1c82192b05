#pragma once
// Being woken when something changes in a folder, instead of looking at every file on a timer.
// Where the system gives no notice (no support, a network folder, an overflowed queue, a limit on
// watches reached) the caller keeps looking on its timer: covered() tells it whether it must.
#include <memory>
#include <string>

namespace zvk {

class ChangeNotifier {
  public:
    ChangeNotifier();
    ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    // Asks for notice of changes to the entries directly in folder (files written, made, removed,
    // renamed, their permissions). False when no notice will come for it: the caller polls.
    bool watch(const std::string& folder);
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
    // Takes the pending notices without waiting; true when there was any (a lost notice counts).
    bool take();
    // Waits until a notice is pending, timeoutms passed (below 0: no limit) or interrupt() was
    // called, then takes the notices; true when there was any.
    bool wait(int timeoutms);
    // Ends a wait() under way or the next one, from any thread (a stop signal's own thread).
    void interrupt();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zvk
