#include "preview/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "generate/textfile.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/fspath.h"
#include "platform/netaddress.h"
#include "platform/netsocket.h"
#include "platform/steadyread.h"
#include "preview/addressmap.h"
#include "preview/hostcheck.h"
#include "preview/reloadscript.h"
#include "preview/servedfiles.h"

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
constexpr const char* kBusyText = "同时打开实时预览的浏览器太多，这个页面暂时收不到更新；稍后自动重试。";
// "%s" is the name the request was sent to.
constexpr const char* kForeignHostText =
    "403 禁止访问：预览只回答发给本机地址或 localhost 的请求，这个请求发给了 %s。";
constexpr const char* kChangingText = "503 这个文件正在被改写，请稍后再试。";
constexpr const char* kReadFailedText = "500 读取文件失败。";

// Each browser holds one event stream, shared by its tabs; this many browsers at once.
constexpr int kMaxListeners = 16;
// An open stream looks this often whether its browser is still there.
constexpr auto kListenerLook = std::chrono::milliseconds(500);
// Something is sent this often on an idle stream, so a browser that left without a word is
// found out by the system (see ConnectionLimits::unackedms).
constexpr auto kKeepAliveEvery = std::chrono::seconds(5);
// Files up to this size are read whole, as one version, and answered from memory; larger ones
// (videos) are sent as they are read.
constexpr std::size_t kWholeReadLimit = 16u << 20;
// How long a request waits for a file that is being written to be written whole.
constexpr auto kSettleWait = std::chrono::seconds(3);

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

// Every answer: never kept by the browser, its type as given, and the same headers for GET and
// HEAD (the library adds Accept-Ranges to HEAD answers that lack it).
void common(httplib::Response& res) {
    if (res.has_header("Cache-Control")) return;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Accept-Ranges", "bytes");
}

void plaintext(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

// A range request none of whose ranges starts inside the body: 416, with the body's size.
bool refusedrange(const httplib::Request& req, httplib::Response& res, std::size_t size) {
    if (req.ranges.empty()) return false;
    for (const auto& [first, last] : req.ranges) {
        if (first >= 0 && static_cast<std::size_t>(first) < size) return false;
        if (first < 0 && last > 0 && size > 0) return false;  // the last bytes
    }
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return true;
}

// Reads the file whole as one version, waiting while a writer is at work on it.
SteadyRead readsettled(const std::string& file) {
    const auto giveup = std::chrono::steady_clock::now() + kSettleWait;
    for (;;) {
        SteadyRead r = readsteady(file, kWholeReadLimit);
        if (r.status != SteadyRead::changing || std::chrono::steady_clock::now() >= giveup) return r;
        const auto wait = std::chrono::nanoseconds(r.retryinns);
        std::this_thread::sleep_for(std::clamp<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(1),
                                                                         std::chrono::milliseconds(50)));
    }
}

// A token no earlier start of the server had.
std::string newrun() {
    std::random_device random;
    const std::uint64_t value =
        (static_cast<std::uint64_t>(random()) << 32) ^ random() ^
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The files a build watches itself: the page files right inside a first-level folder. A change to
// one of those gives a build, which tells the pages.
bool watchedbythebuild(const std::string& rest) {
    const auto slash = rest.find('/');
    return slash != std::string::npos && rest.find('/', slash + 1) == std::string::npos &&
           ispagefilename(std::string_view(rest).substr(slash + 1));
}

}  // namespace

struct PreviewServer::Impl {
    std::mutex lifecycle;  // start and stop
    std::unique_ptr<PreviewHttpServer> server;
    std::thread thread;
    std::atomic<bool> listening{false};
    std::atomic<bool> ended{false};
    std::atomic<int> listeners{0};
    std::shared_ptr<const AddressMap> map;
    std::unique_ptr<HostCheck> hosts;
    BuildEventQueue events;
    ServedFiles served;

    // The look at the served development files.
    std::thread checker;
    std::mutex checkmutex;
    std::condition_variable checkwake;
    bool checkstop = false;

