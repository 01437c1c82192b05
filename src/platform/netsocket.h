#pragma once
// The few socket calls the preview server makes on the connections it accepts.
#include <cstddef>
#include <string>

namespace zvk {

// A socket as the system names it: a descriptor, or a Windows SOCKET.
#if defined(_WIN32)
using Socket = unsigned long long;
#else
using Socket = int;
#endif

// What waiting on a socket found.
enum class SocketWait {
    ready,    // data to read (or the peer's end of stream), or room to write
    timeout,  // nothing within the time given
    broken,   // the connection failed or was shut down
};

// Waits up to timeoutms (below 0: without end) for the socket to be readable or, with forwrite,
// writable. An interrupted wait goes on waiting.
SocketWait waitsocket(Socket fd, bool forwrite, int timeoutms);

// One recv or send; the byte count, 0 at the peer's end of stream, or -1. A send never raises
// SIGPIPE, and an interrupted call is repeated.
long receivesome(Socket fd, char* buffer, std::size_t size);
long sendsome(Socket fd, const char* data, std::size_t size);

// True once the peer has closed its side (a closed tab) or the connection broke; never waits.
bool peerhasclosed(Socket fd);

// Ends both directions at once: a thread blocked on the socket wakes up with an error.
void shutdownsocket(Socket fd);
void closesocket(Socket fd);

// The numeric address and port of the socket's own end (local) or of its peer.
bool socketaddress(Socket fd, bool local, std::string& address, int& port);

// Lets a listening socket take its port again while old connections linger in TIME_WAIT, without
// SO_REUSEPORT, which would let a second server share a port that is taken.
void reuseaddressonly(Socket fd);

// Lets up to backlog connections wait to be accepted on a listening socket (calling listen again
// only changes the number): a browser opens several at once, and one the system turns away is
// tried again only a second later.
void widenbacklog(Socket fd, int backlog);

// A connection whose sent data stays unacknowledged for ms (a phone that left the network) is
// dropped by the system instead of being retried for many minutes.
void dropwhenunacknowledged(Socket fd, int ms);

}  // namespace zvk
