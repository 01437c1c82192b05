// Only this file sees the ZVK_VERSION definition, so a new project version rebuilds nothing else.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "app/about.h"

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

}  // namespace

std::string versiontext(const std::string& program, const std::string& curl) {
    return program + " " + kProgramVersion + " (release " + AppVersion + ", sub-version " + AppSubversion +
           ")\n" + "SQLite " + sqlite3_libversion() + "\n" + "PCRE2 " + pcre2version() + "\n" + "libcurl " +
           curl + "\n";
}

}  // namespace zvk
