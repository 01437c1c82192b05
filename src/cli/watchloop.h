#pragma once
// The terminal's watch loop, shared by zvk watch and zvk serve.
#include "watch/tick.h"

// Runs the watch tick every interval ms until Ctrl-C (held with zvk::holdstoprequests before any
// thread starts); an interval below 1 never ticks. Unlike the window, which stays paused after a
// failed build until its box is ticked again, the terminal has nobody to tick a box: it prints the
// error and keeps watching. The ticks wait for each other here, so the tick needs no pause or
// resume, and a build is never cut short by Ctrl-C.
void zvkcli_watchloop(int interval, zvk::WatcherState& state, const zvk::WatchTickSteps& tick);
