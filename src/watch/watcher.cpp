#include "watch/watcher.h"

#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "generate/buildrun.h"
#include "generate/textfile.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace zvk {

namespace {

// Local-time conversion is the costly part of a check over thousands of files. Offsets from UTC
// change only at whole minutes, so one conversion per minute serves every file in it.
struct LocalClock {
    std::int64_t blockstart = INT64_MIN;
    std::tm blocktm{};

    void format(std::int64_t t, char* out) {
        const std::int64_t block = (t >= 0 ? t : t - 59) / 60 * 60;
        if (block != blockstart) {
            const std::time_t bt = static_cast<std::time_t>(block);
            localcalendar(bt, blocktm);
            blockstart = block;
        }
        std::tm tm = blocktm;
        if (blocktm.tm_sec == 0) {
            tm.tm_sec = static_cast<int>(t - block);  // 0..59
        } else {
            // An offset with seconds (old local mean times): convert this one exactly.
            const std::time_t tt = static_cast<std::time_t>(t);
            localcalendar(tt, tm);
        }
        std::snprintf(out, 48, "%04d-%02d-%02d-%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
};

void appendtime(std::string& out, const std::string& path, LocalClock& clock) {
    if (const auto seconds = filemtime(path)) {
        char buf[48];
        clock.format(*seconds, buf);
        out += buf;
    }
    out += ',';
}

}  // namespace

std::string modifytimetext(std::int64_t seconds) {
    LocalClock clock;
    char buf[48];
    clock.format(seconds, buf);
    return buf;
}

std::string GetModifyTime(const std::string& filename) {
    const auto t = filemtime(filename);
    return t ? modifytimetext(*t) : std::string();
}

std::vector<std::string> splittext(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    if (separator.empty()) return {text};
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(separator, start);
        if (pos == std::string::npos) break;
        out.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    out.push_back(text.substr(start));
    return out;
}

void loadallfile(WatcherState& state, const CurrentProject& project) {
    const std::string& source = project.source;
    if (source.empty()) return;
    const std::vector<std::string> folders = listsubdirs(source);
    // The folders the build writes into: the output and asset folders and their page folders. A
    // first-level folder that is one of them holds the build's own writes, which would trigger a
    // build at every tick; any other folder is watched, wherever the output folder lies.
    std::unordered_set<std::string> written;
    const std::string assetdir = assetfolder(project);
    for (const std::string* root : {&project.topath, &assetdir}) {
        if (root->empty()) continue;
        written.insert(resolvedpath(*root));
        for (const std::string& folder : folders) written.insert(resolvedpath(*root + folder));
    }
    LocalClock clock;
    for (const std::string& folder : folders) {
        const std::string dir = source + folder + "/";
        if (written.count(resolvedpath(dir)) != 0) continue;
        for (const std::string& name : listpagefiles(dir)) {
            const std::string path = dir + name;
            appendtime(state.filestr, path, clock);
            state.filelist.push_back(path);
        }
    }
}

bool checkfiles(WatcherState& state) {
    if (state.filelist.empty()) return false;
    state.modifystr.clear();
    state.modifystr.reserve(state.filestr.size());
    LocalClock clock;
    // A time text never holds a ",", so the joined texts differ exactly when one entry's time does.
    for (const std::string& path : state.filelist) appendtime(state.modifystr, path, clock);
    if (state.modifystr == state.filestr) return false;
    state.filestr = state.modifystr;
    return true;
}

}  // namespace zvk
