/*
 * Computes SHA-256 through libcrypto's EVP interface and writes each digest byte as two lower-case
 * hex digits, high nibble first.
 */
#include <openssl/evp.h>

#include <memory>

#include "platform/digest.h"

namespace zvk {

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string sha256hex(std::string_view bytes) {
    // The deleter frees the context on every return, the early failure return included.
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A failure at any step (allocation, init, update, final) gives the empty text.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * len);
    for (unsigned int i = 0; i < len; ++i) {
        // Example: byte 0x3A gives '3' then 'a'.
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 0xF];
    }
    return out;
}

}  // namespace zvk
