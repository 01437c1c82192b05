/*
 * Keeps each served development file with the identity it was read with, under one mutex;
 * changed() compares every entry with its identity now, reports those that differ and updates or
 * drops them.
 */
#include "preview/servedfiles.h"

namespace zvk {

void ServedFiles::remember(const std::string& file, const FileId& identity) {
    std::lock_guard lock(mutex_);
    // Once kMaxFiles entries are held, new files are not added, but a file already held still gets
    // its newer identity.
    if (files_.size() < kMaxFiles || files_.count(file) != 0) files_[file] = identity;
}

std::vector<std::string> ServedFiles::changed() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto it = files_.begin(); it != files_.end();) {
        const FileId now = fileid(it->first);
        if (now == it->second) {
            ++it;
            continue;
        }
        out.push_back(it->first);
        if (now.kind == FileId::Kind::file) {
            it->second = now;
            ++it;
        } else {
            // An entry that is no longer a plain file is reported this once and then forgotten, so
            // later checks do not report it again.
            it = files_.erase(it);
        }
    }
    return out;
}

void ServedFiles::clear() {
    std::lock_guard lock(mutex_);
    files_.clear();
}

}  // namespace zvk
