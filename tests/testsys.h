#pragma once
// What the shared test helpers ask of the system, with one source per system (testsys_posix.cpp,
// testsys_windows.cpp) as in src/platform.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/netsocket.h"

namespace zvktest {

// A new, empty, uniquely named folder in the system's temporary folder; its path with "/" between
// names and no final separator. Aborts when none can be made.
std::string maketempfolder();

// Sets a file's last-write time (and its last-access time, to the same moment unless given apart).
bool setfiletimes(const std::string& path, std::time_t seconds, long nanoseconds,
                  std::optional<std::time_t> accessseconds);

// A file's last-write time in whole seconds, or -1 when the file is not there.
std::time_t filetimeof(const std::string& path);

// A file's (or folder's) last-access and last-write times in nanoseconds since the epoch, after
// links. Windows keeps times in steps of 100 ns.
struct FileTimes {
    std::int64_t access = 0, write = 0;
};
std::optional<FileTimes> filetimesof(const std::string& path);
bool putfiletimes(const std::string& path, const FileTimes& times);

// A file's permission bits (07777), after links; 0 when it is not there. On Windows only the
// read-only flag stands behind them.
unsigned modeof(const std::string& path);

// Sets a file's permission bits; on Windows a bits without 0200 makes the file read-only.
bool setmode(const std::string& path, unsigned bits);

// A command line that runs a program appending its arguments, each in brackets ("[a][b]"), as
// one line to argsfile: a shell script written at script, or on Windows the seam's child program.
std::string recordercommand(const std::string& script, const std::string& argsfile);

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

// The system's text for what went wrong, as an error adds it after its own words. Windows names
// some of these with one code: a missing folder and a file where a folder should be are both "the
// path is not found", a folder opened as a file is "access denied", and a folder started as a
// program is a file that is not found.
enum class Fault { nosuchfile, nosuchfolder, isafolder, notafolder, denied, folderasprogram };
std::string systemtext(Fault fault);

// Whether symbolic links may be made: on Windows that takes a right few users hold.
bool symlinks();

// Whether files carry permission bits for owner, group and others that bind (chmod 0 stops a
// read); a Windows file has a read-only flag alone.
bool permissionbits();

// Whether the POSIX special files are there: /dev/null, /dev/full, /proc and named pipes.
bool devicefiles();

// Makes a named pipe (false where devicefiles() is).
bool makefifo(const std::string& path);

// Whether two names that differ in case alone name two files; on Windows they name one.
bool casesensitivenames();

// What a command line printed on its standard output, and how it ended (-1: not by an exit).
struct CommandRun {
    int status = -1;
    std::string out;
};

// Runs a command line written for the POSIX shell. Windows has no such shell: there the line is
// read as far as the tests write it (words quoted with '...' or "...", "$(printf '...')" inside
// "...", "cd DIR &&" and "timeout N" in front, 2>&1, 2>/dev/null and 2>FILE behind).
CommandRun runshell(const std::string& cmd);

// A TCP connection to 127.0.0.1:port; nothing when it is refused.
std::optional<zvk::Socket> connectloopback(int port);

// How much the system takes in for a socket before its sender must wait.
void setreceivebuffer(zvk::Socket fd, int bytes);

// Closes a connection with a reset instead of an orderly end.
void resetsocket(zvk::Socket fd);

// Whether the peer has closed its end (or the connection broke), looked at without waiting; data
// that is still there to read is no close.
bool closedbypeer(zvk::Socket fd);

}  // namespace zvktest
