#include "app/errors.h"

#include "platform/text.h"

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
    for (std::size_t i = 1; i < name.size(); ++i) name[i] = asciilower(name[i]);
    return name;
}

}  // namespace zvk
