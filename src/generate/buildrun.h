#pragma once
// dochang: one complete build of the current project.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/record.h"
#include "generate/version.h"
#include "generate/warnings.h"
#include "platform/fileid.h"

namespace zvk {

struct BuildRecord;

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
// version-control command), the random source of test mode, how many threads may build page
// folders side by side, and where to report the files the build wrote.
struct BuildHooks {
    std::function<void()> clearlog;
    std::function<void(const std::string&)> addlog;
    RandomSource random;  // empty: defaultrandomsource()
    // 0: one thread per core; 1: everything on the calling thread. The output is the same.
    int jobs = 0;
    // On several threads: how many bytes of expanded pages may wait to be written before the
    // threads stop expanding ahead (0: 16 MB). The output does not depend on it.
    std::size_t heldlimit = 0;
    // When set, receives the full paths of the files this build created or changed (stubs in the
    // development folder included), in the order of the folder and file listings. Files that
    // already held the bytes the build would write are left untouched and not listed.
    std::vector<std::string>* changed = nullptr;
    // Kept by a caller that builds again and again in one process: what each step of the last
    // build looked at. With it, a build leaves out every step whose files, plan and project record
    // are as that build left them (their outputs hold what a full build would write again) and
    // records afresh what it did. The output and the changed list are those of a full build.
    BuildRecord* record = nullptr;
    // With record: the identities of development files looked at just before this build, by path
    // (the watcher's check of the same tick), or null for a file not looked at. A file found there
    // is not looked at again; a caller without so fresh a look leaves it empty.
    std::function<const FileId*(const std::string&)> seen;
    // With record: whether a folder (a path ending in "/") gave no notice of any change since the
    // build that record describes began, from the system's notices of changes. A file there with
    // one name, reached through no link, is taken as that build left it, without a look; so is the
    // listing of a page folder whose development, asset and page folders are all quiet. Empty:
    // every file is looked at.
    std::function<bool(std::string_view)> quiet;
    // With record: receives, after a build that ended well, the folders whose notices quiet needs
    // (the development folder, its shared and page folders, the output and asset folders, and the
    // folders of the fragments read).
    std::vector<std::string>* folders = nullptr;
    // Receives the build's warnings once it ends, well or not, after its log lines: each once, the
    // project's first, then the pages' in listing order. They change neither output nor outcome.
    std::function<void(const BuildWarning&)> warn;
    // When set, receives how many files the build wrote and left unchanged.
    BuildCounts* counts = nullptr;
};

// The asset folder: remopath + remosubpath (separators turned) with isremo, else topath.
std::string assetfolder(const CurrentProject& project);

void dochang(CurrentProject& project, const BuildHooks& hooks = {});

}  // namespace zvk
