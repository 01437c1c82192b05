#pragma once
#include <string>

namespace zvk {

// One row of zvk_programe, every column as text exactly as the store returns it (NULL reads as "").
struct ProjectRecord {
    std::string id, title, source, topath, svnpath, remopath, osspath, remosubpath, adminpath, imagepath,
        website, isindex, issvn, isremo, istest, svncmd, addtime, sort, variable, variablecont;
};

// The loaded project as the build and the watcher see it.
struct CurrentProject {
    std::string SelectedProjectId;
    std::string title, source, topath, svnpath, remopath, osspath, remosubpath, adminpath, imagepath, website,
        svncmd, variable, variablecont;
    bool isindex = false, issvn = false, isremo = false, istest = false;
    std::string jsversion;
    // The store held a row for SelectedProjectId at the latest load; false before any load, for the
    // selector's placeholder and for an id whose row is gone.
    bool loaded = false;

    bool operator==(const CurrentProject&) const = default;
};

}  // namespace zvk
