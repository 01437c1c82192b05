#pragma once
// Start-up decisions without a window: paths, the watch interval, the write probe and relocation.
// Messages, starting the copy and ending the process are the caller's.
#include <string>
#include <vector>

namespace zvk {

inline constexpr const char* kDatabaseFile = "voduvide.db";
inline constexpr const char* kConfigFile = "config.ini";
inline constexpr const char* kProbeFile = "t1e2s3t4.txt";
inline constexpr const char* kAppExecutable = "voduvide";
inline constexpr const char* kRelocationFolder = "voduvide/";
inline constexpr const char* kNoWritableFolderMessage = "所有目录都无写入权限，请手动复制软件并设置访问权限";

struct AppPaths {
    std::string AppFolder;     // ends with "/"
    std::string DatabasePath;  // AppFolder + "voduvide.db"
    std::string ConfigPath;    // AppFolder + "config.ini"
};

AppPaths makeapppaths(const std::string& executablepath);
AppPaths currentapppaths();  // from the running executable

// [Conf] timeout of the INI file, read with tosettinginteger; anything else or missing gives 500.
int readwatchinterval(const std::string& configpath);

// Takes the watcher interval from the edit's text: converts the trimmed text ("'%s' is not a valid
// integer value"), stores it in watchinterval, then writes [Conf] timeout to the INI file at
// configpath ("Unable to write to %s"). Returns the new interval for the timer.
int saveinfo(const std::string& edittext, const std::string& configpath, int& watchinterval);

bool probewrite(const std::string& folder);
bool ensuredir(const std::string& folder);
// The candidate and its "config/" folder, each made with mode 0700 when missing.
bool makeappdir(const std::string& candidate);

// Copies the listed files of appfolder that exist into target. Program files replace what is
// there; the user's data (the database) is copied only when target has none, so a relocated copy
// never loses what was done in it. The updater's version record goes with the updater: one left in
// target without it is removed. Outcomes are not reported.
void copyappfiles(const std::string& appfolder, const std::string& target);
const std::vector<std::string>& copylist();
// The names of copylist that are the user's data rather than the program's.
bool isuserdata(const std::string& name);

// The relocation roots in the order they are tried, each followed by "voduvide/":
// $XDG_DATA_HOME (default $HOME/.local/share), $HOME, $XDG_CACHE_HOME (default $HOME/.cache).
// Only the user's own roots: a folder that others can write (/tmp, /var/tmp, $TMPDIR) is never
// one. An empty or relative value counts as unset; a root whose variable is unset and that has no
// default is left out, and no candidate appears twice.
std::vector<std::string> relocationcandidates();

struct StartupDecision {
    enum Kind { Writable, NoCandidate, Relocate } kind = Writable;
    std::string folder;   // the chosen candidate (Relocate)
    std::string message;  // the plain message to show (NoCandidate, Relocate)
};

// Probes appfolder; when it is not writable, chooses the first candidate that can be made,
// is writable, is not appfolder itself, and is the user's own: owned by the user, writable by
// nobody else, and not in a folder where others could swap it (writable by them without the
// sticky bit). A candidate that fails the last test is left exactly as it was found.
StartupDecision checkappfolder(const std::string& appfolder, const std::vector<std::string>& candidates);

// After the message: copies the files and returns the program to start in the candidate, or ""
// when there is none (start-up then goes on in place). The program is only returned when it is
// the copy just made of appfolder's program, byte for byte and not writable by others.
std::string relocate(const std::string& appfolder, const std::string& candidate);

}  // namespace zvk
