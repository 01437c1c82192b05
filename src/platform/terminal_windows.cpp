#include <io.h>

#include <cstdio>

#include "platform/terminal.h"

namespace zvk {

bool interactiveterminal() { return ::_isatty(::_fileno(stdin)) != 0 && ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace zvk
