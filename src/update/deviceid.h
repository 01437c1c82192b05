#pragma once
// The device identifier that the start-up update request carries in "sbid".
#include <string>

namespace zvk {

// The machine identifier exactly as the system keeps it, or the empty text. Computed afresh at
// each call and kept nowhere.
std::string getdeviceid();

}  // namespace zvk
