
#include <iostream>

#include "app/startup.h"
#include "cli/commands.h"
#include "cli/loadproject.h"
#include "cli/report.h"
#include "cli/watchloop.h"
#include "generate/buildrun.h"
#include "platform/error.h"
#include "platform/text.h"
#include "watch/tick.h"
#include "watch/watcher.h"

namespace {
constexpr const char* kWatchUsage = "usage: zvk [--db FILE] watch ID [--interval MS] [--jobs N] [--quiet]";
}  // namespace

int zvkcli_watch(zvk::Store& store, const std::vector<std::string>& args) {
    int interval = 0;
    bool intervalset = false;
    int jobs = 0;
    bool quiet = false;
    if (args.size() < 2 || args[1].starts_with("--")) {
        std::cerr << kWatchUsage << std::endl;
        return 2;
    }
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--quiet") {
            quiet = true;
        } else if (i + 1 < args.size() && args[i] == "--interval") {
            const auto value = zvk::tointeger(args[++i]);
            if (!value) {
                std::cerr << "zvk watch: '" << args[i] << "' is not a valid integer value" << std::endl;
                return 2;
            }
            interval = *value;
            intervalset = true;
        } else if (i + 1 < args.size() && args[i] == "--jobs") {
            if (!zvkcli_jobs(args[++i], jobs)) return 2;
        } else {
            std::cerr << kWatchUsage << std::endl;
            return 2;
        }
    }
    if (!intervalset) interval = zvk::readwatchinterval(zvk::currentapppaths().ConfigPath);

    const sigset_t stopsignals = zvkcli_blockstopsignals();

    zvk::CurrentProject project;
    zvk::WatcherState state;
    zvk::LoadInfoSteps steps;
    steps.snapshot = [&] { zvk::loadallfile(state, project); };
    zvkcli_loadproject(store, args[1], "", project, steps);
    std::cout << "watching " << project.source << " (" << interval << " ms); Ctrl-C ends" << std::endl;

    zvk::BuildHooks hooks;
    hooks.jobs = jobs;
    hooks.addlog = [](const std::string& line) { std::cout << line << std::endl; };
    zvk::WatchTickSteps tick;
    BuildPrinter printer(quiet);
    printer.hook(hooks);
    tick.build = [&] {
        printer.start();
        zvk::dochang(project, hooks);
        printer.done(project.topath);
    };
    tick.addlog = hooks.addlog;
    zvkcli_watchloop(stopsignals, interval, state, tick);
    std::cout << "stopped" << std::endl;
    return 0;
}
