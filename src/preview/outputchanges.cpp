/*
 * Snapshots the files under a project's output and asset folders and compares snapshots to find
 * what a build changed. scanfolder walks each folder, reusing the previous hash when size and
 * modification time match and reading the bytes otherwise. takeoutputchanges compares hash and
 * size with the old snapshot, then replaces it. publishbuild runs a build, publishes its result
 * with the changed list, then rethrows any failure.
 */
#include "preview/outputchanges.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>

#include "generate/buildrun.h"
#include "platform/fs.h"

namespace zvk {

namespace fs = std::filesystem;

namespace {

std::uint64_t hashfile(const std::string& path) {
    const auto bytes = readbytes(path);
    // A file that cannot be read hashes as 0.
    return bytes ? std::hash<std::string_view>{}(*bytes) : 0;
}

void scanfolder(const std::string& folder, const OutputSnapshot& before, OutputSnapshot& now) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ishiddenname(it->path().filename().string())) {
            // A hidden folder is skipped together with everything inside it.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        const std::string path = it->path().lexically_normal().string();
        // A file reachable from both folders is recorded once, by the folder scanned first.
        if (now.count(path) != 0) continue;  // the asset folder may lie inside the output folder
        OutputFileState state;
        state.size = it->file_size(ec);
        const auto written = it->last_write_time(ec);
        state.mtimens =
            std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
        const auto old = before.find(path);
        // Same size and modification time: the content is taken as unchanged and the old hash is
        // reused without reading the file.
        if (old != before.end() && old->second.size == state.size && old->second.mtimens == state.mtimens) {
            state.contenthash = old->second.contenthash;
        } else {
            state.contenthash = hashfile(path);
        }
        now.emplace(path, state);
    }
}

}  // namespace

std::vector<std::string> outputfolders(const CurrentProject& project) {
    std::vector<std::string> folders;
    for (const std::string& folder : {project.topath, assetfolder(project)}) {
        if (folder.empty()) continue;
        std::error_code ec;
        std::string full = fs::absolute(folder, ec).lexically_normal().string();
        if (ec) continue;
        // The trailing slash makes "/a/out" and "/a/out/" the same entry, so the duplicate check
        // below catches both forms.
        if (full.back() != '/') full += '/';
        bool known = false;
        for (const auto& f : folders) known = known || f == full;
        if (!known) folders.push_back(full);
    }
    return folders;
}

std::vector<std::string> takeoutputchanges(OutputSnapshot& snapshot,
                                           const std::vector<std::string>& folders) {
    OutputSnapshot now;
    for (const std::string& folder : folders) scanfolder(folder, snapshot, now);
    std::vector<std::string> changed;
    for (const auto& [path, state] : now) {
        const auto old = snapshot.find(path);
        // A new file, or one whose hash or size differs, counts as changed; a new time alone does
        // not.
        if (old == snapshot.end() || old->second.contenthash != state.contenthash ||
            old->second.size != state.size)
            changed.push_back(path);
    }
    // Files present before and gone now count as changed too.
    for (const auto& [path, state] : snapshot) {
        if (now.count(path) == 0) changed.push_back(path);
    }
    std::sort(changed.begin(), changed.end());
    snapshot = std::move(now);
    return changed;
}

void startoutputchanges(OutputSnapshot& snapshot, const CurrentProject& project) {
    snapshot.clear();
    takeoutputchanges(snapshot, outputfolders(project));
}

void publishbuild(const CurrentProject& project, OutputSnapshot& snapshot, const std::function<void()>& build,
                  const std::function<void(const BuildEvent&)>& publish) {
    BuildEvent event;
    std::exception_ptr failure;
    try {
        build();
    } catch (const std::exception& e) {
        event.ok = false;
        event.error = e.what();
        failure = std::current_exception();
    }
    // Runs even when the build threw, so files it wrote before failing count in this event and the
    // snapshot reflects disk.
    event.changed = takeoutputchanges(snapshot, outputfolders(project));
    if (publish) publish(event);
    // The error is rethrown only after publish has seen the event.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zvk
