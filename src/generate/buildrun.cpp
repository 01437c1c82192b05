#include "generate/buildrun.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "generate/buildrecord.h"
#include "generate/includes.h"
#include "generate/regex.h"
#include "generate/runner.h"
#include "generate/stamping.h"
#include "generate/textfile.h"
#include "generate/variables.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fileid.h"
#include "platform/filesync.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/textblocks.h"

namespace zvk {

namespace {

constexpr const char* kNoProjectMessage = "没有加载项目：请先在“选择项目”中选择一个项目再生成";
constexpr const char* kNoSourceMessage =
    "当前项目没有设置开发目录：请在“项目管理”中编辑该项目，填写开发目录后再生成";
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

bool isext(std::string_view name, std::string_view ext) { return equalsnocase(extensionof(name), ext); }

// A page's name without its extension, which names its stubs ("" for a name without a dot).
std::string pagebase(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// Refuses builds that would write over the development folder itself, before anything is written.
void checkfolders(const CurrentProject& project, const std::string& asset) {
    if (project.source.empty()) throw Error(project.loaded ? kNoSourceMessage : kNoProjectMessage);
    const std::string source = resolvedpath(project.source);
    if (resolvedpath(project.topath.empty() ? "." : project.topath) == source)
        throw Error(kOutputIsSourceMessage);
    if (resolvedpath(asset.empty() ? "." : asset) == source) throw Error(kAssetIsSourceMessage);
}

// forcewfile and myautofile, remembering the folders known to exist during one build (a build
// writes thousands of files into a few hundred folders), writing only files whose bytes change and
// noting the files each step wrote. Shared by the threads of a build.
class Writer {
  public:
    // Writes unless the file holds the bytes already; only-if-absent writes skip an existing file.
    void write(std::string_view cont, const std::string& filename, bool absent,
               std::vector<std::string>& changed) {
        ensurefolder(filename);
        const bool written = writefileifchanged(filename, cont, absent);
        if (written) changed.push_back(filename);
        noteoutput(filename, written);
    }
    // A stub the build makes, described in *made when it is made here.
    void create(const std::string& cont, const std::string& filename, std::vector<std::string>& changed,
                MadeFile* made) {
        ensurefolder(filename);
        const bool written = createfile(filename, cont, made);
        if (written) changed.push_back(filename);
        noteoutput(filename, written);
    }
    // The copy of a stub just made: its bytes and stamp are known.
    void copymade(const std::string& cont, const MadeFile& made, const std::string& tofilename, bool absent,
                  std::vector<std::string>& changed) {
        ensurefolder(tofilename);
        const bool copied = copymadefile(cont, made, tofilename, absent) == CopyOutcome::copied;
        if (copied) changed.push_back(tofilename);
        noteoutput(tofilename, copied);
    }
    void copy(const std::string& sfilename, const std::string& tofilename, bool strict, bool absent,
              std::vector<std::string>& changed, CopyOutcome* outcome = nullptr) {
        ensurefolder(tofilename);
        const CopyOutcome done = copyfileifchanged(sfilename, tofilename, strict, absent);
        if (done == CopyOutcome::copied) changed.push_back(tofilename);
        noteoutput(tofilename, done == CopyOutcome::copied);
        if (outcome != nullptr) *outcome = done;
    }

  private:
    void ensurefolder(const std::string& filename) {
        std::string folder = folderpart(filename);
        if (folder.empty()) throw Error("Unable to create directory");
        {
            std::shared_lock<std::shared_mutex> lock(mutex_);
            if (known_.count(folder) != 0) return;
        }
        // Made outside the lock: two threads making one folder both find it made.
        if (!direxists(folder) && !makedirs(folder)) return;
        std::unique_lock<std::shared_mutex> lock(mutex_);
        known_.insert(std::move(folder));
    }
    std::shared_mutex mutex_;
    std::unordered_set<std::string> known_;
};

// One page folder: where its files are, and its listing, made when its turn comes (or, for a build
// on several threads, before anything is written) or taken from the last build.
struct FolderPlan {
    std::string name, dir, assetdir, pagedir;
    std::shared_ptr<const FolderListing> list;
};

// One step of the build, in listing order: a script or style sheet, or a page.
struct Step {
    const FolderPlan* folder = nullptr;
    std::string name;
    bool ispage = false;
    // A script or style sheet whose filled copy a page's plain copy replaces later: that copy is
    // made here instead, failing the way this file's own write would.
    bool copyinstead = false;
    // Whether this file's filled copy is what the asset folder keeps.
    bool fill = true;
    // A page: its base name, the stubs it creates, the copies it makes and whether it publishes
    // the shared files (the build's first page).
    std::string base;
    bool stubjs = false, stubcss = false, checkjs = false, checkcss = false;
    bool copycss = false, copyjs = false;
    bool shared = false;

    // The file the step is recorded under.
    std::string key() const { return folder->dir + name; }
    // What of its plan decides what it reads and writes.
    std::uint32_t shape() const {
        std::uint32_t bits = 0;
        for (const bool b :
             {ispage, copyinstead, fill, stubjs, stubcss, checkjs, checkcss, copycss, copyjs, shared})
            bits = (bits << 1) | (b ? 1u : 0u);
        return bits;
    }
};

bool isabsent(const std::unordered_map<std::string, EntryKind>& kinds, const std::string& name) {
    return kinds.count(name) == 0;
}

// Lists a folder and works out its steps. Each asset file is written once, with the content the
// steps leave in it taken one after another: a style sheet listed before its page ends as the
// page's plain copy, a script listed after its page as its own filled copy.
std::shared_ptr<const FolderListing> listfolder(const FolderPlan& plan, bool resolve) {
    auto list = std::make_shared<FolderListing>();
    if (resolve) {
        list->resolveddir = resolvedpath(plan.dir);
        list->resolvedasset = resolvedpath(plan.assetdir);
        list->resolvedpage = plan.pagedir == plan.assetdir ? list->resolvedasset : resolvedpath(plan.pagedir);
    }
    for (DirEntry& e : listentries(plan.dir)) {  // one listing gives the page files and the kinds
        if (!e.isdir && ispagefilename(e.name)) list->files.push_back(e.name);
        if (!e.isdir) {
            notefile(plan.dir, e.name);
            list->nonfolders.push_back(e.name);
        }
        list->devkinds.emplace(std::move(e.name), e.kind);
    }
    list->assetkinds = listkinds(plan.assetdir);
    list->pagekinds = plan.pagedir == plan.assetdir ? list->assetkinds : listkinds(plan.pagedir);
    return list;
}

// Works out the steps of a listed folder.
void planfolder(FolderPlan& plan, std::vector<Step>& steps, bool& sharedpending) {
    // asset name -> the steps that write it, in order: (step index, what: a filled copy or a
    // page's plain copy of its style sheet or script)
    enum Writes { filled, pagecss, pagejs };
    std::unordered_map<std::string, std::vector<std::pair<std::size_t, Writes>>> writers;
    std::unordered_set<std::string> stubbed;
    for (const std::string& name : plan.list->files) {
        Step step;
        step.folder = &plan;
        step.name = name;
        if (isext(name, "js") || isext(name, "css")) {
            step.fill = false;
            writers[name].push_back({steps.size(), filled});
            steps.push_back(std::move(step));
            continue;
        }
        if (!isext(name, "html")) continue;
        step.ispage = true;
        step.base = pagebase(name);
        for (const bool js : {true, false}) {
            const std::string stub = step.base + (js ? ".js" : ".css");
            writers[stub].push_back({steps.size(), js ? pagejs : pagecss});
            if (stubbed.count(stub) != 0) continue;  // an earlier page of the same name made it
            const auto kind = plan.list->devkinds.find(stub);
            if (kind == plan.list->devkinds.end() || kind->second == EntryKind::folder) {
                (js ? step.stubjs : step.stubcss) = true;
                stubbed.insert(stub);
            } else if (kind->second == EntryKind::link) {
                (js ? step.checkjs : step.checkcss) = true;  // a link counts as what it points to
            }
        }
        step.shared = sharedpending;
        sharedpending = false;
        steps.push_back(std::move(step));
    }
    for (const auto& [name, list] : writers) {
        const auto [laststep, last] = list.back();
        const auto [firststep, first] = list.front();
        if (last == filled) {
            steps[laststep].fill = true;  // the filled copy stays; earlier plain copies are dropped
        } else if (first == filled) {
            steps[firststep].copyinstead = true;  // the plain copy stays, made at the first step
        } else {
            (first == pagejs ? steps[firststep].copyjs : steps[firststep].copycss) = true;
        }
    }
}

// Everything one thread needs to expand pages: compiled patterns and fragments read.
struct Expander {
    RegexCache patterns;
    FragmentCache fragments;
    Stamper stamper;
    TextBlocks held;  // the texts of the steps expanded and not yet written
    // What the checks of recorded steps found of fragments, which the build does not write: each
    // looked at once per build and thread.
    std::unordered_map<std::string, FileId> fragmentids;
    std::unordered_map<std::string, bool> fragmentwritten;
    // The identities looked at just before the build (BuildHooks::seen); may be empty.
    const std::function<const FileId*(const std::string&)>* seen = nullptr;
    // The folders that gave no notice since the recorded build began (BuildHooks::quiet); may be empty.
    const std::function<bool(std::string_view)>* quiet = nullptr;
    // written: the files this build writes, which fragments are read afresh from (see FragmentCache).
    Expander(const CurrentProject& project, const FragmentCache::WrittenTest& written)
        : fragments(project.topath), stamper(project), written_(written) {
        fragments.watchwrites(&written);
    }

    // Whether a recorded step finds every file it looked at as it left it, so that doing it again
    // would write nothing. A file whose identity was not settled when it was taken, a fragment the
    // build now writes, or a step that read the build's own output, is done again.
    bool unchanged(const StepRecord& step) {
        if (step.always) return false;
        for (const SeenFile& f : step.files) {
            if (!f.settled) return false;
            if (f.role != SeenFile::Role::fragment) {
                if (!unnoticed(f) && lookedat(f) != f.id) return false;
                continue;
            }
            auto written = fragmentwritten.find(f.path);
            if (written == fragmentwritten.end())
                written = fragmentwritten.emplace(f.path, written_(resolvedpath(f.path))).first;
            if (written->second) return false;
            if (unnoticed(f)) continue;
            auto id = fragmentids.find(f.path);
            if (id == fragmentids.end()) id = fragmentids.emplace(f.path, fileid(f.path)).first;
            if (id->second != f.id) return false;
        }
        return true;
    }

  private:
    // Whether the file is as recorded without a look: nothing was noticed in its folder since the
    // recorded build began, and the folder's notices cover it (it has that one name, no link).
    bool unnoticed(const SeenFile& f) {
        if (quiet == nullptr || !*quiet || !noticecovers(f.id)) return false;
        const std::string_view path(f.path);
        const std::string_view folder = path.substr(0, path.rfind('/') + 1);
        if (folder.empty()) return false;
        // A step's files lie in a few folders (development, asset, page, shared): the answers
        // for the last few are kept.
        for (const auto& [known, answer] : folders_) {
            if (known == folder) return answer;
        }
        const bool answer = (*quiet)(folder);
        folders_[nextfolder_] = {std::string(folder), answer};
        nextfolder_ = (nextfolder_ + 1) % folders_.size();
        return answer;
    }

    // A file the step read, as it is now: as the watcher saw it just before the build, when it did.
    FileId lookedat(const SeenFile& f) const {
        if (f.role == SeenFile::Role::read && seen != nullptr && *seen) {
            const FileId* id = (*seen)(f.path);
            if (id != nullptr && id->kind == FileId::Kind::file) return *id;
        }
        return fileid(f.path);
    }

    const FragmentCache::WrittenTest& written_;
    std::array<std::pair<std::string, bool>, 4> folders_;  // folders quiet was asked about lately
    std::size_t nextfolder_ = 0;
};

// What a step leaves for its writes, and what went wrong.
struct StepResult {
    std::string own;
    std::string_view text;  // own, or its copy held until the step is written
    TextBlocks::Ticket ticket;
    std::exception_ptr error;
    std::vector<std::string> changed;
    bool readwritten = false;
    bool skip = false;           // left out: it finds everything as the last build left it
    StepRecord* kept = nullptr;  // then: its entry in the last build's record
    StepRecord recorded;         // what it looked at, when the build records
};

// The record's entry of the step when it holds the step, planned the same way, with nothing it
// looked at changed; null otherwise.
StepRecord* leaveout(BuildRecord* record, const Step& step, Expander& ex) {
    if (record == nullptr) return nullptr;
    const auto it = record->steps.find(step.key());
    const bool same =
        it != record->steps.end() && it->second.shape == step.shape() && ex.unchanged(it->second);
    return same ? &it->second : nullptr;
}

class Build {
  public:
    Build(const CurrentProject& project, const std::string& asset, bool recording = false)
        : project_(project), asset_(asset), recording_(recording) {}

    // Reads: the step's file, expanded or filled. No file is written.
    void compute(const Step& step, Expander& ex, StepResult& r) const {
        const FolderPlan& f = *step.folder;
        if (!step.ispage) {
            if (step.fill && !step.copyinstead) {
                see(r, f.dir + step.name);
                r.text = r.own =
                    fillassetversion(readbytesfile(f.dir + step.name), project_.jsversion, f.dir + step.name);
            }
            return;
        }
        ex.fragments.clearreadwritten();
        ex.fragments.recorduses(recording_);
        ex.fragments.clearuses();
        const std::string pagepath = f.dir + step.name;
        const PageScope scope(pagepath, recording_ ? &r.recorded.warnings : nullptr);
        see(r, pagepath);
        std::string page = placemb(pagepath, project_, &ex.patterns, &ex.fragments);
        if (recording_) {
            for (const FragmentCache::Use& use : ex.fragments.uses()) {
                r.recorded.always = r.recorded.always || use.reread;
                const auto& files = r.recorded.files;
                if (std::any_of(files.begin(), files.end(),
                                [&use](const SeenFile& f) { return f.path == use.path; }))
                    continue;
                r.recorded.files.push_back(
                    SeenFile{use.path, use.id, SeenFile::Role::fragment, settledid(use.id, use.readns)});
            }
        }
        try {
            r.text = r.own = ex.stamper.stamp(std::move(page), f.name, step.base, &ex.patterns);
        } catch (const RegexSearchFailed& e) {
            // Unknown is not "absent": a second reference would be inserted without a word.
            throw Error("页面 " + utf8orgbk(f.dir + step.name) + " 的引用检查未能完成，已停止生成：" +
                        e.what());
        }
        r.readwritten = ex.fragments.readwritten();
        r.recorded.always = r.recorded.always || r.readwritten;
    }

    // Before a step's writes: the files its copies read that it does not make itself.
    void beforewrites(const Step& step, StepResult& r) const {
        if (!recording_) return;
        const FolderPlan& f = *step.folder;
        if (!step.ispage) {
            if (step.copyinstead) see(r, f.dir + step.name);
            return;
        }
        // A link in place of a stub is looked at through the link at every build.
        if (step.checkjs || step.checkcss) r.recorded.always = true;
        if (step.copyjs && !step.stubjs) see(r, f.dir + step.base + ".js");
        if (step.copycss && !step.stubcss) see(r, f.dir + step.base + ".css");
        if (step.shared) {
            for (const auto& shared : kSharedFiles) see(r, project_.source + "pub/" + shared.name);
        }
    }

    // After a step's writes: every file it writes, as it left it.
    void afterwrites(const Step& step, StepResult& r) const {
        if (!recording_) return;
        const FolderPlan& f = *step.folder;
        r.recorded.shape = step.shape();
        if (!step.ispage) {
            if (step.copyinstead || step.fill) made(r, f.assetdir + step.name);
            return;
        }
        if (step.stubjs) made(r, f.dir + step.base + ".js");
        if (step.stubcss) made(r, f.dir + step.base + ".css");
        if (step.copyjs) made(r, f.assetdir + step.base + ".js");
        if (step.copycss) made(r, f.assetdir + step.base + ".css");
        if (step.shared) {
            for (const auto& shared : kSharedFiles) {
                // A shared file that was missing is made by the step: it counts as written.
                for (SeenFile& seen : r.recorded.files) {
                    if (seen.path == project_.source + "pub/" + shared.name &&
                        seen.id.kind == FileId::Kind::none)
                        seen = lookat(seen.path, SeenFile::Role::made);
                }
                made(r, asset_ + shared.name);
            }
        }
        made(r, pagetarget(step));
    }

    // A page's writes before its expansion: stubs, its own copies, the shared files.
    void prewrite(const Step& step, StepResult& r) {
        if (!step.ispage) return;
        const FolderPlan& f = *step.folder;
        const std::string js = f.dir + step.base + ".js", css = f.dir + step.base + ".css";
        const std::string jsstub = pagestub("//", f.name + "/" + step.base, "页面js");
        const std::string cssstub = pagestub("/*", f.name + "/" + step.base, "页面css*/");
        // A stub made here is copied from what was written, without reading it back.
        MadeFile jsmade, cssmade;
        bool jsknown = false, cssknown = false;
        if (step.stubjs) {
            out_.create(jsstub, js, r.changed, &jsmade);
            jsknown = jsmade.mtime.tv_sec != 0 || jsmade.mtime.tv_nsec != 0;
        } else if (step.checkjs && !nonfolderexists(js)) {
            out_.write(jsstub, js, false, r.changed);
        }
        if (step.stubcss) {
            out_.create(cssstub, css, r.changed, &cssmade);
            cssknown = cssmade.mtime.tv_sec != 0 || cssmade.mtime.tv_nsec != 0;
        } else if (step.checkcss && !nonfolderexists(css)) {
            out_.write(cssstub, css, false, r.changed);
        }
        const std::string assetcss = f.assetdir + step.base + ".css",
                          assetjs = f.assetdir + step.base + ".js";
        if (step.copycss && cssknown)
            out_.copymade(cssstub, cssmade, assetcss, isabsent(f.list->assetkinds, step.base + ".css"),
                          r.changed);
        else if (step.copycss)
            out_.copy(css, assetcss, false, isabsent(f.list->assetkinds, step.base + ".css"), r.changed);
        if (step.copyjs && jsknown)
            out_.copymade(jsstub, jsmade, assetjs, isabsent(f.list->assetkinds, step.base + ".js"),
                          r.changed);
        else if (step.copyjs)
            out_.copy(js, assetjs, false, isabsent(f.list->assetkinds, step.base + ".js"), r.changed);
        if (step.shared) {
            const std::string pub = project_.source + "pub/";
            for (const auto& shared : kSharedFiles) {
                if (!nonfolderexists(pub + shared.name))
                    out_.write(shared.content, pub + shared.name, false, r.changed);
                out_.copy(pub + shared.name, asset_ + shared.name, false, false, r.changed);
            }
        }
    }

    // The step's own file: the page or the asset file.
    void write(const Step& step, StepResult& r) {
        const FolderPlan& f = *step.folder;
        if (!step.ispage) {
            const std::string target = f.assetdir + step.name;
            const bool absent = isabsent(f.list->assetkinds, step.name);
            if (step.copyinstead) {
                CopyOutcome done;
                out_.copy(f.dir + step.name, target, true, absent, r.changed, &done);
                // Nothing to copy (the file went, or is no file): it reads as empty text.
                if (done == CopyOutcome::failed) out_.write("", target, absent, r.changed);
            } else if (step.fill) {
                out_.write(r.text, target, absent, r.changed);
            }
            return;
        }
        out_.write(r.text, pagetarget(step), isabsent(f.list->pagekinds, step.name), r.changed);
    }

    std::string pagetarget(const Step& step) const {
        const FolderPlan& f = *step.folder;
        return f.pagedir + step.name;
    }

    // One step the way a single thread takes it.
    void runone(const Step& step, Expander& ex, StepResult& r) {
        beforewrites(step, r);
        prewrite(step, r);
        compute(step, ex, r);
        write(step, r);
        afterwrites(step, r);
    }

  private:
    static SeenFile lookat(const std::string& path, SeenFile::Role role) {
        const std::int64_t readns = nowns();
        SeenFile seen{path, fileid(path), role, false};
        seen.settled = settledid(seen.id, readns);
        return seen;
    }
    // A file the step reads, looked at before it is read.
    void see(StepResult& r, const std::string& path) const {
        if (recording_) r.recorded.files.push_back(lookat(path, SeenFile::Role::read));
    }
    // A file the step writes, looked at after the write.
    static void made(StepResult& r, const std::string& path) {
        r.recorded.files.push_back(lookat(path, SeenFile::Role::made));
        ++r.recorded.outputs;
    }

    const CurrentProject& project_;
    const std::string& asset_;
    const bool recording_;
    Writer out_;
};

FolderPlan makeplan(const CurrentProject& project, const std::string& asset, const std::string& folder) {
    FolderPlan plan;
    plan.name = folder;
    plan.dir = project.source + folder + "/";
    plan.assetdir = asset + folder + "/";
    plan.pagedir = (project.isindex && folder == "index") ? project.topath : project.topath + folder + "/";
    return plan;
}

// What a recording build keeps of its steps. A step left out keeps its entry in the last build's
// record as it is; the steps done again are set aside and put in when the build has ended well,
// and steps no longer planned drop out then.
struct Recording {
    BuildRecord* last = nullptr;  // null: the build does not record
    bool usable = false;          // last describes the previous build of this same project record
    std::unordered_map<std::string, StepRecord> fresh;
    std::function<const FileId*(const std::string&)> seen;  // see BuildHooks::seen
    std::function<bool(std::string_view)> quiet;            // see BuildHooks::quiet
    std::uint64_t build = 0;                                // this build's number in last
    std::size_t planned = 0;
    std::size_t leftout = 0;
    // The listings this build used and what it found of them, kept once it ends well.
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> listings;
    std::shared_ptr<const FoldersApart> apart;
    std::unordered_set<std::string> fragmentfolders;  // where the fragments read this time lie

    // The record the steps are checked against (the threads only read it while they build).
    BuildRecord* forchecks() const { return usable ? last : nullptr; }

    // The listing of a page folder: the last build's while none of its folders gave notice since
    // that build began (its entries are then as listed), else a new one, which is the last build's
    // again when it finds the same.
    std::shared_ptr<const FolderListing> listing(const FolderPlan& plan) const {
        std::shared_ptr<const FolderListing> was;
        if (usable) {
            const auto it = last->listings.find(plan.name);
            if (it != last->listings.end()) was = it->second;
        }
        if (was && quiet && quiet(plan.dir) && quiet(plan.assetdir) && quiet(plan.pagedir)) {
            for (const std::string& name : was->nonfolders) notefile(plan.dir, name);
            return was;
        }
        std::shared_ptr<const FolderListing> now = listfolder(plan, true);
        return was && *was == *now ? was : now;
    }
    // What the last build found of its listings together, when these are the same ones.
    std::shared_ptr<const FoldersApart> lastapart(const std::vector<FolderPlan>& plans,
                                                  std::size_t sharedplan) const {
        if (!usable || !last->apart || last->apart->sharedplan != sharedplan ||
            last->apart->listings.size() != plans.size())
            return nullptr;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (last->apart->listings[i] != plans[i].list) return nullptr;
        }
        return last->apart;
    }
    void keep(const Step& step, StepResult& r) {
        if (last == nullptr) return;
        ++planned;
        if (r.skip) {
            ++leftout;
            StepRecord& kept = *r.kept;
            kept.build = build;
            if (BuildReport* report = currentreport()) report->replay(kept.warnings, kept.outputs);
        } else {
            for (const SeenFile& f : r.recorded.files) {
                if (f.role == SeenFile::Role::fragment) fragmentfolders.insert(folderpart(f.path));
            }
            r.recorded.build = build;
            fresh.insert_or_assign(step.key(), std::move(r.recorded));
        }
    }
    // The record of a build that ended well: the steps it left out and those it did.
    void finish() {
        for (auto& [key, step] : fresh) last->steps.insert_or_assign(key, std::move(step));
        if (last->steps.size() != planned)
            std::erase_if(last->steps, [this](const auto& entry) { return entry.second.build != build; });
        last->leftout = leftout;
        last->listings = std::move(listings);
        last->apart = std::move(apart);
    }
};

void collect(const std::vector<Step>& steps, std::vector<StepResult>& results, std::size_t from,
             std::size_t to, std::vector<std::string>* changed, Recording& recording) {
    for (std::size_t i = from; i < to; ++i) {
        if (changed != nullptr)
            changed->insert(changed->end(), std::make_move_iterator(results[i].changed.begin()),
                            std::make_move_iterator(results[i].changed.end()));
        recording.keep(steps[i], results[i]);
        results[i] = StepResult{};
    }
}

// Whether a build on one thread may write a file, told by the folder it lies in and its name,
// since that build lists each page folder only when its turn comes: scripts and style sheets in a
// page folder's development and asset folders (stubs and copies), pages in its page folder, the
// shared files in the shared folder and the asset folder. The folders are resolved when a
// fragment is first read.
class MaybeWritten {
  public:
    MaybeWritten(const CurrentProject& project, const std::string& asset,
                 const std::vector<std::string>& folders)
        : project_(project), asset_(asset), folders_(folders) {}

