#include <iostream>

#include "cli/commands.h"
#include "cli/loadproject.h"
#include "generate/buildrun.h"

int zvkcli_build(zvk::Store& store, const std::vector<std::string>& args) {
    std::string jsversion;
    if (args.size() == 4 && args[2] == "--jsversion" && !args[3].empty()) {
        jsversion = args[3];
    } else if (args.size() != 2) {
        return zvkcli_usage();
    }
    zvk::CurrentProject project;
    zvkcli_loadproject(store, args[1], jsversion, project, {});
    zvk::BuildHooks hooks;
    hooks.addlog = [](const std::string& line) { std::cout << line << std::endl; };
    zvk::dochang(project, hooks);
    return 0;
}
