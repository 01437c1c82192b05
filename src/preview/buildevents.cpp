#include "preview/buildevents.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zvk {

namespace {

bool isstylesheet(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return ext == ".css";
}

// The warnings go with every message, so a page that stays open and one that loads anew both show
// the latest build's. A text that is not valid UTF-8 must not stop the event.
std::string message(const char* type, std::uint64_t generation, const std::string& warnings = {}) {
    nlohmann::json j{{"type", type}, {"generation", generation}};
    if (!warnings.empty()) j["warnings"] = nlohmann::json::parse(warnings);
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string warningsjson(const std::vector<BuildWarning>& warnings) {
    if (warnings.empty()) return {};
    nlohmann::json list = nlohmann::json::array();
    for (const BuildWarning& w : warnings) list.push_back({{"page", w.pageout}, {"text", w.text}});
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PageAction pageactionfor(const BuildEvent& event, bool errorshown) {
    if (!event.ok) return PageAction::error;
    if (event.changed.empty()) return errorshown ? PageAction::clear : PageAction::none;
    return std::all_of(event.changed.begin(), event.changed.end(), isstylesheet) ? PageAction::styles
                                                                                 : PageAction::reload;
}

void UnshownChanges::add(const std::vector<std::string>& changed) {
    for (const std::string& path : changed) (isstylesheet(path) ? styles : other) = true;
}

PageAction UnshownChanges::apply(PageAction action) const {
    if (action == PageAction::error || action == PageAction::reload) return action;
    if (other) return PageAction::reload;
    if (styles) return PageAction::styles;
    return action;
}

void BuildEventQueue::publish(const BuildEvent& event) {
    {
        std::lock_guard lock(mutex_);
        PageAction action = pageactionfor(event, errorshown_);
        if (action == PageAction::error) {
            unshown_.add(event.changed);
        } else {
            action = unshown_.apply(action);
            unshown_ = UnshownChanges{};
        }
        std::string warnings = warningsjson(event.warnings);
        const bool newwarnings = warnings != warnings_;
        warnings_ = std::move(warnings);
        std::string text;
        switch (action) {
            case PageAction::none:
                if (!newwarnings) return;
                text = message("warnings", generation_, warnings_);
                break;
            case PageAction::clear:
                text = message("clear", generation_, warnings_);
                break;
            case PageAction::styles:
                text = message("styles", ++generation_, warnings_);
                break;
            case PageAction::reload:
                text = message("reload", ++generation_);
                break;
            case PageAction::error:
                // dump() with replacement: an error text that is not valid UTF-8 must not stop the event.
                text = nlohmann::json{{"type", "error"}, {"generation", generation_}, {"text", event.error}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                break;
        }
        errorshown_ = !event.ok;
        shownerror_ = event.ok ? std::string() : event.error;
        backlog_.emplace_back(++sequence_, std::move(text));
        if (backlog_.size() > kBacklog) backlog_.pop_front();
    }
    wake_.notify_all();
}

std::string BuildEventQueue::hello(std::uint64_t& cursor) const {
    std::lock_guard lock(mutex_);
    cursor = sequence_;
    nlohmann::json j{{"type", "hello"}, {"generation", generation_}};
    if (errorshown_) j["error"] = shownerror_;
    if (!warnings_.empty()) j["warnings"] = nlohmann::json::parse(warnings_);
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool BuildEventQueue::wait(std::uint64_t& cursor, std::vector<std::string>& messages,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [&] { return closed_ || sequence_ > cursor; });
    if (closed_) return false;
    if (sequence_ <= cursor) return true;
    if (backlog_.empty() || backlog_.front().first > cursor + 1) {
        // The listener missed messages that are gone: only a reload brings it up to date.
        messages.push_back(message("reload", generation_));
    } else {
        for (const auto& [seq, text] : backlog_) {
            if (seq > cursor) messages.push_back(text);
        }
    }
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

void BuildEventQueue::reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

std::uint64_t BuildEventQueue::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

}  // namespace zvk