    bool operator()(const std::string& resolved) {
        if (!made_) make();
        const auto slash = resolved.rfind('/');
        if (slash == std::string::npos) return false;
        const auto it = roles_.find(resolved.substr(0, slash));
        if (it == roles_.end()) return false;
        const std::string_view name = std::string_view(resolved).substr(slash + 1);
        if ((it->second & scripts) != 0 && (isext(name, "js") || isext(name, "css"))) return true;
        if ((it->second & pages) != 0 && isext(name, "html")) return true;
        if ((it->second & shared) != 0) {
            for (const auto& file : kSharedFiles) {
                if (name == file.name) return true;
            }
        }
        return false;
    }

  private:
    enum : unsigned { scripts = 1, pages = 2, shared = 4 };
    void make() {
        made_ = true;
        for (const std::string& folder : folders_) {
            if (folder == "pub") continue;
            const FolderPlan plan = makeplan(project_, asset_, folder);
            roles_[resolvedpath(plan.dir)] |= scripts;
            roles_[resolvedpath(plan.assetdir)] |= scripts;
            roles_[resolvedpath(plan.pagedir)] |= pages;
        }
        roles_[resolvedpath(project_.source + "pub/")] |= shared;
        roles_[resolvedpath(asset_)] |= shared;
    }
    const CurrentProject& project_;
    const std::string& asset_;
    const std::vector<std::string>& folders_;
    bool made_ = false;
    std::unordered_map<std::string, unsigned> roles_;  // resolved folder -> what the build writes there
};

// A build on one thread: each folder listed when its turn comes, each step done in full before
// the next, exactly in listing order.
void buildalone(const CurrentProject& project, const std::string& asset,
                const std::vector<std::string>& folders, std::vector<std::string>* changed) {
    Build build(project, asset);
    MaybeWritten maybe(project, asset, folders);
    const FragmentCache::WrittenTest written = [&maybe](const std::string& resolved) {
        return maybe(resolved);
    };
    Expander ex(project, written);
    bool sharedpending = true;
    for (const std::string& folder : folders) {
        if (folder == "pub") continue;
        FolderPlan plan = makeplan(project, asset, folder);
        std::vector<Step> steps;
        plan.list = listfolder(plan, false);
        planfolder(plan, steps, sharedpending);
        for (const Step& step : steps) {
            StepResult r;
            try {
                build.runone(step, ex, r);
            } catch (...) {
                if (changed != nullptr) changed->insert(changed->end(), r.changed.begin(), r.changed.end());
                throw;
            }
            if (changed != nullptr) changed->insert(changed->end(), r.changed.begin(), r.changed.end());
        }
    }
}

// Resolved path -> the page folder (plan) whose steps write that file; the shared files count as
// written by the folder of the build's first page.
using WrittenFiles = std::unordered_map<std::string, std::size_t>;

// Where a build on several threads could see something a single thread would not: folders that
// are one and the same on disk, a folder written by one page folder's steps that another one
// lists or writes files of the same kind into, a file one folder writes where another writes the
// same file or where another's files go (a page folder named api.js beside the shared api.js, a
// folder named like a page of the index folder), or a file to be written that is a link. The
// build then runs on one thread. Otherwise written holds every file the steps write.
bool foldersapart(const std::vector<FolderPlan>& plans, const std::string& asset, const std::string& pub,
                  std::size_t sharedplan, WrittenFiles& written) {
    std::unordered_map<std::string, std::size_t> listed;  // resolved page folder -> plan
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!listed.emplace(plans[i].list->resolveddir, i).second) return false;
    }
    const std::string resolvedpub = resolvedpath(pub), resolvedasset = resolvedpath(asset);
    if (listed.count(resolvedpub) != 0) return false;
    // resolved folder -> (plan, holds pages); the shared files are written by the plan of the first page
    std::unordered_map<std::string, std::vector<std::pair<std::size_t, bool>>> folders;
    auto note = [&](const std::string& folder, const std::string& resolved, std::size_t plan, bool pages) {
        if (auto it = listed.find(resolved); it != listed.end() && it->second != plan) return false;
        if (resolved == resolvedpub && !(plan == sharedplan && folder == pub)) return false;
        auto& list = folders[resolved];
        for (const auto& [other, otherpages] : list) {
            if (other != plan && otherpages == pages) return false;
        }
        list.push_back({plan, pages});
        return true;
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!note(plans[i].assetdir, plans[i].list->resolvedasset, i, false) ||
            !note(plans[i].pagedir, plans[i].list->resolvedpage, i, true))
            return false;
    }
    if (sharedplan < plans.size() &&
        (!note(asset, resolvedasset, sharedplan, false) || !note(pub, resolvedpub, sharedplan, false)))
        return false;
    for (const FolderPlan& p : plans) {
        for (const auto* kinds : {&p.list->assetkinds, &p.list->pagekinds, &p.list->devkinds}) {
            for (const auto& [name, kind] : *kinds) {
                if (kind == EntryKind::link && ispagefilename(name)) return false;
            }
        }
    }
    // Every file each folder writes: the stubs and copies of its pages, its pages, its scripts and
    // style sheets, and the shared files.
    written.clear();
    auto file = [&written](const std::string& folder, std::string_view name, std::size_t plan) {
        const auto [it, added] = written.emplace(folder + "/" + std::string(name), plan);
        return added || it->second == plan;
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const FolderListing& p = *plans[i].list;
        for (const std::string& name : p.files) {
            if (!isext(name, "html")) {
                if (!file(p.resolvedasset, name, i)) return false;
                continue;
            }
            const std::string base = pagebase(name);
            if (!file(p.resolvedpage, name, i) || !file(p.resolveddir, base + ".js", i) ||
                !file(p.resolveddir, base + ".css", i) || !file(p.resolvedasset, base + ".js", i) ||
                !file(p.resolvedasset, base + ".css", i))
                return false;
        }
    }
    if (sharedplan < plans.size()) {
        for (const auto& shared : kSharedFiles) {
            if (!file(resolvedpub, shared.name, sharedplan) || !file(resolvedasset, shared.name, sharedplan))
                return false;
        }
    }
    // A file of one folder that is, or lies above, a folder another one writes into.
    auto above = [&written](std::string folder, std::size_t plan) {
        for (;;) {
            if (auto it = written.find(folder); it != written.end() && it->second != plan) return true;
            const auto slash = folder.rfind('/');
            if (slash == std::string::npos || slash == 0) return false;
            folder.erase(slash);
        }
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (above(plans[i].list->resolveddir, i) || above(plans[i].list->resolvedasset, i) ||
            above(plans[i].list->resolvedpage, i))
            return false;
    }
    return sharedplan >= plans.size() ||
           (!above(resolvedpub, sharedplan) && !above(resolvedasset, sharedplan));
}

