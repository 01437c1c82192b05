#pragma once
// A small built site served by a real preview server on 127.0.0.1, and a reader of its build
// events that runs on its own thread like a browser tab.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "catalogue/record.h"
#include "preview/reloadscript.h"
#include "preview/server.h"
#include "testutil.h"

namespace zvktest {

// Messages of one event stream, as parsed JSON, in arrival order.
class EventReader {
  public:
    explicit EventReader(int port) : client_("127.0.0.1", port) {
        client_.set_read_timeout(120, 0);
        thread_ = std::thread([this] {
            client_.Get(zvk::kPreviewEventsPath, [this](const char* data, std::size_t size) {
                std::lock_guard lock(mutex_);
                buffer_.append(data, size);
                for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
                    const std::string block = buffer_.substr(0, end);
                    buffer_.erase(0, end + 2);
                    if (block.rfind("data: ", 0) == 0)
                        messages_.push_back(nlohmann::json::parse(block.substr(6)));
                }
                arrived_.notify_all();
                return true;
            });
            std::lock_guard lock(mutex_);
            closed_ = true;
            arrived_.notify_all();
        });
    }
    ~EventReader() {
        client_.stop();
        thread_.join();
    }

    // The next message; nothing when the stream ends first. The bound only keeps a broken server
    // from hanging the test.
    std::optional<nlohmann::json> next() {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return !messages_.empty() || closed_; });
        if (messages_.empty()) return std::nullopt;
        nlohmann::json m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }

    // Waits for the stream to end (the server stopped).
    bool waitclosed() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_; });
    }

  private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string buffer_;
    std::deque<nlohmann::json> messages_;
    bool closed_ = false;
};

// dev/ is the development folder, out/ the output folder, remote/ the mirror of the remote site.
inline zvk::CurrentProject previewproject(const TempDir& tmp) {
    zvk::CurrentProject p;
    p.source = tmp / "dev/";
    p.topath = tmp / "out/";
    p.remopath = tmp / "remote/";
    p.remosubpath = "web/";
    p.osspath = "/static/";
    p.adminpath = "/admin/";
    p.isremo = true;
    p.jsversion = "7";
    return p;
}

}  // namespace zvktest
