// Addresses read without any name lookup, and the names the preview answers to.
#include <gtest/gtest.h>

#include "platform/netaddress.h"
#include "preview/hostcheck.h"

namespace {

// numericaddress accepts dotted IPv4 with four decimal parts, and IPv6 with or without brackets,
// which it returns in short lower-case form. Names, short or hexadecimal IPv4, extra parts and an
// unclosed bracket give no value.
TEST(PreviewAddresses, OnlyAddressesAreRead) {
    const struct {
        const char* text;
        const char* address;  // "" for none
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"::", "::"},
        {"[::1]", "::1"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"[2001:DB8::1]", "2001:db8::1"},
        {"localhost", ""},
        {"example.com", ""},
        {"127.1", ""},
        {"0x7f.0.0.1", ""},
        {"1.2.3.4.5", ""},
        {"[::1", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zvk::numericaddress(c.text).value_or(""), c.address) << c.text;
}

// Loopback covers the whole 127 range and ::1, including IPv4 loopback written as an IPv4-mapped
// IPv6 address. unmappedaddress removes the ::ffff: prefix and returns any other text unchanged.
TEST(PreviewAddresses, LoopbackAndMappedForms) {
    const struct {
        const char* address;
        bool loopback;
        const char* unmapped;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"127.200.1.1", true, "127.200.1.1"},
        {"::1", true, "::1"},
        {"::ffff:127.0.0.1", true, "127.0.0.1"},
        {"::ffff:192.168.1.5", false, "192.168.1.5"},
        {"192.168.1.5", false, "192.168.1.5"},
        {"::", false, "::"},
        {"localhost", false, "localhost"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zvk::isloopbackaddress(c.address), c.loopback) << c.address;
        EXPECT_EQ(zvk::unmappedaddress(c.address), c.unmapped) << c.address;
    }
    EXPECT_TRUE(zvk::isanyaddress("0.0.0.0"));
    EXPECT_TRUE(zvk::isanyaddress("::"));
    EXPECT_FALSE(zvk::isanyaddress("127.0.0.1"));
    // No address returned by networkaddresses(true) may be a loopback address.
    for (const auto& own : zvk::networkaddresses(true)) EXPECT_FALSE(zvk::isloopbackaddress(own)) << own;
}

TEST(PreviewHosts, HostHeaderNamesOnlyThisMachine) {
    const struct {
        const char* host;
        const char* listen;
        const char* local;  // the address the browser reached
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8720", "127.0.0.1", "127.0.0.1", true},
        {"localhost:8720", "127.0.0.1", "127.0.0.1", true},
        {"localhost.:8720", "127.0.0.1", "127.0.0.1", true},
        {"[::1]:8720", "::1", "::1", true},
        {"192.168.1.5:8720", "192.168.1.5", "192.168.1.5", true},
        {"192.168.1.5:8720", "0.0.0.0", "192.168.1.5", true},
        {"192.168.1.5:8720", "::", "::ffff:192.168.1.5", true},
        {"192.168.1.5:8720", "127.0.0.1", "127.0.0.1", false},
        {"192.0.2.99:8720", "0.0.0.0", "192.168.1.5", false},
        {"attacker.example:8720", "0.0.0.0", "192.168.1.5", false},
        {"localhost.attacker.example", "127.0.0.1", "127.0.0.1", false},
        {"::1", "127.0.0.1", "127.0.0.1", false},
        {"", "127.0.0.1", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        // A check is built for each listening address. allows then takes the Host header and the
        // local address of the connection.
        zvk::HostCheck check(c.listen);
        EXPECT_EQ(check.allows(c.host, c.local), c.allowed) << c.host << " on " << c.listen;
    }
}

// hostpart drops a port and the brackets around an IPv6 address. An unbracketed IPv6 address gives
// an empty name.
TEST(PreviewHosts, HostPart) {
    EXPECT_EQ(zvk::hostpart("example.com:80"), "example.com");
    EXPECT_EQ(zvk::hostpart("example.com"), "example.com");
    EXPECT_EQ(zvk::hostpart("[::1]:80"), "::1");
    EXPECT_EQ(zvk::hostpart("[::1]"), "::1");
    EXPECT_EQ(zvk::hostpart("::1"), "");
}

}  // namespace
