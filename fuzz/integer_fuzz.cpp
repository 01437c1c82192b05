// isinteger and both 32-bit conversions agree with each other and with a plain reading of decimal text.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto value = zvk::tointeger(text);
    if (zvk::isinteger(text) != value.has_value()) std::abort();
    // Plain decimal: optional sign and digits only.
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos) {
        errno = 0;
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        const bool inrange = errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
        if (inrange != value.has_value()) std::abort();
        if (inrange && *value != v) std::abort();
        if (zvk::tosettinginteger(text) != value) std::abort();
    }
    return 0;
}
