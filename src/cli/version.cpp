// zvk --version: the program's version and the versions of the libraries it runs with. SQLite and
// PCRE2 report their own, as loaded (a system update changes them without a rebuild). zvk does not
// load curl at all (only the window's update client uses it, and loading curl with its TLS libraries
// would cost every build milliseconds), so its version is the one the program was built with.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <curl/curlver.h>
#include <pcre2.h>
#include <sqlite3.h>

#include <string>

#include "cli/commands.h"
#include "update/check.h"

#ifndef ZVK_VERSION
#error "ZVK_VERSION is set by the build"
#endif

std::string zvkcli_versiontext() {
    char pcre2[64] = "";
    pcre2_config(PCRE2_CONFIG_VERSION, pcre2);
    return std::string("zvk ") + ZVK_VERSION + " (" + zvk::AppVersion + "." + zvk::AppSubversion + ")\n" +
           "SQLite " + sqlite3_libversion() + "\n" + "PCRE2 " + pcre2 + "\n" + "curl " + LIBCURL_VERSION +
           " (built with; zvk does not load it)\n";
}
