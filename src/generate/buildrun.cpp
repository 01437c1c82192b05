#include "generate/buildrun.h"

#include <algorithm>
#include <unordered_set>

#include "generate/includes.h"
#include "generate/regex.h"
#include "generate/runner.h"
#include "generate/stamping.h"
#include "generate/textfile.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace zvk {

namespace {

constexpr const char* kNoProjectMessage = "没有加载项目：请先在“选择项目”中选择一个项目再生成";
constexpr const char* kOutputIsSourceMessage = "输出目录与开发目录相同，生成会覆盖源文件，已停止生成";
constexpr const char* kIndexOverSourceMessage =
    "输出目录就是开发目录中的 index 目录，生成首页会覆盖它的源页面，已停止生成";
constexpr const char* kAssetIsSourceMessage = "远程目录与开发目录相同，生成会覆盖源文件，已停止生成";

struct SharedFile {
    const char* name;
    const char* content;
};
constexpr SharedFile kSharedFiles[] = {
    {"api.js", kApiJsDefault}, {"common.css", kCommonCssDefault}, {"common.js", kCommonJsDefault}};

bool isext(std::string_view name, std::string_view ext) {
    const auto e = extensionof(name);
    if (e.size() != ext.size()) return false;
    for (std::size_t i = 0; i < e.size(); ++i) {
        char c = e[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != ext[i]) return false;
    }
    return true;
}

// Refuses builds that would write over the development folder itself, before anything is written.
void checkfolders(const CurrentProject& project, const std::string& asset) {
    if (project.source.empty()) throw Error(kNoProjectMessage);
    const std::string source = resolvedpath(project.source);
    if (resolvedpath(project.topath.empty() ? "." : project.topath) == source)
        throw Error(kOutputIsSourceMessage);
    if (resolvedpath(asset.empty() ? "." : asset) == source) throw Error(kAssetIsSourceMessage);
}

// forcewfile and myautofile, remembering the folders known to exist during one build: a build
// writes thousands of files into a few hundred folders.
class Writer {
public:
    void write(const std::string& cont, const std::string& filename, bool ischeckexit) {
        ensurefolder(filename);
        if (ischeckexit && nonfolderexists(filename)) return;
        writetextfile(cont, filename);
    }
    void copy(const std::string& sfilename, const std::string& tofilename) {
        ensurefolder(tofilename);
        copyfiletobuild(sfilename, tofilename);
    }

private:
    void ensurefolder(const std::string& filename) {
        std::string folder = folderpart(filename);
        if (folder.empty()) throw Error("Unable to create directory");
        if (known_.count(folder) != 0) return;
        if (direxists(folder) || makedirs(folder)) known_.insert(std::move(folder));
    }
    std::unordered_set<std::string> known_;
};

}  // namespace

std::string assetfolder(const CurrentProject& project) {
    return project.isremo ? project.remopath + thpa(project.remosubpath, false) : project.topath;
}

void dochang(CurrentProject& project, const BuildHooks& hooks) {
    const std::string asset = assetfolder(project);
    checkfolders(project, asset);
    const std::string& source = project.source;

    const std::vector<std::string> folders = listsubdirs(source);
    // With isindex the pages of "index" go straight into the output folder: when that folder is the
    // development folder's own "index", each page would be written over itself.
    if (project.isindex && std::find(folders.begin(), folders.end(), "index") != folders.end() &&
        resolvedpath(project.topath.empty() ? "." : project.topath) == resolvedpath(source + "index"))
        throw Error(kIndexOverSourceMessage);

    if (project.istest) project.jsversion = randomversion(hooks.random ? hooks.random : defaultrandomsource());

    if (hooks.clearlog) hooks.clearlog();

    Writer out;
    RegexCache patterns;
    FragmentCache fragments(project.topath);
    // The shared files are the same for every page of a build: publish them once, at the first page.
    bool sharedpublished = false;
    const std::string pub = source + "pub/";

    for (const std::string& folder : folders) {
        if (folder == "pub") continue;
        const std::string dir = source + folder + "/";
        const std::string assetdir = asset + folder + "/";
        for (const std::string& name : listpagefiles(dir)) {
            if (isext(name, "js") || isext(name, "css")) {
                const std::string cont =
                    replacenocase(readbytesfile(dir + name), "{%jsversion}", project.jsversion);
                out.write(cont, assetdir + name, false);
                continue;
            }
            if (!isext(name, "html")) continue;
            const auto dot = name.rfind('.');
            const std::string base = dot == std::string::npos ? std::string() : name.substr(0, dot);

            out.write("//" + folder + "/" + base + "页面js", dir + base + ".js", true);
            out.write("/*" + folder + "/" + base + "页面css*/", dir + base + ".css", true);

            out.copy(dir + base + ".css", assetdir + base + ".css");
            out.copy(dir + base + ".js", assetdir + base + ".js");

            if (!sharedpublished) {
                for (const auto& shared : kSharedFiles) {
                    out.write(shared.content, pub + shared.name, true);
                    out.copy(pub + shared.name, asset + shared.name);
                }
                sharedpublished = true;
            }

            std::string page = placemb(dir + name, project, &patterns, &fragments);
            try {
                page = stampreferences(page, folder, base, project, &patterns);
            } catch (const RegexSearchFailed& e) {
                // Unknown is not "absent": a second reference would be inserted without a word.
                throw Error("页面 " + utf8orgbk(dir + name) + " 的引用检查未能完成，已停止生成：" + e.what());
            }

            const std::string target =
                (project.isindex && folder == "index") ? project.topath + name : project.topath + folder + "/" + name;
            out.write(page, target, false);
        }
    }

    if (project.issvn) {
        std::string line = project.svncmd + " " + project.svnpath;
        runcmd(line);
        if (hooks.addlog) hooks.addlog(line);
        if (project.isremo) {
            line = project.svncmd + " " + project.remopath;
            runcmd(line);
            if (hooks.addlog) hooks.addlog(line);
        }
    }
}

}  // namespace zvk
