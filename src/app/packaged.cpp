/*
 * Leaves a program that is not installed as it is. For an installed one, no updater is refreshed
 * or started, and the package manager message takes the place of the hand-over.
 */
#include "app/packaged.h"

namespace zvk {

namespace {

constexpr const char* kParagraph = "\r\n\r\n";

}  // namespace

StartupCheck startupcheckfor(const AppPaths& paths, StartupCheck check) {
    if (!paths.installed) return check;
    if (check.state) check.state->RefreshUpdater = 0;
    // Appended only where a hand-over was due.
    if (check.starthandover && check.message)
        check.message->text += kParagraph + std::string(kPackageManagerUpdateMessage);
    check.starthandover = false;
    return check;
}

HandOver handoverfor(const AppPaths& paths) {
    if (!paths.installed) return handover(paths.AppFolder);
    HandOver out;
    out.message =
        UpdateMessage{UpdateMessage::Kind::Information, kFriendlyCaption, kPackageManagerUpdateMessage};
    return out;
}

}  // namespace zvk
