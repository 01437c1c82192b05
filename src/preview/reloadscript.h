#pragma once
// The script every previewed page gets: it listens for build events and reloads the page, swaps
// its style sheets, or shows the build's error over it.
#include <cstdint>
#include <string>

namespace zvk {

inline constexpr const char* kPreviewScriptPath = "/__zvk/reload.js";
inline constexpr const char* kPreviewEventsPath = "/__zvk/events";

// The script's source, served at kPreviewScriptPath.
const std::string& reloadscript();

// The page with a reference to the script added before its last "</body>" (any letter case), or
// at the end when it has none. Only the response carries it: the file on disk is never touched.
std::string injectreloadscript(const std::string& html, std::uint64_t generation);

}  // namespace zvk
