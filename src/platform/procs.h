#pragma once
// Running processes and the desktop's handler for addresses.
#include <sys/types.h>

#include <string>
#include <vector>

namespace zvk {

// Processes whose executable is the given file: the same file on disk, or the file that lay at
// that path when the process started and has since been replaced. A name alone never matches.
// Processes that cannot be inspected (another user's, say) are left out.
std::vector<pid_t> processesrunning(const std::string& executable);

// Ends the process at once, provided it still runs that executable: a process id that was freed
// and reused since the listing is left alone. False when it was not ended.
bool endprocessrunning(pid_t pid, const std::string& executable);

// Hands an address to the desktop's default handler without waiting. False when no handler
// could be started.
bool openaddress(const std::string& address);

}  // namespace zvk
