#pragma once
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "catalogue/selection.h"
#include "catalogue/store.h"

void zvkcli_loadproject(zvk::Store& store, const std::string& id, const std::string& jsversion,
                        zvk::CurrentProject& project, const zvk::LoadInfoSteps& extra);

// zvk watch ID [--interval MS]; returns the exit status.
int zvkcli_watch(zvk::Store& store, const std::vector<std::string>& args);
