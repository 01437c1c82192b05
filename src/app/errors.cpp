#include "app/errors.h"

namespace zvk {

std::string errorboxtext(const std::string& message) {
    // A last byte below 0x80 is the whole last character; any multi-byte character is above '.'.
    if (!message.empty()) {
        const auto last = static_cast<unsigned char>(message.back());
        if (last < 0x80 && last <= '.') return message;
    }
    return message + ".";
}

std::string errorboxtitle(const std::string& executablepath) {
    std::string name = executablepath.substr(executablepath.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] + 32);
    }
    return name;
}

}  // namespace zvk
