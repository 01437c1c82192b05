#pragma once
// The update check: the start-up request that fills UpdateState and may announce a new release,
// and the manual comparison of the online and built-in versions. The core decides; the window
// shows the message boxes and starts the updater (see handover in updater.h).
#include <cstdint>
#include <optional>
#include <string>

#include "update/fetch.h"

namespace zvk {

inline constexpr const char* AppVersion = "250424";
inline constexpr const char* AppSubversion = "01";

// The update server's base address, fixed when the program is built (update/server.cpp); empty
// switches the client off.
extern const char* const kUpdateServer;
inline constexpr const char* kUpdateEndpoint = "/api/index.php";

inline constexpr const char* kFriendlyCaption = "友情提示";
inline constexpr const char* kUpdateCaption = "在线升级提示";
inline constexpr const char* kNoUpdateInfoMessage = "获取升级信息失败，请检查您的网络";
inline constexpr const char* kUpdateFoundMessage = "检测到软件有新的更新";
inline constexpr const char* kUpdaterMissingMessage = "升级文件不存在,请确认";
// Our own text: the updater is there but cannot be started (not executable, say).
inline constexpr const char* kUpdaterNotStartedMessage = "升级文件无法启动，请确认它可以执行";
inline constexpr const char* kVerdictLatest = "当前软件为最新版本无须升级";
inline constexpr const char* kVerdictTooOld = "当前版本太低，须要升级";
inline constexpr const char* kVerdictSubversion = "当前版本子版本不一致，可升级";

// Filled by an accepted start-up reply, empty texts and 0 before; never cleared.
struct UpdateState {
    std::string UpdaterVersion;       // "updateversion"
    std::string UpdaterUrl;           // "downupdateurl"
    std::int32_t RefreshUpdater = 0;  // "isupupdate": 1 = refresh the updater when the window is shown
    std::string HelpUrl;              // "helpurl"
    // "downupdatesha256", optional: the updater's SHA-256 in lower case, empty when the reply has
    // none. Any other text than 64 hex digits is kept as it is and matches no download.
    std::string UpdaterSha256;
    bool operator==(const UpdateState&) const = default;
};

// A modal message box with one OK button, owned by the main window.
struct UpdateMessage {
    enum class Kind {
        Plain,        // no icon; the title is the error box's title, caption stays empty
        Information,  // the information icon and its own caption
    };
    Kind kind = Kind::Plain;
    std::string caption;
    std::string text;
    bool operator==(const UpdateMessage&) const = default;
};

// Addresses of the two queries below the server's base address. The device identifier goes in
// as it is, without percent-encoding.
std::string startupqueryurl(const std::string& server, const std::string& deviceid);
std::string comparisonqueryurl(const std::string& server);

struct StartupCheck {
    bool requested = false;                // false: the client is off, nothing was asked or shown
    std::optional<UpdateState> state;      // the accepted reply's values, to keep as UpdateState
    std::optional<UpdateMessage> message;  // the failure message, or the update notice
    // After the user has closed the update notice: hand over to the updater (handover), and show
    // its message when it has one.
    bool starthandover = false;
};

// What to do with a start-up reply (the fetched text, empty on failure).
StartupCheck decidestartup(const std::string& reply);

// The whole start-up check against server (kUpdateServer in the program); an empty server
// sends nothing and gives a result with requested false.
StartupCheck startupcheck(const std::string& server, const std::string& deviceid,
                          long readtimeoutseconds = kFetchReadTimeoutSeconds);

// The comparison message for a reply, or nothing when there is nothing to show.
std::optional<UpdateMessage> decidecomparison(const std::string& reply);

// "版本比对": fetches and decides; nothing with an empty server or a failed fetch.
std::optional<UpdateMessage> versioncomparison(const std::string& server,
                                               long readtimeoutseconds = kFetchReadTimeoutSeconds);

}  // namespace zvk
