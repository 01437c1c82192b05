#pragma once
// The update client of an installed program. The package manager owns and updates its files, so a
// new release is still announced, but no updater is fetched or started for it: not in the install
// folder, which the user cannot write, and not one that an earlier relocated copy left in the data
// folder, which would update that copy instead.
#include "app/startup.h"
#include "update/check.h"
#include "update/updater.h"

namespace zvk {

// Our own text: where an updater would take over, an installed program says how it is updated.
inline constexpr const char* kPackageManagerUpdateMessage =
    "本软件由软件包管理器安装，请用软件包管理器升级（例如 sudo apt upgrade）";

// The start-up check as the program of paths acts on it. For an installed program the update
// notice ends with kPackageManagerUpdateMessage, no hand-over follows, and the kept state never asks
// for an updater refresh (RefreshUpdater 0), whatever the reply said. Otherwise check as it is.
StartupCheck startupcheckfor(const AppPaths& paths, StartupCheck check);

// "一键升级" for the program of paths: the hand-over to the updater of its folder, or for an
// installed program nothing started and kPackageManagerUpdateMessage in the "友情提示" box.
HandOver handoverfor(const AppPaths& paths);

}  // namespace zvk
