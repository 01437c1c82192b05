/*
 * Runs one build of a project from the command line: the options after the project id are parsed,
 * the project is loaded with the given or a fresh version stamp, and the build runs with its log
 * lines on stdout and a BuildPrinter counting warnings. The exit status is 2 for a wrong call, 1
 * when --strict meets a warning, else 0.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/loadproject.h"
#include "cli/report.h"
#include "generate/buildrun.h"

int zvkcli_build(zvk::Store& store, const std::vector<std::string>& args) {
    std::string jsversion;
    int jobs = 0;
    bool quiet = false, strict = false;
    // The id must come first, so "build --quiet" is a wrong call.
    if (args.size() < 2 || args[1].starts_with("--")) return zvkcli_usage();
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--quiet") {
            quiet = true;
        } else if (args[i] == "--strict") {
            strict = true;
        } else if (i + 1 >= args.size()) {
            return zvkcli_usage();
        } else if (args[i] == "--jsversion" && !args[i + 1].empty()) {
            jsversion = args[++i];
        } else if (args[i] == "--jobs") {
            if (!zvkcli_jobs(args[++i], jobs)) return 2;
        } else {
            return zvkcli_usage();
        }
    }
    zvk::CurrentProject project;
    zvkcli_loadproject(store, args[1], jsversion, project, {});
    zvk::BuildHooks hooks;
    hooks.jobs = jobs;
    hooks.addlog = [](const std::string& line) { std::cout << line << std::endl; };
    BuildPrinter printer(quiet);
    printer.hook(hooks);
    printer.start();
    zvk::dochang(project, hooks);
    if (strict && printer.warnings() > 0) {
        // The output stays as written: only the outcome tells CI that something needs a look.
        std::cerr << "zvk build: " << printer.warnings()
                  << (printer.warnings() == 1 ? " warning" : " warnings")
                  << ", and --strict fails the build on any" << std::endl;
        return 1;
    }
    // Reached only when --strict did not fail the build, so a strict failure prints no closing
    // line.
    printer.done(project.topath);
    return 0;
}
