#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fileid.h"
#include "platform/notify.h"

#ifdef __linux__
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif

namespace zvk {

namespace {

#ifdef __linux__
// File systems whose changes may be made by other machines, which a local notice never sees.
bool isnetworkfolder(const std::string& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x517B:      // SMB
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x01021997:  // 9P (shared folders of virtual machines)
        case 0x564C:      // NCP
        case 0x6B414653:  // AFS
        case 0x73757245:  // Coda
            return true;
        default:
            return false;
    }
}

constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
#endif

}  // namespace

struct ChangeNotifier::State {
    int fd = -1;
    int wake[2] = {-1, -1};  // interrupt() writes to wake[1]
    bool missing = false;    // a folder that wakes gives no notice
    bool lost = false;

    // A watched folder: which folder the name led to when it was asked for, and when it was
    // asked for and last gave notice, in moments (see mark()).
    struct Folder {
        int wd = -1;
        bool wakes = false;
        std::uint64_t device = 0, number = 0;
        std::uint64_t added = 0, last = 0;
    };
    std::unordered_map<std::string, Folder> folders;
    std::unordered_map<int, std::vector<std::string>> names;  // watch -> the folders asked for by it
    std::unordered_set<std::string> writing;                  // "watch/name" written and not closed
    std::uint64_t moment = 0;                                 // notices taken now count for this moment

    void open() {
#ifdef __linux__
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
#endif
        missing = lost = false;
        folders.clear();
        names.clear();
        writing.clear();
    }
    void noticeall() {
        for (auto& [path, folder] : folders) folder.last = moment;
    }
};

ChangeNotifier::ChangeNotifier() : state_(std::make_unique<State>()) {
    state_->open();
    if (::pipe(state_->wake) == 0) {
        for (const int end : state_->wake) ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        for (const int end : state_->wake) ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
}

ChangeNotifier::~ChangeNotifier() {
    for (const int fd : {state_->fd, state_->wake[0], state_->wake[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

bool ChangeNotifier::watch(const std::string& folder, bool wakes) {
    State& st = *state_;
    const auto known = st.folders.find(folder);
    if (known != st.folders.end()) {
        known->second.wakes = known->second.wakes || wakes;
        return true;
    }
#ifdef __linux__
    if (st.fd >= 0 && !isnetworkfolder(folder)) {
        const FileId before = fileid(folder);
        const int wd = ::inotify_add_watch(st.fd, folder.c_str(), kEvents | IN_ONLYDIR);
        if (wd >= 0) {
            const FileId after = fileid(folder);
            State::Folder& f = st.folders[folder];
            f.wd = wd;
            f.wakes = wakes;
            f.device = after.device;
            f.number = after.number;
            f.added = f.last = st.moment;
            // The name led elsewhere while the watch was made: which folder it watches is unknown.
            if (before.device != after.device || before.number != after.number)
                f.last = std::numeric_limits<std::uint64_t>::max();
            st.names[wd].push_back(folder);
            return true;
        }
    }
#else
    (void)folder;
#endif
    if (wakes) st.missing = true;
    return false;
}

bool ChangeNotifier::covered() const { return state_->fd >= 0 && !state_->missing && !state_->lost; }

bool ChangeNotifier::lost() const { return state_->lost; }

void ChangeNotifier::reset() {
    // Dropping the descriptor drops every watch and every pending notice with it.
    if (state_->fd >= 0) ::close(state_->fd);
    state_->fd = -1;
    state_->open();
}

int ChangeNotifier::handle() const { return state_->fd; }

bool ChangeNotifier::take() {
    State& st = *state_;
    if (st.fd < 0) return false;
    bool woken = false;
#ifdef __linux__
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(st.fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            // Notices were lost, or a watched folder went away with its watch: until a new set
            // of folders is asked for, only a timer sees everything.
            if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0) {
                st.lost = true;
                st.noticeall();
                woken = true;
                continue;
            }
            const auto named = st.names.find(event->wd);
            if (named == st.names.end()) continue;
            bool wakes = false;
            for (const std::string& path : named->second) {
                State::Folder& f = st.folders[path];
                f.last = st.moment;
                wakes = wakes || f.wakes;
            }
            woken = woken || wakes;
            if (!wakes || event->len == 0 || (event->mask & IN_ISDIR) != 0) continue;
            const std::string key = std::to_string(event->wd) + "/" + event->name;
            if ((event->mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0)
                st.writing.erase(key);
            else if ((event->mask & (IN_MODIFY | IN_CREATE)) != 0)
                st.writing.insert(key);
        }
    }
#endif
    return woken;
}

bool ChangeNotifier::wait(int timeoutms) {
    pollfd p[2] = {{state_->wake[0], POLLIN, 0}, {state_->fd, POLLIN, 0}};
    const nfds_t n = state_->fd >= 0 ? 2 : 1;
    int r;
    do {
        r = ::poll(p, n, timeoutms < 0 ? -1 : timeoutms);
    } while (r < 0 && errno == EINTR);
    if (r > 0 && (p[0].revents & POLLIN) != 0) {
        char drained[64];
        while (::read(state_->wake[0], drained, sizeof drained) > 0) {
        }
    }
    return take();
}

bool ChangeNotifier::writing() const { return !state_->writing.empty(); }

std::uint64_t ChangeNotifier::mark() {
    State& st = *state_;
    take();
    // A folder name that leads elsewhere now (a folder or a link above it replaced) gives no notice
    // of what the new folder holds.
    for (auto& [path, folder] : st.folders) {
        const FileId now = fileid(path);
        if (now.kind != FileId::Kind::folder || now.device != folder.device || now.number != folder.number)
            folder.last = st.moment;
    }
    st.writing.clear();
    return ++st.moment;
}

bool ChangeNotifier::quiet(const std::string& folder, std::uint64_t since) const {
    const auto it = state_->folders.find(folder);
    return it != state_->folders.end() && !state_->lost && it->second.added < since &&
           it->second.last < since;
}

std::function<bool(std::string_view)> ChangeNotifier::quietsince(std::uint64_t since) const {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    auto quietfolders = std::make_shared<std::unordered_set<std::string, Hash, std::equal_to<>>>();
    for (const auto& [path, folder] : state_->folders) {
        if (quiet(path, since)) quietfolders->insert(path);
    }
    return
        [quietfolders](std::string_view folder) { return quietfolders->find(folder) != quietfolders->end(); };
}

void ChangeNotifier::interrupt() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(state_->wake[1], &byte, 1);
}

}  // namespace zvk
