#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>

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
    bool missing = false;    // a folder asked for gives no notice
    bool lost = false;

    void open() {
#ifdef __linux__
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
#endif
        missing = lost = false;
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

bool ChangeNotifier::watch(const std::string& folder) {
#ifdef __linux__
    if (state_->fd >= 0 && !isnetworkfolder(folder) &&
        ::inotify_add_watch(state_->fd, folder.c_str(), kEvents | IN_ONLYDIR) >= 0)
        return true;
#else
    (void)folder;
#endif
    state_->missing = true;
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
    if (state_->fd < 0) return false;
    bool any = false;
#ifdef __linux__
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(state_->fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        any = true;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Notices were lost, or a watched folder went away with its watch: until a new set
            // of folders is asked for, only a timer sees everything.
            if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0) state_->lost = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
#endif
    return any;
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

void ChangeNotifier::interrupt() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(state_->wake[1], &byte, 1);
}

}  // namespace zvk
