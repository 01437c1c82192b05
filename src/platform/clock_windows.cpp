/*
 * Calendar conversions through the Windows CRT; a failed localtime_s leaves an all-zero tm.
 */
#include <time.h>

#include "platform/clock.h"

namespace zvk {

void localcalendar(std::time_t t, std::tm& out) {
    if (::localtime_s(&out, &t) != 0) out = std::tm{};
}

std::int64_t utcseconds(std::tm tm) { return static_cast<std::int64_t>(::_mkgmtime(&tm)); }

}  // namespace zvk
