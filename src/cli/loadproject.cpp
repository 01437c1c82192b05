/*
 * Loads the project with that id through loadinfo, once the table is sure to exist; the stamp step
 * uses the given jsversion, or a time-based one when it is empty.
 */
#include "cli/loadproject.h"

#include <ctime>

#include "generate/version.h"

void zvkcli_loadproject(zvk::Store& store, const std::string& id, const std::string& jsversion,
                        zvk::CurrentProject& project, const zvk::LoadInfoSteps& extra) {
    store.ensuretable();
    zvk::LoadInfoSteps steps = extra;
    steps.stamp = [&] {
        project.jsversion = jsversion.empty() ? zvk::createjsversion(std::time(nullptr)) : jsversion;
    };
    zvk::loadinfo(store, id, project, steps);
}
