#include "watch/wake.h"

namespace zvk {

bool WatchWake::follow(const WatcherState& state) {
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
    for (const std::string& path : state.filelist) {
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) ask(path.substr(0, slash + 1));
    }
    return added;
}

}  // namespace zvk
