#pragma once
// Message digests, through OpenSSL's libcrypto.
#include <string>
#include <string_view>

namespace zvk {

// The SHA-256 of the bytes as 64 lower-case hex digits; the empty text if libcrypto fails.
std::string sha256hex(std::string_view bytes);

}  // namespace zvk