// Runs work(0) on this thread and work(t) for t in [1, threads) on new ones, as many as the system
// lets start: each work claims what is left to do, so fewer threads only take longer. The new
// threads report to this thread's build.
template <class Work>
void runthreads(int threads, Work work) {
    std::vector<std::thread> helpers;
    BuildReport* const report = currentreport();
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&work, report, t] {
                {
                    const ReportScope scope(report);
                    work(t);
                }
                releasethreadvariables();
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (auto& h : helpers) h.join();
}

// Runs body(i, thread) for i in [0, count) on the threads, each i once.
template <class Body>
void spread(std::size_t count, int threads, Body body) {
    std::atomic<std::size_t> next{0};
    runthreads(static_cast<int>(std::min<std::size_t>(threads, count)), [&](int thread) {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) body(i, thread);
    });
}

// Expanded texts waiting to be written, in bytes: the threads expand only so far ahead of the
// writes.
constexpr std::size_t kHeldLimit = 16u << 20;

// A build on several threads. Page folders are expanded in listing order by whichever thread is
// free, and written one after the other in listing order, each once it is expanded and the folder
// before it is written whole, while later folders are still being expanded: what a write finds on
// disk, and what a failure leaves, is then what one thread would meet. A folder whose pages read a
// file that the build writes is not written by the threads: it and everything after it are built
// on one thread, once the folders before it are written, so that every page sees that file as a
// single thread would have left it. The first failure in listing order ends the build after the
// steps before it have been written, as on one thread.
bool buildspread(const CurrentProject& project, const std::string& asset,
                 const std::vector<std::string>& folders, int threads, std::size_t heldlimit,
                 std::vector<std::string>* changed, Recording& recording) {
    std::vector<FolderPlan> plans;
    for (const std::string& folder : folders) {
        if (folder != "pub") plans.push_back(makeplan(project, asset, folder));
    }
    // The folders are listed and planned side by side, then their steps put in listing order.
    std::vector<std::exception_ptr> listerrors(plans.size());
    std::vector<std::vector<Step>> planned(plans.size());
    spread(plans.size(), threads, [&](std::size_t i, int) {
        try {
            plans[i].list = recording.listing(plans[i]);
            bool sharedpending = false;  // the build's first page is known only afterwards
            planfolder(plans[i], planned[i], sharedpending);
        } catch (...) {
            listerrors[i] = std::current_exception();
        }
    });
    for (const auto& error : listerrors) {
        if (error) std::rethrow_exception(error);
    }
    std::vector<Step> steps;
    std::size_t sharedplan = plans.size();
    for (std::size_t i = 0; i < plans.size(); ++i) {
        for (Step& step : planned[i]) {
            if (step.ispage && sharedplan == plans.size()) {
                step.shared = true;  // the build's first page publishes the shared files
                sharedplan = i;
            }
            steps.push_back(std::move(step));
        }
    }
    const std::string pub = project.source + "pub/";
    std::shared_ptr<const FoldersApart> apart = recording.lastapart(plans, sharedplan);
    if (!apart) {
        auto found = std::make_shared<FoldersApart>();
        for (const FolderPlan& plan : plans) found->listings.push_back(plan.list);
        found->sharedplan = sharedplan;
        found->apart = foldersapart(plans, asset, pub, sharedplan, found->written);
        apart = std::move(found);
    }
    if (!apart->apart) {
        buildalone(project, asset, folders, changed);  // listing each folder when its turn comes
        return false;
    }
    if (recording.last != nullptr) {
        for (const FolderPlan& plan : plans) recording.listings.emplace(plan.name, plan.list);
        recording.apart = apart;
    }
    const WrittenFiles& files = apart->written;
    Build build(project, asset, recording.last != nullptr);
    BuildRecord* const checks = recording.forchecks();
    const FragmentCache::WrittenTest written = [&files](const std::string& resolved) {
        return files.count(resolved) != 0;
    };
    std::vector<StepResult> results(steps.size());
    // groups[g]: the first step of the g-th page folder that has steps; the last entry ends them.
    std::vector<std::size_t> groups;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i == 0 || steps[i].folder != steps[i - 1].folder) groups.push_back(i);
    }
    groups.push_back(steps.size());
    const std::size_t ngroups = groups.size() - 1;
    threads = static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(threads, ngroups)));
    std::vector<std::unique_ptr<Expander>> expanders;
    for (int t = 0; t < threads; ++t) {
        expanders.push_back(std::make_unique<Expander>(project, written));
        expanders.back()->seen = &recording.seen;
        expanders.back()->quiet = &recording.quiet;
    }

    // The first failing step in listing order, as far as known: no step after it is written.
    std::atomic<std::size_t> firstfailed{steps.size()};
    auto notefailure = [&firstfailed](std::size_t i) {
        for (std::size_t seen = firstfailed.load();
             i < seen && !firstfailed.compare_exchange_weak(seen, i);) {
        }
    };
    // Expands a folder's steps up to its first failure. What it found: the bytes held, whether a
    // page read build output.
    auto expand = [&](std::size_t g, Expander& ex, std::size_t& bytes) {
        bool readwritten = false;
        std::size_t failed = steps.size();
        for (std::size_t i = groups[g]; i < groups[g + 1]; ++i) {
            StepResult& r = results[i];
            if ((r.kept = leaveout(checks, steps[i], ex)) != nullptr) {
                r.skip = true;
                continue;
            }
            try {
                build.compute(steps[i], ex, r);
                r.text = ex.held.keep(r.text, r.ticket);
                std::string().swap(r.own);
            } catch (...) {
                r.error = std::current_exception();
            }
            bytes += r.text.size();
            readwritten = readwritten || r.readwritten;
            if (r.error) {
                failed = i;
                break;
            }
        }
        // A folder that is built again on one thread fails there, if at all.
        if (!readwritten && failed < steps.size()) notefailure(failed);
        return readwritten;
    };
    // Writes a folder's steps up to the first failure; true when one of its own failed.
    auto writeout = [&](std::size_t g, std::size_t& bytes) {
        bool failed = false;
        for (std::size_t i = groups[g]; i < groups[g + 1]; ++i) {
            StepResult& r = results[i];
            if (r.skip) continue;
            if (i <= firstfailed.load()) {
                try {
                    build.beforewrites(steps[i], r);
                    build.prewrite(steps[i], r);
                    if (r.error) std::rethrow_exception(r.error);
                    build.write(steps[i], r);
                    build.afterwrites(steps[i], r);
                } catch (...) {
                    r.error = std::current_exception();
                    notefailure(i);
                    failed = true;
                }
            }
            bytes += r.text.size();
            r.text = {};
            TextBlocks::release(r.ticket);
        }
        return failed;
    };

    std::mutex mutex;
    std::condition_variable progress;
    std::size_t nextexpand = 0, nextwrite = 0;
    bool writing = false;               // a thread is writing folder nextwrite - 1
    std::size_t expanded = 0;           // folders [0, expanded) are all expanded
    std::size_t writeend = ngroups;     // the threads write the folders before this one
    std::size_t rebuildfrom = ngroups;  // the first folder whose pages read build output
    std::size_t held = 0;
    std::vector<char> done(ngroups, 0);
    auto work = [&](int t) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // One folder is written at a time, and only once the one before it is written whole:
            // a failure then leaves nothing of the folders after it, as on one thread.
            if (!writing && nextwrite < std::min(expanded, writeend)) {
                const std::size_t g = nextwrite++;
                writing = true;
                lock.unlock();
                std::size_t bytes = 0;
                const bool failed = writeout(g, bytes);
                lock.lock();
                writing = false;
                held -= bytes;
                if (failed) writeend = std::min(writeend, g + 1);
                progress.notify_all();
                continue;
            }
            if (nextwrite >= writeend) return;  // the rest is being written by another thread
            if (nextexpand < writeend && held < heldlimit) {
                const std::size_t g = nextexpand++;
                lock.unlock();
                std::size_t bytes = 0;
                const bool readwritten = expand(g, *expanders[t], bytes);
                const bool failed = firstfailed.load() < groups[g + 1];
                lock.lock();
                held += bytes;
                done[g] = 1;
                while (expanded < ngroups && done[expanded] != 0) ++expanded;
                if (readwritten) {
                    rebuildfrom = std::min(rebuildfrom, g);
                    writeend = std::min(writeend, g);
                } else if (failed) {
                    writeend = std::min(writeend, g + 1);
                }
                progress.notify_all();
                continue;
            }
            progress.wait(lock);
        }
    };
    runthreads(threads, work);

    const std::size_t first = firstfailed.load();
    if (rebuildfrom < ngroups && first >= groups[rebuildfrom]) {
        // Nothing of this folder is written yet: from here on, one step after another.
        const std::size_t begin = groups[rebuildfrom];
        collect(steps, results, 0, begin, changed, recording);
        Expander ex(project, written);
        ex.seen = &recording.seen;
        ex.quiet = &recording.quiet;
        for (std::size_t i = begin; i < steps.size(); ++i) {
            results[i] = StepResult{};
            try {
                if ((results[i].kept = leaveout(checks, steps[i], ex)) != nullptr)
                    results[i].skip = true;
                else
                    build.runone(steps[i], ex, results[i]);
            } catch (...) {
                collect(steps, results, i, i + 1, changed, recording);
                throw;
            }
            collect(steps, results, i, i + 1, changed, recording);
        }
        return true;
    }
    if (first < steps.size()) {
        const std::exception_ptr error = results[first].error;
        collect(steps, results, 0, first + 1, changed, recording);
        std::rethrow_exception(error);
    }
    collect(steps, results, 0, steps.size(), changed, recording);
    return true;
}

