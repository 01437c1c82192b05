// Only this file sees the ZVK_VERSION definition, so a new project version rebuilds nothing else.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "app/about.h"

#include <curl/curl.h>
#include <pcre2.h>
#include <sqlite3.h>

#include <vector>

#include "update/check.h"

#ifndef ZVK_VERSION
#define ZVK_VERSION ""
#endif

namespace zvk {

const char* const kProgramVersion = ZVK_VERSION;

namespace {

std::string pcre2version() {
    const int size = pcre2_config(PCRE2_CONFIG_VERSION, nullptr);
    if (size <= 0) return {};
    std::vector<char> text(static_cast<std::size_t>(size));
    if (pcre2_config(PCRE2_CONFIG_VERSION, text.data()) < 0) return {};
    return text.data();
}

std::string curlversion() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->version == nullptr) return {};
    std::string text = info->version;
    if (info->ssl_version != nullptr) text += std::string(" (") + info->ssl_version + ")";
    return text;
}

}  // namespace

std::string versiontext(const std::string& program) {
    return program + " " + kProgramVersion + " (release " + AppVersion + ", sub-version " + AppSubversion +
           ")\n" + "SQLite " + sqlite3_libversion() + "\n" + "PCRE2 " + pcre2version() + "\n" + "libcurl " +
           curlversion() + "\n";
}

}  // namespace zvk
