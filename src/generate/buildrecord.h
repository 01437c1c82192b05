#pragma once
// What each output of the last build was made from, kept in memory by a long-running caller (the
// window, `zvk watch`, `zvk serve`) so that its next build redoes only the steps whose files
// changed. Never written to disk: a new process starts with a full build.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/record.h"
#include "generate/warnings.h"
#include "platform/fileid.h"
#include "platform/fs.h"

namespace zvk {

// One file a step looked at: a file it read (or looked for and did not find), its identity taken
// before the read; or a file it wrote, its identity taken after the write.
struct SeenFile {
    enum class Role : std::uint8_t { read, fragment, made };
    std::string path;
    FileId id;
    Role role = Role::read;
    // The identity was taken long enough after the file's last change that a later write could
    // not leave it the same (see settledid). Otherwise the step is done again next time.
    bool settled = false;
};

// One step of the last build: a page, or a script or style sheet of a page folder.
struct StepRecord {
    std::uint32_t shape = 0;  // how the step was planned (stubs, copies, shared files)
    // The step read something that the build writes, or that changes while it runs: it is done
    // every time.
    bool always = false;
    std::vector<SeenFile> files;
    // What a build that leaves the step out reports for it: the warnings its page gave, in the
    // order found, and how many outputs it compares or writes when nothing changed.
    std::vector<NotedWarning> warnings;
    std::size_t outputs = 0;
    std::uint64_t build = 0;  // the last build that planned the step (BuildRecord::builds)
};

// A page folder as a build listed it: its page files and what stood under the names it writes. A
// later build takes it again while none of its folders gave notice of a change, and keeps it when
// a new listing finds the same.
struct FolderListing {
    std::string resolveddir, resolvedasset, resolvedpage;  // after links
    std::vector<std::string> files;                        // the page files, in listing order
    std::vector<std::string> nonfolders;                   // every entry but folders, in listing order
    std::unordered_map<std::string, EntryKind> devkinds, assetkinds, pagekinds;
    bool operator==(const FolderListing&) const = default;
};

// Whether the page folders of a build on several threads keep apart, and every file each one
// writes, worked out for these listings (in this order) with this folder writing the shared files.
struct FoldersApart {
    std::vector<std::shared_ptr<const FolderListing>> listings;
    std::size_t sharedplan = 0;
    bool apart = false;
    std::unordered_map<std::string, std::size_t> written;  // resolved path -> the folder that writes it
};

struct BuildRecord {
    // Whether the steps describe a build that ended well for exactly this project record (its
    // fields, variables and js version); only then are they used.
    bool complete = false;
    CurrentProject project;
    std::unordered_map<std::string, StepRecord> steps;  // the step's development file -> what it did
    std::size_t leftout = 0;                            // steps the last build left out
    std::uint64_t builds = 0;                           // recording builds so far
    // The last build's listings of its page folders, by name, and what it found of them together.
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> listings;
    std::shared_ptr<const FoldersApart> apart;

    void clear() {
        complete = false;
        steps.clear();
        leftout = 0;
        listings.clear();
        apart.reset();
    }
    // The memory the steps take, roughly, in bytes.
    std::size_t memorybytes() const;
};

// Nanoseconds since the epoch on the system clock, which the file system stamps times from.
std::int64_t nowns();

// Whether an identity read at readns (the clock read before it was looked at) can be trusted to
// change with any later write: its last change lies further back than the file system's clock
// resolution. Times kept in whole seconds (FAT, some network shares) need two seconds; the
// others move in ticks of a few milliseconds. A missing file is always settled.
bool settledid(const FileId& id, std::int64_t readns);

}  // namespace zvk
