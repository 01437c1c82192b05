/*
 * Builds a project's pages. dochang first refuses output or asset folders that resolve to the
 * development folder, then walks each visible subfolder except "pub". Each script or stylesheet
 * there is copied to the asset folder with {%jsversion} replaced. Each HTML page gets script and
 * stylesheet stubs in the development folder when they are missing and has both copied out, then
 * has its includes and variables expanded by placemb and its references stamped before it is
 * written under the output folder. The shared files are published at the first page, and
 * version-control commands run after every page is written.
 */
#include "build/buildrun.h"

#include "build/includes.h"
#include "build/regex.h"
#include "build/runner.h"
#include "build/stamping.h"
#include "build/textfile.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace zvk {

namespace {

constexpr const char* kNoProjectMessage = "没有加载项目：请先在“选择项目”中选择一个项目再生成";
constexpr const char* kOutputIsSourceMessage = "输出目录与开发目录相同，生成会覆盖源文件，已停止生成";
constexpr const char* kAssetIsSourceMessage = "远程目录与开发目录相同，生成会覆盖源文件，已停止生成";

struct SharedFile {
    const char* name;
    const char* content;
};
constexpr SharedFile kSharedFiles[] = {
    {"api.js", kApiJsDefault}, {"common.css", kCommonCssDefault}, {"common.js", kCommonJsDefault}};

// Compares the extension with ext, folding only ASCII capitals, so ext must be given in lower
// case: "Index.HTML" matches "html". A name with no dot is its own extension.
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
    // Without a source folder nothing can be built. An empty output or asset folder is resolved as
    // ".", the working folder, so running from the development folder with no output set is
    // refused as well.
    if (project.source.empty()) throw Error(kNoProjectMessage);
    const std::string source = resolvedpath(project.source);
    if (resolvedpath(project.topath.empty() ? "." : project.topath) == source)
        throw Error(kOutputIsSourceMessage);
    if (resolvedpath(asset.empty() ? "." : asset) == source) throw Error(kAssetIsSourceMessage);
}

}  // namespace

std::string assetfolder(const CurrentProject& project) {
    // With isremo the asset folder is remopath followed by remosubpath with "\" turned to "/";
    // otherwise scripts and styles go to the output folder beside the pages.
    return project.isremo ? project.remopath + thpa(project.remosubpath, false) : project.topath;
}

void dochang(CurrentProject& project, const BuildHooks& hooks) {
    const std::string asset = assetfolder(project);
    checkfolders(project, asset);
    const std::string& source = project.source;

    const std::vector<std::string> folders = listsubdirs(source);

    // A test build gets a fresh random version each time, so the stamped "?v=" references change
    // with every build.
    if (project.istest) project.jsversion = randomversion(hooks.random ? hooks.random : defaultrandomsource());

    if (hooks.clearlog) hooks.clearlog();

    // Both caches live for this one build and are shared by every page of it.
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
                forcewfile(cont, assetdir + name, false);
                continue;
            }
            if (!isext(name, "html")) continue;
            const auto dot = name.rfind('.');
            // A name without a dot gives an empty base.
            const std::string base = dot == std::string::npos ? std::string() : name.substr(0, dot);

            // Written only when missing, and into the development folder itself, so that every
            // page has a script and a stylesheet to copy and reference.
            forcewfile("//" + folder + "/" + base + "页面js", dir + base + ".js", true);
            forcewfile("/*" + folder + "/" + base + "页面css*/", dir + base + ".css", true);

            // Copied with copyfilekeep, not through the {%jsversion} replacement that scripts and
            // stylesheets listed on their own go through.
            myautofile(dir + base + ".css", assetdir + base + ".css");
            myautofile(dir + base + ".js", assetdir + base + ".js");

            if (!sharedpublished) {
                for (const auto& shared : kSharedFiles) {
                    // Default content is written to the development folder's pub/ only when the
                    // file is missing there, so edited shared files are kept; the copy lands at
                    // the root of the asset folder.
                    forcewfile(shared.content, pub + shared.name, true);
                    myautofile(pub + shared.name, asset + shared.name);
                }
                sharedpublished = true;
            }

            std::string page = placemb(dir + name, project, &patterns, &fragments);
            page = stampreferences(page, folder, base, project, &patterns);

            // With isindex, pages of the "index" folder land at the output root: index/index.html
            // becomes topath + "index.html".
            const std::string target =
                (project.isindex && folder == "index") ? project.topath + name : project.topath + folder + "/" + name;
            forcewfile(page, target, false);
        }
    }

    // svncmd, a space, then the path: first for svnpath, then for remopath when the assets are
    // remote; each line is logged after it has run.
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
