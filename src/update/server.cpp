// The update server's base address, fixed when the program is built. Only this file sees the
// ZVK_UPDATE_SERVER definition, so configuring another server rebuilds nothing else.
#include "update/check.h"

#ifndef ZVK_UPDATE_SERVER
#define ZVK_UPDATE_SERVER ""
#endif

namespace zvk {

const char* const kUpdateServer = ZVK_UPDATE_SERVER;

}  // namespace zvk