    void sendhtml(httplib::Response& res, const std::string& html) {
        common(res);
        res.set_content(injectreloadscript(html, events.generation()), contenttypefor("page.html", html));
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

    // Whole paths tell where the user keeps things: only the user's own machine sees them.
    void sendnotfound(const httplib::Request& req, httplib::Response& res,
                      const std::vector<std::string>& tried) {
        const bool local = isloopbackaddress(req.remote_addr);
        std::string body = "<p><code>" + escapehtml(req.path) + "</code></p>\n<p>" +
                           escapehtml(kNotFoundTried) + "</p>\n<ul>\n";
        for (const auto& file : tried)
            body += "<li><code>" + escapehtml(local ? file : map->shownname(file)) + "</code></li>\n";
        body += "</ul>\n<p>" + escapehtml(kNotFoundSourceHtml) + "</p>\n";
        sendhtml(res, page(kNotFoundTitle, body));
        res.status = 404;
    }

    // A file too large to hold in memory, sent as it is read.
    void streamfile(const httplib::Request& req, httplib::Response& res, const std::string& file,
                    std::size_t size) {
        auto in = std::make_shared<std::ifstream>(fspath(file), std::ios::binary);
        if (!*in) {
            plaintext(res, 500, kReadFailedText);
            return;
        }
        if (refusedrange(req, res, size)) return;
        res.set_content_provider(size, mimetypefor(file),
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

    void sendfile(const httplib::Request& req, httplib::Response& res, const AddressLookup& found) {
        common(res);
        // A build rewrites its outputs in place: a file is read again until it reads as one version,
        // so no answer has the new start of a page and the old end.
        SteadyRead r = readsettled(found.file);
        switch (r.status) {
            case SteadyRead::read:
                break;
            case SteadyRead::missing:
                sendnotfound(req, res, {found.file});
                return;
            case SteadyRead::toolarge:
                streamfile(req, res, found.file, static_cast<std::size_t>(r.identity.size));
                return;
            case SteadyRead::changing:
                res.set_header("Retry-After", "1");
                plaintext(res, 503, kChangingText);
                return;
            case SteadyRead::failed:
                plaintext(res, 500, kReadFailedText);
                return;
        }
        if (found.fromsource && !watchedbythebuild(found.rest)) served.remember(found.file, r.identity);
        if (mimetypefor(found.file) == "text/html") {
            sendhtml(res, r.bytes);
        } else {
            const std::string type = contenttypefor(found.file, r.bytes);
            res.set_content(std::move(r.bytes), type);
        }
        refusedrange(req, res, res.body.size());
    }

    void servefiles(const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        common(res);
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
                sendfile(req, res, found);
                return;
            case AddressLookup::redirect:
                res.set_redirect(encodepath(found.location));
                return;
            case AddressLookup::refused:
                plaintext(res, 403, kRefusedText);
                return;
            case AddressLookup::notfound:
                sendnotfound(req, res, found.tried);
                return;
        }
    }

    void streamevents(httplib::Response& res) {
        common(res);
        if (++listeners > kMaxListeners) {
            --listeners;
            // A stream the browser reads, so the page can say why and ask again later: an error
            // status would end the browser's attempts for good.
            const std::string refused = nlohmann::json{{"type", "refused"}, {"text", kBusyText}}.dump();
            res.set_content("retry: 3000\n\ndata: " + refused + "\n\n", "text/event-stream");
            return;
        }
        auto cursor = std::make_shared<std::uint64_t>(0);
        auto started = std::make_shared<bool>(false);
        auto lastsent = std::make_shared<std::chrono::steady_clock::time_point>();
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, cursor, started, lastsent](std::size_t, httplib::DataSink& sink) {
                std::string out;
                if (!*started) {
                    *started = true;
                    out = "retry: 1000\n\ndata: " + events.hello(*cursor) + "\n\n";
                }
                while (out.empty()) {
                    std::vector<std::string> messages;
                    if (!events.wait(*cursor, messages, kListenerLook)) return false;
                    for (const auto& m : messages) out += "data: " + m + "\n\n";
                    if (!out.empty()) break;
                    if (PreviewHttpServer::peergone()) return false;
                    if (std::chrono::steady_clock::now() - *lastsent >= kKeepAliveEvery)
                        out = ": keep-alive\n\n";
                }
                *lastsent = std::chrono::steady_clock::now();
                return sink.write(out.data(), out.size());
            },
            [this](bool) { --listeners; });
    }

