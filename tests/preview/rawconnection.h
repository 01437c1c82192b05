#pragma once
// A plain TCP connection to a server on 127.0.0.1, for what a browser would never send.
#include <string>

#include "platform/netsocket.h"
#include "testsys.h"

namespace zvktest {

class RawConnection {
  public:
    explicit RawConnection(int port) {
        if (const auto fd = connectloopback(port)) {
            fd_ = *fd;
            open_ = true;
        }
    }
    ~RawConnection() {
        if (open_) zvk::closesocket(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return open_; }
    // Drops the connection with a reset, which ends a server's wait to send on it at once.
    void reset() {
        resetsocket(fd_);
        open_ = false;
    }
    zvk::Socket fd() const { return fd_; }
    bool send(const std::string& text) {
        return zvk::sendsome(fd_, text.data(), text.size()) == static_cast<long>(text.size());
    }
    // Whether the server has closed its end, looked at without waiting.
    bool closedbyserver() const { return closedbypeer(fd_); }
    // Reads until the server closes the connection; the bound only keeps a broken server from
    // hanging the test. False when the bound passed first.
    bool readtoend(std::string* into = nullptr) {
        for (;;) {
            const zvk::SocketWait wait = zvk::waitsocket(fd_, false, 60000);
            if (wait == zvk::SocketWait::timeout) return false;
            if (wait == zvk::SocketWait::broken) return true;
            char buf[4096];
            const long n = zvk::receivesome(fd_, buf, sizeof(buf));
            if (n <= 0) return true;
            if (into != nullptr) into->append(buf, static_cast<std::size_t>(n));
        }
    }

  private:
    zvk::Socket fd_{};
    bool open_ = false;
};

}  // namespace zvktest
