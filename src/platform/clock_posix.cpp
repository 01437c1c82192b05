/*
 * Calendar conversions through the POSIX reentrant calls localtime_r and timegm.
 */
#include <time.h>

#include "platform/clock.h"

namespace zvk {

void localcalendar(std::time_t t, std::tm& out) { ::localtime_r(&t, &out); }

std::int64_t utcseconds(std::tm tm) { return static_cast<std::int64_t>(::timegm(&tm)); }

}  // namespace zvk
