#pragma once
// What a finished build tells the open pages, and the queue that hands it to them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "generate/warnings.h"

namespace zvk {

// The outcome of one build as the preview sees it.
struct BuildEvent {
    bool ok = true;
    std::string error;                        // the build's error text when !ok
    std::vector<std::string> changed;         // absolute paths of the files the build created or changed
    std::vector<BuildWarning> warnings = {};  // shown in the pages' consoles, and in a note on their page
};

// What the pages do about a build.
enum class PageAction {
    none,    // nothing changed and no error is shown: the pages stay as they are
    clear,   // nothing changed, but the error of the build before is taken away
    styles,  // only style sheets changed: they are swapped in place, without a reload
    reload,  // anything else changed
    error,   // the build failed: its text is shown over the page
};

PageAction pageactionfor(const BuildEvent& event, bool errorshown);

// What failed builds wrote before they stopped. The pages only show the error of such a build, so
// these changes are still to be shown when the next good build arrives.
struct UnshownChanges {
    bool styles = false;  // a style sheet
    bool other = false;   // anything else

    void add(const std::vector<std::string>& changed);
    // The action for a good build once these changes are added to its own.
    PageAction apply(PageAction action) const;
};

// Build events for any number of listeners. publish never waits for a listener: each one reads at
// its own pace from a short backlog, and one that falls too far behind is told to reload.
//
// Every message names a generation, "RUN-COUNT": RUN is the token given to reopen, different at
// every start of the server, and COUNT counts the changes the pages were told of. A page carries
// the generation it was served with; it acts on a message from another run, or on a later count.
class BuildEventQueue {
  public:
    // One message per event, as the text of a server-sent event's data line (JSON). The files a
    // failed build wrote count in the next good build's message.
    void publish(const BuildEvent& event);

    // Files the pages use changed without a build (files served straight from the development
    // folder): the same message as a build that changed them, leaving any error shown as it is.
    void publishfiles(const std::vector<std::string>& changed);

    // The state a page compares its own with: the current generation, the generation of the last
    // change that needed a reload ("base": a page at base or later only needs its style sheets
    // swapped) and any error being shown. As the first message of a new listener it sets cursor
    // to the position after which the listener's messages start.
    std::string hello(std::uint64_t& cursor) const;
    std::string hello() const;

    // Waits until a message after cursor arrives, the queue closes or the timeout passes.
    // Appends the messages and moves cursor past them; false once the queue is closed.
    bool wait(std::uint64_t& cursor, std::vector<std::string>& messages,
              std::chrono::milliseconds timeout) const;

    // Wakes every listener for good.
    void close();
    // Starts a new run: the count starts again, under a token no earlier run had.
    void reopen(const std::string& run);

    // The generation pages are served with now, so a page that missed an event while it loaded
    // notices and reloads.
    std::string generation() const;

  private:
    static constexpr std::size_t kBacklog = 64;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, std::string>> backlog_;
    std::uint64_t sequence_ = 0;
    std::string run_ = "0";
    std::uint64_t generation_ = 0;
    std::uint64_t base_ = 0;
    std::string shownerror_;
    std::string warnings_;  // the latest build's warnings as a JSON array, "" for none
    bool errorshown_ = false;
    UnshownChanges unshown_;
    bool closed_ = false;

    std::string generationtext(std::uint64_t count) const;
    std::string message(const char* type) const;
    std::string state() const;  // with mutex_ held
    void queue(std::string text);
};

}  // namespace zvk
