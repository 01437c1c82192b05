#include "catalogue/selection.h"

#include "platform/encoding.h"

namespace zvk {

namespace {

constexpr const char* kPlaceholderId = "0";

void run(const std::function<void()>& step) {
    if (step) step();
}

// Projects written on Windows use back slashes; on this system every folder path uses "/".
void toforwardslashes(std::string& path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
}

void endwithslash(std::string& path) {
    if (!path.empty() && path.back() != '/') path += '/';
}

}  // namespace

void SelectorLists::select(int index) {
    if (index < 0 || index >= static_cast<int>(ids.size()) || index >= static_cast<int>(titles.size())) {
        selected = -1;
        idtext.clear();
        return;
    }
    selected = index;
    titletext = titles[static_cast<std::size_t>(index)];
    idtext = ids[static_cast<std::size_t>(index)];
}

void loadlist(Store& store, SelectorLists& lists) {
    store.ensuretable();

    lists.titles.clear();
    lists.ids.clear();
    lists.titletext = kSelectorPlaceholder;
    lists.idtext = kPlaceholderId;
    lists.titles.emplace_back(kSelectorPlaceholder);
    lists.ids.emplace_back(kPlaceholderId);
    lists.selected = -1;

    for (auto& [id, title] : store.getprojectlist()) {
        lists.titles.push_back(std::move(title));
        lists.ids.push_back(std::move(id));
    }
}

void loadinfo(Store& store, const std::string& idtext, CurrentProject& project, const LoadInfoSteps& steps) {
    run(steps.timeroff);

    project.SelectedProjectId = trimcontrol(idtext);

    // jsversion survives: only the version stamp at the end of a load replaces it.
    std::string jsversion = std::move(project.jsversion);
    std::string id = project.SelectedProjectId;
    project = CurrentProject{};
    project.SelectedProjectId = std::move(id);
    project.jsversion = std::move(jsversion);

    // Unquoted on purpose: an empty id is a syntax error and ends the load here, cleared.
    std::optional<ProjectRecord> row = store.getproject(project.SelectedProjectId);
    if (row) {
        project.loaded = true;
        project.title = row->title;
        project.source = row->source;
        project.topath = row->topath;
        project.svnpath = row->svnpath;
        project.remopath = row->remopath;
        project.osspath = row->osspath;
        project.remosubpath = row->remosubpath;
        project.adminpath = row->adminpath;
        project.imagepath = row->imagepath;
        project.website = row->website;
        project.svncmd = row->svncmd;
        project.variable = row->variable;
        project.variablecont = row->variablecont;
    }

    toforwardslashes(project.title);
    for (std::string* folder : {&project.source, &project.topath, &project.svnpath, &project.remopath}) {
        toforwardslashes(*folder);
        endwithslash(*folder);
    }
    // Already a URL path: its back slashes are the user's business.
    endwithslash(project.remosubpath);

    if (row) {
        project.isindex = row->isindex == "1";
        project.issvn = row->issvn == "1";
        project.isremo = row->isremo == "1";
        project.istest = row->istest == "1";
    }

    run(steps.snapshot);
    run(steps.timeron);
    run(steps.stamp);
}

}  // namespace zvk
