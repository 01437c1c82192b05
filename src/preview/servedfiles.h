#pragma once
// The development folder's files the preview has served (images, fonts, style sheets and scripts
// that no build copies), so that a change to one reaches the open pages without a build.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fileid.h"

namespace zvk {

class ServedFiles {
  public:
    // Remembers a file with the identity it had when it was read for a page. Thread-safe.
    void remember(const std::string& file, const FileId& identity);

    // The remembered files whose identity is another now (written, replaced or deleted), each
    // remembered from now on as it is now; a deleted file is forgotten.
    std::vector<std::string> changed();

    void clear();

  private:
    // A bound on the looks each check takes; a site serves far fewer files to one preview.
    static constexpr std::size_t kMaxFiles = 20000;
    std::mutex mutex_;
    std::unordered_map<std::string, FileId> files_;
};

}  // namespace zvk
