#include <signal.h>
#include <time.h>

#include <cerrno>
#include <iostream>

#include "app/startup.h"
#include "cli/commands.h"
#include "cli/loadproject.h"
#include "generate/buildrun.h"
#include "platform/error.h"
#include "platform/text.h"
#include "watch/tick.h"
#include "watch/watcher.h"

namespace {
constexpr const char* kWatchUsage = "usage: zvk [--db FILE] watch ID [--interval MS] [--jobs N]";
}  // namespace

int zvkcli_watch(zvk::Store& store, const std::vector<std::string>& args) {
    int interval = 0;
    bool intervalset = false;
    int jobs = 0;
    if (args.size() < 2 || args.size() % 2 != 0) {
        std::cerr << kWatchUsage << std::endl;
        return 2;
    }
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (args[i] == "--interval") {
            const auto value = zvk::tointeger(args[i + 1]);
            if (!value) {
                std::cerr << "zvk watch: '" << args[i + 1] << "' is not a valid integer value" << std::endl;
                return 2;
            }
            interval = *value;
            intervalset = true;
        } else if (args[i] == "--jobs") {
            if (!zvkcli_jobs(args[i + 1], jobs)) return 2;
        } else {
            std::cerr << kWatchUsage << std::endl;
            return 2;
        }
    }
    if (!intervalset) interval = zvk::readwatchinterval(zvk::currentapppaths().ConfigPath);

    // SIGINT and SIGTERM are taken synchronously between checks, so a build is never cut short.
    sigset_t stopsignals;
    sigemptyset(&stopsignals);
    sigaddset(&stopsignals, SIGINT);
    sigaddset(&stopsignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopsignals, nullptr);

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
    tick.build = [&] { zvk::dochang(project, hooks); };
    tick.addlog = hooks.addlog;
    for (;;) {
        // An interval below 1 never ticks: only a stop signal ends the wait.
        timespec wait{};
        const bool ticks = interval >= 1;
        if (ticks) {
            wait.tv_sec = interval / 1000;
            wait.tv_nsec = static_cast<long>(interval % 1000) * 1000000L;
        }
        const int sig = sigtimedwait(&stopsignals, nullptr, ticks ? &wait : nullptr);
        if (sig == SIGINT || sig == SIGTERM) break;
        if (sig < 0 && errno != EAGAIN) continue;  // EINTR: wait again
        if (!ticks) continue;
        // Unlike the window, which stays paused after a failed build until its box is ticked again,
        // the terminal has nobody to tick a box: it prints the error and keeps watching. The ticks
        // wait for each other here, so the tick needs no pause or resume.
        try {
            zvk::watchtick(state, tick);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
    }
    std::cout << "stopped" << std::endl;
    return 0;
}
