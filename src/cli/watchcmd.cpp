
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "cli/commands.h"
#include "cli/loadproject.h"
#include "cli/report.h"
#include "cli/watchloop.h"
#include "generate/buildrecord.h"
#include "generate/buildrun.h"
#include "platform/error.h"
#include "platform/stop.h"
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

    zvk::holdstoprequests();

    zvk::CurrentProject project;
    zvk::WatcherState state;
    zvk::LoadInfoSteps steps;
    steps.snapshot = [&] { zvk::loadallfile(state, project); };
    zvkcli_loadproject(store, args[1], "", project, steps);
    std::cout << "watching " << project.source << " (" << interval << " ms); Ctrl-C ends" << std::endl;

    // A terminal has no button for a fresh snapshot: pages and page folders made while watching
    // are watched from the next check on, and the stubs a build makes for them are its own writes.
    state.followfolders = true;
    std::vector<std::string> written;
    zvk::BuildHooks hooks;
    hooks.jobs = jobs;
    hooks.addlog = [](const std::string& line) { std::cout << line << std::endl; };
    hooks.changed = &written;
    // What each output was made from: a rebuild redoes only what a change reaches.
    zvk::BuildRecord record;
    hooks.record = &record;
    zvk::WatchTickSteps tick;
    zvk::WatchWake wake;
    BuildPrinter printer(quiet);
    printer.hook(hooks);
    tick.build = [&] {
        written.clear();
        printer.start();
        // A failed build may have written stubs before it stopped: they are its own all the same.
        std::exception_ptr failure;
        // Right after the check: what it read of the pages is not read again, nor what lies in
        // folders that gave no notice.
        wake.beforebuild(hooks);
        if (!hooks.quiet) hooks.seen = zvk::seenids(state);
        try {
            zvk::dochang(project, hooks);
        } catch (...) {
            failure = std::current_exception();
        }
        wake.afterbuild(hooks, record);
        hooks.seen = nullptr;
        zvk::watchwritten(state, written);
        if (failure) std::rethrow_exception(failure);
        printer.done(project.topath);
    };
    tick.addlog = hooks.addlog;
    zvkcli_watchloop(interval, state, tick, wake);
    std::cout << "stopped" << std::endl;
    return 0;
}
