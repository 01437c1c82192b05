#include <iostream>
#include <optional>

#include "catalogue/listlogic.h"
#include "cli/columns.h"
#include "cli/commands.h"
#include "platform/encoding.h"
#include "platform/terminal.h"

namespace {

// Fills the dialog's fields from the COLUMN=VALUE words of args from index first on. Returns the
// exit status of a wrong call, after saying what is wrong, else nothing.
std::optional<int> setcolumns(const std::string& command, zvk::DialogFields& fields,
                              const std::vector<std::string>& args, std::size_t first) {
    for (std::size_t i = first; i < args.size(); ++i) {
        const auto eq = args[i].find('=');
        if (eq == std::string::npos) return zvkcli_usage();
        const std::string name = args[i].substr(0, eq);
        if (!zvkcli_setcolumn(fields, name, args[i].substr(eq + 1))) {
            std::cerr << "zvk " << command << ": unknown column " << name << "; the columns are "
                      << zvkcli_columnnames() << " (zvk " << command << " --help says what each holds)"
                      << std::endl;
            return 2;
        }
    }
    return std::nullopt;
}

// The row as the edit window loads it; nothing after saying that there is none. The id is looked up
// quoted, so only a row's own id finds it, and the row's id is what later statements are given.
std::optional<zvk::ProjectRecord> findproject(zvk::Store& store, const std::string& command,
                                              const std::string& id) {
    store.ensuretable();
    auto row = store.getprojectquoted(id);
    if (!row) std::cerr << "zvk " << command << ": no project with id " << id << std::endl;
    return row;
}

}  // namespace

int zvkcli_list(zvk::Store& store) {
    store.ensuretable();
    const int count = store.getlistcount("");
    for (const auto& row : store.getlistpage("", 0, count)) {
        std::cout << row.id << '\t' << row.sort << '\t' << row.title << '\t' << row.source << '\t'
                  << row.topath << '\n';
    }
    return 0;
}

int zvkcli_show(zvk::Store& store, const std::vector<std::string>& args) {
    if (args.size() != 2) return zvkcli_usage();
    const auto row = findproject(store, "show", args[1]);
    if (!row) return 1;
    zvkcli_printrecord(std::cout, *row);
    return 0;
}

// Registers a new project exactly as the edit dialog's save does: the values fill the dialog's
// fields, the memos are typed with line feeds, a flag is checked when its value is "1".
int zvkcli_add(zvk::Store& store, const std::vector<std::string>& args) {
    zvk::DialogFields f;
    if (const auto status = setcolumns("add", f, args, 1)) return *status;
    store.ensuretable();
    // Editing id "0" is always a new row, so the store hands back the new id.
    std::cout << zvk::saveproject(store, "0", zvk::savevalues(f, zvk::timestamptext())) << std::endl;
    return 0;
}

// The edit dialog opened on the row, the named fields typed over, and 提交保存 pressed: every
// field is written back as the dialog writes it, the sort number included.
int zvkcli_edit(zvk::Store& store, const std::vector<std::string>& args) {
    if (args.size() < 3) return zvkcli_usage();
    const auto row = findproject(store, "edit", args[1]);
    if (!row) return 1;
    zvk::DialogFields f = zvk::dialogfields(row);
    if (const auto status = setcolumns("edit", f, args, 2)) return *status;
    zvk::saveproject(store, row->id, zvk::savevalues(f, zvk::timestamptext()));
    return 0;
}

// The project list's delete: on a terminal the window's question first, unless --yes.
int zvkcli_remove(zvk::Store& store, const std::vector<std::string>& args) {
    bool yes = false;
    std::string id;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--yes")
            yes = true;
        else if (id.empty())
            id = args[i];
        else
            return zvkcli_usage();
    }
    if (id.empty()) return zvkcli_usage();
    const auto row = findproject(store, "remove", id);
    if (!row) return 1;
    if (!yes && zvk::interactiveterminal()) {
        std::cerr << "确认要删除这条数据吗 " << row->id << " " << row->title << " [y/N] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        answer = zvk::trimcontrol(answer);
        if (answer != "y" && answer != "Y" && answer != "yes") {
            std::cerr << "zvk remove: nothing removed" << std::endl;
            return 1;
        }
    }
    store.deleteproject(row->id);
    return 0;
}
