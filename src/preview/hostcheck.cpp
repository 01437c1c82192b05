/*
 * Decides whether a Host header names this machine. hostpart strips the port and brackets. allows
 * lower-cases the name and accepts localhost, a loopback address or the listen address. When
 * listening on every interface it also accepts the connection's local address or one of the
 * machine's addresses, which are cached in own_ under mutex_.
 */
#include "preview/hostcheck.h"

#include <algorithm>

#include "platform/netaddress.h"

namespace zvk {

std::string hostpart(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        // For example, "[::1]:8080" gives "::1", while "[::1" with no "]" gives an empty string,
        // which allows then refuses.
        return close == std::string_view::npos ? std::string() : std::string(host.substr(1, close - 1));
    }
    const auto colon = host.find(':');
    // More than one colon: an IPv6 address without brackets, which no browser sends.
    if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) return {};
    return std::string(host.substr(0, colon));
}

HostCheck::HostCheck(std::string listenhost)
    : listenhost_(std::move(listenhost)), anyinterface_(isanyaddress(listenhost_)) {}

bool HostCheck::allows(std::string_view host, const std::string& localaddress) {
    std::string name = hostpart(host);
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (name == "localhost" || name == "localhost.") return true;
    const auto address = numericaddress(name);
    // Any other name, and an empty host, is refused: only numeric addresses go on.
    if (!address) return false;
    const std::string plain = unmappedaddress(*address);
    if (isloopbackaddress(plain) || plain == listenhost_) return true;
    if (!anyinterface_) return false;
    if (const auto local = numericaddress(localaddress); local && unmappedaddress(*local) == plain)
        return true;
    std::lock_guard lock(mutex_);
    if (std::find(own_.begin(), own_.end(), plain) != own_.end()) return true;
    // The machine may have joined another network since the last look.
    own_ = networkaddresses(true);
    return std::find(own_.begin(), own_.end(), plain) != own_.end();
}

}  // namespace zvk
