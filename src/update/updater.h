#pragma once
// Upkeep of and hand-over to the separate updater program in the program folder. The window
// owns the timer, the notice panel and the message boxes; the core decides and does the rest.
//
// Show step (every time the main window becomes visible):
//     if (refreshupdater(state, AppFolder)) Timer_update.start(kUpdaterTimerMs);  // single shot
// Timer_update's tick:
//     Timer_update.stop(); downloadupdater(state, AppFolder, notices);
// "一键升级": auto h = handover(AppFolder); if (h.started) close(); else show(*h.message);
// "官方网站": openhelppage(kUpdateServer, state.HelpUrl);
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "update/check.h"
#include "update/fetch.h"

namespace zvk {

// The updater program's file name in the program folder.
inline constexpr const char* kUpdaterExecutable = "update";
inline constexpr int kUpdaterTimerMs = 3000;
inline constexpr long kDownloadReadTimeoutSeconds = 50;
inline constexpr const char* kLoadingStartNotice = "程序加载中(00.00%)";
inline constexpr int kLoadingStartTicks = 100;
inline constexpr const char* kLoadingDoneNotice = "程序加载中(100.00%)";
inline constexpr int kLoadingDoneTicks = 3;
// In place of the 100% notice when a download arrived whole but is not installed.
inline constexpr const char* kDownloadDigestMismatchNotice = "升级文件校验失败，已丢弃";
inline constexpr const char* kDownloadNotExecutableNotice = "升级文件不是本机可执行文件，已丢弃";
inline constexpr int kDownloadDiscardedTicks = 5;

// AppFolder + the updater's file name.
std::string updaterpath(const std::string& appfolder);

// The notice text while count of total bytes have arrived: the share in per cent with two
// decimals. A reply that announced no length (total 0) shows the amount received instead.
std::string loadingtext(std::int64_t count, std::int64_t total);

// How the download reaches the notice panel.
struct DownloadNotices {
    // shownotice of the window: a fresh notice with its own countdown.
    std::function<void(const std::string& text, int ticks)> shownotice;
    // Replaces the text of the notice panel only, leaving size, position and countdown; does
    // nothing while no panel exists.
    std::function<void(const std::string& text)> settext;
};

// The three progress handlers of a download.
class DownloadProgress {
  public:
    explicit DownloadProgress(DownloadNotices notices) : notices_(std::move(notices)) {}
    void beginwork(std::int64_t workcountmax);  // "程序加载中(00.00%)" for 100 ticks
    void work(std::int64_t workcount);          // the share so far, text only
    void endwork();                             // "程序加载中(100.00%)" for 3 ticks
    // The handlers, for httpget. The end of the transfer is only noted: the closing notice comes
    // once the body has been checked (endwork, or why it was discarded).
    TransferWatch watch();
    bool ended() const { return ended_; }

    std::int64_t DownloadTotal = 0;  // announced length of the current transfer, 0 when none

  private:
    DownloadNotices notices_;
    bool ended_ = false;
};

// What a downloaded updater must be before it is installed, and what is recorded with it.
struct DownloadRules {
    std::string sha256;   // not empty: the body's SHA-256 in lower-case hex must be exactly this
    std::string version;  // recorded beside the installed file (recordfileversion)
};

// Downloads picurl (http, or https with a verified certificate) into fname. The body is installed
// only when it matches rules.sha256 (when given) and can run on this machine (an ELF program for
// it, or a "#!" script); otherwise it is discarded and the closing notice says why. It goes to a
// temporary file beside fname, which is made executable and then renamed over it, so a failed,
// cut-off or discarded download leaves the old file exactly as it was. Once installed,
// rules.version is recorded beside it. With isrun, the new file is started afterwards. Every
// failure is otherwise silent; the result says whether fname was replaced.
bool downupdate(const std::string& picurl, const std::string& fname, bool isrun,
                const DownloadNotices& notices, long readtimeoutseconds = kDownloadReadTimeoutSeconds,
                const DownloadRules& rules = {});

// Timer_update's work: downloads UpdaterUrl over the updater file, not starting it, checked
// against UpdaterSha256 and recorded with UpdaterVersion.
bool downloadupdater(const UpdateState& state, const std::string& appfolder, const DownloadNotices& notices,
                     long readtimeoutseconds = kDownloadReadTimeoutSeconds);

// True when the accepted start-up reply asked for a refresh and the local updater's file version
// differs from the announced one (a missing file has the empty version).
bool updaterneedsrefresh(const UpdateState& state, const std::string& appfolder);

// The show step: when the updater needs a refresh, ends the running updaters and returns true,
// and the window then switches Timer_update on.
bool refreshupdater(const UpdateState& state, const std::string& appfolder);

// Ends every running process of the user that runs the given updater file: as its executable,
// or as the script an interpreter runs. Never one that merely has the same name, never another
// user's. Nothing waits for them to go. Returns how many were ended.
int EndProcess(const std::string& updaterfile);

struct HandOver {
    bool started = false;                  // the updater was started: the main window closes now
    std::optional<UpdateMessage> message;  // "升级文件不存在,请确认" when there is no updater
};

// Starts the updater of the program folder without arguments and without waiting, when it exists.
HandOver handover(const std::string& appfolder);

// "官方网站": opens the maker's page with the desktop's handler. Nothing happens with the client off
// (empty server), an empty address, or an address that is not http or https. True when a handler
// was started.
bool openhelppage(const std::string& server, const std::string& helpurl);

}  // namespace zvk
