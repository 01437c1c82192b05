/*
 * Implements the socket calls on POSIX as thin wrappers over poll, recv, send, shutdown, close,
 * getsockname, getpeername, listen and setsockopt. Waits, receives and sends repeat after EINTR so
 * callers never see an interruption. peerhasclosed uses a zero-time poll and so never blocks. The
 * option calls return nothing to the caller.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/netsocket.h"

namespace zvk {

SocketWait waitsocket(Socket fd, bool forwrite, int timeoutms) {
    // revents starts at zero; a negative timeoutms makes poll wait without end.
    pollfd p{fd, static_cast<short>(forwrite ? POLLOUT : POLLIN), 0};
    int n;
    do {
        // Each retry starts the full timeout again, so an interrupted wait can last longer than
        // timeoutms.
        n = ::poll(&p, 1, timeoutms);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return SocketWait::timeout;
    // poll reports POLLERR and POLLNVAL even though they were not asked for.
    if (n < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) return SocketWait::broken;
    // A shut-down socket reports POLLHUP; a reader still gets the end of stream from recv.
    if ((p.revents & POLLHUP) != 0 && forwrite) return SocketWait::broken;
    return SocketWait::ready;
}

long receivesome(Socket fd, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long sendsome(Socket fd, const char* data, std::size_t size) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
        // SIGPIPE.
        n = ::send(fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool peerhasclosed(Socket fd) {
    // POLLRDHUP reports the peer's half-close without reading; data waiting to be read does not
    // count, and a failed poll or nothing pending gives false.
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void shutdownsocket(Socket fd) { ::shutdown(fd, SHUT_RDWR); }

void closesocket(Socket fd) { ::close(fd); }

bool socketaddress(Socket fd, bool local, std::string& address, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) return false;
        // The port comes in network byte order and is turned into a host number.
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text)) == nullptr) return false;
        port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    // address and port are only written once the whole lookup has succeeded; for an IPv4 peer port
    // is set before this point.
    address = text;
    return true;
}

void reuseaddressonly(Socket fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// listen on a socket that is already listening only changes its backlog.
void widenbacklog(Socket fd, int backlog) { ::listen(fd, backlog); }

void dropwhenunacknowledged(Socket fd, int ms) {
    // TCP_USER_TIMEOUT takes milliseconds, so ms is passed through unchanged.
    unsigned int value = static_cast<unsigned int>(ms);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, sizeof(value));
}

}  // namespace zvk
