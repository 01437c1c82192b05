// The folder the install rules put the programs in, fixed when the program is built. Only this
// file sees the ZVK_INSTALL_BINDIR definition, so another install prefix rebuilds nothing else.
#include "app/startup.h"

#ifndef ZVK_INSTALL_BINDIR
#define ZVK_INSTALL_BINDIR ""
#endif

namespace zvk {

const char* const kInstallBinFolder = ZVK_INSTALL_BINDIR;

}  // namespace zvk
