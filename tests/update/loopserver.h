#pragma once
// A real HTTP server on 127.0.0.1 for the update client's tests: routes are set up first, then
// start() listens on a free port in a background thread. Handlers may wait on the gate, which
// opens when the test ends, so a "stalled" server never outlives its test.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvktest {

struct SeenRequest {
    std::string target;  // path and query as sent
    std::string version;
    httplib::Headers headers;
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string("<none>") : it->second;
    }
};

class LoopServer {
  public:
    httplib::Server http;

    LoopServer() {
        // Recorded before the handler runs, so a request is seen before its reply goes out.
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back({req.target, req.version, req.headers});
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    ~LoopServer() { stop(); }
    LoopServer(const LoopServer&) = delete;
    LoopServer& operator=(const LoopServer&) = delete;

    void start() {
        bind();
        run();
    }
    // start() in two halves, for a test that forks between them: a fork while the server's threads
    // start up can leave the child with a lock one of them held, on which it then waits for ever.
    void bind() { port_ = http.bind_to_any_port("127.0.0.1"); }
    void run() {
        thread_ = std::thread([this] { http.listen_after_bind(); });
        // stop() is only safe once the server runs.
        while (!http.is_running()) std::this_thread::yield();
    }

    void stop() {
        opengate();
        if (thread_.joinable()) {
            http.stop();
            thread_.join();
        }
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& target) const { return base() + target; }

    // Blocks a handler until the test ends. The bound only keeps a broken client from hanging
    // the whole run; no test relies on it.
    void waitgate() {
        std::unique_lock<std::mutex> lock(mutex_);
        gate_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
    }

    std::vector<SeenRequest> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

  private:
    void opengate() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        gate_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = false;
    std::vector<SeenRequest> seen_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace zvktest
