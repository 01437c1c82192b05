#pragma once
#include <string>

#include "catalogue/record.h"
#include "catalogue/selection.h"
#include "catalogue/store.h"

// Loads a project the way selecting it in the window does; jsversion "" means a fresh time stamp.
// The stamp step of extra is replaced by that choice; its other steps run as loadinfo runs them.
void zvkcli_loadproject(zvk::Store& store, const std::string& id, const std::string& jsversion,
                        zvk::CurrentProject& project, const zvk::LoadInfoSteps& extra);
