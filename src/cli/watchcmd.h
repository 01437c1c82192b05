#pragma once
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "catalogue/selection.h"
#include "catalogue/store.h"

void zvkcli_loadproject(zvk::Store& store, const std::string& id, const std::string& jsversion,
                        zvk::CurrentProject& project, const zvk::LoadInfoSteps& extra);

// The value of --jobs (a number of threads, 0 for one per core); false after saying what is wrong.
bool zvkcli_jobs(const std::string& text, int& jobs);

// zvk watch ID [--interval MS] [--jobs N]; returns the exit status.
int zvkcli_watch(zvk::Store& store, const std::vector<std::string>& args);
