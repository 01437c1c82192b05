#pragma once
// HTTP GET for the update client, on libcurl. Every call uses a fresh handle: no connection,
// cookie or setting carries over from one call to the next.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zvk {

inline constexpr const char* kFetchAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr const char* kFetchUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr long kFetchReadTimeoutSeconds = 10;
inline constexpr long kFetchMaxRedirects = 15;

struct FetchOptions {
    // No byte for this long, once connected, ends the call.
    long readtimeoutseconds = kFetchReadTimeoutSeconds;
    // With false, an https address (or a redirect to one) fails like any other error.
    bool allowhttps = true;
};

// Called around the body of the final reply, when its status is in the 200 range: begin with the
// announced length (0 when the reply announces none), work after each piece with the bytes
// received so far, end once the transfer is over, whether it succeeded or not.
struct TransferWatch {
    std::function<void(std::int64_t announced)> begin;
    std::function<void(std::int64_t received)> work;
    std::function<void()> end;
};

// GETs url and hands the body of the final reply to sink piece by piece; a sink that returns false
// ends the call. True only when the whole body arrived and the final status is in the 200 range
// (redirects, at most 15, are followed first).
bool httpget(const std::string& url, const FetchOptions& options,
             const std::function<bool(std::string_view)>& sink, const TransferWatch* watch = nullptr);

// The body as text, or the empty text on any failure, including a body that is not well-formed
// UTF-8. A leading byte-order mark stays in the text.
std::string httpgettext(const std::string& url, long readtimeoutseconds = kFetchReadTimeoutSeconds);

}  // namespace zvk
