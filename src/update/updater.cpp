#include "update/updater.h"

#include <charconv>
#include <clocale>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/procs.h"
#include "platform/text.h"

namespace zvk {

namespace {

// The updater is a few megabytes; a server that sends without end must not fill the memory.
constexpr std::size_t kDownloadLimit = 512u << 20;
constexpr const char* kLoadingPrefix = "程序加载中(";

// Two decimals with the decimal separator of the user's locale.
std::string twodecimals(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
    if (const std::lconv* lc = std::localeconv(); lc != nullptr && lc->decimal_point != nullptr &&
                                                  lc->decimal_point[0] != '\0' &&
                                                  lc->decimal_point[0] != '.') {
        if (const auto dot = text.find('.'); dot != std::string::npos)
            text.replace(dot, 1, lc->decimal_point);
    }
    return text;
}

}  // namespace

std::string updaterpath(const std::string& appfolder) { return appfolder + programfile(kUpdaterExecutable); }

std::string loadingtext(std::int64_t count, std::int64_t total) {
    if (total <= 0) {
        // Without an announced length there is no share to show; the amount received still moves.
        return kLoadingPrefix + twodecimals(static_cast<double>(count) / 1024.0) + "KB)";
    }
    return kLoadingPrefix + twodecimals(static_cast<double>(count) / static_cast<double>(total) * 100.0) +
           "%)";
}

void DownloadProgress::beginwork(std::int64_t workcountmax) {
    if (notices_.shownotice) notices_.shownotice(kLoadingStartNotice, kLoadingStartTicks);
    DownloadTotal = workcountmax;
}

void DownloadProgress::work(std::int64_t workcount) {
    if (notices_.settext) notices_.settext(loadingtext(workcount, DownloadTotal));
}

void DownloadProgress::endwork() {
    if (notices_.shownotice) notices_.shownotice(kLoadingDoneNotice, kLoadingDoneTicks);
}

TransferWatch DownloadProgress::watch() {
    return TransferWatch{[this](std::int64_t max) { beginwork(max); }, [this](std::int64_t n) { work(n); },
                         [this] { ended_ = true; }};
}

bool downupdate(const std::string& picurl, const std::string& fname, bool isrun,
                const DownloadNotices& notices, long readtimeoutseconds, const DownloadRules& rules) {
    DownloadProgress progress(notices);
    const TransferWatch watch = progress.watch();
    std::string buffer;
    const std::function<bool(std::string_view)> sink = [&buffer](std::string_view piece) {
        if (buffer.size() + piece.size() > kDownloadLimit) return false;
        buffer.append(piece);
        return true;
    };
    FetchOptions options;
    options.readtimeoutseconds = readtimeoutseconds;
    const bool arrived = httpget(picurl, options, sink, &watch);
    // The file is run later without a question: whatever the network path delivered must be what
    // the server announced, and a program this machine can run (not an error page sent with 200).
    const char* discarded = nullptr;
    if (arrived && !rules.sha256.empty() && sha256hex(buffer) != rules.sha256)
        discarded = kDownloadDigestMismatchNotice;
    else if (arrived && !isnativeexecutable(buffer))
        discarded = kDownloadNotExecutableNotice;
    if (progress.ended()) {
        if (discarded != nullptr) {
            if (notices.shownotice) notices.shownotice(discarded, kDownloadDiscardedTicks);
        } else {
            progress.endwork();
        }
    }
    if (!arrived || discarded != nullptr) return false;
    // Whoever looks at fname sees the old file or the whole new one, never a part; the updater is
    // a program, so it is executable whatever the old file was.
    ReplaceOptions replace;
    replace.mode = 0755;
    if (!replacewhole(fname, buffer, replace)) return false;
    // Without a record the next showing of the window would take the new file for an old one.
    recordfileversion(fname, rules.version);
    if (isrun) startdetached({fname});
    return true;
}

bool downloadupdater(const UpdateState& state, const std::string& appfolder, const DownloadNotices& notices,
                     long readtimeoutseconds) {
    return downupdate(state.UpdaterUrl, updaterpath(appfolder), false, notices, readtimeoutseconds,
                      DownloadRules{state.UpdaterSha256, state.UpdaterVersion});
}

bool updaterneedsrefresh(const UpdateState& state, const std::string& appfolder) {
    if (state.RefreshUpdater != 1) return false;
    return fileversiontext(updaterpath(appfolder)) != state.UpdaterVersion;
}

bool refreshupdater(const UpdateState& state, const std::string& appfolder) {
    if (!updaterneedsrefresh(state, appfolder)) return false;
    EndProcess(updaterpath(appfolder));
    return true;
}

int EndProcess(const std::string& updaterfile) {
    int ended = 0;
    for (const pid_t pid : processesrunning(updaterfile)) {
        if (pid == ownprocessid()) continue;
        if (endprocessrunning(pid, updaterfile)) ++ended;
    }
    return ended;
}

HandOver handover(const std::string& appfolder) {
    HandOver out;
    const std::string path = updaterpath(appfolder);
    if (!fileexists(path)) {
        out.message =
            UpdateMessage{UpdateMessage::Kind::Information, kFriendlyCaption, kUpdaterMissingMessage};
        return out;
    }
    // The program closes for the updater; when the updater cannot even be started (not
    // executable, say), closing would leave the user with nothing running.
    if (!startdetached({path})) {
        out.message =
            UpdateMessage{UpdateMessage::Kind::Information, kFriendlyCaption, kUpdaterNotStartedMessage};
        return out;
    }
    out.started = true;
    return out;
}

bool openhelppage(const std::string& server, const std::string& helpurl) {
    if (server.empty() || helpurl.empty()) return false;
    // The address comes from the network: hand over web pages only, never a local file or program.
    if (!startsnocase(helpurl, "http://") && !startsnocase(helpurl, "https://")) return false;
    return openaddress(helpurl);
}

}  // namespace zvk
