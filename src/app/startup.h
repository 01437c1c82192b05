#pragma once
// Start-up decisions without a window: paths, the watch interval, the write probe and relocation.
// Messages, starting the copy and ending the process are the caller's.
//
// Two kinds of program: one run from its own folder keeps its data beside itself and moves to a
// folder it can write when it cannot; one installed by the package manager (its executable lies in
// the install prefix's bin folder, fixed at build time) keeps its data in the user's data folder
// and never copies itself, since the package manager owns and updates its files.
#include <string>
#include <vector>

namespace zvk {

inline constexpr const char* kDatabaseFile = "voduvide.db";
inline constexpr const char* kConfigFile = "config.ini";
inline constexpr const char* kProbeFile = "t1e2s3t4.txt";
inline constexpr const char* kAppExecutable = "voduvide";
inline constexpr const char* kRelocationFolder = "voduvide/";
inline constexpr const char* kNoWritableFolderMessage = "所有目录都无写入权限，请手动复制软件并设置访问权限";
// Our own texts for an installed program whose data folder is of no use.
inline constexpr const char* kNoDataFolderMessage = "找不到用户数据目录，请设置 HOME 或 XDG_DATA_HOME";
inline constexpr const char* kDataFolderUnusableHead = "用户数据目录无法使用：";
inline constexpr const char* kDataFolderUnusableTail = "，请确认它属于当前用户并且可以写入";

struct AppPaths {
    // The folder the program works in, ending with "/": the executable's own folder, or the user's
    // data folder for an installed program.
    std::string AppFolder;
    std::string DatabasePath;  // AppFolder + "voduvide.db"
    std::string ConfigPath;    // AppFolder + "config.ini"
    // Installed by the package manager: no relocation, no updater of its own.
    bool installed = false;
};

AppPaths makeapppaths(const std::string& executablepath);
// The paths of an installed program whose data folder is datafolder.
AppPaths installedapppaths(const std::string& datafolder);

// The folder the install rules put the programs in (CMAKE_INSTALL_PREFIX/bin), fixed at build time.
extern const char* const kInstallBinFolder;
// Whether the executable lies in installbinfolder, both with every link resolved. What the folder
// lets its user write plays no part: a program run from a read-only copy of the build folder is
// still one that moves to a writable folder.
bool isinstalledprogram(const std::string& executablepath, const std::string& installbinfolder);
// An installed program's data folder: $XDG_DATA_HOME/voduvide/, else $HOME/.local/share/voduvide/
// (a relative value counts as unset); empty when neither is set.
std::string userdatafolder();

// The paths for executablepath: installed ones when it lies in installbinfolder, else its folder.
AppPaths apppathsfor(const std::string& executablepath, const std::string& installbinfolder);
// For the running executable. An installed program's data folder is made (mode 0700) when missing,
// so the window and zvk find the same database ready; without HOME or XDG_DATA_HOME it raises
// kNoDataFolderMessage.
AppPaths currentapppaths();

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

// An installed program's start-up check of its data folder: made with mode 0700 when missing (what
// is already there, a database an earlier relocation left included, is used as it is), then it
// must be the user's own and take a write. Writable, or NoCandidate with the message to show
// before the program ends. Nothing is copied and nothing is started.
StartupDecision checkdatafolder(const std::string& datafolder);

// The start-up check for paths: checkdatafolder for an installed program, else checkappfolder
// with the relocation candidates of this system.
StartupDecision checkstartupfolder(const AppPaths& paths);

// After the message: copies the files and returns the program to start in the candidate, or ""
// when there is none (start-up then goes on in place). The program is only returned when it is
// the copy just made of appfolder's program, byte for byte and not writable by others.
std::string relocate(const std::string& appfolder, const std::string& candidate);

}  // namespace zvk
