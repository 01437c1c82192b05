#pragma once
// The terminal's watch loop, shared by zvk watch and zvk serve.
#include <signal.h>

#include "watch/tick.h"

// Blocks SIGINT and SIGTERM and returns them as a set. Call it before any thread starts, so no
// thread takes them: they are waited for between ticks, and a build is never cut short.
sigset_t zvkcli_blockstopsignals();

// Runs the watch tick until a stop signal arrives: as soon as the file system reports a change in
// a watched folder, and every interval ms while some folder gives no such notice (a network
// folder, a lost notice); an interval below 1 never ticks. Unlike the window, which stays paused after a
// failed build until its box is ticked again, the terminal has nobody to tick a box: it prints the error and
// keeps watching. The ticks wait for each other here, so the tick needs no pause or resume.
void zvkcli_watchloop(const sigset_t& stopsignals, int interval, zvk::WatcherState& state,
                      const zvk::WatchTickSteps& tick);
