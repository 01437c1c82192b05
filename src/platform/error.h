#pragma once
// The one failure type of the system: its message is the exact text the user sees.
#include <stdexcept>
#include <string>

namespace zvk {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The system's own text for an errno value ("No such file or directory").
std::string systemmessage(int err);

}  // namespace zvk
