// "预览 > 实时预览" in the main window: a real preview server on 127.0.0.1, asked by a real client,
// with real builds of a project in a temporary folder. No browser is opened: the address goes to
// the window's seam for opening addresses.
#include <httplib.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>

#include "desktop/mainwindow.h"
#include "preview/previewfixture.h"
#include "preview/reloadscript.h"
#include "preview/server.h"
#include "uitest.h"
#include "watch/watcher.h"

using zvkui::MainWindow;
using zvkui::MainWindowOptions;

namespace {

constexpr const char* kPage = "<html><head></head><body><p>first</p></body></html>";

// The result of asking the server for an address: a status, or nothing when no server listens.
struct Answer {
    int status = 0;  // 0: no connection
    std::string body;
};

Answer get(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    httplib::Client client(u.host().toStdString(), u.port());
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    const auto res = client.Get(u.path(QUrl::FullyEncoded).toStdString());
    if (!res) return {};
    return {res->status, res->body};
}

int portof(const std::string& url) { return QUrl(QString::fromStdString(url)).port(); }

}  // namespace

class PreviewMenuTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<zvktest::ModalWatch> modals;
    std::string dir;  // the program folder, ending with "/"
    std::vector<std::string> opened;

    template <class T>
    static T* child(MainWindow& w, const char* name) {
        T* found = w.findChild<T*>(name);
        if (found == nullptr) qFatal("no control %s", name);
        return found;
    }

    // A project with one page folder; its development and output folders are named after it.
    void addproject(const std::string& name) {
        zvktest::writefile(dir + name + "/home/index.html", kPage);
        zvk::Store store(dir + "voduvide.db");
        store.ensuretable();
        zvk::ProjectRecord r;
        r.title = name;
        r.source = dir + name;
        r.topath = dir + name + "-out";
        r.osspath = "/oss";
        r.adminpath = "/admin/";
        r.isindex = r.issvn = r.isremo = r.istest = "0";
        r.addtime = "1";
        store.insertproject(r);
    }

    MainWindowOptions options() {
        MainWindowOptions o;
        o.appfolder = dir;
        o.trayavailable = [] { return false; };
        o.updateserver = "";
        o.openaddress = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        return o;
    }

    static void pick(MainWindow& w, int index) {
        auto* combo = child<QComboBox>(w, "ComboBox1");
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    static QAction* previewitem(MainWindow& w) { return child<QAction>(w, "N9"); }

    QList<zvktest::ModalWatch::Seen> errorboxes() const { return modals->named("errorbox"); }

  private slots:
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        dir = tmp->path().toStdString() + "/";
        modals = std::make_unique<zvktest::ModalWatch>();
        opened.clear();
    }

    void cleanup() {
        modals.reset();
        tmp.reset();
    }

    void menuComesLastWithOneCheckableItem() {
        MainWindow w(options());
        const QList<QAction*> top = child<QMenuBar>(w, "MainMenu1")->actions();
        QVERIFY(!top.isEmpty());
        QCOMPARE(top.last()->text(), QString("预览"));
        const QList<QAction*> items = top.last()->menu()->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0], previewitem(w));
        QCOMPARE(items[0]->text(), QString("实时预览"));
        QVERIFY(items[0]->isCheckable());
        QVERIFY(!items[0]->isChecked());
    }

    void checkingServesTheProjectAndUncheckingStops() {
        addproject("site");
        MainWindow w(options());
        pick(w, 1);
        child<QPushButton>(w, "Button1")->click();

        previewitem(w)->trigger();
        QVERIFY(previewitem(w)->isChecked());
        QCOMPARE(opened.size(), std::size_t{1});
        const std::string url = opened[0];
        QVERIFY2(url.rfind("http://127.0.0.1:", 0) == 0, url.c_str());
        QVERIFY2(QString::fromStdString(url).endsWith(":" + QString::number(portof(url)) +
                                                      "/admin/home/index.html"),
                 url.c_str());
        QVERIFY(child<QPlainTextEdit>(w, "Memo3")->toPlainText().contains(QString::fromStdString(url)));

        const Answer page = get(url);
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.find("<p>first</p>") != std::string::npos);
        QVERIFY(page.body.find(zvk::kPreviewScriptPath) != std::string::npos);

        previewitem(w)->trigger();
        QVERIFY(!previewitem(w)->isChecked());
        QCOMPARE(get(url).status, 0);
        QVERIFY(errorboxes().isEmpty());

        // Checked again, it serves again.
        previewitem(w)->trigger();
        QCOMPARE(opened.size(), std::size_t{2});
        QCOMPARE(get(opened[1]).status, 200);
    }

    // The window's own database and configuration are refused by what they are, not by their
    // names: a link to either inside the development folder is not served.
    void theWindowsDatabaseAndConfigurationAreNeverServed() {
        addproject("site");
        zvktest::writefile(dir + "config.ini", "[Conf]\ntimeout=500\n");
        std::filesystem::create_hard_link(dir + "voduvide.db", dir + "site/home/projects.bin");
        std::filesystem::create_symlink(dir + "config.ini", dir + "site/home/settings.txt");
        zvktest::writefile(dir + "site/home/plain.txt", "plain");
        MainWindow w(options());
        pick(w, 1);
        child<QPushButton>(w, "Button1")->click();
        previewitem(w)->trigger();
        QCOMPARE(opened.size(), std::size_t{1});
        const std::string base = opened[0].substr(0, opened[0].rfind('/') + 1);
        QCOMPARE(get(base + "plain.txt").status, 200);
        QVERIFY(get(base + "projects.bin").status != 200);
        QVERIFY(get(base + "settings.txt").status != 200);
    }

    void anotherProjectOrClosingStopsIt_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("another project chosen") << false;
        QTest::newRow("window closed") << true;
    }

    void anotherProjectOrClosingStopsIt() {
        QFETCH(bool, close);
        addproject("one");
        addproject("two");
        MainWindow w(options());
        w.show();
        pick(w, 1);
        previewitem(w)->trigger();
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(get(opened[0]).status, 200);  // nothing built yet: the list of built pages

        if (close) {
            w.close();
        } else {
            pick(w, 2);
            QCOMPARE(w.project().title, std::string("two"));
        }
        QVERIFY(!previewitem(w)->isChecked());
        QCOMPARE(get(opened[0]).status, 0);
        QCOMPARE(opened.size(), std::size_t{1});
    }

    void withoutAProjectItSaysSoAndStaysUnchecked() {
        MainWindow w(options());
        previewitem(w)->trigger();
        QCOMPARE(errorboxes().size(), 1);
        QVERIFY(errorboxes()[0].text.startsWith(QString::fromUtf8(zvk::kPreviewNoProjectMessage)));
        QVERIFY(!previewitem(w)->isChecked());
        QVERIFY(opened.empty());
    }

    // Starting the preview says in the log what makes the pages appear and update, when that is
    // not plain: nothing built yet, or the watcher off.
    void startingSaysWhatMakesThePagesAppear_data() {
        QTest::addColumn<bool>("built");
        QTest::addColumn<bool>("watching");
        QTest::newRow("nothing built, not watching") << false << false;
        QTest::newRow("nothing built, watching") << false << true;
        QTest::newRow("built, not watching") << true << false;
        QTest::newRow("built, watching") << true << true;
    }

    void startingSaysWhatMakesThePagesAppear() {
        QFETCH(bool, built);
        QFETCH(bool, watching);
        addproject("site");
        MainWindow w(options());
        pick(w, 1);
        if (built) child<QPushButton>(w, "Button1")->click();
        child<QCheckBox>(w, "CheckBox5")->setChecked(watching);
        previewitem(w)->trigger();
        QVERIFY(previewitem(w)->isChecked());
        const QString log = child<QPlainTextEdit>(w, "Memo3")->toPlainText();
        QCOMPARE(log.contains(QString::fromUtf8(zvkui::kPreviewNothingBuiltLine)), !built);
        QCOMPARE(log.contains(QString::fromUtf8(zvkui::kPreviewNotWatchingLine)), !watching);
    }

    // The build empties the log; the preview's address comes back at its top after every build,
    // from the button and from the watcher.
    void theAddressStaysInTheLogAfterEachBuild() {
        addproject("site");
        MainWindow w(options());
        pick(w, 1);
        previewitem(w)->trigger();
        QCOMPARE(opened.size(), std::size_t{1});
        auto* memo = child<QPlainTextEdit>(w, "Memo3");
        const QString line = QString::fromUtf8(zvk::kPreviewStartedLine);
        child<QPushButton>(w, "Button1")->click();
        QVERIFY2(memo->toPlainText().startsWith(line), qPrintable(memo->toPlainText()));
        child<QCheckBox>(w, "CheckBox5")->setChecked(true);
        zvktest::writefile(dir + "site/home/index.html", "<html><head></head><body>saved</body></html>");
        w.Timer1Timer();
        const QStringList lines = memo->toPlainText().split('\n');
        QVERIFY2(lines.first().startsWith(line) && lines.last() == QString::fromUtf8(zvk::kFilesChangedLine),
                 qPrintable(memo->toPlainText()));
        // Stopped, a build's log holds the build alone.
        previewitem(w)->trigger();
        child<QPushButton>(w, "Button1")->click();
        QVERIFY(!memo->toPlainText().contains(line));
    }

    // While the preview is on, a page folder and a page made after the snapshot are watched from the
    // next tick on: built at once, and rebuilt on their own edits. The stubs the build makes for
    // the new page give no second build.
    void newPagesAreWatchedWhileThePreviewIsOn() {
        addproject("site");
        MainWindow w(options());
        pick(w, 1);
        child<QCheckBox>(w, "CheckBox5")->setChecked(true);
        previewitem(w)->trigger();
        auto* memo = child<QPlainTextEdit>(w, "Memo3");
        const std::string source = dir + "site/news/new.html";
        const std::string output = dir + "site-out/news/new.html";
        zvktest::writefile(source, "<html><head></head><body><p>new</p></body></html>");
        w.Timer1Timer();
        QVERIFY(zvktest::exists(output));
        QVERIFY(zvktest::exists(dir + "site/news/new.css"));  // a stub of the build
        memo->clear();
        w.Timer1Timer();
        QCOMPARE(memo->toPlainText(), QString());  // no build
        zvktest::writefile(source, "<html><head></head><body><p>edited</p></body></html>");
        w.Timer1Timer();
        QVERIFY(zvktest::readfile(output).find("edited") != std::string::npos);
        QVERIFY(errorboxes().isEmpty());

        // Stopped, new files wait for the next snapshot again.
        previewitem(w)->trigger();
        zvktest::writefile(dir + "site/blog/post.html", "<html><head></head><body>post</body></html>");
        w.Timer1Timer();
        QVERIFY(!zvktest::exists(dir + "site-out/blog/post.html"));
    }

    // Builds from the button and from the watcher reach the open pages; a failed one shows its
    // error in the pages and in the error box, as before.
    void buildsReachTheOpenPages() {
        addproject("site");
        MainWindow w(options());
        pick(w, 1);
        child<QPushButton>(w, "Button1")->click();
        previewitem(w)->trigger();
        QCOMPARE(opened.size(), std::size_t{1});
        zvktest::EventReader pageevents(portof(opened[0]));
        const auto hello = pageevents.next();
        QVERIFY(hello);
        QCOMPARE((*hello)["type"].get<std::string>(), std::string("hello"));

        auto* button = child<QPushButton>(w, "Button1");
        auto* watch = child<QCheckBox>(w, "CheckBox5");
        const std::string source = dir + "site/home/index.html";
        const std::string output = dir + "site-out/home/index.html";
        auto editpage = [&](const char* text) {
            zvktest::writefile(source,
                               std::string("<html><head></head><body><p>") + text + "</p></body></html>");
            // Seconds later, as a later save would be: the watcher compares times coarsely.
            const auto t = std::filesystem::last_write_time(source);
            std::filesystem::last_write_time(source, t + std::chrono::seconds(5));
        };

        editpage("from the button");
        button->click();
        auto m = pageevents.next();
        QVERIFY(m);
        QCOMPARE((*m)["type"].get<std::string>(), std::string("reload"));

        watch->setChecked(true);
        editpage("from the watcher");
        w.Timer1Timer();
        m = pageevents.next();
        QVERIFY(m);
        QCOMPARE((*m)["type"].get<std::string>(), std::string("reload"));
        QVERIFY(zvktest::readfile(output).find("from the watcher") != std::string::npos);
        watch->setChecked(false);

        // A file where the page's folder must go: the build cannot write the page.
        std::filesystem::remove_all(dir + "site-out/home");
        zvktest::writefile(dir + "site-out/home", "in the way");
        QVERIFY(errorboxes().isEmpty());
        button->click();
        m = pageevents.next();
        QVERIFY(m);
        QCOMPARE((*m)["type"].get<std::string>(), std::string("error"));
        QCOMPARE(errorboxes().size(), 1);
        QVERIFY(errorboxes()[0].text.startsWith(QString::fromStdString((*m)["text"].get<std::string>())));
        QVERIFY(previewitem(w)->isChecked());

        std::filesystem::remove(dir + "site-out/home");
        button->click();
        m = pageevents.next();
        QVERIFY(m);
        QCOMPARE((*m)["type"].get<std::string>(), std::string("reload"));
        QCOMPARE(errorboxes().size(), 1);
    }
};

QTEST_MAIN(PreviewMenuTest)
#include "preview_test.moc"
