#include "platform/netaddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace zvk {

namespace {

// The binary form of a numeric address: 4 bytes for IPv4, 16 for IPv6; family 0 when text is not one.
struct Binary {
    int family = 0;
    unsigned char bytes[16] = {};
};

Binary parse(std::string_view text) {
    Binary b;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return b;
    const std::string z(text);
    if (::inet_pton(AF_INET, z.c_str(), b.bytes) == 1) {
        b.family = AF_INET;
    } else if (::inet_pton(AF_INET6, z.c_str(), b.bytes) == 1) {
        b.family = AF_INET6;
    }
    return b;
}

std::string format(const Binary& b) {
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(b.family, b.bytes, text, sizeof(text)) == nullptr) return {};
    return text;
}

bool ismapped(const Binary& b) {
    static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return b.family == AF_INET6 && std::equal(kPrefix, kPrefix + 12, b.bytes);
}

}  // namespace

std::vector<std::string> networkaddresses(bool ipv6) {
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        Binary b;
        if (a->ifa_addr->sa_family == AF_INET) {
            b.family = AF_INET;
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            std::memcpy(b.bytes, &in->sin_addr, 4);
        } else if (ipv6 && a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;
            b.family = AF_INET6;
            std::memcpy(b.bytes, &in6->sin6_addr, 16);
        } else {
            continue;
        }
        std::string text = format(b);
        if (!text.empty() && std::find(found.begin(), found.end(), text) == found.end())
            found.push_back(std::move(text));
    }
    ::freeifaddrs(list);
    // IPv4 first: what a phone on the same Wi-Fi most likely reaches.
    std::stable_partition(found.begin(), found.end(),
                          [](const std::string& t) { return t.find(':') == std::string::npos; });
    return found;
}

std::optional<std::string> numericaddress(std::string_view text) {
    const Binary b = parse(text);
    if (b.family == 0) return std::nullopt;
    return format(b);
}

bool isloopbackaddress(std::string_view address) {
    const Binary b = parse(address);
    if (b.family == AF_INET) return b.bytes[0] == 127;
    if (ismapped(b)) return b.bytes[12] == 127;
    static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return b.family == AF_INET6 && std::equal(kLoopback6, kLoopback6 + 16, b.bytes);
}

std::string unmappedaddress(std::string_view address) {
    Binary b = parse(address);
    if (!ismapped(b)) return std::string(address);
    Binary v4;
    v4.family = AF_INET;
    std::memcpy(v4.bytes, b.bytes + 12, 4);
    return format(v4);
}

bool isanyaddress(std::string_view address) {
    const Binary b = parse(address);
    return b.family != 0 && std::all_of(b.bytes, b.bytes + 16, [](unsigned char c) { return c == 0; });
}

}  // namespace zvk
