#pragma once
// The script every previewed page gets: it hears of builds and reloads the page, swaps its style
// sheets, or shows the build's error over it.
#include <string>

namespace zvk {

inline constexpr const char* kPreviewScriptPath = "/__zvk/reload.js";
inline constexpr const char* kPreviewWorkerPath = "/__zvk/worker.js";
inline constexpr const char* kPreviewEventsPath = "/__zvk/events";
inline constexpr const char* kPreviewStatePath = "/__zvk/state";

// The page's script, served at kPreviewScriptPath. A browser keeps only a few connections to one
// server, so the tabs do not each hold an event stream: they share one through a shared worker
// (kPreviewWorkerPath), which opens the stream and passes every message on to each tab. A browser
// without shared workers asks for the state (kPreviewStatePath) once a second instead.
const std::string& reloadscript();
// The shared worker's script.
const std::string& reloadworkerscript();

// The page with a reference to the script added where it always runs and never changes the page
// (see findscriptplace). Only the response carries it: the file on disk is never touched.
// generation is the one the page is served with.
std::string injectreloadscript(const std::string& html, const std::string& generation);

}  // namespace zvk
