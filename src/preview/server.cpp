#include "preview/server.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/netaddress.h"
#include "preview/addressmap.h"
#include "preview/reloadscript.h"

namespace zvk {

namespace {

constexpr const char* kListingTitle = "已生成的页面";
constexpr const char* kListingEmpty = "还没有生成任何页面。";
constexpr const char* kNotFoundTitle = "找不到这个地址";
constexpr const char* kNotFoundTried = "依次查找过这些文件，都不存在：";
constexpr const char* kNotFoundSourceHtml =
    "开发目录里的 html 文件是页面的源文件，预览只提供生成后的页面（输出目录）。";
constexpr const char* kRefusedText =
    "403 禁止访问：预览不提供隐藏文件、数据库、配置文件和映射目录以外的文件。";
constexpr const char* kMethodText = "405 预览只接受 GET 和 HEAD 请求。";
constexpr const char* kBusyText = "503 打开的预览页面太多。";

// Event streams hold a server thread each; the rest of the pool stays free for files.
constexpr int kServerThreads = 24;
constexpr int kMaxListeners = 16;
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

std::string escapehtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Percent-encodes an address path for a link or a Location header; "/" stays.
std::string encodepath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escapehtml(title) +
           "</title></head>\n<body>\n<h1>" + escapehtml(title) + "</h1>\n" + body + "</body></html>\n";
}

std::string formathostport(const std::string& host, int port) {
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + std::to_string(port);
}

std::string openablehost(const std::string& host) {
    if (host == "0.0.0.0" || host.empty()) return "127.0.0.1";
    if (host == "::") return "::1";
    return host;
}

std::string format(const char* pattern, const std::string& text, int a = 0, int b = 0) {
    const int n = std::snprintf(nullptr, 0, pattern, text.c_str(), a, b);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, text.c_str(), a, b);
    out.resize(out.size() - 1);
    return out;
}

void nocache(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
}

}  // namespace

struct PreviewServer::Impl {
    std::mutex lifecycle;  // start and stop
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> listening{false};
    std::atomic<bool> ended{false};
    std::atomic<int> listeners{0};
    std::shared_ptr<const AddressMap> map;
    BuildEventQueue events;

    void sendhtml(httplib::Response& res, const std::string& html) {
        nocache(res);
        res.set_content(injectreloadscript(html, events.generation()), "text/html; charset=utf-8");
    }

    void sendlisting(httplib::Response& res) {
        std::string body;
        const auto pages = map->pageaddresses();
        if (pages.empty()) body += "<p>" + escapehtml(kListingEmpty) + "</p>\n";
        body += "<ul>\n";
        for (const auto& address : pages) {
            body += "<li><a href=\"" + escapehtml(encodepath(address)) + "\">" + escapehtml(address) +
                    "</a></li>\n";
        }
        body += "</ul>\n";
        sendhtml(res, page(kListingTitle, body));
    }

    void sendnotfound(httplib::Response& res, const std::string& path,
                      const std::vector<std::string>& tried) {
        std::string body =
            "<p><code>" + escapehtml(path) + "</code></p>\n<p>" + escapehtml(kNotFoundTried) + "</p>\n<ul>\n";
        for (const auto& file : tried) body += "<li><code>" + escapehtml(file) + "</code></li>\n";
        body += "</ul>\n<p>" + escapehtml(kNotFoundSourceHtml) + "</p>\n";
        sendhtml(res, page(kNotFoundTitle, body));
        res.status = 404;
    }

    void sendfile(httplib::Response& res, const std::string& file) {
        const std::string type = mimetypefor(file);
        if (type.rfind("text/html", 0) == 0) {
            const auto bytes = readbytes(file);
            if (!bytes) {
                res.status = 404;
                return;
            }
            sendhtml(res, *bytes);
            return;
        }
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (!*in || ec) {
            res.status = 404;
            return;
        }
        nocache(res);
        res.set_content_provider(static_cast<std::size_t>(size), type,
                                 [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     std::vector<char> buf(std::min<std::size_t>(length, 64 * 1024));
                                     in->clear();
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                     const auto got = in->gcount();
                                     if (got <= 0) return false;
                                     return sink.write(buf.data(), static_cast<std::size_t>(got));
                                 });
    }

    void servefiles(const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        if (path.rfind(kPreviewReservedPrefix, 0) == 0) {
            res.status = 404;
            return;
        }
        if (path == "/") {
            const std::string index = map->indexaddress();
            if (index.empty()) {
                sendlisting(res);
                return;
            }
            // Pages refer to their files relatively too: the home page is shown at its own address.
            if (index != "/index.html") {
                res.set_redirect(encodepath(index));
                return;
            }
        }
        const AddressLookup found = map->find(path == "/" ? "/index.html" : path);
        switch (found.outcome) {
            case AddressLookup::found:
                sendfile(res, found.file);
                return;
            case AddressLookup::redirect:
                res.set_redirect(encodepath(found.location));
                return;
            case AddressLookup::refused:
                res.status = 403;
                res.set_content(kRefusedText, "text/plain; charset=utf-8");
                return;
            case AddressLookup::notfound:
                sendnotfound(res, path, found.tried);
                return;
        }
    }

