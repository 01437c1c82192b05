#pragma once
// Calendar conversions, which each system names its own way.
#include <cstdint>
#include <ctime>

namespace zvk {

// The local calendar time of a moment in seconds since the epoch.
void localcalendar(std::time_t t, std::tm& out);

// A calendar time read as UTC, in seconds since the epoch.
std::int64_t utcseconds(std::tm tm);

}  // namespace zvk
