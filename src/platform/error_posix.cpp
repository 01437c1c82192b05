#include <cstring>

#include "platform/error.h"

namespace zvk {

std::string systemmessage(int err) {
    char buf[256];
    // GNU strerror_r may return a static text instead of filling buf.
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace zvk