    void streamevents(httplib::Response& res) {
        if (++listeners > kMaxListeners) {
            --listeners;
            res.status = 503;
            res.set_content(kBusyText, "text/plain; charset=utf-8");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        auto cursor = std::make_shared<std::uint64_t>(0);
        auto started = std::make_shared<bool>(false);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, cursor, started](std::size_t, httplib::DataSink& sink) {
                std::string out;
                if (!*started) {
                    *started = true;
                    out = "retry: 1000\n\ndata: " + events.hello(*cursor) + "\n\n";
                } else {
                    std::vector<std::string> messages;
                    if (!events.wait(*cursor, messages, kKeepAliveEvery)) return false;
                    if (messages.empty()) out = ": keep-alive\n\n";
                    for (const auto& m : messages) out += "data: " + m + "\n\n";
                }
                return sink.write(out.data(), out.size());
            },
            [this](bool) { --listeners; });
    }

    void routes() {
        server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" || req.method == "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_header("Connection", "close");
            res.set_content(kMethodText, "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        });
        server->Get(kPreviewScriptPath, [](const httplib::Request&, httplib::Response& res) {
            nocache(res);
            res.set_content(reloadscript(), "text/javascript; charset=utf-8");
        });
        server->Get(kPreviewEventsPath,
                    [this](const httplib::Request&, httplib::Response& res) { streamevents(res); });
        server->Get(".*",
                    [this](const httplib::Request& req, httplib::Response& res) { servefiles(req, res); });
    }

    void stoplocked() {
        if (!server) return;
        events.close();
        server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
        listening = false;
    }
};

PreviewServer::PreviewServer() : impl_(std::make_unique<Impl>()) {}

PreviewServer::~PreviewServer() { stop(); }

PreviewAddress PreviewServer::start(const CurrentProject& project, const std::string& host, int port,
                                    PortChoice choice) {
    if (project.source.empty()) throw Error(kPreviewNoProjectMessage);
    Impl& d = *impl_;
    std::lock_guard lock(d.lifecycle);
    d.stoplocked();
    d.events.reopen();
    d.map = std::make_shared<const AddressMap>(project);
    d.server = std::make_unique<httplib::Server>();
    d.server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // The library's default asks for SO_REUSEPORT, which lets a second server share a port that is
    // taken instead of failing; a taken port must fail so that the next one is tried.
    d.server->set_socket_options([](auto sock) { ownlisteningport(static_cast<std::intptr_t>(sock)); });
    // Headers and body go out in separate writes; without this each small reply waits for the
    // browser's delayed acknowledgement (some 40 ms on loopback), for every file of a page.
    d.server->set_tcp_nodelay(true);
    d.routes();

    PreviewAddress address;
    address.host = host;
    if (port == 0) {
        address.port = d.server->bind_to_any_port(host);
        if (address.port <= 0) {
            d.server.reset();
            throw Error(format(kPreviewPortTakenMessage, formathostport(host, 0)));
        }
    } else {
        const int last = choice == PortChoice::nearby ? std::min(port + kPreviewPortRange - 1, 65535) : port;
        for (int p = port; p <= last && address.port == 0; ++p) {
            if (d.server->bind_to_port(host, p)) address.port = p;
        }
        if (address.port == 0) {
            d.server.reset();
            if (choice == PortChoice::exact)
                throw Error(format(kPreviewPortTakenMessage, formathostport(host, port)));
            throw Error(format(kPreviewNoFreePortMessage, host, port, last));
        }
    }
    address.url = "http://" + formathostport(openablehost(host), address.port) + "/";

    d.ended = false;
    httplib::Server* server = d.server.get();
    d.thread = std::thread([&d, server] {
        server->listen_after_bind();
        d.ended = true;
    });
    // stop() only reaches a server that has begun its accept loop.
    while (!server->is_running() && !d.ended) std::this_thread::yield();
    d.listening = !d.ended;
    return address;
}

void PreviewServer::stop() {
    std::lock_guard lock(impl_->lifecycle);
    impl_->stoplocked();
}

bool PreviewServer::running() const { return impl_->listening; }

void PreviewServer::publish(const BuildEvent& event) { impl_->events.publish(event); }

std::string firstpageurl(const PreviewAddress& address, const CurrentProject& project) {
    const AddressMap map(project);
    std::string page = map.indexaddress();
    if (page.empty()) {
        const auto pages = map.pageaddresses();
        if (!pages.empty()) page = pages.front();
    }
    // address.url ends with "/", and every page address starts with one.
    return page.empty() ? address.url : address.url + encodepath(page.substr(1));
}

}  // namespace zvk
