#pragma once
// dochang: one complete build of the current project.
#include <functional>
#include <string>

#include "generate/version.h"
#include "catalogue/record.h"

namespace zvk {

inline constexpr const char* kApiJsDefault = "//api路径定义 js\r\nConfig.apipath = \"/api/\";\r\n";
inline constexpr const char* kCommonCssDefault = "/*通用css*/\r\n";
inline constexpr const char* kCommonJsDefault =
    "//通用定义 js\r\n"
    "Config.apipath = '/api/admin/';\r\n"
    "if(Config.url=='') Config.url = Config.apipath+\"index.php?s=\"+Config.module+\"&a=index&issj=1\";\r\n"
    "Config.editurl = Config.apipath+\"index.php?s=\"+Config.module+\"&a=edit&issj=1\";\r\n"
    "Config.delurl = Config.apipath+\"index.php?s=\"+Config.module+\"&a=delete_json&issj=1\";\r\n"
    "Config.adminurl = Config.apipath+\"index.php?s=\"+Config.module+\"&a=\";";

// What a build needs from its caller: the log box (emptied at the start, one line per
// version-control command) and the random source of test mode.
struct BuildHooks {
    std::function<void()> clearlog;
    std::function<void(const std::string&)> addlog;
    RandomSource random;  // empty: defaultrandomsource()
};

// The asset folder: remopath + remosubpath (separators turned) with isremo, else topath.
std::string assetfolder(const CurrentProject& project);

void dochang(CurrentProject& project, const BuildHooks& hooks = {});

}  // namespace zvk
