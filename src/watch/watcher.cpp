#include "watch/watcher.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "generate/buildrun.h"
#include "generate/textfile.h"
#include "platform/fs.h"

namespace zvk {

namespace {

// How long after its last change an entry's identity may still be shared by a later write. Most
// file systems stamp times from a clock that moves in ticks of a few milliseconds, and some (FAT,
// certain network shares) keep whole or even seconds; 2 s covers them all. Within that time a file
// is also compared by content and a folder is listed at every check.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::int64_t clockns(const WatcherState& state) {
    if (state.clock) return state.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool settled(const FileId& id, std::int64_t nowns) {
    return id.kind == FileId::Kind::none || nowns - std::max(id.writens, id.changens) >= kSettleNs;
}

std::uint64_t contentdigest(const std::string& path) {
    const WholeFile f = readwhole(path);
    // Never 0, which stands for "not compared by content".
    return f.status == WholeFile::Read ? std::hash<std::string_view>{}(f.bytes) | 1u : 1u;
}

FileSeen readseen(const std::string& path, std::int64_t nowns, bool withcontent) {
    FileSeen seen{fileid(path), 0};
    // Only a file counts: a folder or pipe under a watched name reads as no file.
    if (seen.id.kind != FileId::Kind::file) return FileSeen{};
    if (withcontent || !settled(seen.id, nowns)) seen.content = contentdigest(path);
    return seen;
}

std::string parentof(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> writerootsof(const CurrentProject& project) {
    std::vector<std::string> roots;
    for (const std::string& root : {project.topath, assetfolder(project)}) {
        if (!root.empty()) roots.push_back(root);
    }
    return roots;
}

// The first-level folders of source that are watched: all but the output and asset folders and
// their page folders. A first-level folder that is one of them holds the build's own writes, which
// would trigger a build at every tick; any other folder is watched, wherever the output folder lies.
std::vector<std::string> watchedfolders(const std::string& source,
                                        const std::vector<std::string>& writeroots) {
    const std::vector<std::string> folders = listsubdirs(source);
    std::unordered_set<std::string> written;
    for (const std::string& root : writeroots) {
        written.insert(resolvedpath(root));
        for (const std::string& folder : folders) written.insert(resolvedpath(root + folder));
    }
    std::vector<std::string> out;
    for (const std::string& folder : folders) {
        std::string dir = source + folder + "/";
        if (written.count(resolvedpath(dir)) == 0) out.push_back(std::move(dir));
    }
    return out;
}

void watch(WatcherState& state, std::string path, const FileSeen& seen) {
    state.filelist.push_back(std::move(path));
    state.filestr.push_back(seen);
}

// Lists folder again: page files not yet watched are watched as absent, so the comparison that
// follows counts them as a change once they are there; entries of files no longer listed are
// dropped, which is a change in itself.
bool relist(WatcherState& state, const std::string& folder) {
    const std::vector<std::string> names = listpagefiles(folder);
    std::unordered_set<std::string> listed;
    for (const std::string& name : names) listed.insert(folder + name);
    std::unordered_set<std::string> present;
    std::size_t kept = 0;
    bool changed = false;
    for (std::size_t i = 0; i < state.filelist.size(); ++i) {
        std::string& path = state.filelist[i];
        const bool inside = path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path.find('/', folder.size()) == std::string::npos;
        if (inside && listed.count(path) == 0) {
            changed = true;
            continue;
        }
        if (inside) present.insert(path);
        if (kept != i) {
            state.filelist[kept] = std::move(path);
            state.filestr[kept] = state.filestr[i];
        }
        ++kept;
    }
    state.filelist.resize(kept);
    state.filestr.resize(kept);
    for (const std::string& name : names) {
        if (present.count(folder + name) == 0) watch(state, folder + name, FileSeen{});
    }
    return changed;
}

// Looks at the identity of each development folder and each watched page folder; lists again only
// those that changed, or whose last change is too recent to tell a later one in the same clock tick.
bool followfolders(WatcherState& state, std::int64_t nowns) {
    bool changed = false;
    for (WatchedSource& source : state.sources) {
        const bool quietsource = state.quiet && state.quiet(source.path);
        const FileId sourceid = quietsource ? source.id : fileid(source.path);
        if (!quietsource && (sourceid != source.id || !settled(source.id, source.readns))) {
            // The identity before the listing: whatever changes after it is seen at the next check.
            source.id = sourceid;
            source.readns = nowns;
            std::vector<WatchedFolder> folders;
            std::vector<bool> kept(source.folders.size());
            for (std::string& dir : watchedfolders(source.path, source.writeroots)) {
                const auto was = std::find_if(source.folders.begin(), source.folders.end(),
                                              [&](const WatchedFolder& f) { return f.path == dir; });
                if (was == source.folders.end()) {
                    folders.emplace_back().path = std::move(dir);  // absent so far: listed below
                } else {
                    kept[static_cast<std::size_t>(was - source.folders.begin())] = true;
                    folders.push_back(*was);
                }
            }
            // A folder that went: its files are dropped.
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (!kept[i]) changed |= relist(state, source.folders[i].path);
            }
            source.folders = std::move(folders);
        }
        for (WatchedFolder& folder : source.folders) {
            // Nothing in it was made, removed or renamed since the last check.
            if (state.quiet && state.quiet(folder.path)) continue;
            const FileId id = fileid(folder.path);
            if (id == folder.id && settled(folder.id, folder.readns)) continue;
            folder.id = id;
            folder.readns = nowns;
            changed |= relist(state, folder.path);
        }
    }
    return changed;
}

WatchedSource& sourcerecord(WatcherState& state, const std::string& path) {
    for (WatchedSource& source : state.sources) {
        if (source.path == path) return source;
    }
    state.sources.emplace_back().path = path;
    return state.sources.back();
}

}  // namespace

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

FileSeen seenfile(const std::string& path, std::int64_t nowns) { return readseen(path, nowns, false); }

void loadallfile(WatcherState& state, const CurrentProject& project) {
    const std::string& source = project.source;
    if (source.empty()) return;
    const std::int64_t nowns = clockns(state);
    WatchedSource& record = sourcerecord(state, source);
    record.id = fileid(source);
    record.readns = nowns;
    record.writeroots = writerootsof(project);
    record.folders.clear();
    for (std::string& dir : watchedfolders(source, record.writeroots)) {
        record.folders.push_back(WatchedFolder{dir, fileid(dir), nowns});
        for (const std::string& name : listpagefiles(dir))
            watch(state, dir + name, seenfile(dir + name, nowns));
    }
}

bool checkfiles(WatcherState& state) {
    const std::int64_t nowns = clockns(state);
    bool changed = state.followfolders && followfolders(state, nowns);
    if (state.filelist.empty()) {
        ++state.checks;
        return changed;
    }
    state.modifystr.resize(state.filelist.size());
    std::string_view lastfolder;  // the folder quiet was last asked about, and its answer
    bool lastquiet = false;
    for (std::size_t i = 0; i < state.filelist.size(); ++i) {
        const FileSeen& was = state.filestr[i];
        FileSeen& now = state.modifystr[i];
        if (state.quiet && noticecovers(was.id)) {
            const std::string_view path(state.filelist[i]);
            const std::string_view folder = path.substr(0, path.rfind('/') + 1);
            if (folder != lastfolder) {
                lastfolder = folder;
                lastquiet = !folder.empty() && state.quiet(folder);
            }
            if (lastquiet) {
                now = was;
                continue;
            }
        }
        now = readseen(state.filelist[i], nowns, was.content != 0);
        changed |= now.id != was.id || (was.content != 0 && now.content != was.content);
        // Settled now: any later write moves the identity on, so the content need not be read again.
        if (settled(now.id, nowns)) now.content = 0;
    }
    // Also when nothing changed: entries that settled since are no longer read whole.
    state.filestr = state.modifystr;
    ++state.checks;
    return changed;
}

std::function<const FileId*(const std::string&)> seenids(const WatcherState& state) {
    // Made at the first question: a build that trusts its folders' notices may ask none.
    struct Index {
        const WatcherState* state;
        std::once_flag made;
        std::unordered_map<std::string_view, const FileId*> ids;
    };
    auto index = std::make_shared<Index>();
    index->state = &state;
    return [index](const std::string& path) -> const FileId* {
        std::call_once(index->made, [&index] {
            const WatcherState& s = *index->state;
            index->ids.reserve(s.filelist.size());
            for (std::size_t i = 0; i < s.filelist.size() && i < s.filestr.size(); ++i)
                index->ids.emplace(s.filelist[i], &s.filestr[i].id);
        });
        const auto it = index->ids.find(path);
        return it == index->ids.end() ? nullptr : it->second;
    };
}

void watchwritten(WatcherState& state, const std::vector<std::string>& written) {
    if (!state.followfolders || written.empty()) return;
    // Page files one level below a development folder: the rest is never watched.
    std::vector<const std::string*> candidates;
    std::unordered_set<const WatchedSource*> sources;
    for (const std::string& path : written) {
        for (const WatchedSource& source : state.sources) {
            const std::size_t slash = path.find('/', source.path.size());
            if (path.compare(0, source.path.size(), source.path) != 0 || slash == std::string::npos ||
                path.find('/', slash + 1) != std::string::npos || !ispagefilename(path.substr(slash + 1)))
                continue;
            candidates.push_back(&path);
            sources.insert(&source);
        }
    }
    if (candidates.empty()) return;
    // Listed now: the build may have made a page folder (pub) that no check has seen yet.
    std::unordered_set<std::string> folders;
    for (const WatchedSource* source : sources) {
        for (std::string& dir : watchedfolders(source->path, source->writeroots))
            folders.insert(std::move(dir));
    }
    std::unordered_set<std::string> watched(state.filelist.begin(), state.filelist.end());
    const std::int64_t nowns = clockns(state);
    for (const std::string* path : candidates) {
        if (folders.count(parentof(*path)) != 0 && watched.insert(*path).second)
            watch(state, *path, seenfile(*path, nowns));
    }
}

}  // namespace zvk
