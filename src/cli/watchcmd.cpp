#include "cli/watchcmd.h"

#include <cstdio>

int zvkcli_watch(zvk::Store&, const std::vector<std::string>&) {
    std::fputs("zvk watch: not available yet\n", stderr);
    return 2;
}
