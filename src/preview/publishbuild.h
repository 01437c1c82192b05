#pragma once
// One build as the preview sees it: the build reports the files it wrote, and that list is what
// the open pages act on.
#include <functional>

#include "catalogue/record.h"
#include "generate/buildrun.h"
#include "preview/buildevents.h"

namespace zvk {

// Runs one build of the project with hooks and hands its outcome to publish: whether it went well,
// else its error text, and the files the build created or changed, as the build lists them. A
// rebuild leaves files that keep their bytes untouched, so an edit that changes no output gives an
// empty list. Stubs the build makes in the development folder are listed too: the preview serves
// that folder for addresses outside the site's prefixes, and each stub's copy in the asset folder
// is listed beside it, so a new style sheet stub still counts as a style sheet. A failed build
// lists what it wrote before it stopped. An error of the build reaches publish first and is then
// passed on, so the caller reports it as it always does. hooks.changed is this function's own.
// Every face of the preview goes through here.
void publishbuild(CurrentProject& project, const BuildHooks& hooks,
                  const std::function<void(const BuildEvent&)>& publish);

}  // namespace zvk
