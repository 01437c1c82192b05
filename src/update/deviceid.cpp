/*
 * Returns the platform machine identifier unchanged, read afresh on every call.
 */
#include "update/deviceid.h"

#include "platform/machine.h"

namespace zvk {

std::string getdeviceid() { return readmachineid(); }

}  // namespace zvk
