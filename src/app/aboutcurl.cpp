// The version text with the curl that is loaded, for the programs that load it anyway.
#include <curl/curl.h>

#include "app/about.h"

namespace zvk {

namespace {

std::string curlversion() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->version == nullptr) return {};
    std::string text = info->version;
    if (info->ssl_version != nullptr) text += std::string(" (") + info->ssl_version + ")";
    return text;
}

}  // namespace

std::string versiontext(const std::string& program) { return versiontext(program, curlversion()); }

}  // namespace zvk
