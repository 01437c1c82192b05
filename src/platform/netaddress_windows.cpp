/*
 * Lists this machine's adapter addresses through GetAdaptersAddresses. The adapter list is fetched
 * into a byte buffer that grows as the system asks, then each adapter that is up and not a
 * loopback is walked for its unicast addresses. IPv4 addresses are always kept and IPv6 ones only
 * with ipv6, leaving out link-local ones; each is formatted by inet_ntop and kept once. The result
 * is ordered IPv4 first, keeping the system's order within each family.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, which iphlpapi.h brings in.
#include <iphlpapi.h>

#include <algorithm>
#include <vector>

#include "platform/netaddress.h"

namespace zvk {

std::vector<std::string> networkaddresses(bool ipv6) {
    std::vector<std::string> found;
    // A first guess of 16 KiB; on ERROR_BUFFER_OVERFLOW the call sets size to what it needs and
    // the loop grows the buffer, up to four tries in case adapters change in between.
    ULONG size = 16384;
    std::vector<unsigned char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc =
            ::GetAdaptersAddresses(ipv6 ? AF_UNSPEC : AF_INET,
                                   GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                   nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    // Any other error, or an overflow on every try, gives the empty list.
    if (rc != NO_ERROR) return found;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
        // Adapters that are down or are the software loopback are skipped with all their
        // addresses.
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            const sockaddr* addr = u->Address.lpSockaddr;
            if (addr == nullptr) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (addr->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
                if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) continue;
            } else if (ipv6 && addr->sa_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
                // Link-local addresses (fe80::/10) only work with a zone name.
                if (in6->sin6_addr.s6_addr[0] == 0xfe && (in6->sin6_addr.s6_addr[1] & 0xc0) == 0x80) continue;
                if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text)) == nullptr) continue;
            } else {
                continue;
            }
            // The same address on several adapters is listed once.
            if (std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
        }
    }
    // IPv4 first: what a phone on the same Wi-Fi most likely reaches.
    std::stable_partition(found.begin(), found.end(),
                          [](const std::string& t) { return t.find(':') == std::string::npos; });
    return found;
}

}  // namespace zvk
