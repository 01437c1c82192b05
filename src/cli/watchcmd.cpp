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

int zvkcli_watch(zvk::Store& store, const std::vector<std::string>& args) {
    int interval = 0;
    if (args.size() == 4 && args[2] == "--interval") {
        const auto value = zvk::tointeger(args[3]);
        if (!value) {
            std::cerr << "zvk watch: '" << args[3] << "' is not a valid integer value" << std::endl;
            return 2;
        }
        interval = *value;
    } else if (args.size() == 2) {
        interval = zvk::readwatchinterval(zvk::currentapppaths().ConfigPath);
    } else {
        std::cerr << "usage: zvk [--db FILE] watch ID [--interval MS]" << std::endl;
        return 2;
    }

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
