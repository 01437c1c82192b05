/*
 * Parses address texts into bytes with inet_pton and writes them back with inet_ntop, so every
 * test compares bytes rather than texts. parse gives family 0 for any text that is not a numeric
 * address; every test then fails for it, and unmappedaddress returns it unchanged.
 */
#include "platform/netaddress.h"

// The address texts only: read and written by the system's own functions, on either system.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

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
    // Text longer than any address is refused before it is copied.
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return b;
    const std::string z(text);
    // IPv4 is tried first; only if that fails is the text tried as IPv6.
    if (::inet_pton(AF_INET, z.c_str(), b.bytes) == 1) {
        b.family = AF_INET;
    } else if (::inet_pton(AF_INET6, z.c_str(), b.bytes) == 1) {
        b.family = AF_INET6;
    }
    return b;
}

std::string format(const Binary& b) {
    char text[INET6_ADDRSTRLEN] = {};
    // A Binary of family 0 makes inet_ntop fail and gives "".
    if (::inet_ntop(b.family, b.bytes, text, sizeof(text)) == nullptr) return {};
    return text;
}

bool ismapped(const Binary& b) {
    // The ::ffff:0:0/96 prefix; the IPv4 address sits in bytes 12 to 15.
    static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return b.family == AF_INET6 && std::equal(kPrefix, kPrefix + 12, b.bytes);
}

}  // namespace

std::optional<std::string> numericaddress(std::string_view text) {
    const Binary b = parse(text);
    if (b.family == 0) return std::nullopt;
    // For example, "0:0::1" and "[::1]" both give "::1".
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
