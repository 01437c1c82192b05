// zvk --version: the program's version and the versions of the libraries it runs with, as the
// loaded libraries report them (a system update changes them without a rebuild).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <curl/curl.h>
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
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    return std::string("zvk ") + ZVK_VERSION + " (" + zvk::AppVersion + "." + zvk::AppSubversion + ")\n" +
           "SQLite " + sqlite3_libversion() + "\n" + "PCRE2 " + pcre2 + "\n" + "curl " +
           (curl != nullptr ? curl->version : "?") + "\n";
}
