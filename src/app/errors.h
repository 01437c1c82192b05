#pragma once
// The error box's text and title.
#include <string>

namespace zvk {

// The error text with a full stop appended unless its last character's code is at most that of
// the full stop.
std::string errorboxtext(const std::string& message);

// The executable's file name up to its first full stop, every letter after the first in lower case.
std::string errorboxtitle(const std::string& executablepath);

}  // namespace zvk
