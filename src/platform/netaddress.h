#pragma once
// The machine's own addresses on its networks, and address texts read without any name lookup.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

// Addresses of the interfaces that are up, loopback left out, in the system's order: IPv4 ones,
// and with ipv6 also the IPv6 ones that are not link-local (those only work with a zone name).
std::vector<std::string> networkaddresses(bool ipv6 = false);

// The address in its usual written form when text is an IPv4 address (four decimal parts) or an
// IPv6 address (with or without square brackets), else nothing. Never a name lookup.
std::optional<std::string> numericaddress(std::string_view text);

// 127.0.0.0/8, ::1, and 127.x.y.z written as an IPv4-mapped IPv6 address.
bool isloopbackaddress(std::string_view address);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it carries; anything else as
// it is. A socket listening on :: sees IPv4 clients in the mapped form.
std::string unmappedaddress(std::string_view address);

// 0.0.0.0 or ::, which listen on every interface.
bool isanyaddress(std::string_view address);

}  // namespace zvk
