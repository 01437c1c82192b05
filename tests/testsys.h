#pragma once
// What the shared test helpers ask of the system, with one source per system (testsys_posix.cpp,
// testsys_windows.cpp) as in src/platform.
#include <ctime>
#include <optional>
#include <string>

namespace zvktest {

// A new, empty, uniquely named folder in the system's temporary folder; its path with "/" between
// names and no final separator. Aborts when none can be made.
std::string maketempfolder();

// Sets a file's last-write time (and its last-access time, to the same moment unless given apart).
bool setfiletimes(const std::string& path, std::time_t seconds, long nanoseconds,
                  std::optional<std::time_t> accessseconds);

// A file's last-write time in whole seconds, or -1 when the file is not there.
std::time_t filetimeof(const std::string& path);

// Sets an environment variable of the process, or removes it (nothing).
void setenvironment(const std::string& name, const std::optional<std::string>& value);

// Whether TZ may name a zone of the time-zone database ("America/St_Johns"); the Windows C
// library knows only the "CST-8" form.
bool namedtimezones();

// Whether a file name may be any bytes (a POSIX file system), such as GBK bytes copied from a
// Windows machine as they were; a Windows file system holds names in UTF-16 only.
bool bytefilenames();

// Whether the tests run with rights that permissions do not stop (root).
bool runningasroot();

}  // namespace zvktest
