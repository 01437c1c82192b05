/*
 * Keeps a change notifier asking about every folder the watcher reads and brackets each check and
 * build with notifier moments. beforecheck/aftercheck pair around a check, beforebuild/afterbuild
 * around the build it runs, which inherits the check's moment. A moment becomes the quiet baseline
 * only after the check advanced state.checks or the build record was complete.
 */
#include "watch/wake.h"

namespace zvk {

bool WatchWake::follow(const WatcherState& state) {
    // A lost notice means changes may have gone unreported, so every folder is asked for again.
    if (notifier_.lost()) {
        notifier_.reset();
        asked_.clear();
    }
    bool added = false;
    auto ask = [this, &added](const std::string& folder) {
        if (!folder.empty() && asked_.insert(folder).second) {
            notifier_.watch(folder);
            added = true;
        }
    };
    for (const WatchedSource& source : state.sources) {
        ask(source.path);
        for (const WatchedFolder& folder : source.folders) ask(folder.path);
    }
    // Watched files outside the followed folders (none today) are covered through their folder.
    std::string_view last;  // the files of a folder come one after another
    for (const std::string& path : state.filelist) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string_view folder = std::string_view(path).substr(0, slash + 1);
        // Files of one folder are adjacent, so comparing with the previous folder skips most
        // repeats; asked_ catches the rest.
        if (folder == last) continue;
        last = folder;
        ask(std::string(folder));
    }
    return added;
}

void WatchWake::beforecheck(WatcherState& state) {
    checkmoment_ = notifier_.mark();
    checks_ = state.checks;
    state.quiet = nullptr;
    // No finished check yet means no baseline, so every folder is looked at.
    if (lastcheck_ != 0) state.quiet = notifier_.quietsince(lastcheck_);
}

void WatchWake::aftercheck(WatcherState& state) {
    if (state.checks != checks_) lastcheck_ = checkmoment_;
    state.quiet = nullptr;
    checkmoment_ = 0;
}

void WatchWake::beforebuild(BuildHooks& hooks) {
    buildmoment_ = checkmoment_;
    hooks.quiet = nullptr;
    if (lastbuild_ != 0) hooks.quiet = notifier_.quietsince(lastbuild_);
    folders_.clear();
    hooks.folders = &folders_;
}

void WatchWake::afterbuild(BuildHooks& hooks, const BuildRecord& record) {
    for (const std::string& folder : folders_) {
        if (!folder.empty() && folder.back() == '/') notifier_.watch(folder, false);
    }
    folders_.clear();
    hooks.folders = nullptr;
    hooks.quiet = nullptr;
    if (record.complete && buildmoment_ != 0) lastbuild_ = buildmoment_;
    buildmoment_ = 0;
}

}  // namespace zvk
