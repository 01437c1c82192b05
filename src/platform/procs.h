#pragma once
// Running processes and the desktop's handler for addresses.
#include <sys/types.h>

#include <string>
#include <vector>

namespace zvk {

// The running user's processes that run the given file: as their executable, or as the script
// that an interpreter runs (a shell, Python, Perl, or the interpreter the file's "#!" line names),
// whether the file was given to it by its full path or relative to the process's folder. The file
// matches when it is the same file on disk, or the file that lay at that path when the process
// started and has since been replaced. A name alone never matches; another user's processes never
// do.
std::vector<pid_t> processesrunning(const std::string& executable);

// Ends the process at once, provided it still runs that file as above: a process id that was
// freed and reused since the listing is left alone. False when it was not ended.
bool endprocessrunning(pid_t pid, const std::string& executable);

// Hands an address to the desktop's default handler without waiting. False when no handler
// could be started.
bool openaddress(const std::string& address);

// The running process's own id.
pid_t ownprocessid();

}  // namespace zvk
