#pragma once
// A plain TCP connection to a server on 127.0.0.1, with the POSIX socket calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace zvktest {

// A plain TCP connection to the server on 127.0.0.1, for what a browser would never send.
class RawConnection {
  public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Drops the connection with a reset, which ends a server's wait to send on it at once.
    void reset() {
        linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
        ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    bool send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Whether the server has closed its end, looked at without waiting.
    bool closedbyserver() const {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char c;
        return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 || ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
    }
    // Reads until the server closes the connection; the bound only keeps a broken server from
    // hanging the test. False when the bound passed first.
    bool readtoend(std::string* into = nullptr) {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) return false;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
            if (n <= 0) return true;
            if (into != nullptr) into->append(buf, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
};

}  // namespace zvktest
