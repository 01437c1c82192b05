#pragma once
// The machine's own addresses on its networks.
#include <string>
#include <vector>

namespace zvk {

// IPv4 addresses of the interfaces that are up, loopback left out, in the system's order.
std::vector<std::string> networkaddresses();

}  // namespace zvk
