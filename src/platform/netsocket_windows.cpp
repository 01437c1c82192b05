#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/netsocket.h"

// The socket option for the retransmission limit in seconds; mingw-w64's headers lack its name.
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

namespace zvk {

namespace {

SOCKET handle(Socket fd) { return static_cast<SOCKET>(fd); }

}  // namespace

SocketWait waitsocket(Socket fd, bool forwrite, int timeoutms) {
    WSAPOLLFD p{};
    p.fd = handle(fd);
    p.events = forwrite ? POLLWRNORM : POLLRDNORM;
    const int n = ::WSAPoll(&p, 1, timeoutms < 0 ? -1 : timeoutms);
    if (n == 0) return SocketWait::timeout;
    if (n < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) return SocketWait::broken;
    // A shut-down socket reports POLLHUP; a reader still gets the end of stream from recv.
    if ((p.revents & POLLHUP) != 0 && forwrite) return SocketWait::broken;
    return SocketWait::ready;
}

long receivesome(Socket fd, char* buffer, std::size_t size) {
    const int want = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    const int n = ::recv(handle(fd), buffer, want, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long sendsome(Socket fd, const char* data, std::size_t size) {
    // Windows raises no signal on a closed connection: the send just fails.
    const int want = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    const int n = ::send(handle(fd), data, want, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

bool peerhasclosed(Socket fd) {
    WSAPOLLFD p{};
    p.fd = handle(fd);
    p.events = POLLRDNORM;
    if (::WSAPoll(&p, 1, 0) <= 0) return false;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    if ((p.revents & POLLRDNORM) == 0) return false;
    // Readable: the end of stream when nothing is there to read, else a request sent early.
    char c;
    return ::recv(handle(fd), &c, 1, MSG_PEEK) == 0;
}

void shutdownsocket(Socket fd) { ::shutdown(handle(fd), SD_BOTH); }

void closesocket(Socket fd) { ::closesocket(handle(fd)); }

bool socketaddress(Socket fd, bool local, std::string& address, int& port) {
    sockaddr_storage addr{};
    int len = sizeof(addr);
    const int rc = local ? ::getsockname(handle(fd), reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getpeername(handle(fd), reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) return false;
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text)) == nullptr) return false;
        port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    address = text;
    return true;
}

void reuseaddressonly(Socket fd) {
    // Windows takes a port left in TIME_WAIT without asking; SO_REUSEADDR there would let this
    // server take a port another one listens on. Exclusive use makes a taken port fail, so that
    // the next one is tried.
    BOOL yes = TRUE;
    ::setsockopt(handle(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof(yes));
}

void widenbacklog(Socket fd, int backlog) { ::listen(handle(fd), backlog); }

void dropwhenunacknowledged(Socket fd, int ms) {
    // Windows counts this in whole seconds.
    DWORD seconds = static_cast<DWORD>((ms + 999) / 1000);
    ::setsockopt(handle(fd), IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&seconds),
                 sizeof(seconds));
}

}  // namespace zvk
