// The update client as the main window drives it, against a real HTTP server on 127.0.0.1: the
// start-up check, "版本比对", the show step, the delayed updater download and "一键升级".
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/errorbox.h"
#include "desktop/mainwindow.h"
#include "desktop/tray.h"
#include "platform/machine.h"
#include "testutil.h"
#include "uitest.h"
#include "update/deviceid.h"
#include "update/loopserver.h"
#include "update/pefixture.h"

using zvkui::MainWindow;
using zvkui::MainWindowOptions;

namespace {

using zvktest::LoopServer;
using zvktest::ModalWatch;
using zvktest::readfile;
using zvktest::writefile;

// The start-up reply's members, written into a JSON object with the marker.
struct Reply {
    // Each member holds raw JSON text, quoted where a string is wanted, so a test can switch a
    // field between a JSON string and a JSON number (isupdate "0" against "\"1\""); the defaults
    // announce 250424 with sub-version 01, the same as the program's own version sent in the
    // request, so a default reply brings nothing new.
    QString version = "\"250424\"";
    QString isupdate = "0";
    QString upstr = "\"修复了若干问题\"";
    QString updateversion = "\"1.0.0.12\"";
    QString downupdateurl = "\"\"";
    QString isupupdate = "0";
    QString helpurl = "\"\"";

    // The many-argument arg() fills %1 to %7 in one pass, so a '%' inside a member such as upstr
    // is not itself replaced; updatelist and subversion stay fixed.
    std::string json() const {
        return QString(
                   "{\"updatelist\":[],\"isupdate\":%1,\"version\":%2,\"subversion\":\"01\",\"upstr\":%3,"
                   "\"updateversion\":%4,\"downupdateurl\":%5,\"isupupdate\":%6,\"helpurl\":%7}")
            .arg(isupdate, version, upstr, updateversion, downupdateurl, isupupdate, helpurl)
            .toStdString();
    }
};

// Records the texts the notice panel paints, in order, without repeating one.
class PaintedTexts : public QObject {
  public:
    // The panel is held through QPointer, so once it is destroyed the filter compares against null
    // and never reads a dead label.
    explicit PaintedTexts(QLabel* panel) : panel_(panel) { panel->installEventFilter(this); }
    QStringList texts;

  protected:
    // Only Paint events are recorded, with the text the label has at that moment, so a text that
    // was set and replaced before any paint never appears; a repeat is dropped only when it equals
    // the last entry, so A, B, A gives three entries; returning false lets the paint go on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panel_ && event->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.last() != panel_->text()))
            texts << panel_->text();
        return false;
    }

  private:
    QPointer<QLabel> panel_;
};

}  // namespace

// init and cleanup run around every test function and data row, so each one gets a fresh program
// folder, modal watcher and server with no handler left over.
class UpdateTest : public QObject {
    Q_OBJECT

  private:
    // tmp owns the program folder that dir names; it is released last in cleanup, after the server
    // and the watcher.
    std::unique_ptr<zvktest::TempDir> tmp;
    std::unique_ptr<ModalWatch> modals;
    std::unique_ptr<LoopServer> server;
    std::string dir;  // the program folder, ending with "/"
    // Larger than one read of the client, so the share climbs in several steps.
    const std::string body = payload(64 * 1024);

    // An updater this machine can run: a script's first line, then any bytes.
    static std::string payload(std::size_t n) {
        // Neighbouring bytes differ (i*7+3 cut to a char), so a 4096-byte piece sent at the wrong
        // offset would leave the downloaded file unequal to body.
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
        // "#!/bin/sh\n" is exactly 10 characters, so the replacement keeps the size at n while
        // making the file start like a script.
        s.replace(0, 10, "#!/bin/sh\n");
        return s;
    }

    // findChild searches recursively by object name; qFatal ends the whole run rather than one
    // test, so a renamed control stops everything at once.
    template <class T>
    static T* child(MainWindow& w, const char* name) {
        T* found = w.findChild<T*>(name);
        if (found == nullptr) qFatal("no control %s", name);
        return found;
    }