int threadcount(int jobs) {
    if (jobs > 0) return jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

}  // namespace

std::string assetfolder(const CurrentProject& project) {
    return project.isremo ? project.remopath + thpa(project.remosubpath, false) : project.topath;
}

namespace {

void buildproject(CurrentProject& project, const BuildHooks& hooks) {
    const std::string asset = assetfolder(project);
    checkfolders(project, asset);
    const std::string& source = project.source;

    const std::vector<std::string> folders = listsubdirs(source);
    // With isindex the pages of "index" go straight into the output folder: when that folder is the
    // development folder's own "index", each page would be written over itself.
    if (project.isindex && std::find(folders.begin(), folders.end(), "index") != folders.end() &&
        resolvedpath(project.topath.empty() ? "." : project.topath) == resolvedpath(source + "index"))
        throw Error(kIndexOverSourceMessage);

    notesource(project,
               std::any_of(folders.begin(), folders.end(), [](const auto& f) { return f != "pub"; }));

    if (project.istest)
        project.jsversion = randomversion(hooks.random ? hooks.random : defaultrandomsource());

    if (hooks.clearlog) hooks.clearlog();

    const int threads = threadcount(hooks.jobs);
    const std::size_t heldlimit = hooks.heldlimit != 0 ? hooks.heldlimit : kHeldLimit;
    if (hooks.record == nullptr) {
        Recording norecording;
        if (threads <= 1 || folders.size() < 2)
            buildalone(project, asset, folders, hooks.changed);
        else
            buildspread(project, asset, folders, threads, heldlimit, hooks.changed, norecording);
    } else {
        // Only a build that plans every folder before it writes can tell which steps to leave out;
        // until one ends well for this project record, nothing of the record is used.
        BuildRecord& record = *hooks.record;
        Recording recording;
        recording.last = &record;
        recording.usable = record.complete && record.project == project;
        recording.build = ++record.builds;
        recording.seen = hooks.seen;
        if (hooks.quiet) recording.quiet = hooks.quiet;
        record.complete = false;
        try {
            if (buildspread(project, asset, folders, threads, heldlimit, hooks.changed, recording)) {
                if (hooks.folders != nullptr) {
                    std::vector<std::string>& out = *hooks.folders;
                    out.assign({source, source + "pub/", project.topath, asset});
                    for (const auto& [name, list] : recording.listings) {
                        const FolderPlan plan = makeplan(project, asset, name);
                        out.insert(out.end(), {plan.dir, plan.assetdir, plan.pagedir});
                    }
                    out.insert(out.end(), recording.fragmentfolders.begin(), recording.fragmentfolders.end());
                }
                recording.finish();
                record.project = project;
                record.complete = true;
            } else {
                record.clear();
            }
        } catch (...) {
            record.clear();
            throw;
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

}  // namespace

void dochang(CurrentProject& project, const BuildHooks& hooks) {
    BuildReport report;
    auto deliver = [&] {
        if (hooks.warn) {
            for (const BuildWarning& w : report.warnings(project)) hooks.warn(w);
        }
        if (hooks.counts != nullptr) *hooks.counts = report.counts();
    };
    try {
        const ReportScope scope(&report);
        buildproject(project, hooks);
    } catch (...) {
        deliver();
        throw;
    }
    deliver();
}

}  // namespace zvk
