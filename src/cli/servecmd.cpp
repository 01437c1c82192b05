#include <functional>
#include <iostream>
#include <optional>

#include "app/startup.h"
#include "cli/commands.h"
#include "cli/loadproject.h"
#include "cli/report.h"
#include "cli/watchloop.h"
#include "generate/buildrecord.h"
#include "generate/buildrun.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/netaddress.h"
#include "platform/procs.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "preview/addressmap.h"
#include "preview/publishbuild.h"
#include "preview/server.h"
#include "watch/tick.h"
#include "watch/watcher.h"

namespace {

constexpr int kServeIntervalMs = 100;
constexpr const char* kServeUsage =
    "usage: zvk [--db FILE] serve ID [--port N] [--host ADDR] [--interval MS] [--open] [--quiet]";

struct ServeOptions {
    std::string id;
    std::string host = zvk::kPreviewDefaultHost;
    int port = zvk::kPreviewDefaultPort;
    zvk::PortChoice choice = zvk::PortChoice::nearby;
    int interval = kServeIntervalMs;
    bool open = false;
    bool quiet = false;
};

// Decimal digits only: "0x50" or "$50" is no port, though other settings read them as numbers.
std::optional<int> integeroption(const std::string& name, const std::string& text, int low, int high) {
    long value = 0;
    bool valid = !text.empty() && text.size() <= 9;
    for (char c : text) {
        valid = valid && c >= '0' && c <= '9';
        value = value * 10 + (c - '0');
    }
    if (!valid || value < low || value > high) {
        std::cerr << "zvk serve: " << name << " '" << text << "' is not a valid value" << std::endl;
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// An address as written ("::1", "[::1]", "192.168.1.5") or localhost; a name is never looked up.
std::optional<std::string> hostoption(const std::string& text) {
    if (text == "localhost") return std::string(zvk::kPreviewDefaultHost);
    if (auto address = zvk::numericaddress(text)) return address;
    std::cerr << "zvk serve: --host '" << text << "' is not an IP address (or localhost)" << std::endl;
    return std::nullopt;
}

// Returns the exit status for a call that cannot go on, else nothing.
std::optional<int> parse(const std::vector<std::string>& args, ServeOptions& o) {
    if (args.size() < 2 || args[1].rfind("--", 0) == 0) {
        std::cerr << kServeUsage << std::endl;
        return 2;
    }
    o.id = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--open" || a == "--quiet") {
            (a == "--open" ? o.open : o.quiet) = true;
            continue;
        }
        if (i + 1 >= args.size() || (a != "--port" && a != "--host" && a != "--interval")) {
            std::cerr << kServeUsage << std::endl;
            return 2;
        }
        const std::string& value = args[++i];
        if (a == "--host") {
            const auto host = hostoption(value);
            if (!host) return 2;
            o.host = *host;
        } else if (a == "--port") {
            const auto port = integeroption(a, value, 0, 65535);
            if (!port) return 2;
            o.port = *port;
            o.choice = zvk::PortChoice::exact;  // a port the user names is the one the user gets
        } else {
            const auto interval = integeroption(a, value, 1, 3600 * 1000);
            if (!interval) return 2;
            o.interval = *interval;
        }
    }
    return std::nullopt;
}

// One build as the preview sees it; a failure is printed and the watching goes on.
// checked: the watcher state whose check has just run, or null.
// wake: the notices of the watch loop that ran the check, or null.
void build(zvk::CurrentProject& project, zvk::BuildRecord& record, BuildPrinter& printer,
           const zvk::WatcherState* checked, zvk::WatchWake* wake,
           const std::function<void(const zvk::BuildEvent&)>& publish) {
    zvk::BuildHooks hooks;
    hooks.record = &record;
    if (wake != nullptr) wake->beforebuild(hooks);
    // What the check read is used where no notice spares the look (its index costs more than a
    // look at the few files of the folders that did give notice).
    if (checked != nullptr && !hooks.quiet) hooks.seen = zvk::seenids(*checked);
    hooks.addlog = [](const std::string& line) { std::cout << line << std::endl; };
    printer.hook(hooks);
    printer.start();
    try {
        zvk::publishbuild(project, hooks, publish);
        printer.done(project.topath);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    if (wake != nullptr) wake->afterbuild(hooks, record);
}

void openinbrowser(const std::string& url) {
    const bool opened = zvk::openaddress(url);
    if (!opened) std::cerr << "zvk serve: no browser could be started for " << url << std::endl;
}

}  // namespace

int zvkcli_serve(zvk::Store& store, const std::vector<std::string>& args) {
    ServeOptions o;
    if (const auto status = parse(args, o)) return *status;

    zvk::holdstoprequests();

    zvk::CurrentProject project;
    zvk::WatcherState state;
    zvk::LoadInfoSteps steps;
    steps.snapshot = [&] { zvk::loadallfile(state, project); };
    zvkcli_loadproject(store, o.id, "", project, steps);

    // Pages and page folders made while serving are watched from the next check on; the stubs a
    // build makes for new pages are its own writes, watched as they are.
    state.followfolders = true;
    BuildPrinter printer(o.quiet);
    zvk::BuildEvent first;
    // What each output was made from: a rebuild redoes only what a change reaches.
    zvk::BuildRecord record;
    build(project, record, printer, nullptr, nullptr, [&](const zvk::BuildEvent& event) {
        first = event;
        zvk::watchwritten(state, event.changed);
    });

    zvk::PreviewServer server;
    zvk::PreviewSettings settings;
    settings.host = o.host;
    settings.port = o.port;
    settings.choice = o.choice;
    settings.checkintervalms = o.interval;
    settings.privatefiles = {store.path(), zvk::currentapppaths().ConfigPath};
    const zvk::PreviewAddress address = server.start(project, settings);
    server.publish(first);

    const zvk::AddressMap map(project);
    for (const auto& note : map.notes()) std::cout << "note: " << note << std::endl;
    std::cout << "serving " << project.source << " at " << address.url << std::endl;
    if (zvk::isanyaddress(address.host)) {
        // A socket on :: takes IPv4 connections too.
        const bool ipv6 = address.host.find(':') != std::string::npos;
        for (const auto& ip : zvk::networkaddresses(ipv6)) {
            const std::string shown = ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
            std::cout << "on the network: http://" << shown << ":" << address.port << "/" << std::endl;
        }
    }
    std::cout << "watching (every " << o.interval << " ms where the system gives no notice); Ctrl-C ends"
              << std::endl;
    if (o.open) openinbrowser(address.url);

    // As in zvk watch, a failed build is shown (here in the browser) and watching goes on.
    zvk::WatchTickSteps tick;
    zvk::WatchWake wake;
    tick.build = [&] {
        // Right after the check: what it read of the pages is not read again, nor what lies in
        // folders that gave no notice.
        build(project, record, printer, &state, &wake, [&](const zvk::BuildEvent& e) {
            server.publish(e);
            zvk::watchwritten(state, e.changed);
        });
    };
    tick.addlog = [](const std::string& line) { std::cout << line << std::endl; };
    zvkcli_watchloop(o.interval, state, tick, wake);
    server.stop();
    std::cout << "stopped" << std::endl;
    return 0;
}
