#include <iostream>

#include "catalogue/listlogic.h"
#include "cli/commands.h"
#include "platform/encoding.h"

int zvkcli_list(zvk::Store& store) {
    store.ensuretable();
    const int count = store.getlistcount("");
    for (const auto& row : store.getlistpage("", 0, count)) {
        std::cout << row.id << '\t' << row.sort << '\t' << row.title << '\t' << row.source << '\t'
                  << row.topath << '\n';
    }
    return 0;
}

// Registers a new project exactly as the edit dialog's save does: the values fill the dialog's
// fields, the memos are typed with line feeds, a flag is checked when its value is "1".
int zvkcli_add(zvk::Store& store, const std::vector<std::string>& args) {
    zvk::DialogFields f;
    const std::pair<const char*, std::string*> texts[] = {{"title", &f.title},
                                                          {"source", &f.source},
                                                          {"topath", &f.topath},
                                                          {"svnpath", &f.svnpath},
                                                          {"remopath", &f.remopath},
                                                          {"osspath", &f.osspath},
                                                          {"remosubpath", &f.remosubpath},
                                                          {"adminpath", &f.adminpath},
                                                          {"imagepath", &f.imagepath},
                                                          {"website", &f.website},
                                                          {"svncmd", &f.svncmd},
                                                          {"sort", &f.sort}};
    const std::pair<const char*, std::string*> memos[] = {{"variable", &f.variable},
                                                          {"variablecont", &f.variablecont}};
    const std::pair<const char*, bool*> flags[] = {
        {"isindex", &f.isindex}, {"issvn", &f.issvn}, {"isremo", &f.isremo}, {"istest", &f.istest}};

    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto eq = args[i].find('=');
        if (eq == std::string::npos) return zvkcli_usage();
        const std::string name = args[i].substr(0, eq);
        const std::string value = args[i].substr(eq + 1);
        bool known = false;
        for (const auto& [column, member] : texts) {
            if (name == column) *member = value, known = true;
        }
        for (const auto& [column, member] : memos) {
            if (name == column) *member = zvk::memotostore(value), known = true;
        }
        for (const auto& [column, member] : flags) {
            if (name == column) *member = zvk::trimcontrol(value) == "1", known = true;
        }
        if (!known) {
            std::cerr << "zvk add: unknown column " << name << std::endl;
            return 2;
        }
    }
    store.ensuretable();
    // Editing id "0" is always a new row, so the store hands back the new id.
    std::cout << zvk::saveproject(store, "0", zvk::savevalues(f, zvk::timestamptext())) << std::endl;
    return 0;
}
