#include <iostream>

#include "cli/commands.h"
#include "cli/loadproject.h"
#include "generate/buildrun.h"

int zvkcli_build(zvk::Store& store, const std::vector<std::string>& args) {
    std::string jsversion;
    int jobs = 0;
    if (args.size() < 2 || args.size() % 2 != 0) return zvkcli_usage();
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (args[i] == "--jsversion" && !args[i + 1].empty()) {
            jsversion = args[i + 1];
        } else if (args[i] == "--jobs") {
            if (!zvkcli_jobs(args[i + 1], jobs)) return 2;
        } else {
            return zvkcli_usage();
        }
    }
    zvk::CurrentProject project;
    zvkcli_loadproject(store, args[1], jsversion, project, {});
    zvk::BuildHooks hooks;
    hooks.jobs = jobs;
    hooks.addlog = [](const std::string& line) { std::cout << line << std::endl; };
    zvk::dochang(project, hooks);
    return 0;
}
