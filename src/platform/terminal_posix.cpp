/*
 * Answers yes only when isatty reports both standard input and standard error.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace zvk {

bool interactiveterminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

}  // namespace zvk
