#pragma once
// The machine's own addresses on its networks.
#include <cstdint>
#include <string>
#include <vector>

namespace zvk {

// IPv4 addresses of the interfaces that are up, loopback left out, in the system's order.
std::vector<std::string> networkaddresses();

// Options for a listening socket: a port that another server listens on must fail to bind, so that
// the next port is tried, while a port left in TIME_WAIT by an earlier run is taken at once.
void ownlisteningport(std::intptr_t socket);

}  // namespace zvk
