#pragma once
// Which names the preview answers to. A page of another site can point a name of its own at this
// machine (DNS rebinding) and read what the preview serves; the browser still sends that name in
// the Host header, so only the machine's own names and addresses are answered.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

class HostCheck {
  public:
    // listenhost: the numeric address the server listens on.
    explicit HostCheck(std::string listenhost);

    // True for a Host header (name or address, with or without a port) that is "localhost", a
    // loopback address or the address listened on; when listening on every interface (0.0.0.0 or
    // ::) also the address the browser reached (localaddress) or any other of the machine's own.
    // Thread-safe.
    bool allows(std::string_view host, const std::string& localaddress);

  private:
    std::string listenhost_;
    bool anyinterface_;
    std::mutex mutex_;
    std::vector<std::string> own_;  // the machine's addresses, read again when one is not found
};

// The host part of a Host header: the name or address without the port and square brackets.
std::string hostpart(std::string_view host);

}  // namespace zvk
