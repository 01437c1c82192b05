/*
 * Runs one build with a copy of the caller's hooks, with changed pointed at the event's list and
 * warn wrapped to collect each warning into the event before passing it to the caller's own warn.
 * It then publishes the event and rethrows any build error.
 */
#include "preview/publishbuild.h"

#include <exception>
#include <string>
#include <vector>

namespace zvk {

void publishbuild(CurrentProject& project, const BuildHooks& hooks,
                  const std::function<void(const BuildEvent&)>& publish) {
    BuildEvent event;
    BuildHooks own = hooks;
    own.changed = &event.changed;
    own.warn = [&event, &hooks](const BuildWarning& w) {
        event.warnings.push_back(w);
        if (hooks.warn) hooks.warn(w);
    };
    std::exception_ptr failure;
    try {
        dochang(project, own);
    } catch (const std::exception& e) {
        event.ok = false;
        event.error = e.what();
        failure = std::current_exception();
    }
    if (publish) publish(event);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zvk
