#include <windows.h>

#include <algorithm>

#include "platform/fs_windows.h"
#include "platform/steadyread.h"

namespace zvk {

// The file is opened shared for reading only. Windows then refuses any writer while it is read,
// and refuses the open while a writer has the file, so a read that gets through is one version.
SteadyRead readsteady(const std::string& path, std::size_t limit) {
    SteadyRead out;
    Handle h(openread(path));
    if (!h.valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) {
            out.identity = fileid(path);
            out.status = SteadyRead::changing;
            out.retryinns = 1000000;
            return out;
        }
        out.status = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME
                         ? SteadyRead::missing
                         : SteadyRead::failed;
        // A folder is no file.
        if (err == ERROR_ACCESS_DENIED) {
            const auto info = pathinfo(path);
            if (info && info->isfolder()) out.status = SteadyRead::missing;
        }
        return out;
    }
    const FileId before = fileidofhandle(h.h);
    if (before.kind != FileId::Kind::file) return out;
    out.identity = before;
    if (static_cast<std::uint64_t>(before.size) > limit) {
        out.status = SteadyRead::toolarge;
        return out;
    }
    out.bytes.resize(static_cast<std::size_t>(before.size));
    std::size_t got = 0;
    while (got < out.bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.bytes.size() - got, 1u << 30));
        if (!::ReadFile(h.h, out.bytes.data() + got, want, &n, nullptr)) {
            out.bytes.clear();
            out.status = SteadyRead::failed;
            return out;
        }
        if (n == 0) break;
        got += n;
    }
    out.bytes.resize(got);
    out.identity = fileidofhandle(h.h);
    out.status = out.identity == before && static_cast<std::int64_t>(got) == before.size
                     ? SteadyRead::read
                     : SteadyRead::changing;
    return out;
}

}  // namespace zvk
