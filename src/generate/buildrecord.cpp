/*
 * Reads the system clock for file identity checks, decides whether an identity is old enough to
 * trust, and estimates a build record's memory. settledid takes the later of a file's write and
 * change times. It asks for a two-second gap when both times fall on whole seconds, and twenty
 * milliseconds otherwise. memorybytes adds up bucket arrays, nodes, vectors and heap string
 * capacities.
 */
#include "generate/buildrecord.h"

#include <algorithm>
#include <chrono>

namespace zvk {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kWholeSecondsSettleNs = 2 * kSecondNs;
// Linux stamps times from a clock that moves once per scheduler tick (10 ms at the slowest),
// which also lags the system clock by up to a tick.
constexpr std::int64_t kTickSettleNs = 20'000'000;

}  // namespace

std::int64_t nowns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool settledid(const FileId& id, std::int64_t readns) {
    // A missing file has no times to compare.
    if (id.kind == FileId::Kind::none) return true;
    const std::int64_t last = std::max(id.writens, id.changens);
    // Example: write and change at exactly 5 s need a read at 7 s or later; a change at 5.003 s
    // needs only 5.023 s.
    const bool wholeseconds = id.writens % kSecondNs == 0 && id.changens % kSecondNs == 0;
    return readns - last >= (wholeseconds ? kWholeSecondsSettleNs : kTickSettleNs);
}

std::size_t BuildRecord::memorybytes() const {
    std::size_t bytes = steps.bucket_count() * sizeof(void*);
    for (const auto& [key, step] : steps) {
        bytes += sizeof(std::pair<const std::string, StepRecord>) + 2 * sizeof(void*) + key.capacity() +
                 step.files.capacity() * sizeof(SeenFile);
        // Strings of capacity 15 or less are counted as taking no extra bytes; longer ones count
        // their capacity plus one for the terminator.
        for (const SeenFile& f : step.files) bytes += f.path.capacity() > 15 ? f.path.capacity() + 1 : 0;
    }
    auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    for (const auto& [name, listing] : listings) {
        bytes += sizeof(FolderListing) + 4 * sizeof(void*) + text(name);
        for (const auto* names : {&listing->files, &listing->nonfolders}) {
            bytes += names->capacity() * sizeof(std::string);
            for (const std::string& n : *names) bytes += text(n);
        }
        for (const auto* kinds : {&listing->devkinds, &listing->assetkinds, &listing->pagekinds}) {
            bytes += kinds->bucket_count() * sizeof(void*);
            for (const auto& [n, kind] : *kinds)
                bytes += sizeof(std::pair<const std::string, EntryKind>) + sizeof(void*) + text(n);
        }
    }
    if (apart) {
        bytes += sizeof(FoldersApart) + apart->written.bucket_count() * sizeof(void*);
        for (const auto& [path, plan] : apart->written)
            bytes += sizeof(std::pair<const std::string, std::size_t>) + sizeof(void*) + text(path);
    }
    return bytes;
}

}  // namespace zvk