    // Every test calls this after server->start(), so base() gives the listening address;
    // trayavailable is false unless a test overrides it, as the show-step test does.
    MainWindowOptions options() {
        MainWindowOptions o;
        o.appfolder = dir;
        o.trayavailable = [] { return false; };
        o.updateserver = server->base();
        return o;
    }

    // The one endpoint; every other path answers 404.
    void answerwith(const std::string& json) {
        // The JSON is captured by value, so the handler keeps its own copy after answerwith
        // returns.
        server->http.Get("/api/index.php", [json](const httplib::Request&, httplib::Response& res) {
            res.set_content(json, "text/html; charset=utf-8");
        });
    }

    // The updater's file with a declared length, sent in pieces.
    void serveupdater() {
        // Declaring body.size() gives the client a total to measure its share against; 65536 is 16
        // × 4096, so the offsets 0, 4096 … 61440 each send a full 4096-byte piece inside body.
        server->http.Get("/files/update", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return sink.write(body.data() + offset, 4096);
                                     });
        });
    }

    // An updater that leaves a trace when it is started.
    std::string installupdater() {
        // The trace path is quoted in the script so a temporary folder with spaces still works;
        // chmod 0755 makes the script executable so it can be started as a child process.
        const std::string path = dir + "update";
        writefile(path, "#!/bin/sh\necho ran > \"" + dir + "updater-ran\"\n");
        ::chmod(path.c_str(), 0755);
        return dir + "updater-ran";
    }

    // rfind(prefix, 0) == 0 is a starts-with test: "/api/index.php?s=Update…" counts for
    // "/api/index.php" and for the default "/", but not for "/files/".
    int hits(const std::string& prefix = "/") const {
        int n = 0;
        for (const auto& r : server->seen())
            if (r.target.rfind(prefix, 0) == 0) ++n;
        return n;
    }

  private slots:
    // The watcher exists before any window is built, so a box shown inside the MainWindow
    // constructor is already answered.
    void init() {
        tmp = std::make_unique<zvktest::TempDir>();
        dir = tmp->dir();
        modals = std::make_unique<ModalWatch>();
        server = std::make_unique<LoopServer>();
    }

    // The server stops first so no handler runs during teardown; the check for a leftover modal
    // comes after the watcher is gone, so it sees what the test itself left open.
    void cleanup() {
        server.reset();
        modals.reset();
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        tmp.reset();
    }

    // ---- start-up ----

    void startupAnnouncesUpdateThenHandsOver_data() {
        QTest::addColumn<bool>("updaterpresent");
        QTest::newRow("updater present") << true;
        QTest::newRow("updater missing") << false;
    }
    // The constructor runs the whole start-up check, so the request and every box are over by the
    // time it returns, which is why seen is read straight after.
    void startupAnnouncesUpdateThenHandsOver() {
        QFETCH(bool, updaterpresent);
        const std::string trace = updaterpresent ? installupdater() : std::string();
        Reply reply;
        reply.version = "\"260101\"";
        // isupdate goes out as a JSON string here, so the check accepts the flag in string form as
        // well as number form.
        reply.isupdate = "\"1\"";
        reply.helpurl = "\"http://127.0.0.1/help\"";
        answerwith(reply.json());
        server->start();

        MainWindow w(options());

        const auto seen = server->seen();
        // Exactly one request, carrying the device id and the program's own version 250424 and
        // sub-version 01.
        QCOMPARE(int(seen.size()), 1);
        QCOMPARE(QString::fromStdString(seen[0].target),
                 QString::fromStdString("/api/index.php?s=Update&a=index_json&sbid=" + zvk::getdeviceid() +
                                        "&version=250424&subversion=01"));
        QCOMPARE(QString::fromStdString(seen[0].header("User-Agent")),
                 QString("Mozilla/3.0 (compatible; Indy Library)"));

        // With the updater present only the notice is shown before it is started; without it a
        // second box follows; the watcher answers both.
        QCOMPARE(modals->seen.size(), updaterpresent ? 1 : 2);
        const ModalWatch::Seen notice = modals->seen[0];
        QCOMPARE(notice.title, QString("在线升级提示"));
        QCOMPARE(notice.icon, QMessageBox::Information);
        QCOMPARE(notice.text, QString("检测到软件有新的更新\n修复了若干问题"));
        if (updaterpresent) {
            // A real child process: it runs on its own, so its trace comes a moment later.
            QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(trace), 10000);
        } else {
            QCOMPARE(modals->seen[1].title, QString("友情提示"));
            QCOMPARE(modals->seen[1].icon, QMessageBox::Information);
            QCOMPARE(modals->seen[1].text, QString("升级文件不存在,请确认"));
        }
        // The reply is kept for the show step and "官方网站"; the program goes on beside the updater.
        QCOMPARE(QString::fromStdString(w.updatestate().HelpUrl), QString("http://127.0.0.1/help"));
        QCOMPARE(QString::fromStdString(w.updatestate().UpdaterVersion), QString("1.0.0.12"));
        // Handing over to the updater does not end start-up: the list window still exists.
        QVERIFY(!w.startupended());
        QVERIFY(w.listwindow() != nullptr);
    }

    void startupWithoutAnAcceptedReply_data() {
        // An empty string selects the handler that answers 500 with no body.
        QTest::addColumn<QString>("reply");  // empty: the server answers 500
        QTest::addColumn<bool>("friendly");
        QTest::newRow("no marker") << "{\"version\":\"260101\",\"isupdate\":1}" << true;
        QTest::newRow("server error") << QString() << true;
        // The default reply is accepted but announces the same version, so nothing is shown while
        // the reply is still kept.
        QTest::newRow("accepted, same version") << QString::fromStdString(Reply{}.json()) << false;
    }
    void startupWithoutAnAcceptedReply() {
        QFETCH(QString, reply);
        QFETCH(bool, friendly);
        if (reply.isEmpty()) {
            server->http.Get("/api/index.php",
                             [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        } else {
            answerwith(reply.toStdString());
        }
        server->start();

        MainWindow w(options());
        // One request in every row: a failed or rejected reply is not retried.
        QCOMPARE(hits(), 1);
        if (friendly) {
            QCOMPARE(modals->seen.size(), 1);
            QCOMPARE(modals->seen[0].title, QString("友情提示"));
            QCOMPARE(modals->seen[0].icon, QMessageBox::Information);
            QCOMPARE(modals->seen[0].text, QString("获取升级信息失败，请检查您的网络"));
            // On failure the state stays default-constructed and compares equal to a fresh
            // UpdateState.
            QVERIFY(w.updatestate() == zvk::UpdateState{});
        } else {
            QVERIFY(modals->seen.isEmpty());
            QCOMPARE(QString::fromStdString(w.updatestate().UpdaterVersion), QString("1.0.0.12"));
        }
    }

    void clientOffAsksNothing() {
        answerwith(Reply{}.json());
        server->start();
        installupdater();
        MainWindowOptions o = options();
        // An empty server address turns the client off: neither start-up, show, nor the actions N6
        // (the comparison) and N5 make a request.
        o.updateserver = "";

        MainWindow w(o);
        w.show();
        child<QAction>(w, "N6")->trigger();
        child<QAction>(w, "N5")->trigger();
        QCOMPARE(hits(), 0);
        QVERIFY(modals->seen.isEmpty());
        QVERIFY(!child<QTimer>(w, "Timer_update")->isActive());
    }

    // ---- "版本比对" ----

    void versionComparison_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("verdict");  // empty: nothing is shown
        QTest::addColumn<QString>("online");
        QTest::addColumn<QString>("sub");
        QTest::newRow("latest") << "{\"version\":\"250424\",\"subversion\":\"01\"}"
                                << "当前软件为最新版本无须升级"
                                << "250424"
                                << "01";
        // A numeric version is still compared and shown as the text 250101.
        QTest::newRow("other version as a number") << "{\"version\":250101,\"subversion\":\"01\"}"
                                                   << "当前版本太低，须要升级"
                                                   << "250101"
                                                   << "01";
        // Sub-version 1 against "01" counts as different, so the two are compared as text, not as
        // numbers.
        QTest::newRow("sub-version 1") << "{\"version\":\"250424\",\"subversion\":1}"
                                       << "当前版本子版本不一致，可升级"
                                       << "250424"
                                       << "1";
        // A reply without the "version" key shows no box at all.
        QTest::newRow("no marker") << "{\"versions\":\"250424\"}" << QString() << QString() << QString();
    }
    void versionComparison() {
        QFETCH(QString, reply);
        QFETCH(QString, verdict);
        QFETCH(QString, online);
        QFETCH(QString, sub);
        // The start-up request gets an accepted reply too, so only the comparison can show a box.
        server->http.Get("/api/index.php", [reply](const httplib::Request& req, httplib::Response& res) {
            // Only the start-up request carries sbid; the comparison's request has no parameters
            // beyond s and a, so has_param tells the two apart.
            res.set_content(req.has_param("sbid") ? Reply{}.json() : reply.toStdString(), "text/html");
        });
        server->start();
        MainWindow w(options());
        w.show();
        QVERIFY(modals->seen.isEmpty());

        child<QAction>(w, "N6")->trigger();
        // The comparison's request is the last one and carries neither device id nor version.
        QCOMPARE(QString::fromStdString(server->seen().back().target),
                 QString("/api/index.php?s=Update&a=index_json"));
        if (verdict.isEmpty()) {
            QVERIFY(modals->seen.isEmpty());
            return;
        }
        QCOMPARE(modals->seen.size(), 1);
        const ModalWatch::Seen box = modals->seen[0];
        // The result box is named "plainmessage", uses the program's title and has no icon.
        QCOMPARE(box.name, QString("plainmessage"));
        QCOMPARE(box.title, zvkui::apptitle());
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        // The lines run: online version, current version, verdict, online sub-version, current
        // sub-version, each followed by an empty line.
        QCOMPARE(box.text,
                 QString("线上最新版本：%1\n\n当前软件版本：250424\n\n当前软件状态：%2\n\n线上子版本：%3\n\n"
                         "当前子版本：01\n")
                     .arg(online, verdict, sub));
        // The comparison changes nothing that start-up kept.
        QCOMPARE(QString::fromStdString(w.updatestate().UpdaterVersion), QString("1.0.0.12"));
    }

    // ---- the show step and the delayed download ----

    void showStepArmsUpdaterTimer_data() {
        // The rows show the rule: the timer is armed only when a refresh is asked for and the
        // local updater is missing or reports a different version.
        QTest::addColumn<bool>("localupdater");  // the version resource says 1.0.0.12
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<bool>("armed");
        QTest::newRow("versions differ") << true << "1.0.0.13"
                                         << "1" << true;
        QTest::newRow("same version") << true << "1.0.0.12"
                                      << "1" << false;
        QTest::newRow("no refresh asked") << true << "1.0.0.13"
                                          << "0" << false;
        // The refresh flag is given as a JSON string here; without a local file no version can
        // match, so the timer is armed.
        QTest::newRow("no local updater") << false << "1.0.0.12"
                                          << "\"1\"" << true;
        QTest::newRow("two-part version never matches") << true << "1.0"
                                                        << "1" << true;
    }
    void showStepArmsUpdaterTimer() {
        QFETCH(bool, localupdater);
        QFETCH(QString, announced);
        QFETCH(QString, refresh);
        QFETCH(bool, armed);
        // The fixture's bytes carry the version resource the client reads.
        if (localupdater) writefile(dir + "update", zvktest::PeFixture().bytes());
        Reply reply;
        reply.updateversion = "\"" + announced + "\"";
        reply.isupupdate = refresh;
        answerwith(reply.json());
        server->start();

        MainWindowOptions o = options();
        // With a tray available, minimizing hides the window to the tray and activating the tray
        // brings it back.
        o.trayavailable = [] { return true; };
        MainWindow w(o);
        auto* timer = child<QTimer>(w, "Timer_update");
        // Constructing the window does not arm the timer; only show does.
        QVERIFY(!timer->isActive());
        w.show();
        QCOMPARE(timer->isActive(), armed);
        QVERIFY(modals->seen.isEmpty());
        if (!armed) return;
        // One shot, 3000 ms after the show step.
        QCOMPARE(timer->interval(), 3000);
        QVERIFY(timer->isSingleShot());

        // Each return from the tray runs the show step again.
        timer->stop();
        w.showMinimized();
        // Lets the minimize take effect before visibility is checked.
        QCoreApplication::processEvents();
        QVERIFY(!w.isVisible());
        // A Trigger activation restores the window, and the show step arms the stopped timer
        // again.
        w.tray().activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
        QVERIFY(timer->isActive());
    }

    void updaterTimerDownloadsWithProgressNotices() {
        // A plain file with mode 0600: the later 0755 proves the client sets the mode rather than
        // keeping it.
        writefile(dir + "update", "old updater");
        ::chmod((dir + "update").c_str(), 0600);
        serveupdater();
        // The download address is only known once the server listens: the handler makes it.
        server->http.Get("/api/index.php", [this](const httplib::Request&, httplib::Response& res) {
            Reply reply;
            reply.updateversion = "\"1.0.0.13\"";
            // The text file has no version resource and a refresh is asked, so show arms the
            // timer.
            reply.isupupdate = "1";
            reply.downupdateurl = QString::fromStdString("\"" + server->base() + "/files/update\"");
            res.set_content(reply.json(), "text/html");
        });
        server->start();

        MainWindow w(options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* timer = child<QTimer>(w, "Timer_update");
        QVERIFY(timer->isActive());
        QCOMPARE(hits("/files/"), 0);  // nothing before the timer's tick

        // An earlier notice gives the panel to watch; the download reuses it.
        w.shownotice("生成成功", 1);
        // The filter is put on the panel the earlier notice created, so only paints from here on
        // are recorded.
        PaintedTexts painted(w.notices().panel());
        // Calling the slot directly skips the 3-second wait; the download runs before it returns,
        // so the checks below see the finished result.
        w.Timer_updateTimer();

        QVERIFY(!timer->isActive());
        QCOMPARE(hits("/files/update"), 1);
        QVERIFY(modals->seen.isEmpty());
        // The whole 64 KiB body, byte for byte.
        QVERIFY(readfile(dir + "update") == body);
        struct stat st {};
        QCOMPARE(::stat((dir + "update").c_str(), &st), 0);
        // Only the permission bits are compared, masked with 0777.
        QCOMPARE(st.st_mode & 0777, 0755u);

        // The panel is painted while the download holds the event loop, so the user sees it move.
        QVERIFY2(painted.texts.size() >= 3, qPrintable(painted.texts.join(" | ")));
        QCOMPARE(painted.texts.first(), QString("程序加载中(00.00%)"));
        QCOMPARE(painted.texts.last(), QString("程序加载中(100.00%)"));
        // Two decimals are required, from 00.00 to 100.00.
        const QRegularExpression progress(R"(^程序加载中\((\d+\.\d\d)%\)$)");
        // Starting at -1 lets any first value pass; each later value must not fall below the one
        // before.
        double last = -1;
        for (const QString& text : painted.texts) {
            const auto m = progress.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            QVERIFY2(m.captured(1).toDouble() >= last, qPrintable(painted.texts.join(" | ")));
            last = m.captured(1).toDouble();
        }
        // The end notice stays for 3 ticks.
        QCOMPARE(w.notices().ticksleft(), 3);
        QVERIFY(w.notices().panel()->isVisible());
    }

    // The version a download was announced with stays known, so the same reply at the next start
    // (or the next return from the tray) neither ends the updater nor fetches it again.
    void sameReplyDownloadsTheUpdaterOnce() {
        // The first start finds no version it knows for this file, so it downloads.
        zvktest::writefile(dir + "update", "#!/bin/sh\necho the old updater\n");
        serveupdater();
        server->http.Get("/api/index.php", [this](const httplib::Request&, httplib::Response& res) {
            Reply reply;
            reply.updateversion = "\"1.0.0.4\"";
            reply.isupupdate = "1";
            reply.downupdateurl = QString::fromStdString("\"" + server->base() + "/files/update\"");
            res.set_content(reply.json(), "text/html");
        });
        server->start();

        // Two window lifetimes in turn against the same folder and server: only the first arms and
        // downloads.
        for (int start = 1; start <= 2; ++start) {
            MainWindow w(options());
            w.show();
            auto* timer = child<QTimer>(w, "Timer_update");
            QCOMPARE(timer->isActive(), start == 1);
            if (timer->isActive()) w.Timer_updateTimer();
        }
        // Both starts ask the server, but the file is fetched once.
        QCOMPARE(hits("/api/index.php"), 2);
        QCOMPARE(hits("/files/update"), 1);
        QVERIFY(zvktest::readfile(dir + "update") == body);
        QCOMPARE(QString::fromStdString(zvk::fileversiontext(dir + "update")), QString("1.0.0.4"));
    }

    // A download that is not the announced file never replaces the updater; the notice says why.
    void aDownloadWithAnotherDigestIsDiscarded() {
        const std::string old = "#!/bin/sh\necho the old updater\n";
        zvktest::writefile(dir + "update", old);
        serveupdater();
        server->http.Get("/api/index.php", [this](const httplib::Request&, httplib::Response& res) {
            // The reply is written out in full so it can add downupdatesha256, 64 upper-case 'A's.
            const std::string json =
                QString(R"({"updatelist":[],"isupdate":0,"version":"250424","subversion":"01",)"
                        R"("upstr":"","updateversion":"1.0.0.4","downupdateurl":"%1",)"
                        R"("isupupdate":1,"helpurl":"","downupdatesha256":"%2"})")
                    .arg(QString::fromStdString(server->base() + "/files/update"), QString(64, QChar('A')))
                    .toStdString();
            res.set_content(json, "text/html");
        });
        server->start();

        MainWindow w(options());
        // The kept digest is lower-cased: 64 'A's become 64 'a's.
        QCOMPARE(QString::fromStdString(w.updatestate().UpdaterSha256), QString(64, QChar('a')));
        w.show();
        QVERIFY(child<QTimer>(w, "Timer_update")->isActive());
        w.Timer_updateTimer();
        QCOMPARE(hits("/files/update"), 1);
        // The download happens, but its digest differs, so the old updater stays as it was.
        QVERIFY(zvktest::readfile(dir + "update") == old);
        QCOMPARE(w.notices().panel()->text(), QString("升级文件校验失败，已丢弃"));
    }

    // ---- "一键升级" ----

    void oneClickUpgrade_data() {
        QTest::addColumn<bool>("updaterpresent");
        QTest::newRow("updater present: it starts and the program closes") << true;
        QTest::newRow("updater missing: a message, the program goes on") << false;
    }
    void oneClickUpgrade() {
        QFETCH(bool, updaterpresent);
        answerwith(Reply{}.json());
        server->start();
        MainWindow w(options());
        w.show();
        // The spy watches the window's closed signal, which a successful hand-over emits once.
        QSignalSpy closed(&w, &MainWindow::closed);
        // The updater is written after the window was built, so start-up (default reply, nothing
        // new) never sees it; only N7 starts it.
        const std::string trace = updaterpresent ? installupdater() : std::string();

        child<QAction>(w, "N7")->trigger();
        if (updaterpresent) {
            // The window closes and hides, with no box, and the child writes its trace on its own
            // shortly after.
            QCOMPARE(closed.count(), 1);
            QVERIFY(!w.isVisible());
            QVERIFY(modals->seen.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(trace), 10000);
        } else {
            QCOMPARE(closed.count(), 0);
            QVERIFY(w.isVisible());
            QCOMPARE(modals->seen.size(), 1);
            // The missing-updater box is named "updatemessage".
            QCOMPARE(modals->seen[0].name, QString("updatemessage"));
            QCOMPARE(modals->seen[0].title, QString("友情提示"));
            QCOMPARE(modals->seen[0].icon, QMessageBox::Information);
            QCOMPARE(modals->seen[0].text, QString("升级文件不存在,请确认"));
        }
    }

    // ---- a program installed by the package manager ----

    // The release is still announced, but no updater is started, refreshed or handed over to, not
    // even one an earlier relocated copy left in the data folder: the notice names the package manager.
    void installedProgramLeavesUpdatingToThePackageManager() {
        installupdater();
        Reply reply;
        reply.version = "\"260101\"";
        // isupdate as a number, where the start-up test used a string.
        reply.isupdate = "1";
        reply.updateversion = "\"1.0.0.13\"";
        reply.isupupdate = "1";
        answerwith(reply.json());
        server->start();
        MainWindowOptions o = options();
        // The installed flag reaches the window's paths, checked just below.
        o.installed = true;

        MainWindow w(o);
        QVERIFY(w.paths().installed);
        // One box: the usual notice with a line naming the package manager added, and no updater
        // started.
        QCOMPARE(modals->seen.size(), 1);
        QCOMPARE(modals->seen[0].title, QString("在线升级提示"));
        QCOMPARE(modals->seen[0].text,
                 QString("检测到软件有新的更新\n修复了若干问题\n\n本软件由软件包管理器安装，"
                         "请用软件包管理器升级（例如 sudo apt upgrade）"));
        w.show();
        // A different version with refresh asked would arm the timer elsewhere; here it stays off.
        QVERIFY(!child<QTimer>(w, "Timer_update")->isActive());

        QSignalSpy closed(&w, &MainWindow::closed);
        // N7 shows a box instead of closing the window, and nothing is downloaded.
        child<QAction>(w, "N7")->trigger();
        QCOMPARE(closed.count(), 0);
        QCOMPARE(modals->seen.size(), 2);
        QCOMPARE(modals->seen[1].title, QString("友情提示"));
        QCOMPARE(modals->seen[1].text,
                 QString("本软件由软件包管理器安装，请用软件包管理器升级（例如 sudo apt upgrade）"));
        QCOMPARE(hits("/files/"), 0);
    }

    // Not a check: a picture of the download's notice for a person to look at (set ZVK_SCREENSHOT_DIR).
    void screenshot() {
        const QString out = qEnvironmentVariable("ZVK_SCREENSHOT_DIR");
        // Without the variable the test is skipped, so normal runs never write pictures.
        if (out.isEmpty()) QSKIP("ZVK_SCREENSHOT_DIR not set");
        Reply reply;
        reply.version = "\"260101\"";
        reply.isupdate = "1";
        reply.upstr = "\"1. 修复了若干问题\\r\\n2. <b>不是标记</b>\"";
        answerwith(reply.json());
        server->start();
        // The start-up boxes as they appear, each answered once it has been pictured.
        modals.reset();
        int boxes = 0;
        QTimer picture;
        connect(&picture, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            box->grab().save(out + QString("/update-box-%1.png").arg(++boxes));
            box->button(QMessageBox::Ok)->click();
        });
        picture.start(300);
        MainWindow w(options());
        picture.stop();
        // A new watcher is needed again for cleanup and anything after start-up.
        modals = std::make_unique<ModalWatch>();
        // Two boxes, as in the start-up test with no updater: the notice and the missing-updater
        // box.
        QCOMPARE(boxes, 2);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The notice is set to a mid-download text, and the 200 ms wait lets it be painted before
        // the screen is grabbed.
        w.shownotice("程序加载中(00.00%)", 100);
        w.setnoticetext("程序加载中(37.50%)");
        QTest::qWait(200);
        // grabWindow(0) on a screen takes the whole screen, not only this window.
        QVERIFY(w.screen()->grabWindow(0).save(out + "/mainwindow-download.png"));
    }
};

// QTEST_MAIN builds the QApplication and runs the private slots in order; the moc include is
// needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(UpdateTest)
#include "update_test.moc"
