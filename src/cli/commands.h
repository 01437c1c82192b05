#pragma once
// The commands of zvk, one source per group; each returns the exit status.
#include <string>
#include <vector>

#include "catalogue/store.h"

// Prints the usage text to stderr; returns 2, the status of a wrong call (main.cpp).
int zvkcli_usage();

// The value of --jobs (a number of threads, 0 for one per core); false after saying what is wrong.
bool zvkcli_jobs(const std::string& text, int& jobs);

// zvk list, show ID, add COLUMN=VALUE..., edit ID COLUMN=VALUE..., remove ID [--yes]
// (projectcmd.cpp): the store functions of the project list and edit windows.
int zvkcli_list(zvk::Store& store);
int zvkcli_show(zvk::Store& store, const std::vector<std::string>& args);
int zvkcli_add(zvk::Store& store, const std::vector<std::string>& args);
int zvkcli_edit(zvk::Store& store, const std::vector<std::string>& args);
int zvkcli_remove(zvk::Store& store, const std::vector<std::string>& args);

// zvk build ID [--jsversion TEXT] [--jobs N] [--quiet] [--strict] (buildcmd.cpp).
int zvkcli_build(zvk::Store& store, const std::vector<std::string>& args);

// zvk watch ID [--interval MS] [--jobs N] [--quiet] (watchcmd.cpp).
int zvkcli_watch(zvk::Store& store, const std::vector<std::string>& args);

// zvk serve ID [--port N] [--host ADDR] [--interval MS] [--open] [--quiet] (servecmd.cpp, in zvk-serve).
int zvkcli_serve(zvk::Store& store, const std::vector<std::string>& args);

// zvk runs "serve" as zvk-serve from its own folder, with the same arguments (main.cpp).
int zvkcli_runserve(char** argv);
