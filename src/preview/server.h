#pragma once
// The live preview: serves a project's built site under its own addresses and tells the open pages
// about every build.
#include <memory>
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "preview/buildevents.h"
#include "preview/httpserver.h"

namespace zvk {

inline constexpr const char* kPreviewDefaultHost = "127.0.0.1";
inline constexpr int kPreviewDefaultPort = 8720;
// How many ports from the asked one on are tried when the port may move.
inline constexpr int kPreviewPortRange = 20;

// "%s" is host:port.
inline constexpr const char* kPreviewPortTakenMessage = "预览服务无法在 %s 上监听：端口已被占用或地址不可用";
// "%s" is host, the numbers the first and the last port tried.
inline constexpr const char* kPreviewNoFreePortMessage = "预览服务在 %s 的端口 %d 到 %d 之间找不到空闲端口";

// "%s" is the host given.
inline constexpr const char* kPreviewBadHostMessage = "预览服务只能监听 IP 地址或 localhost，不能监听 %s";

inline constexpr const char* kPreviewNoProjectMessage = "没有加载项目：请先在“选择项目”中选择一个项目再预览";
// Followed by the address the browser was sent to.
inline constexpr const char* kPreviewStartedLine = "实时预览：";

enum class PortChoice {
    exact,   // the port asked for, else an error
    nearby,  // the first free port from the asked one on, within kPreviewPortRange
};

struct PreviewSettings {
    // An IPv4 or IPv6 address (brackets allowed) or "localhost"; never looked up by name.
    std::string host = kPreviewDefaultHost;
    int port = kPreviewDefaultPort;  // 0: any free port
    PortChoice choice = PortChoice::nearby;
    // Files never served, whatever their names: the database in use and the configuration file.
    std::vector<std::string> privatefiles;
    // How often the development folder's files that pages were served are looked at for changes
    // (milliseconds; below 1: never).
    int checkintervalms = 100;
    // Marks this start in the generation pages carry; empty: a random one.
    std::string run;
    ConnectionLimits limits;
};

struct PreviewAddress {
    std::string host;
    int port = 0;
    std::string url;  // the address to open, ending with "/"; a wildcard host is opened as loopback
};

// Thread-safe: start, stop and publish may come from any thread. Requests are answered on the
// server's own threads; publish only queues the event and never waits for a browser.
class PreviewServer {
  public:
    PreviewServer();
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    // Starts serving the project (stopping a running preview first) and returns where it listens.
    // Port 0 takes any free port. Throws zvk::Error when no project is loaded or no port can be had.
    PreviewAddress start(const CurrentProject& project, const PreviewSettings& settings);
    PreviewAddress start(const CurrentProject& project, const std::string& host = kPreviewDefaultHost,
                         int port = kPreviewDefaultPort, PortChoice choice = PortChoice::nearby);
    // Ends every connection and waits for the server's threads. Harmless when not running.
    void stop();
    bool running() const;

    // Hands a finished build to every open page.
    void publish(const BuildEvent& event);

    // The generation pages are served with now ("RUN-COUNT", see BuildEventQueue).
    std::string generation() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where the browser is sent when the preview starts: the home page when the project builds one,
// else its first built page, else the root, which lists the built pages once there are some.
std::string firstpageurl(const PreviewAddress& address, const CurrentProject& project);

}  // namespace zvk
