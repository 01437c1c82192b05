#pragma once
// The HTTP library's server with the connection handling a preview that stays open all day needs:
// each connection has a thread of its own, so open event streams and idle browsers never keep a
// file waiting; idle and slow connections are dropped after a short time; and stopping ends every
// connection at once, a stalled download too.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zvk {

struct ConnectionLimits {
    int idlems = 3000;             // wait for the first or the next request on an open connection
    int requestms = 5000;          // a request's whole head must arrive within this, however it trickles
    int writems = 5000;            // a response that cannot send anything for this long is dropped
    int unackedms = 5000;          // sent data left unacknowledged this long drops the connection
    int maxrequests = 100;         // on one connection, then it is closed
    std::size_t maxthreads = 128;  // connections served at once; more wait for a free thread
    std::size_t startthreads = 16;
    int backlog = 128;  // connections waiting to be accepted
};

// A thread for each connection up to a limit, started when every thread is busy and kept for
// the next connection afterwards.
class ConnectionThreads : public httplib::TaskQueue {
  public:
    // Starts the first threads at once: starting one while accepting a burst of connections would
    // slow the accepting down.
    ConnectionThreads(std::size_t startthreads, std::size_t maxthreads);
    ~ConnectionThreads() override { shutdown(); }
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    void work();

    std::size_t max_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool ending_ = false;
};

class PreviewHttpServer : public httplib::Server {
  public:
    explicit PreviewHttpServer(ConnectionLimits limits = {});

    // After bind_to_port or bind_to_any_port: lets limits.backlog connections wait to be accepted.
    void widenbacklog();

    // Closes the listening socket and shuts every open connection down, so the server's threads
    // end without waiting for any browser.
    void stopall();

    // For a handler that holds its connection (an event stream): true once the browser at the
    // other end of the connection this thread serves has gone (a closed tab).
    static bool peergone();

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool adopt(socket_t fd);
    void forget(socket_t fd);

    ConnectionLimits limits_;
    std::mutex mutex_;
    std::set<socket_t> open_;
    bool stopping_ = false;
};

}  // namespace zvk
