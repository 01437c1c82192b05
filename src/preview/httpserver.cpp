/*
 * Serves each connection the HTTP library accepts on a thread pool that grows with demand, reading
 * and writing through a buffered stream bound by per-request and per-write time limits.
 * process_and_close_socket registers the socket in open_ through adopt, serves up to maxrequests
 * requests with an idle wait before each, then unregisters and closes it through forget. stopall
 * sets stopping_ and shuts every registered socket down, so blocked reads and writes on them end.
 * tlconnection ties the serving thread to its socket for peergone.
 */
#include "preview/httpserver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/netsocket.h"

namespace zvk {

namespace {

using Clock = std::chrono::steady_clock;

// The connection the running thread serves, for handlers that need to see it.
thread_local int tlconnection = -1;

// A connection as the library reads and writes it. Reads are buffered (the library reads a
// request head byte by byte) and bounded by the request's deadline; writes wait for room for at
// most the write limit.
class ConnectionStream : public httplib::Stream {
  public:
    ConnectionStream(socket_t fd, const ConnectionLimits& limits) : fd_(fd), limits_(limits) {}

    bool hasbuffered() const { return pos_ < len_; }
    // Called before each request: one deadline bounds the whole request head, however many reads
    // it takes, because remainingms shrinks with each one.
    void startrequest() { deadline_ = Clock::now() + std::chrono::milliseconds(limits_.requestms); }

    bool is_readable() const override {
        // Bytes already buffered count as readable without waiting on the socket.
        return hasbuffered() || waitsocket(fd_, false, remainingms()) == SocketWait::ready;
    }
    bool is_writable() const override { return waitsocket(fd_, true, limits_.writems) == SocketWait::ready; }

    ssize_t read(char* ptr, size_t size) override {
        if (!hasbuffered()) {
            // A wait that does not end ready, including one after the deadline has passed, makes
            // the read fail with -1.
            if (waitsocket(fd_, false, remainingms()) != SocketWait::ready) return -1;
            const long n = receivesome(fd_, buffer_, sizeof(buffer_));
            if (n <= 0) return n;
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
        }
        // Hands out at most size bytes and keeps the rest for the next read. That rest may be the
        // start of a pipelined next request, which hasbuffered then reports.
        const std::size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return sendsome(fd_, ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketaddress(fd_, false, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketaddress(fd_, true, ip, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    int remainingms() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        // Clamped at 0, so a deadline already passed never gives a negative wait.
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    socket_t fd_;
    const ConnectionLimits& limits_;
    Clock::time_point deadline_ = Clock::now();
    char buffer_[4096];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

}  // namespace

// Starts min(startthreads, maxthreads) threads: with the defaults 16 and 128 that is 16.
ConnectionThreads::ConnectionThreads(std::size_t startthreads, std::size_t maxthreads) : max_(maxthreads) {
    std::lock_guard lock(mutex_);
    while (threads_.size() < std::min(startthreads, max_)) threads_.emplace_back([this] { work(); });
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        // A thread is added only when queued jobs outnumber idle threads, up to max_. For example,
        // with 2 idle threads and a third job queued, one more starts.
        if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

void ConnectionThreads::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        // The threads are taken out under the lock but joined after it is released, since each
        // worker needs the lock to see ending_ and return.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads) t.join();
}

void ConnectionThreads::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        // idle_ counts the threads waiting here, which is what enqueue compares against the queue
        // length.
        wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
        --idle_;
        // Connections accepted before the end are still served: each ends at once, being shut down.
        if (jobs_.empty()) return;
        std::function<void()> fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // Runs the job unlocked, so enqueue and other workers are not held up for the life of a
        // connection.
        fn();
        lock.lock();
    }
}

PreviewHttpServer::PreviewHttpServer(ConnectionLimits limits) : limits_(limits) {
    // Each time the library asks for a task queue, it gets a ConnectionThreads sized from a copy
    // of the limits.
    new_task_queue = [limits] { return new ConnectionThreads(limits.startthreads, limits.maxthreads); };
}

void PreviewHttpServer::widenbacklog() { zvk::widenbacklog(svr_sock_, limits_.backlog); }

void PreviewHttpServer::stopall() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shutdown without close: each fd stays owned by its serving thread, which closes it in
        // forget once its blocked call fails.
        for (socket_t fd : open_) shutdownsocket(fd);
    }
    stop();
}

bool PreviewHttpServer::peergone() { return tlconnection >= 0 && peerhasclosed(tlconnection); }

bool PreviewHttpServer::adopt(socket_t fd) {
    std::lock_guard lock(mutex_);
    // Once stopping, a newly accepted socket is refused and closed by the caller, so none escapes
    // the shutdown loop in stopall.
    if (stopping_) return false;
    open_.insert(fd);
    return true;
}

void PreviewHttpServer::forget(socket_t fd) {
    // Under the lock: stopall never shuts down a number that was closed and handed out again.
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    shutdownsocket(fd);
    closesocket(fd);
}

bool PreviewHttpServer::process_and_close_socket(socket_t sock) {
    if (!adopt(sock)) {
        shutdownsocket(sock);
        closesocket(sock);
        return false;
    }
    dropwhenunacknowledged(sock, limits_.unackedms);
    tlconnection = sock;
    ConnectionStream stream(sock, limits_);
    bool ok = true;
    // process_request is told whether this is the last request this connection is allowed.
    for (int left = limits_.maxrequests; left > 0; --left) {
        // Waits up to idlems only when no bytes of the next request are already buffered.
        if (!stream.hasbuffered() && waitsocket(sock, false, limits_.idlems) != SocketWait::ready) break;
        stream.startrequest();
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed) break;
    }
    // Cleared before forget, so peergone on this thread stops looking at a number that may be
    // handed out again.
    tlconnection = -1;
    forget(sock);
    return ok;
}

}  // namespace zvk
