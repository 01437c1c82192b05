// zvk: the core in a terminal, for scripts and continuous integration.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "catalogue/store.h"
#include "cli/commands.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr const char* kUsage =
    "usage: zvk [--db FILE] list\n"
    "       zvk [--db FILE] build ID [--jsversion TEXT] [--jobs N]\n"
    "       zvk [--db FILE] watch ID [--interval MS] [--jobs N]\n"
    "       zvk [--db FILE] serve ID [--port N] [--host ADDR] [--interval MS] [--open]\n"
    "       zvk [--db FILE] add COLUMN=VALUE...   (registers a project as the edit dialog saves it)\n"
    "\n"
    "Without --db the database is voduvide.db beside the zvk program.\n"
    "--jobs N builds page folders on N threads (1: on one; 0, the default: one per core).\n";

}  // namespace

int zvkcli_usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

bool zvkcli_jobs(const std::string& text, int& jobs) {
    const auto value = zvk::tointeger(text);
    if (!value || *value < 0) {
        std::cerr << "zvk: --jobs '" << text << "' is not a number of threads" << std::endl;
        return false;
    }
    jobs = *value;
    return true;
}

int zvkcli_runserve(const std::vector<std::string>& args) {
    const std::string self = zvk::executablepath();
    const std::string serve = self.substr(0, self.rfind('/') + 1) + zvk::programfile("zvk-serve");
    std::string error;
    const int status = zvk::runinplace(serve, args, error);
    if (status >= 0) return status;
    std::cerr << "zvk: serve needs " << serve << ": " << error << std::endl;
    return 1;
}

int main(int argc, char** argv) {
    zvk::setupconsole();
    std::vector<std::string> args = zvk::programarguments(argc, argv);
    std::string db;
    if (args.size() >= 2 && args[0] == "--db") {
        db = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return zvkcli_usage();
#if !defined(ZVK_SERVE_HERE)
    if (args[0] == "serve") return zvkcli_runserve(zvk::programarguments(argc, argv));
#endif
    try {
        if (db.empty()) db = zvk::currentapppaths().DatabasePath;
        zvk::Store store(db);
        const std::string& cmd = args[0];
        if (cmd == "list") {
            if (args.size() != 1) return zvkcli_usage();
            return zvkcli_list(store);
        }
        if (cmd == "build") return zvkcli_build(store, args);
        if (cmd == "add") return zvkcli_add(store, args);
        if (cmd == "watch") return zvkcli_watch(store, args);
#if defined(ZVK_SERVE_HERE)
        if (cmd == "serve") return zvkcli_serve(store, args);
#endif
        return zvkcli_usage();
    } catch (const zvk::Error& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
