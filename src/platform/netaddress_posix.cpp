/*
 * Lists this machine's interface addresses from getifaddrs: entries of interfaces that are up and
 * not loopback, IPv4 always and IPv6 only when asked, each formatted by inet_ntop, listed once and
 * finally ordered IPv4 first.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/netaddress.h"

namespace zvk {

std::vector<std::string> networkaddresses(bool ipv6) {
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    // A failing getifaddrs gives the empty list; there is nothing to free then.
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // Some entries carry no address and are skipped.
        if (a->ifa_addr == nullptr) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) continue;
        } else if (ipv6 && a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text)) == nullptr) continue;
        } else {
            continue;
        }
        // An address listed on several entries is kept once, at its first place; the stable
        // partition then keeps the system's order within each family.
        if (text[0] != '\0' && std::find(found.begin(), found.end(), text) == found.end())
            found.emplace_back(text);
    }
    ::freeifaddrs(list);
    // IPv4 first: what a phone on the same Wi-Fi most likely reaches.
    std::stable_partition(found.begin(), found.end(),
                          [](const std::string& t) { return t.find(':') == std::string::npos; });
    return found;
}

}  // namespace zvk
