// zvk: the core in a terminal, for scripts and continuous integration.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "generate/buildrun.h"
#include "generate/version.h"
#include "catalogue/selection.h"
#include "catalogue/store.h"
#include "cli/watchcmd.h"
#include "platform/encoding.h"
#include "platform/error.h"

namespace {

constexpr const char* kUsage =
    "usage: zvk [--db FILE] list\n"
    "       zvk [--db FILE] build ID [--jsversion TEXT] [--jobs N]\n"
    "       zvk [--db FILE] watch ID [--interval MS] [--jobs N]\n"
    "       zvk [--db FILE] add COLUMN=VALUE...   (registers a project as the edit dialog saves it)\n"
    "\n"
    "Without --db the database is voduvide.db beside the zvk program.\n"
    "--jobs N builds page folders on N threads (1: on one; 0, the default: one per core).\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int list(zvk::Store& store) {
    store.ensuretable();
    const int count = store.getlistcount("");
    for (const auto& row : store.getlistpage("", 0, count)) {
        std::cout << row.id << '\t' << row.sort << '\t' << row.title << '\t' << row.source << '\t' << row.topath
                  << '\n';
    }
    return 0;
}

// Inserts a project the way the edit dialog saves a new one: values trimmed, flags "1" or "0".
int add(zvk::Store& store, const std::vector<std::string>& args) {
    zvk::ProjectRecord rec;
    const std::pair<const char*, std::string*> columns[] = {
        {"title", &rec.title},         {"source", &rec.source},       {"topath", &rec.topath},
        {"svnpath", &rec.svnpath},     {"remopath", &rec.remopath},   {"osspath", &rec.osspath},
        {"remosubpath", &rec.remosubpath}, {"adminpath", &rec.adminpath}, {"imagepath", &rec.imagepath},
        {"website", &rec.website},     {"svncmd", &rec.svncmd},       {"variable", &rec.variable},
        {"variablecont", &rec.variablecont}, {"isindex", &rec.isindex}, {"issvn", &rec.issvn},
        {"isremo", &rec.isremo},       {"istest", &rec.istest}};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto eq = args[i].find('=');
        if (eq == std::string::npos) return usage();
        const std::string name = args[i].substr(0, eq);
        std::string* target = nullptr;
        for (const auto& [column, member] : columns) {
            if (name == column) target = member;
        }
        if (target == nullptr) {
            std::cerr << "zvk add: unknown column " << name << std::endl;
            return 2;
        }
        *target = zvk::trimcontrol(args[i].substr(eq + 1));
    }
    for (std::string* flag : {&rec.isindex, &rec.issvn, &rec.isremo, &rec.istest}) *flag = *flag == "1" ? "1" : "0";
    rec.addtime = zvk::timestamptext();
    store.ensuretable();
    std::cout << store.insertproject(rec) << std::endl;
    return 0;
}

}  // namespace

// Reads the value of --jobs: a number of threads, 0 for one per core.
bool zvkcli_jobs(const std::string& text, int& jobs) {
    const auto value = zvk::tointeger(text);
    if (!value || *value < 0) {
        std::cerr << "zvk: --jobs '" << text << "' is not a number of threads" << std::endl;
        return false;
    }
    jobs = *value;
    return true;
}

// Loads a project the way selecting it in the window does; jsversion "" means a fresh time stamp.
void zvkcli_loadproject(zvk::Store& store, const std::string& id, const std::string& jsversion,
                        zvk::CurrentProject& project, const zvk::LoadInfoSteps& extra) {
    store.ensuretable();
    zvk::LoadInfoSteps steps = extra;
    steps.stamp = [&] {
        project.jsversion = jsversion.empty() ? zvk::createjsversion(std::time(nullptr)) : jsversion;
    };
    zvk::loadinfo(store, id, project, steps);
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string db;
    if (args.size() >= 2 && args[0] == "--db") {
        db = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    try {
        if (db.empty()) db = zvk::currentapppaths().DatabasePath;
        zvk::Store store(db);
        const std::string& cmd = args[0];
        if (cmd == "list") {
            if (args.size() != 1) return usage();
            return list(store);
        }
        if (cmd == "build") {
            std::string jsversion;
            int jobs = 0;
            if (args.size() < 2 || args.size() % 2 != 0) return usage();
            for (std::size_t i = 2; i < args.size(); i += 2) {
                if (args[i] == "--jsversion" && !args[i + 1].empty()) {
                    jsversion = args[i + 1];
                } else if (args[i] == "--jobs") {
                    if (!zvkcli_jobs(args[i + 1], jobs)) return 2;
                } else {
                    return usage();
                }
            }
            zvk::CurrentProject project;
            zvkcli_loadproject(store, args[1], jsversion, project, {});
            zvk::BuildHooks hooks;
            hooks.jobs = jobs;
            hooks.addlog = [](const std::string& line) { std::cout << line << std::endl; };
            zvk::dochang(project, hooks);
            return 0;
        }
        if (cmd == "add") return add(store, args);
        if (cmd == "watch") return zvkcli_watch(store, args);
        return usage();
    } catch (const zvk::Error& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
