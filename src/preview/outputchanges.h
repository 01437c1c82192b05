#pragma once
// Which files a build wrote with new content, found by looking at the output and asset folders
// before and after it. A build rewrites files whose content stays the same, so a changed size or
// time only leads to a look at the content; only a different content counts as a change.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/record.h"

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

}  // namespace zvk
