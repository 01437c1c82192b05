#include "update/fetch.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/encoding.h"

namespace zvk {

namespace {

using Clock = std::chrono::steady_clock;

// A reply to the version query is a few hundred bytes; a server that sends without end must not
// fill the memory.
constexpr std::size_t kTextLimit = 16u << 20;

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Call {
    CURL* handle = nullptr;
    const std::function<bool(std::string_view)>* sink = nullptr;
    const TransferWatch* watch = nullptr;
    std::chrono::seconds readtimeout{kFetchReadTimeoutSeconds};
    // The read time-out counts from the moment a request can go out; name lookup and connecting
    // keep the system's own limits.
    bool connected = false;
    Clock::time_point lastbyte{};
    bool begun = false;
    std::int64_t received = 0;
};

int onprereq(void* data, char*, char*, int, int) {
    auto& c = *static_cast<Call*>(data);
    c.connected = true;
    c.lastbyte = Clock::now();
    return CURL_PREREQFUNC_OK;
}

std::size_t onheader(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto& c = *static_cast<Call*>(data);
    const std::size_t len = size * count;
    c.lastbyte = Clock::now();
    const std::string_view line(bytes, len);
    if (line != "\r\n" && line != "\n") return len;
    // The blank line ends one reply's headers: a redirect that will be followed, or the final reply.
    long status = 0;
    curl_easy_getinfo(c.handle, CURLINFO_RESPONSE_CODE, &status);
    // A redirect's own body is read too (and may stall like any other), so the read time-out keeps
    // running across the hops.
    if (status >= 200 && status < 300 && !c.begun) {
        c.begun = true;
        if (c.watch != nullptr && c.watch->begin) {
            curl_off_t announced = -1;
            curl_easy_getinfo(c.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            c.watch->begin(announced > 0 ? static_cast<std::int64_t>(announced) : 0);
        }
    }
    return len;
}

std::size_t onbody(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto& c = *static_cast<Call*>(data);
    const std::size_t len = size * count;
    c.lastbyte = Clock::now();
    if (!(*c.sink)(std::string_view(bytes, len))) return 0;  // anything but len ends the transfer
    c.received += static_cast<std::int64_t>(len);
    if (c.begun && c.watch != nullptr && c.watch->work) c.watch->work(c.received);
    return len;
}

// libcurl calls this about once a second even while nothing arrives, which is what lets a silent
// server end the call.
int onprogress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& c = *static_cast<Call*>(data);
    if (!c.connected) return 0;
    return Clock::now() - c.lastbyte >= c.readtimeout ? 1 : 0;
}

void initonce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool httpget(const std::string& url, const FetchOptions& options,
             const std::function<bool(std::string_view)>& sink, const TransferWatch* watch) {
    initonce();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return false;
    CURL* h = handle.get();

    Call call;
    call.handle = h;
    call.sink = &sink;
    call.watch = watch;
    call.readtimeout = std::chrono::seconds(options.readtimeoutseconds > 0 ? options.readtimeoutseconds : 1);

    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, (std::string("Accept: ") + kFetchAccept).c_str()));
    if (!headers) return false;
    const char* protocols = options.allowhttps ? "http,https" : "http";

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kFetchMaxRedirects);
    // An empty cookie file switches the cookie engine on without reading anything: a cookie set by
    // a redirect goes out with the next hop and is forgotten with the handle.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, kFetchUserAgent);
    // Only a lower bound: libcurl and OpenSSL pick the newest version both ends speak, and the
    // certificate and host name are checked as libcurl does by default.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The update server is reached directly; proxy settings in the environment play no part.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onprereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &call);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onheader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &call);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onbody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onprogress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &call);

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (call.begun && watch != nullptr && watch->end) watch->end();
    // libcurl takes a connection closed in the middle of the headers for a complete reply with an
    // empty body; without the blank line that ends the final reply's headers nothing arrived.
    return rc == CURLE_OK && status >= 200 && status < 300 && call.begun;
}

std::string httpgettext(const std::string& url, long readtimeoutseconds) {
    std::string body;
    const std::function<bool(std::string_view)> sink = [&body](std::string_view piece) {
        if (body.size() + piece.size() > kTextLimit) return false;
        body.append(piece);
        return true;
    };
    FetchOptions options;
    options.readtimeoutseconds = readtimeoutseconds;
    if (!httpget(url, options, sink)) return {};
    if (!isvalidutf8(body)) return {};
    return body;
}

}  // namespace zvk
