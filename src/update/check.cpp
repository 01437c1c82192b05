#include "update/check.h"

#include "update/reply.h"

namespace zvk {

namespace {

constexpr const char* kStartupMarker = "\"updatelist\"";
constexpr const char* kComparisonMarker = "\"version\"";
constexpr const char* kCrLf = "\r\n";

std::string endpoint(const std::string& server) {
    std::string base = server;
    // A base address written with a final slash must not give "//api".
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + kUpdateEndpoint;
}

// A reply that carries the marker but is not an object, or lacks a member that is read, is
// treated like a reply without the marker.
std::optional<UpdateReply> acceptedreply(const std::string& reply, const char* marker,
                                         std::initializer_list<const char*> members) {
    if (reply.find(marker) == std::string::npos) return std::nullopt;
    auto parsed = UpdateReply::parse(reply);
    if (!parsed) return std::nullopt;
    for (const char* m : members)
        if (!parsed->has(m)) return std::nullopt;
    return parsed;
}

// The announced digest in lower case when it is 64 hex digits; anything else stays as it is, so
// that no download can match it.
std::string sha256member(const std::string& text) {
    if (text.size() != 64) return text;
    std::string lower;
    for (const char c : text) {
        if (c >= 'A' && c <= 'F')
            lower += static_cast<char>(c - 'A' + 'a');
        else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
            lower += c;
        else
            return text;
    }
    return lower;
}

}  // namespace

std::string startupqueryurl(const std::string& server, const std::string& deviceid) {
    return endpoint(server) + "?s=Update&a=index_json&sbid=" + deviceid + "&version=" + AppVersion +
           "&subversion=" + AppSubversion;
}

std::string comparisonqueryurl(const std::string& server) {
    return endpoint(server) + "?s=Update&a=index_json";
}

StartupCheck decidestartup(const std::string& reply) {
    StartupCheck out;
    out.requested = true;
    const auto r = acceptedreply(reply, kStartupMarker,
                                 {"isupdate", "version", "subversion", "upstr", "updateversion",
                                  "downupdateurl", "isupupdate", "helpurl"});
    if (!r) {
        out.message = UpdateMessage{UpdateMessage::Kind::Information, kFriendlyCaption, kNoUpdateInfoMessage};
        return out;
    }
    UpdateState state;
    state.UpdaterVersion = r->text("updateversion");
    state.UpdaterUrl = r->text("downupdateurl");
    state.RefreshUpdater = r->integer("isupupdate");
    state.HelpUrl = r->text("helpurl");
    state.UpdaterSha256 = sha256member(r->text("downupdatesha256"));
    out.state = state;
    // Any other version counts as newer, an older one too; the sub-version plays no part here.
    if (r->text("version") != AppVersion && r->integer("isupdate") == 1) {
        out.message = UpdateMessage{UpdateMessage::Kind::Information, kUpdateCaption,
                                    std::string(kUpdateFoundMessage) + kCrLf + r->text("upstr")};
        out.starthandover = true;
    }
    return out;
}

StartupCheck startupcheck(const std::string& server, const std::string& deviceid, long readtimeoutseconds) {
    if (server.empty()) return {};
    return decidestartup(httpgettext(startupqueryurl(server, deviceid), readtimeoutseconds));
}

std::optional<UpdateMessage> decidecomparison(const std::string& reply) {
    const auto r = acceptedreply(reply, kComparisonMarker, {"version", "subversion"});
    if (!r) return std::nullopt;
    const std::string v = r->text("version");
    const std::string s = r->text("subversion");
    const char* verdict = kVerdictSubversion;
    if (v == AppVersion && s == AppSubversion)
        verdict = kVerdictLatest;
    else if (v != AppVersion)
        verdict = kVerdictTooOld;
    const std::string text = std::string("线上最新版本：") + v + kCrLf + kCrLf + "当前软件版本：" +
                             AppVersion + kCrLf + kCrLf + "当前软件状态：" + verdict + kCrLf + kCrLf +
                             "线上子版本：" + s + kCrLf + kCrLf + "当前子版本：" + AppSubversion + kCrLf;
    return UpdateMessage{UpdateMessage::Kind::Plain, "", text};
}

std::optional<UpdateMessage> versioncomparison(const std::string& server, long readtimeoutseconds) {
    if (server.empty()) return std::nullopt;
    return decidecomparison(httpgettext(comparisonqueryurl(server), readtimeoutseconds));
}

}  // namespace zvk
