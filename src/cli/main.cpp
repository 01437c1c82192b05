// zvk: the core in a terminal, for scripts and continuous integration.
#include <curl/curlver.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/startup.h"
#include "catalogue/store.h"
#include "cli/columns.h"
#include "cli/commands.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// One entry per command: synopsis feeds the usage lines and the help header, and help follows it
// in "zvk COMMAND --help".
struct Command {
    const char* name;
    const char* synopsis;  // after "zvk [--db FILE] "
    const char* help;      // what it does, for "zvk COMMAND --help"
};

// The order here is the order of the usage lines; findcommand takes the first entry whose name
// matches.
const Command kCommands[] = {
    {"list", "list",
     "Prints the projects in selector order, one per line: id, sort, title, source, topath,\n"
     "separated by tabs.\n"},
    {"show", "show ID",
     "Prints every column of the project, one per line as COLUMN=VALUE. The further lines of a\n"
     "value that holds several (variable, variablecont) follow, each after a tab.\n"},
    {"add", "add COLUMN=VALUE...",
     "Registers a project as the edit window saves a new one, and prints its id.\n"},
    {"edit", "edit ID COLUMN=VALUE...",
     "Changes the named columns of the project and saves it as the edit window's 提交保存 does;\n"
     "the other columns keep their values.\n"},
    {"remove", "remove ID [--yes]",
     "Deletes the project as the project list's delete does. On a terminal it first asks\n"
     "确认要删除这条数据吗; --yes deletes without asking.\n"},
    {"build", "build ID [--jsversion TEXT] [--jobs N] [--quiet] [--strict]",
     "One build, as selecting the project in the window and pressing 生成文件. Prints each\n"
     "version-control command line, the warnings (on stderr: a missing include, an undefined\n"
     "placeholder, ...), then one line: pages written, files copied, files left unchanged, the time\n"
     "taken and the output folder. An error goes to stderr with exit status 1.\n"
     "  --jsversion TEXT  the version stamped into the references (default: a fresh time stamp)\n"
     "  --jobs N          build page folders on N threads (1: on one; 0, the default: one per core)\n"
     "  --quiet           leave out the warnings and the closing line\n"
     "  --strict          a build with any warning fails with exit status 1 (for CI)\n"},
    {"watch", "watch ID [--interval MS] [--jobs N] [--quiet]",
     "Rebuilds whenever a watched page changes; Ctrl-C ends. The interval defaults to config.ini's\n"
     "[Conf] timeout, else 500 ms. Warnings and the closing line as for build; --quiet leaves them out.\n"},
    {"serve", "serve ID [--port N] [--host ADDR] [--interval MS] [--open] [--quiet]",
     "Builds once, serves the site on 127.0.0.1 from port 8720 on and rebuilds on every change,\n"
     "reloading the open pages; Ctrl-C ends. --host 0.0.0.0 serves the local network, --open\n"
     "opens the browser, --quiet leaves out the warnings and the closing lines.\n"},
};

// The seven leading spaces line these up under the text that follows "usage: " in the lines
// printusage writes first.
constexpr const char* kUsageTail =
    "       zvk --version\n"
    "       zvk [COMMAND] --help\n"
    "\n"
    "Without --db the database is voduvide.db beside the zvk program.\n";

void printusage(std::FILE* to) {
    bool first = true;
    for (const Command& c : kCommands) {
        // The first line starts with "usage:" and the others with six spaces, so every "zvk"
        // starts in the same column.
        std::fprintf(to, "%s zvk [--db FILE] %s\n", first ? "usage:" : "      ", c.synopsis);
        first = false;
    }
    std::fputs(kUsageTail, to);
}

const Command* findcommand(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// zvk --help, zvk help [COMMAND] and zvk COMMAND ... --help: the usage on stdout.
int printhelp(const std::vector<std::string>& args) {
    // The command to describe is the word after "help", or else the first word unless it is an
    // option. For example, "zvk build 3 --help" gives build, while "zvk --help" and a bare "zvk
    // help" give an empty name, which no command matches, so the full usage is printed.
    std::string name;
    if (args[0] == "help")
        name = args.size() >= 2 ? args[1] : "";
    else if (!args[0].starts_with("-"))
        name = args[0];
    const Command* c = findcommand(name);
    if (c == nullptr) {
        printusage(stdout);
        return 0;
    }
    // Help that was asked for goes to stdout with status 0, unlike a wrong call, which prints the
    // usage on stderr and returns 2.
    std::cout << "usage: zvk [--db FILE] " << c->synopsis << "\n\n" << c->help;
    // add and edit take COLUMN=VALUE words, so their help also lists the columns.
    if (name == "add" || name == "edit") {
        std::cout << '\n';
        zvkcli_printcolumns(std::cout);
    }
    return 0;
}

bool ishelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int zvkcli_usage() {
    printusage(stderr);
    return 2;
}

// Zero is accepted and kept; only text that tointeger rejects, or a negative number, fails.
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
    // zvk-serve is looked for in zvk's own folder, which is everything up to and including the
    // last '/'. With no '/' in the path, rfind gives npos, npos + 1 wraps to 0, and only the file
    // name remains.
    const std::string serve = self.substr(0, self.rfind('/') + 1) + zvk::programfile("zvk-serve");
    std::string error;
    const int status = zvk::runinplace(serve, args, error);
    // A negative status means the program did not run, and error then says why.
    if (status >= 0) return status;
    std::cerr << "zvk: serve needs " << serve << ": " << error << std::endl;
    return 1;
}

int main(int argc, char** argv) {
    zvk::setupconsole();
    std::vector<std::string> args = zvk::programarguments(argc, argv);
    std::string db;
    // --db is recognised only as the first two words, and it is removed so that every command
    // finds its own name at args[0].
    if (args.size() >= 2 && args[0] == "--db") {
        db = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return zvkcli_usage();
    // A help word anywhere wins over everything else, so "zvk build 3 --strict --help" only prints
    // help.
    if (args[0] == "help" || std::any_of(args.begin(), args.end(), ishelp)) return printhelp(args);
    if (args[0] == "--version") {
        if (args.size() != 1) return zvkcli_usage();
        std::cout << zvk::versiontext("zvk",
                                      std::string(LIBCURL_VERSION) + " (built with; zvk does not load it)");
        return 0;
    }
#if !defined(ZVK_SERVE_HERE)
    // The arguments are read again from argc and argv, so zvk-serve gets them unchanged, --db
    // included.
    if (args[0] == "serve") return zvkcli_runserve(zvk::programarguments(argc, argv));
#endif
    try {
        // The default database path is looked up inside the try, so a failure there also ends with
        // a message and status 1.
        if (db.empty()) db = zvk::currentapppaths().DatabasePath;
        zvk::Store store(db);
        const std::string& cmd = args[0];
        // list is the one command whose extra words are checked here; every other command checks
        // its own.
        if (cmd == "list") {
            if (args.size() != 1) return zvkcli_usage();
            return zvkcli_list(store);
        }
        if (cmd == "show") return zvkcli_show(store, args);
        if (cmd == "build") return zvkcli_build(store, args);
        if (cmd == "add") return zvkcli_add(store, args);
        if (cmd == "edit") return zvkcli_edit(store, args);
        if (cmd == "remove") return zvkcli_remove(store, args);
        if (cmd == "watch") return zvkcli_watch(store, args);
#if defined(ZVK_SERVE_HERE)
        if (cmd == "serve") return zvkcli_serve(store, args);
#endif
        // An unknown command is a wrong call, with status 2.
        return zvkcli_usage();
    } catch (const zvk::Error& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
