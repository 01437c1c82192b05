#include "app/startup.h"

#include <cstdint>
#include <optional>

#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/machine.h"
#include "platform/places.h"
#include "platform/text.h"
#include "update/updater.h"

namespace zvk {

namespace {

constexpr int kDefaultWatchInterval = 500;
constexpr int kPrivateFolderMode = 0700;
constexpr const char* kRelocatedMessageHead = "当前目录无权限，软件已移动到";
constexpr const char* kRelocatedMessageTail = "下，您可以删除桌面快捷方式，打开后，在菜单中创建桌面快捷方式";
// Eleven ASCII characters and CR LF; nobody reads it back.
constexpr const char kProbeContent[] = "write probe\r\n";

std::string withoutfinalslashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// root + sub ("/.cache"), without a doubled slash however root ends ("/home/u/" from $HOME, say).
std::string joinroot(std::string root, const std::string& sub) {
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + sub;
}

}  // namespace

AppPaths makeapppaths(const std::string& executablepath) {
    AppPaths p;
    const auto slash = executablepath.rfind('/');
    if (slash != std::string::npos) p.AppFolder = executablepath.substr(0, slash + 1);
    p.DatabasePath = p.AppFolder + kDatabaseFile;
    p.ConfigPath = p.AppFolder + kConfigFile;
    return p;
}

AppPaths installedapppaths(const std::string& datafolder) {
    AppPaths p;
    p.AppFolder = datafolder;
    if (!p.AppFolder.empty() && p.AppFolder.back() != '/') p.AppFolder += '/';
    p.DatabasePath = p.AppFolder + kDatabaseFile;
    p.ConfigPath = p.AppFolder + kConfigFile;
    p.installed = true;
    return p;
}

bool isinstalledprogram(const std::string& executablepath, const std::string& installbinfolder) {
    if (executablepath.empty() || installbinfolder.empty()) return false;
    const std::string program = resolvedpath(executablepath);
    const auto slash = program.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string folder = slash == 0 ? std::string("/") : program.substr(0, slash);
    return folder == withoutfinalslashes(resolvedpath(installbinfolder));
}

std::string userdatafolder() {
    const std::string root = userdatahome();
    return root.empty() ? std::string() : joinroot(root, "/") + kRelocationFolder;
}

AppPaths apppathsfor(const std::string& executablepath, const std::string& installbinfolder) {
    if (isinstalledprogram(executablepath, installbinfolder)) return installedapppaths(userdatafolder());
    return makeapppaths(executablepath);
}

AppPaths currentapppaths() {
    AppPaths p = apppathsfor(executablepath(), kInstallBinFolder);
    if (p.installed) {
        if (p.AppFolder.empty()) throw Error(kNoDataFolderMessage);
        makedirs(p.AppFolder, kPrivateFolderMode);
    }
    return p;
}

int readwatchinterval(const std::string& configpath) {
    const auto value = inireadstring(configpath, "Conf", "timeout");
    if (!value) return kDefaultWatchInterval;
    return tosettinginteger(*value).value_or(kDefaultWatchInterval);
}

int saveinfo(const std::string& edittext, const std::string& configpath, int& watchinterval) {
    const std::string text = trimcontrol(edittext);
    const std::optional<std::int32_t> value = tointeger(text);
    if (!value) throw Error("'" + text + "' is not a valid integer value");
    watchinterval = *value;
    iniwritestring(configpath, "Conf", "timeout", std::to_string(*value));
    return *value;
}

bool probewrite(const std::string& folder) {
    const std::string path = folder + kProbeFile;
    // Whatever stands under the probe's name is written to as it is: what counts is whether the
    // folder takes the write.
    const WriteResult result =
        writewhole(path, std::string_view(kProbeContent, sizeof kProbeContent - 1), false);
    if (!result.opened) return false;
    if (result.error != 0) throw cannotcreatefile(path, result.error);
    return true;
}

bool ensuredir(const std::string& folder) { return makedirs(folder); }

bool makeappdir(const std::string& candidate) {
    // The copy keeps the user's database there: nobody else is to read or change it.
    return makedirs(candidate, kPrivateFolderMode) && makedirs(candidate + "config/", kPrivateFolderMode);
}

const std::vector<std::string>& copylist() {
    static const std::vector<std::string> names = {programfile(kAppExecutable),
                                                   programfile(kUpdaterExecutable),
                                                   versionrecordpath(programfile(kUpdaterExecutable)),
                                                   kDatabaseFile,
                                                   "isbd.txt",
                                                   "软件使用说明书.txt"};
    return names;
}

bool isuserdata(const std::string& name) { return name == kDatabaseFile || name == kConfigFile; }

void copyappfiles(const std::string& appfolder, const std::string& target) {
    const std::string updater = programfile(kUpdaterExecutable);
    const std::string record = versionrecordpath(updater);
    bool updatercopied = false;
    for (const auto& name : copylist()) {
        if (isuserdata(name) && nonfolderexists(target + name)) continue;
        if (fileexists(appfolder + name)) {
            const bool copied = copyfilekeep(appfolder + name, target + name);
            if (name == updater) updatercopied = copied;
        } else if (name == record && updatercopied) {
            // A record of the updater that was just replaced would describe another file.
            removefile(target + name);
        }
    }
}

std::vector<std::string> relocationcandidates() {
    // The first root is an installed program's data folder too, so a later package install finds
    // the database a relocated copy worked on.
    std::vector<std::string> out;
    for (const auto& root : relocationroots()) out.push_back(root + kRelocationFolder);
    return out;
}

namespace {

// The folder above a candidate.
std::string parentof(const std::string& candidate) {
    std::string path = candidate;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // The root keeps its separator: "/" and, for a drive, "D:/" ("D:" alone is a current folder).
    if (slash == 0 || path[slash - 1] == ':') return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// A candidate that someone else made, can write, or can swap for their own would run their
// program with our data in reach: only a folder that is the user's alone will do.
bool usersown(const std::string& candidate) {
    return !opentoothers(parentof(candidate)) && ownprivatefolder(candidate);
}

// Whether files can really be written in the folder; the probe does not stay behind.
bool canwritein(const std::string& folder) {
    bool ok = false;
    try {
        ok = probewrite(folder);
    } catch (const Error&) {
        ok = false;
    }
    const std::string probe = folder + kProbeFile;
    ok = ok && fileexists(probe);
    if (ok) removefile(probe);
    return ok;
}

}  // namespace

StartupDecision checkdatafolder(const std::string& datafolder) {
    StartupDecision d;
    if (datafolder.empty()) {
        d.kind = StartupDecision::NoCandidate;
        d.message = kNoDataFolderMessage;
        return d;
    }
    makedirs(datafolder, kPrivateFolderMode);
    if (ownprivatefolder(datafolder) && canwritein(datafolder)) return d;
    d.kind = StartupDecision::NoCandidate;
    d.message = std::string(kDataFolderUnusableHead) + datafolder + kDataFolderUnusableTail;
    return d;
}

StartupDecision checkstartupfolder(const AppPaths& paths) {
    if (paths.installed) return checkdatafolder(paths.AppFolder);
    return checkappfolder(paths.AppFolder, relocationcandidates());
}

StartupDecision checkappfolder(const std::string& appfolder, const std::vector<std::string>& candidates) {
    StartupDecision d;
    probewrite(appfolder);
    const std::string probe = appfolder + kProbeFile;
    if (fileexists(probe)) {
        removefile(probe);
        d.kind = StartupDecision::Writable;
        return d;
    }
    // A candidate that only can be made is not enough: starting a copy from a folder that cannot
    // be written, or from the program's own folder, would repeat this whole sequence.
    const std::string self = resolvedpath(appfolder);
    for (const auto& candidate : candidates) {
        if (resolvedpath(candidate) == self) continue;
        // Looked at before anything is made there, and again once it stands.
        if (opentoothers(parentof(candidate))) continue;
        if (pathexists(candidate) && !ownprivatefolder(candidate)) continue;
        // Where others may make folders too (a drive root on Windows), only a folder the user made
        // there before will do: one made now could have been made by someone else a moment before.
        if (otherscanmakein(parentof(candidate)) && !pathexists(candidate)) continue;
        if (!makeappdir(candidate) || !usersown(candidate)) continue;
        if (!canwritein(candidate)) continue;
        d.kind = StartupDecision::Relocate;
        d.folder = candidate;
        d.message = std::string(kRelocatedMessageHead) + nativepath(candidate) + kRelocatedMessageTail;
        return d;
    }
    d.kind = StartupDecision::NoCandidate;
    d.message = kNoWritableFolderMessage;
    return d;
}

std::string relocate(const std::string& appfolder, const std::string& candidate) {
    copyappfiles(appfolder, candidate);
    // Only the copy just made is started: not an older program that happened to lie there, nor
    // anything a failed copy left in its place.
    const std::string source = appfolder + programfile(kAppExecutable);
    const std::string program = candidate + programfile(kAppExecutable);
    if (!fileexists(source) || !fileexists(program) || samefile(source, program)) return {};
    const WholeFile original = readwhole(source);
    const WholeFile copy = readwhole(program);
    if (original.status != WholeFile::Read || copy.status != WholeFile::Read || original.bytes != copy.bytes)
        return {};
    if (!usersown(candidate)) return {};
    return program;
}

}  // namespace zvk
