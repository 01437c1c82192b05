#pragma once
// Reading a file that another thread or program may be rewriting in place at the same moment (a
// build writing its outputs), so that the bytes read are one version of the file, never the new
// start with the old end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fileid.h"

namespace zvk {

struct SteadyRead {
    enum Status {
        read,      // bytes hold the whole file as one version
        changing,  // the file changed during the read or too recently to tell: read again later
        missing,   // no regular file there
        toolarge,  // more than the limit; nothing read
        failed,
    } status = missing;
    std::string bytes;
    FileId identity;  // read, changing, toolarge: the file's identity when read
    // changing: nanoseconds after which a new read can tell (0 to read again at once)
    std::int64_t retryinns = 0;
};

// One whole read of the file. It counts as one version when the identity is the same before and
// after the read and the file's last change lies at least one tick of the file times' clock before
// the read began: a write during the read would then have given the file a newer time. File times
// come from a coarse clock (a few milliseconds), so a file written just now reads as changing for
// that long; on a file system that keeps whole seconds only, for two seconds. A file held by a
// writer (holdforrewrite) reads as changing until the writer is done, whatever its times say.
SteadyRead readsteady(const std::string& path, std::size_t limit);

}  // namespace zvk
