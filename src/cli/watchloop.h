#pragma once
// The terminal's watch loop, shared by zvk watch and zvk serve.
#include "watch/tick.h"
#include "watch/wake.h"

// Runs the watch tick until Ctrl-C (held with zvk::holdstoprequests before any thread starts): as
// soon as the file system reports a change in a watched folder, and every interval ms while some
// folder gives no such notice (a network folder, a lost notice); an interval below 1 never ticks.
// Unlike the window, which stays paused after a failed build until its box is ticked again, the
// terminal has nobody to tick a box: it prints the error and keeps watching. The ticks wait for
// each other here, so the tick needs no pause or resume, and Ctrl-C never cuts a build short. The
// tick's build may ask wake which folders stayed quiet (WatchWake::beforebuild).
void zvkcli_watchloop(int interval, zvk::WatcherState& state, const zvk::WatchTickSteps& tick,
                      zvk::WatchWake& wake);
