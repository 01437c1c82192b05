#pragma once
// Which files a build wrote with new content, found by looking at the output and asset folders
// before and after it. A build rewrites files whose content stays the same, so a changed size or
// time only leads to a look at the content; only a different content counts as a change.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "preview/buildevents.h"

namespace zvk {

struct OutputFileState {
    std::uintmax_t size = 0;
    std::int64_t mtimens = 0;
    std::uint64_t contenthash = 0;
};

// Every file below the folders, by absolute path. Hidden names are left out.
using OutputSnapshot = std::map<std::string, OutputFileState>;

// The folders a build of the project writes to: the output folder and the asset folder.
std::vector<std::string> outputfolders(const CurrentProject& project);

// Looks at the folders again, updates snapshot and returns the files that appeared, vanished or
// got a different content since the snapshot was taken, sorted. The first call on an empty
// snapshot only records the state and returns every file.
std::vector<std::string> takeoutputchanges(OutputSnapshot& snapshot, const std::vector<std::string>& folders);

// Records the state of the project's output the next build is measured from.
void startoutputchanges(OutputSnapshot& snapshot, const CurrentProject& project);

// Runs one build of the project and hands its outcome to publish: whether it went well, else its
// error text, and the files whose content it changed since snapshot, which then holds the state
// after the build. A failed build may have written part of its files: they count in its own
// outcome, so the next good build is measured from what is on disk. An error of the build reaches
// publish first and is then passed on, so the caller reports it as it always does.
// Every face of the preview goes through here: this is the one place that decides what a build
// changed, and the one to change once builds report the files they wrote.
void publishbuild(const CurrentProject& project, OutputSnapshot& snapshot, const std::function<void()>& build,
                  const std::function<void(const BuildEvent&)>& publish);

}  // namespace zvk
