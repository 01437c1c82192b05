/*
 * Argument bytes pass through unchanged as UTF-8; the console needs no setup.
 */
#include "platform/console.h"

namespace zvk {

std::vector<std::string> programarguments(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void setupconsole() {}

}  // namespace zvk
