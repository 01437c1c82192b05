/*
 * Turns build results into JSON messages for open pages. publish and publishfiles choose an
 * action, raise the generation counts and append to a numbered backlog of at most 64 messages
 * under one mutex, then wake listeners. wait hands a listener each backlog message after its
 * cursor, or one full state message when the backlog no longer reaches back that far. Changes
 * written by failed builds wait in unshown_ until the next good build, which reloads or swaps
 * styles for them. reopen resets every count under a new run token.
 */
#include "preview/buildevents.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zvk {

namespace {

bool isstylesheet(const std::string& path) {
    // Case-insensitive match on the last four characters: "a.CSS" counts; "css" is too short.
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return ext == ".css";
}

// dump() with replacement: a text that is not valid UTF-8 must not stop the event.
std::string dump(const nlohmann::json& j) {
    // Compact output; invalid UTF-8 is replaced instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string warningsjson(const std::vector<BuildWarning>& warnings) {
    // "" stands for no warnings, so message and state leave out the key.
    if (warnings.empty()) return {};
    nlohmann::json list = nlohmann::json::array();
    for (const BuildWarning& w : warnings) list.push_back({{"page", w.pageout}, {"text", w.text}});
    return dump(list);
}

}  // namespace

PageAction pageactionfor(const BuildEvent& event, bool errorshown) {
    if (!event.ok) return PageAction::error;
    // Failed gives error; a good build with no changes gives clear while an error shows, else
    // none; only style sheets changed gives styles; anything else gives reload.
    if (event.changed.empty()) return errorshown ? PageAction::clear : PageAction::none;
    return std::all_of(event.changed.begin(), event.changed.end(), isstylesheet) ? PageAction::styles
                                                                                 : PageAction::reload;
}

void UnshownChanges::add(const std::vector<std::string>& changed) {
    // Each path sets one flag; the flags stay set until publish resets the whole struct.
    for (const std::string& path : changed) (isstylesheet(path) ? styles : other) = true;
}

PageAction UnshownChanges::apply(PageAction action) const {
    // Example: a failed build wrote app.js; the next good build changes only site.css; styles is
    // raised to reload because other is set.
    if (action == PageAction::error || action == PageAction::reload) return action;
    if (other) return PageAction::reload;
    if (styles) return PageAction::styles;
    return action;
}

std::string BuildEventQueue::generationtext(std::uint64_t count) const {
    return run_ + "-" + std::to_string(count);
}

// The warnings go with every message, so a page that stays open and one that loads anew both show
// the latest build's.
std::string BuildEventQueue::message(const char* type) const {
    nlohmann::json j{{"type", type}, {"generation", generationtext(generation_)}};
    if (errorshown_) j["error"] = shownerror_;
    if (!warnings_.empty()) j["warnings"] = nlohmann::json::parse(warnings_);
    return dump(j);
}

void BuildEventQueue::queue(std::string text) {
    // Sequence numbers start at 1, so cursor 0 means nothing has been read; past 64 entries the
    // oldest is dropped.
    backlog_.emplace_back(++sequence_, std::move(text));
    if (backlog_.size() > kBacklog) backlog_.pop_front();
}

void BuildEventQueue::publish(const BuildEvent& event) {
    {
        std::lock_guard lock(mutex_);
        PageAction action = pageactionfor(event, errorshown_);
        if (action == PageAction::error) {
            // Changes from a failed build are only stored; the message still shows the error.
            unshown_.add(event.changed);
        } else {
            action = unshown_.apply(action);
            // Reset after a good build, so held changes count once.
            unshown_ = UnshownChanges{};
        }
        std::string warnings = warningsjson(event.warnings);
        // Warnings are compared as serialized JSON text.
        const bool newwarnings = warnings != warnings_;
        warnings_ = std::move(warnings);
        // Nothing to tell: the error state stays as it was and no listener is woken.
        if (action == PageAction::none && !newwarnings) return;
        errorshown_ = !event.ok;
        shownerror_ = event.ok ? std::string() : event.error;
        switch (action) {
            case PageAction::none:
                // New warnings alone send a "warnings" message without raising the generation.
                queue(message("warnings"));
                break;
            case PageAction::clear:
                queue(message("clear"));
                break;
            case PageAction::styles:
                // Styles raises the generation but not base; reload moves base too, so a page at
                // base or later only swaps its sheets.
                ++generation_;
                queue(message("styles"));
                break;
            case PageAction::reload:
                base_ = ++generation_;
                queue(message("reload"));
                break;
            case PageAction::error:
                // The error message carries its text and the current generation, unchanged.
                queue(dump(
                    {{"type", "error"}, {"generation", generationtext(generation_)}, {"text", event.error}}));
                break;
        }
    }
    // Listeners are notified after the lock is released, so a woken one can take the mutex at
    // once.
    wake_.notify_all();
}

void BuildEventQueue::publishfiles(const std::vector<std::string>& changed) {
    if (changed.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // Unlike publish, the shown error and unshown_ are left as they are.
        if (std::all_of(changed.begin(), changed.end(), isstylesheet)) {
            ++generation_;
            queue(message("styles"));
        } else {
            base_ = ++generation_;
            queue(message("reload"));
        }
    }
    wake_.notify_all();
}

std::string BuildEventQueue::state() const {
    nlohmann::json j{
        {"type", "hello"}, {"generation", generationtext(generation_)}, {"base", generationtext(base_)}};
    if (errorshown_) j["error"] = shownerror_;
    if (!warnings_.empty()) j["warnings"] = nlohmann::json::parse(warnings_);
    return dump(j);
}

std::string BuildEventQueue::hello() const {
    std::lock_guard lock(mutex_);
    return state();
}

std::string BuildEventQueue::hello(std::uint64_t& cursor) const {
    std::lock_guard lock(mutex_);
    // Cursor and state are taken under one lock, so the first wait returns exactly the messages
    // after this state.
    cursor = sequence_;
    return state();
}

bool BuildEventQueue::wait(std::uint64_t& cursor, std::vector<std::string>& messages,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; a timeout with nothing new returns true with
    // no messages.
    wake_.wait_for(lock, timeout, [&] { return closed_ || sequence_ > cursor; });
    if (closed_) return false;
    if (sequence_ <= cursor) return true;
    // Example: cursor 10 with the backlog starting at 12 means message 11 is gone, so state is
    // sent; starting at 11 the backlog suffices.
    if (backlog_.empty() || backlog_.front().first > cursor + 1) {
        // The listener missed messages that are gone: the whole state brings it up to date.
        messages.push_back(state());
    } else {
        for (const auto& [seq, text] : backlog_) {
            if (seq > cursor) messages.push_back(text);
        }
    }
    // The cursor moves to the newest sequence in both branches.
    cursor = sequence_;
    return true;
}

void BuildEventQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

void BuildEventQueue::reopen(const std::string& run) {
    std::lock_guard lock(mutex_);
    closed_ = false;
    run_ = run;
    generation_ = 0;
    base_ = 0;
    sequence_ = 0;
    backlog_.clear();
    errorshown_ = false;
    shownerror_.clear();
    warnings_.clear();
    unshown_ = UnshownChanges{};
}

std::string BuildEventQueue::generation() const {
    std::lock_guard lock(mutex_);
    return generationtext(generation_);
}

}  // namespace zvk