    void routes() {
        server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!hosts->allows(req.get_header_value("Host"), req.local_addr)) {
                common(res);
                res.set_header("Connection", "close");
                plaintext(res, 403, format(kForeignHostText, hostpart(req.get_header_value("Host"))));
                return httplib::Server::HandlerResponse::Handled;
            }
            if (req.method == "GET" || req.method == "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            common(res);
            res.set_header("Allow", "GET, HEAD");
            res.set_header("Connection", "close");
            plaintext(res, 405, kMethodText);
            return httplib::Server::HandlerResponse::Handled;
        });
        auto script = [](const std::string& text) {
            return [&text](const httplib::Request&, httplib::Response& res) {
                common(res);
                res.set_content(text, "text/javascript; charset=utf-8");
            };
        };
        server->Get(kPreviewScriptPath, script(reloadscript()));
        server->Get(kPreviewWorkerPath, script(reloadworkerscript()));
        server->Get(kPreviewStatePath, [this](const httplib::Request&, httplib::Response& res) {
            common(res);
            res.set_content(events.hello(), "application/json");
        });
        server->Get(kPreviewEventsPath,
                    [this](const httplib::Request&, httplib::Response& res) { streamevents(res); });
        server->Get(".*",
                    [this](const httplib::Request& req, httplib::Response& res) { servefiles(req, res); });
    }

    void startchecker(int intervalms) {
        checkstop = false;
        if (intervalms < 1) return;
        checker = std::thread([this, intervalms] {
            std::unique_lock lock(checkmutex);
            while (!checkwake.wait_for(lock, std::chrono::milliseconds(intervalms),
                                       [this] { return checkstop; })) {
                lock.unlock();
                events.publishfiles(served.changed());
                lock.lock();
            }
        });
    }

    void stopchecker() {
        {
            std::lock_guard lock(checkmutex);
            checkstop = true;
        }
        checkwake.notify_all();
        if (checker.joinable()) checker.join();
    }

    void stoplocked() {
        if (!server) return;
        events.close();
        stopchecker();
        server->stopall();
        if (thread.joinable()) thread.join();
        server.reset();
        listening = false;
    }
};

PreviewServer::PreviewServer() : impl_(std::make_unique<Impl>()) {}

PreviewServer::~PreviewServer() { stop(); }

PreviewAddress PreviewServer::start(const CurrentProject& project, const std::string& host, int port,
                                    PortChoice choice) {
    PreviewSettings settings;
    settings.host = host;
    settings.port = port;
    settings.choice = choice;
    return start(project, settings);
}

PreviewAddress PreviewServer::start(const CurrentProject& project, const PreviewSettings& settings) {
    if (project.source.empty()) throw Error(kPreviewNoProjectMessage);
    // An address only: a name would be looked up, and could lead anywhere.
    const auto numeric = settings.host == "localhost" ? std::optional<std::string>("127.0.0.1")
                                                      : numericaddress(settings.host);
    if (!numeric) throw Error(format(kPreviewBadHostMessage, settings.host));
    const std::string& host = *numeric;
    const int port = settings.port;

    Impl& d = *impl_;
    std::lock_guard lock(d.lifecycle);
    d.stoplocked();
    d.events.reopen(settings.run.empty() ? newrun() : settings.run);
    d.served.clear();
    d.map = std::make_shared<const AddressMap>(project, settings.privatefiles);
    d.hosts = std::make_unique<HostCheck>(host);
    d.server = std::make_unique<PreviewHttpServer>(settings.limits);
    // The library's default asks for SO_REUSEPORT, which lets a second server share a port that is
    // taken instead of failing; a taken port must fail so that the next one is tried.
    d.server->set_socket_options([](socket_t sock) { reuseaddressonly(sock); });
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
        const int last =
            settings.choice == PortChoice::nearby ? std::min(port + kPreviewPortRange - 1, 65535) : port;
        for (int p = port; p <= last && address.port == 0; ++p) {
            if (d.server->bind_to_port(host, p)) address.port = p;
        }
        if (address.port == 0) {
            d.server.reset();
            if (settings.choice == PortChoice::exact)
                throw Error(format(kPreviewPortTakenMessage, formathostport(host, port)));
            throw Error(format(kPreviewNoFreePortMessage, host, port, last));
        }
    }
    address.url = "http://" + formathostport(openablehost(host), address.port) + "/";
    d.server->widenbacklog();

    d.ended = false;
    PreviewHttpServer* server = d.server.get();
    d.thread = std::thread([&d, server] {
        server->listen_after_bind();
        d.ended = true;
    });
    // stop() only reaches a server that has begun its accept loop.
    while (!server->is_running() && !d.ended) std::this_thread::yield();
    d.listening = !d.ended;
    d.startchecker(settings.checkintervalms);
    return address;
}

void PreviewServer::stop() {
    std::lock_guard lock(impl_->lifecycle);
    impl_->stoplocked();
}

bool PreviewServer::running() const { return impl_->listening; }

void PreviewServer::publish(const BuildEvent& event) { impl_->events.publish(event); }

std::string PreviewServer::generation() const { return impl_->events.generation(); }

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
