// Splitting a version-control command line: no crash, and no word holds a character the line lacks.
#include <cstdlib>
#include <string>

#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const auto& word : zvk::splitcommandline(line)) {
        if (word.find_first_not_of(line) != std::string::npos) std::abort();
        total += word.size();
    }
    if (total > line.size()) std::abort();
    return 0;
}
