// The main window driven as a user would: real SQLite file, real folders, real builds.
#include "desktop/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "desktop/centreover.h"
#include "desktop/editdialog.h"
#include "desktop/errorbox.h"
#include "desktop/projectlistwindow.h"
#include "desktop/tray.h"
#include "platform/ini.h"
#include "testutil.h"
#include "uitest.h"

using zvkui::MainWindow;
using zvkui::MainWindowOptions;

namespace {

// Moves a file's last-write time on by whole seconds, as a save some seconds later would.
void touchlater(const std::string& path, int seconds) {
    QVERIFY(zvktest::setfiletime(path, zvktest::filetime(path) + seconds));
}

}  // namespace

// Records the window state changes a widget receives, each as "<state> shown|hidden".
class StateChanges : public QObject {
  public:
    explicit StateChanges(QWidget& widget) : widget_(widget) { widget.installEventFilter(this); }
    ~StateChanges() override { widget_.removeEventFilter(this); }
    QStringList seen;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange)
            seen << QString("%1 %2")
                        .arg(int(widget_.windowState()))
                        .arg(widget_.isVisible() ? "shown" : "hidden");
        return false;
    }

  private:
    QWidget& widget_;
};

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<zvktest::TempDir> tmp;
    std::unique_ptr<zvktest::ModalWatch> modals;
    std::string dir;  // the program folder, ending with "/"
    std::string projectid;

    template <class T>
    static T* child(MainWindow& w, const char* name) {
        T* found = w.findChild<T*>(name);
        if (found == nullptr) qFatal("no control %s", name);
        return found;
    }

    // The example project: one page folder "home" with index.html, built into out/.
    std::string addproject(const std::string& title = "站点A") {
        zvktest::writefile(dir + "dev/home/index.html", "<html><head></head><body>hi</body></html>");
        zvk::Store store(dir + "voduvide.db");
        store.ensuretable();
        zvk::ProjectRecord r;
        r.title = title;
        r.source = dir + "dev";
        r.topath = dir + "out";
        r.osspath = "/oss";
        r.remosubpath = "css/blue";
        r.adminpath = "/admin";
        r.imagepath = "/img";
        r.website = "例站";
        r.variable = "name1\r\nname2";
        r.variablecont = "v1\r\nv2";
        r.isindex = "1";
        r.issvn = r.isremo = r.istest = "0";
        r.addtime = "1";
        return store.insertproject(r);
    }

    MainWindowOptions options() {
        MainWindowOptions o;
        o.appfolder = dir;
        o.trayavailable = [] { return false; };
        o.updateserver = "";  // whatever the build was given: no test here talks to a server
        return o;
    }

    // Picks entry index of the selector the way a user's choice reaches the window.
    static void pick(MainWindow& w, int index) {
        auto* combo = child<QComboBox>(w, "ComboBox1");
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    QList<zvktest::ModalWatch::Seen> errorboxes() const { return modals->named("errorbox"); }

  private slots:
    void init() {
        tmp = std::make_unique<zvktest::TempDir>();
        dir = tmp->dir();
        modals = std::make_unique<zvktest::ModalWatch>();
    }

    void cleanup() {
        modals.reset();
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        tmp.reset();
    }

    // ---- start-up ----

    void startupReadsIntervalAndFillsSelector_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no config.ini") << QString() << "500";
        QTest::newRow("hexadecimal") << "[Conf]\r\ntimeout=0x3E8\r\n"
                                     << "1000";
        QTest::newRow("zero") << "[Conf]\r\ntimeout=0\r\n"
                              << "0";
    }
    void startupReadsIntervalAndFillsSelector() {
        QFETCH(QString, ini);
        QFETCH(QString, shown);
        if (!ini.isEmpty()) zvktest::writefile(dir + "config.ini", ini.toStdString());
        projectid = addproject();

        MainWindow w(options());
        QCOMPARE(child<QLineEdit>(w, "LabeledEdit1")->text(), shown);
        QCOMPARE(w.timer1interval(), shown.toInt());
        QVERIFY(!child<QTimer>(w, "Timer1")->isActive());
        QVERIFY(!child<QCheckBox>(w, "CheckBox5")->isChecked());
        QCOMPARE(std::filesystem::exists(dir + "config.ini"), !ini.isEmpty());
        QVERIFY(!std::filesystem::exists(dir + "t1e2s3t4.txt"));

        auto* titles = child<QComboBox>(w, "ComboBox1");
        auto* ids = child<QComboBox>(w, "ComboBox2");
        QCOMPARE(titles->count(), 2);
        QCOMPARE(titles->itemText(0), QString("请选择项目"));
        QCOMPARE(titles->itemText(1), QString("站点A"));
        QCOMPARE(titles->currentIndex(), -1);
        QCOMPARE(titles->placeholderText(), QString("请选择项目"));
        QCOMPARE(ids->itemText(0), QString("0"));
        QCOMPARE(ids->itemText(1), QString::fromStdString(projectid));
        QCOMPARE(ids->currentText(), QString("0"));
        QVERIFY(!ids->isVisibleTo(&w));
        QVERIFY(w.project().SelectedProjectId.empty());
        QVERIFY(w.listwindow() != nullptr && !w.listwindow()->isVisible());
        QVERIFY(w.editdialog() != nullptr);
        QVERIFY(modals->seen.isEmpty());
    }

    void startupStoreErrorStopsSequenceButOpensWindow() {
        // A folder where the database file should be: the store cannot be opened.
        std::filesystem::create_directories(dir + "voduvide.db");
        bool probed = false, updatechecked = false;
        MainWindowOptions o = options();
        o.checkfolder = [&](const std::string&) {
            probed = true;
            return zvk::StartupDecision{};
        };
        o.updatecheck = [&](MainWindow&) { updatechecked = true; };

        MainWindow w(o);
        QCOMPARE(errorboxes().size(), 1);
        QCOMPARE(errorboxes()[0].title, zvkui::apptitle());
        // The folder is settled before the store is opened.
        QVERIFY(probed);
        QVERIFY(!updatechecked);
        // The selector keeps what it was created with.
        auto* titles = child<QComboBox>(w, "ComboBox1");
        QCOMPARE(titles->count(), 5);
        QCOMPARE(titles->itemText(4), QString("项目5"));
        QCOMPARE(titles->currentText(), QString("项目1"));
        QCOMPARE(child<QComboBox>(w, "ComboBox2")->count(), 4);
        QVERIFY(w.listwindow() != nullptr);
        QVERIFY(!w.startupended());
    }

    void startupRelocation_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withprogram");
        QTest::addColumn<bool>("ends");
        QTest::newRow("copy started, instance ends") << int(zvk::StartupDecision::Relocate) << true << true;
        QTest::newRow("nothing to start, goes on") << int(zvk::StartupDecision::Relocate) << false << false;
        QTest::newRow("no candidate, ends") << int(zvk::StartupDecision::NoCandidate) << true << true;
    }
    void startupRelocation() {
        QFETCH(int, kind);
        QFETCH(bool, withprogram);
        QFETCH(bool, ends);
        if (withprogram) zvktest::writefile(dir + "voduvide", "program");
        const std::string candidate = dir + "elsewhere/voduvide/";
        std::filesystem::create_directories(candidate);

        QStringList started;
        bool endedcalled = false, updatechecked = false;
        std::string probedfolder;
        MainWindowOptions o = options();
        o.checkfolder = [&](const std::string& appfolder) {
            probedfolder = appfolder;
            zvk::StartupDecision d;
            d.kind = static_cast<zvk::StartupDecision::Kind>(kind);
            d.folder = kind == zvk::StartupDecision::Relocate ? candidate : "";
            d.message = "the message";
            return d;
        };
        o.startprogram = [&](const std::string& program) { started << QString::fromStdString(program); };
        o.endprocess = [&] { endedcalled = true; };
        o.updatecheck = [&](MainWindow&) { updatechecked = true; };

        MainWindow w(o);
        QCOMPARE(probedfolder, dir);
        QCOMPARE(modals->seen.size(), 1);
        QCOMPARE(modals->seen[0].name, QString("plainmessage"));
        QCOMPARE(modals->seen[0].text, QString("the message"));
        QCOMPARE(modals->seen[0].title, zvkui::apptitle());
        QCOMPARE(endedcalled, ends);
        QCOMPARE(w.startupended(), ends);
        QCOMPARE(updatechecked, !ends);
        // The store is opened only where the program goes on: an instance that ends made no
        // database in the folder it leaves.
        QCOMPARE(std::filesystem::exists(dir + "voduvide.db"), !ends);
        if (kind == zvk::StartupDecision::Relocate) {
            QCOMPARE(started, withprogram ? QStringList{QString::fromStdString(candidate + "voduvide")}
                                          : QStringList{});
        } else {
            QVERIFY(started.isEmpty());
        }
    }

    // A program folder where no database can be made (here a folder stands under its name, which
    // binds even root) and no probe can be written: start-up moves, and the copy works.
    void startupWithoutAUsableStoreMovesAndTheCopyWorks() {
        zvktest::writefile(dir + "voduvide", "program");
        std::filesystem::create_directories(dir + "voduvide.db");
        std::filesystem::create_directories(dir + "t1e2s3t4.txt");
        const std::string candidate = dir + "home/voduvide/";

        QStringList started;
        bool endedcalled = false;
        MainWindowOptions o = options();
        o.checkfolder = [&](const std::string& appfolder) {
            return zvk::checkappfolder(appfolder, {candidate});
        };
        o.startprogram = [&](const std::string& program) { started << QString::fromStdString(program); };
        o.endprocess = [&] { endedcalled = true; };
        {
            MainWindow w(o);
            QVERIFY(errorboxes().isEmpty());
            QCOMPARE(modals->seen.size(), 1);
            QVERIFY(modals->seen[0].text.startsWith("当前目录无权限，软件已移动到"));
            QCOMPARE(started, QStringList{QString::fromStdString(candidate + "voduvide")});
            QVERIFY(endedcalled && w.startupended());
        }

        // The copy starts in its own folder: writable, its store made there, the selector filled.
        o.appfolder = candidate;
        o.checkfolder = [](const std::string& appfolder) { return zvk::checkappfolder(appfolder, {}); };
        MainWindow copy(o);
        QVERIFY(errorboxes().isEmpty());
        QVERIFY(!copy.startupended());
        QVERIFY(std::filesystem::is_regular_file(candidate + "voduvide.db"));
        auto* titles = child<QComboBox>(copy, "ComboBox1");
        QCOMPARE(titles->count(), 1);
        QCOMPARE(titles->itemText(0), QString("请选择项目"));
    }

    // An installed program starts in the user's data folder: made for the user alone when missing,
    // its store made there, nothing copied and nothing started. A data folder of no use (here a file
    // stands in its way) is named and the program ends.
    void startupOfAnInstalledProgram_data() {
        QTest::addColumn<bool>("usable");
        QTest::newRow("a new data folder") << true;
        QTest::newRow("a data folder of no use") << false;
    }
    void startupOfAnInstalledProgram() {
        QFETCH(bool, usable);
        const std::string data = dir + "home/.local/share/voduvide/";
        if (!usable) zvktest::writefile(dir + "home/.local/share", "a file");
        QStringList started;
        bool endedcalled = false;
        MainWindowOptions o = options();
        o.appfolder = data;
        o.installed = true;
        o.startprogram = [&](const std::string& program) { started << QString::fromStdString(program); };
        o.endprocess = [&] { endedcalled = true; };

        MainWindow w(o);
        QVERIFY(started.isEmpty());
        QCOMPARE(endedcalled, !usable);
        if (!usable) {
            QCOMPARE(modals->seen.size(), 1);
            QCOMPARE(modals->seen[0].text, QString::fromStdString("用户数据目录无法使用：" + data +
                                                                  "，请确认它属于当前用户并且可以写入"));
            return;
        }
        QVERIFY(modals->seen.isEmpty());
        QCOMPARE(QString::fromStdString(w.paths().DatabasePath),
                 QString::fromStdString(data + "voduvide.db"));
        QVERIFY(std::filesystem::is_regular_file(data + "voduvide.db"));
        QCOMPARE(int(std::filesystem::status(data).permissions() & std::filesystem::perms::all), 0700);
        QCOMPARE(child<QComboBox>(w, "ComboBox1")->itemText(0), QString("请选择项目"));
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(data)) names.push_back(e.path().filename());
        QCOMPARE(names, std::vector<std::string>{"voduvide.db"});
    }

    // ---- the selector and the displays ----

    void selectingProjectFillsDisplaysAndCurrentProject() {
        projectid = addproject();
        MainWindow w(options());
        pick(w, 1);

        QVERIFY(modals->seen.isEmpty());
        const zvk::CurrentProject& p = w.project();
        QCOMPARE(QString::fromStdString(p.SelectedProjectId), QString::fromStdString(projectid));
        QCOMPARE(p.source, dir + "dev/");
        QCOMPARE(p.topath, dir + "out/");
        QCOMPARE(p.remosubpath, std::string("css/blue/"));
        QVERIFY(p.isindex && !p.issvn && !p.isremo && !p.istest);

        QCOMPARE(child<QLineEdit>(w, "labedit_title")->text(), QString("站点A"));
        QCOMPARE(child<QLineEdit>(w, "labedit_source")->text(), QString::fromStdString(dir + "dev/"));
        QCOMPARE(child<QLineEdit>(w, "labedit_topath")->text(), QString::fromStdString(dir + "out/"));
        QCOMPARE(child<QLineEdit>(w, "labedit_osspath")->text(), QString("/oss"));
        QCOMPARE(child<QLineEdit>(w, "labedit_remosubpath")->text(), QString("css/blue/"));
        QCOMPARE(child<QLineEdit>(w, "labedit_adminpath")->text(), QString("/admin"));
        QCOMPARE(child<QLineEdit>(w, "labedit_imagepath")->text(), QString("/img"));
        QCOMPARE(child<QLineEdit>(w, "labedit_website")->text(), QString("例站"));
        QCOMPARE(child<QPlainTextEdit>(w, "Memo1")->toPlainText(), QString("name1\nname2"));
        QCOMPARE(child<QPlainTextEdit>(w, "Memo2")->toPlainText(), QString("v1\nv2"));
        QVERIFY(child<QCheckBox>(w, "CheckBox_isindex")->isChecked());
        QVERIFY(!child<QCheckBox>(w, "CheckBox_issvn")->isChecked());
        const QString version = child<QLineEdit>(w, "labedit_jsversion")->text();
        QCOMPARE(version.size(), 12);
        QCOMPARE(version, QString::fromStdString(p.jsversion));
        QCOMPARE(child<QComboBox>(w, "ComboBox2")->currentText(), QString::fromStdString(projectid));
        // The snapshot of the development folder was taken.
        const auto& watched = w.watcher().filelist;
        QVERIFY(std::any_of(watched.begin(), watched.end(), [](const std::string& path) {
            return path.size() >= 16 && path.compare(path.size() - 16, 16, "/home/index.html") == 0;
        }));

        // The placeholder loads id "0": everything cleared, flags unticked.
        pick(w, 0);
        QVERIFY(modals->seen.isEmpty());
        QCOMPARE(w.project().SelectedProjectId, std::string("0"));
        QVERIFY(w.project().title.empty());
        QCOMPARE(child<QPlainTextEdit>(w, "Memo1")->toPlainText(), QString());
        QVERIFY(!child<QCheckBox>(w, "CheckBox_isindex")->isChecked());
    }

    void selectorTakesNoTypedText() {
        addproject("Alpha");
        projectid = addproject("Beta");
        MainWindow w(options());
        w.show();
        auto* combo = child<QComboBox>(w, "ComboBox1");
        QVERIFY(!combo->isEditable());
        QVERIFY(combo->lineEdit() == nullptr);

        // A key that starts a title picks that entry, as a choice from the list does.
        QTest::keyClick(combo, Qt::Key_B);
        QVERIFY(modals->seen.isEmpty());
        QCOMPARE(combo->currentText(), QString("Beta"));
        QCOMPARE(QString::fromStdString(w.project().SelectedProjectId), QString::fromStdString(projectid));
        QCOMPARE(child<QLineEdit>(w, "labedit_title")->text(), QString("Beta"));

        // Keys that lead to no title change nothing and raise no error.
        QTest::keyClicks(combo, "xz");
        QVERIFY(modals->seen.isEmpty());
        QCOMPARE(combo->currentText(), QString("Beta"));
        QCOMPARE(QString::fromStdString(w.project().SelectedProjectId), QString::fromStdString(projectid));
    }

    void reloadButtonRefillsSelector() {
        MainWindow w(options());
        QCOMPARE(child<QComboBox>(w, "ComboBox1")->count(), 1);
        projectid = addproject("后加的");
        child<QPushButton>(w, "Button2")->click();
        auto* titles = child<QComboBox>(w, "ComboBox1");
        QCOMPARE(titles->count(), 2);
        QCOMPARE(titles->itemText(1), QString("后加的"));
        QCOMPARE(titles->currentIndex(), -1);
        QCOMPARE(titles->placeholderText(), QString("请选择项目"));
    }

    // ---- build and notices ----

    void buildWritesOutputAndNoticeCountsDown() {
        projectid = addproject();
        MainWindow w(options());
        w.show();
        pick(w, 1);
        child<QPlainTextEdit>(w, "Memo3")->setPlainText("old log");

        child<QPushButton>(w, "Button1")->click();
        QVERIFY(modals->seen.isEmpty());
        // isindex with a folder named home: the page goes below out/home.
        const std::string page = zvktest::readfile(dir + "out/home/index.html");
        QVERIFY(page.find("?v=" + w.project().jsversion) != std::string::npos);
        QVERIFY(std::filesystem::exists(dir + "dev/pub/common.js"));
        QCOMPARE(child<QPlainTextEdit>(w, "Memo3")->toPlainText(), QString());

        QLabel* panel = w.notices().panel();
        QVERIFY(panel != nullptr);
        QCOMPARE(panel->text(), QString("生成成功"));
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->width(), zvkui::measuretext("生成成功") + 40);
        QCOMPARE(panel->height(), 40);
        const QSize outer = w.frameGeometry().size();
        QCOMPARE(panel->y(), (outer.height() - 40 + 1) / 2);
        QCOMPARE(panel->x(), (outer.width() - panel->width() + 1) / 2);
        auto* timermsg = child<QTimer>(w, "Timermsg");
        QVERIFY(timermsg->isActive());

        // One tick: still up; the second tick hides it and stops the timer.
        w.TimermsgTimer();
        QVERIFY(panel->isVisible());
        w.TimermsgTimer();
        QVERIFY(!panel->isVisible());
        QVERIFY(!timermsg->isActive());
    }

    void snapshotNoticeStaysThreeTicksAndPanelIsReused() {
        projectid = addproject();
        MainWindow w(options());
        w.show();
        // A progress text before any notice has nothing to change.
        w.setnoticetext("程序加载中(10.00%)");
        QVERIFY(w.notices().panel() == nullptr);
        pick(w, 1);
        const auto entries = w.watcher().filelist.size();

        child<QPushButton>(w, "Button3")->click();
        QCOMPARE(w.watcher().filelist.size(), 2 * entries);  // snapshots append
        QLabel* panel = w.notices().panel();
        QCOMPARE(panel->text(), QString("更新完成"));
        for (int tick = 1; tick <= 3; ++tick) {
            w.TimermsgTimer();
            QVERIFY2(panel->isVisible(), qPrintable(QString("hidden after tick %1").arg(tick)));
        }
        w.setnoticetext("程序加载中(50.00%)");
        QCOMPARE(panel->text(), QString("程序加载中(50.00%)"));
        w.TimermsgTimer();
        QVERIFY(!panel->isVisible());

        // A later notice reuses the one panel; a count below 1 means 2.
        w.shownotice("再来一个", 0);
        QCOMPARE(w.notices().panel(), panel);
        QCOMPARE(w.findChildren<QLabel*>("NoticePanel").size(), 1);
        QCOMPARE(w.notices().ticksleft(), 2);
    }

    // The build's warnings follow its own lines in the log, each once; the page is built all the same.
    void buildWarningsFollowTheBuildsLinesInTheLog() {
        projectid = addproject();
        zvktest::writefile(
            dir + "dev/home/index.html",
            "<html><head></head><body><include file=\"pub/header.html\" />{%phone}{%phone}</body></html>");
        zvktest::writefile(dir + "dev/home/old.htm", "<p>old</p>");
        zvktest::writefile(dir + "vc.sh", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(dir + "vc.sh", std::filesystem::perms::owner_all);
        {
            zvk::Store store(dir + "voduvide.db");
            auto row = store.getproject(projectid);
            row->issvn = "1";
            row->svncmd = dir + "vc.sh";
            row->svnpath = dir + "out";
            store.updateproject(projectid, *row);
        }
        MainWindow w(options());
        pick(w, 1);
        child<QPushButton>(w, "Button1")->click();
        QVERIFY(modals->seen.isEmpty());
        QVERIFY(std::filesystem::exists(dir + "out/home/index.html"));
        const QStringList log = child<QPlainTextEdit>(w, "Memo3")->toPlainText().split('\n');
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0], QString::fromStdString(dir + "vc.sh " + dir + "out/"));
        QVERIFY2(
            log[1].startsWith(QString::fromStdString("警告：页面 " + dir + "dev/home/index.html" +
                                                     " 中的 <include file=\"pub/header.html\"> 找不到文件 " +
                                                     dir + "dev/pub/header.html.html")),
            qPrintable(log[1]));
        QVERIFY2(log[2].contains("占位符 {%phone} 没有定义"), qPrintable(log[2]));
        QCOMPARE(log[3],
                 QString::fromStdString(
                     "警告：文件 " + dir + "dev/home/old.htm" +
                     " 不会生成：只有扩展名为 .html 的文件才是页面；如果它是页面，请改名为 old.html"));
        // The next build empties the log first: the warnings come again, once.
        child<QPushButton>(w, "Button1")->click();
        QCOMPARE(child<QPlainTextEdit>(w, "Memo3")->toPlainText().split('\n'), log);
    }

    // zvk edit saves through the same store functions: the windows show the change on their next reload.
    void theWindowsShowAnEditMadeWithZvk() {
        projectid = addproject();
        MainWindow w(options());
        w.show();
        child<QAction>(w, "N3")->trigger();
        QCOMPARE(w.listwindow()->rowlist().front().title, QStringLiteral("站点A"));
        const std::string command = std::string("'") + ZVK_CLI_PATH + "' --db '" + dir +
                                    "voduvide.db' edit " + projectid + " title='站点B' adminpath=/b/ sort=5";
        QCOMPARE(std::system(command.c_str()), 0);

        w.listwindow()->findChild<QPushButton*>("Button5")->click();  // 刷新
        QCOMPARE(w.listwindow()->rowlist().front().title, QStringLiteral("站点B"));
        QCOMPARE(w.listwindow()->rowlist().front().sort, QStringLiteral("5"));
        child<QPushButton>(w, "Button2")->click();  // 重新加载
        QCOMPARE(child<QComboBox>(w, "ComboBox1")->itemText(1), QStringLiteral("站点B"));
        pick(w, 1);
        QCOMPARE(child<QLineEdit>(w, "labedit_adminpath")->text(), QStringLiteral("/b/"));
        QCOMPARE(child<QLineEdit>(w, "labedit_title")->text(), QStringLiteral("站点B"));
    }

    void buildErrorGoesToErrorBoxWithoutNotice() {
        MainWindow w(options());
        // No project loaded: the build refuses.
        child<QPushButton>(w, "Button1")->click();
        QCOMPARE(errorboxes().size(), 1);
        QCOMPARE(errorboxes()[0].title, zvkui::apptitle());
        QVERIFY(errorboxes()[0].text.endsWith("."));
        QVERIFY(w.notices().panel() == nullptr);
        QVERIFY(w.isEnabled());
    }

    void jsversionButtonStampsAgain() {
        MainWindow w(options());
        QCOMPARE(child<QLineEdit>(w, "labedit_jsversion")->text(), QString());
        child<QPushButton>(w, "Button4")->click();
        QCOMPARE(child<QLineEdit>(w, "labedit_jsversion")->text().size(), 12);
        QCOMPARE(child<QLineEdit>(w, "labedit_jsversion")->text(),
                 QString::fromStdString(w.project().jsversion));
    }

    // ---- the watcher ----

    void changedFileRebuildsOnTimer1Tick() {
        projectid = addproject();
        MainWindow w(options());
        pick(w, 1);
        auto* timer1 = child<QTimer>(w, "Timer1");
        auto* memo3 = child<QPlainTextEdit>(w, "Memo3");
        QVERIFY(!timer1->isActive());

        child<QCheckBox>(w, "CheckBox5")->setChecked(true);
        QVERIFY(timer1->isActive());
        QCOMPARE(timer1->interval(), 500);

        // Nothing changed: a tick does nothing.
        w.Timer1Timer();
        QVERIFY(!std::filesystem::exists(dir + "out/home/index.html"));

        touchlater(dir + "dev/home/index.html", 5);
        w.Timer1Timer();
        QVERIFY(modals->seen.isEmpty());
        QVERIFY(std::filesystem::exists(dir + "out/home/index.html"));
        QCOMPARE(memo3->toPlainText(), QString("文件变化了"));
        QVERIFY(timer1->isActive());

        child<QCheckBox>(w, "CheckBox5")->setChecked(false);
        QVERIFY(!timer1->isActive());
    }

    // A second save within the same second of the clock is a change too; without the preview a
    // new page still waits for "重新检测文件".
    void secondSaveInTheSameSecondRebuildsAndNewPagesWaitForTheSnapshot() {
        projectid = addproject();
        const std::string page = dir + "dev/home/index.html";
        QVERIFY(zvktest::setfiletime(page, 1735866307, 100000000));
        MainWindow w(options());
        pick(w, 1);
        child<QCheckBox>(w, "CheckBox5")->setChecked(true);
        for (const char* text : {"first save", "second save"}) {
            zvktest::writefile(page, std::string("<html><head></head><body>") + text + "</body></html>");
            QVERIFY(zvktest::setfiletime(page, 1735866307, text[0] == 'f' ? 300000000 : 600000000));
            w.Timer1Timer();
            QVERIFY2(zvktest::readfile(dir + "out/home/index.html").find(text) != std::string::npos, text);
        }

        zvktest::writefile(dir + "dev/news/list.html", "<html><head></head><body>new</body></html>");
        w.Timer1Timer();
        QVERIFY(!std::filesystem::exists(dir + "out/news/list.html"));
        child<QPushButton>(w, "Button3")->click();
        touchlater(dir + "dev/news/list.html", 5);
        w.Timer1Timer();
        QVERIFY(std::filesystem::exists(dir + "out/news/list.html"));
        QVERIFY(modals->named("errorbox").isEmpty());
    }

    void failingWatchBuildLeavesTimer1Off() {
        projectid = addproject();
        // A file where the page's output folder must go: the build cannot write the page.
        zvktest::writefile(dir + "out/home", "in the way");
        MainWindow w(options());
        pick(w, 1);
        child<QCheckBox>(w, "CheckBox5")->setChecked(true);

        touchlater(dir + "dev/home/index.html", 5);
        w.Timer1Timer();
        QCOMPARE(errorboxes().size(), 1);
        QVERIFY(!child<QTimer>(w, "Timer1")->isActive());
        QVERIFY(child<QCheckBox>(w, "CheckBox5")->isChecked());
        QVERIFY(!child<QPlainTextEdit>(w, "Memo3")->toPlainText().contains("文件变化了"));
    }

    // A save wakes the watcher through the file system: the rebuild does not wait for Timer1, whose
    // interval here is far longer than the test may take. Unticked, a save builds nothing.
    void savedPageRebuildsWithoutWaitingForTimer1() {
        projectid = addproject();
        const std::string page = dir + "dev/home/index.html";
        const std::string out = dir + "out/home/index.html";
        MainWindow w(options());
        child<QLineEdit>(w, "LabeledEdit1")->setText("60000");
        child<QPushButton>(w, "Button5")->click();
        pick(w, 1);
        child<QCheckBox>(w, "CheckBox5")->setChecked(true);
        auto* timer1 = child<QTimer>(w, "Timer1");
        QCOMPARE(timer1->interval(), 60000);
        // The check that follows newly watched folders has run: what comes next is seen by notice.
        QTRY_VERIFY(!child<QTimer>(w, "Timer_wake")->isActive());

        for (const char* text : {"first save", "second save, after the build"}) {
            zvktest::writefile(page, std::string("<html><head></head><body>") + text + "</body></html>");
            QTRY_VERIFY_WITH_TIMEOUT(zvktest::readfile(out).find(text) != std::string::npos, 30000);
            QVERIFY(timer1->isActive());
        }
        QVERIFY(errorboxes().isEmpty());

        child<QCheckBox>(w, "CheckBox5")->setChecked(false);
        zvktest::writefile(page, "<html><head></head><body>unwatched</body></html>");
        QTest::qWait(300);
        QVERIFY(zvktest::readfile(out).find("unwatched") == std::string::npos);
    }

    // The window keeps what its builds looked at: after a one-page edit, the next build leaves out
    // every other step. Another project starts without a record.
    void buildAfterOnePageEditRedoesOnlyThatPage() {
        projectid = addproject();
        addproject("站点B");
        zvktest::writefile(dir + "dev/home/about.html", "<html><head></head><body>about</body></html>");
        zvktest::writefile(dir + "dev/news/list.html", "<html><head></head><body>news</body></html>");
        MainWindow w(options());
        pick(w, 1);
        auto* build = child<QPushButton>(w, "Button1");
        build->click();
        QVERIFY(w.buildrecord().complete);
        // What was written a moment ago cannot be trusted to show a later write in its time: once
        // it has settled, a build records it as settled.
        QTest::qWait(50);
        build->click();
        QTest::qWait(50);

        zvktest::writefile(dir + "dev/home/index.html", "<html><head></head><body>edited</body></html>");
        build->click();
        QVERIFY(errorboxes().isEmpty());
        QVERIFY(zvktest::readfile(dir + "out/home/index.html").find("edited") != std::string::npos);
        QVERIFY(w.buildrecord().complete);
        QVERIFY(w.buildrecord().steps.size() >= 3);
        QCOMPARE(w.buildrecord().leftout, w.buildrecord().steps.size() - 1);

        pick(w, child<QComboBox>(w, "ComboBox1")->findText("站点B"));
        QCOMPARE(w.project().title, std::string("站点B"));
        QVERIFY(!w.buildrecord().complete);
        QVERIFY(w.buildrecord().steps.empty());
    }

    // ---- the interval setting ----

    void saveinfoWritesConfigOrShowsError() {
        MainWindow w(options());
        auto* edit = child<QLineEdit>(w, "LabeledEdit1");
        auto* timer1 = child<QTimer>(w, "Timer1");

        edit->setText("abc");
        child<QPushButton>(w, "Button5")->click();
        QCOMPARE(errorboxes().size(), 1);
        QCOMPARE(errorboxes()[0].text, QString("'abc' is not a valid integer value."));
        QCOMPARE(errorboxes()[0].format, Qt::PlainText);  // shown as it stands, never as markup
        QVERIFY(!std::filesystem::exists(dir + "config.ini"));
        QCOMPARE(w.watchinterval(), 500);
        QCOMPARE(timer1->interval(), 500);

        edit->setText(" 2000 ");
        child<QPushButton>(w, "Button5")->click();
        QCOMPARE(errorboxes().size(), 1);
        QCOMPARE(zvk::inireadstring(dir + "config.ini", "Conf", "timeout").value_or(""), std::string("2000"));
        QCOMPARE(w.watchinterval(), 2000);
        QCOMPARE(timer1->interval(), 2000);
        QVERIFY(!timer1->isActive());

        // Ticked with an interval of 0: switched on, but it never ticks.
        edit->setText("0");
        child<QPushButton>(w, "Button5")->click();
        child<QCheckBox>(w, "CheckBox5")->setChecked(true);
        QVERIFY(w.timer1on());
        QVERIFY(!timer1->isActive());
        // A usable interval saved while switched on starts it.
        edit->setText("700");
        child<QPushButton>(w, "Button5")->click();
        QVERIFY(timer1->isActive());
        QCOMPARE(timer1->interval(), 700);
    }

    // ---- window, menus and tray ----

    void labelsEndThreePixelsBeforeTheirEdits() {
        MainWindow w(options());
        w.show();
        QCOMPARE(w.centralWidget()->size(), QSize(1245, 377));
        QCOMPARE(w.centralWidget()->y(), w.menuBar()->height());
        for (QLineEdit* edit : w.centralWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            auto* label = w.findChild<QLabel*>(edit->objectName() + "_label");
            QVERIFY2(label != nullptr, qPrintable(edit->objectName()));
            QCOMPARE(label->geometry().right() + 1 + 3, edit->x());
            QVERIFY(qAbs(label->geometry().center().y() - edit->geometry().center().y()) <= 1);
            QVERIFY(label->width() >= label->sizeHint().width());
        }
    }

    void projectMenuShowsListWindowWithoutBlocking() {
        MainWindow w(options());
        w.show();
        child<QAction>(w, "N3")->trigger();
        QVERIFY(w.listwindow()->isVisible());
        QVERIFY(!w.listwindow()->isModal());
        QVERIFY(modals->seen.isEmpty());
        QVERIFY(w.isVisible());
    }

    // The list window is taller than the main window: centred over it, but never past the screen.
    void listWindowStaysOnScreen() {
        MainWindow w(options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect avail = w.screen()->availableGeometry();
        QWidget* list = w.listwindow();
        auto within = [&](QWidget* win) {
            const QRect frame = win->frameGeometry();
            const bool fitsx = frame.width() <= avail.width(), fitsy = frame.height() <= avail.height();
            return (fitsx ? frame.left() >= avail.left() && frame.right() <= avail.right()
                          : frame.left() == avail.left()) &&
                   (fitsy ? frame.top() >= avail.top() && frame.bottom() <= avail.bottom()
                          : frame.top() == avail.top());
        };

        // At the top of the screen: centred, the list's top would be above the screen.
        w.move(avail.topLeft());
        child<QAction>(w, "N3")->trigger();
        QVERIFY(list->isVisible());
        QVERIFY2(within(list), qPrintable(QString("list at %1,%2 on a screen at %3,%4")
                                              .arg(list->frameGeometry().x())
                                              .arg(list->frameGeometry().y())
                                              .arg(avail.x())
                                              .arg(avail.y())));
        list->hide();

        // A window that fits keeps its centre on the main window's centre.
        QWidget small(&w, Qt::Window);
        small.resize(200, 100);
        w.move(avail.topLeft() + QPoint(10, 10));
        zvkui::centreover(&small, &w);
        QCOMPARE(small.frameGeometry().center().x(), w.frameGeometry().center().x());
        QVERIFY(qAbs(small.frameGeometry().center().y() - w.frameGeometry().center().y()) <= 1);
        // Near the bottom right corner it is pushed back inside.
        w.move(avail.bottomRight() - QPoint(50, 50));
        zvkui::centreover(&small, &w);
        QVERIFY(within(&small));
        QCOMPARE(small.frameGeometry().right(), avail.right());
        QCOMPARE(small.frameGeometry().bottom(), avail.bottom());
    }

    void minimiseWithoutTrayIsOrdinary() {
        MainWindowOptions o = options();
        o.trayavailable = nullptr;  // the desktop's own answer: offscreen has no tray
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        MainWindow w(o);
        w.show();
        w.showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        QVERIFY(!w.tray().present());
    }

    void minimiseToTrayAndBack() {
        MainWindowOptions o = options();
        o.trayavailable = [] { return true; };
        MainWindow w(o);
        QSignalSpy shown(&w, &MainWindow::shown);
        QSignalSpy closed(&w, &MainWindow::closed);
        w.show();
        QCOMPARE(shown.count(), 1);
        w.setGeometry(40, 50, 1245, 400);
        const QRect before = w.geometry();

        w.showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(!w.isVisible());
        QVERIFY(w.tray().present());
        QCOMPARE(w.tray().icon()->toolTip(), QString("ZVK开发者工具"));

        // A double click's own notification changes nothing; its first press is the Trigger.
        w.tray().activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w.isVisible());
        w.tray().activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QVERIFY(!w.tray().present());
        QCOMPARE(w.geometry(), before);
        QCOMPARE(shown.count(), 2);

        // The tray menu: "主界面" restores, "退出软件" restores and closes.
        w.showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(w.tray().present());
        QMenu* menu = w.tray().menu();
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QString("主界面"));
        QCOMPARE(menu->actions()[1]->text(), QString("退出软件"));
        menu->actions()[1]->trigger();
        QCOMPARE(shown.count(), 3);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.tray().present());
    }

    // In the tray the window is only hidden: a state change of a hidden window reaches the window
    // system, and on X11 leaving the minimised state maps the window again as an empty frame. The
    // state goes back at the restore, to what it was before the minimise.
    void trayKeepsTheWindowStateUntilTheRestore() {
        struct Case {
            const char* name;
            Qt::WindowStates before;
        };
        const Case cases[] = {{"normal", Qt::WindowNoState}, {"maximised", Qt::WindowMaximized}};
        for (const Case& c : cases) {
            MainWindowOptions o = options();
            o.trayavailable = [] { return true; };
            MainWindow w(o);
            w.show();
            w.setWindowState(c.before);
            QCoreApplication::processEvents();
            QVERIFY2(w.windowState() == c.before, c.name);

            // Every state change of the window, with its state and visibility after the change.
            StateChanges changes(w);
            w.setWindowState(w.windowState() | Qt::WindowMinimized);
            QCoreApplication::processEvents();
            QVERIFY2(!w.isVisible(), c.name);
            QVERIFY2(w.tray().present(), c.name);
            QCOMPARE(changes.seen, QStringList{QString("%1 shown").arg(int(c.before | Qt::WindowMinimized))});

            w.tray().activated(QSystemTrayIcon::Trigger);
            QVERIFY2(w.isVisible(), c.name);
            QVERIFY2(!w.isMinimized(), c.name);
            QVERIFY2(w.windowState() == c.before, c.name);
            QVERIFY2(!w.tray().present(), c.name);
        }
    }

    // Not a check: a picture of the window for a person to look at (set ZVK_SCREENSHOT_DIR).
    void screenshot() {
        const QString out = qEnvironmentVariable("ZVK_SCREENSHOT_DIR");
        if (out.isEmpty()) QSKIP("ZVK_SCREENSHOT_DIR not set");
        projectid = addproject("示例站点");
        MainWindow w(options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        pick(w, 1);
        child<QPushButton>(w, "Button1")->click();
        QTest::qWait(200);
        QVERIFY(w.grab().save(out + "/mainwindow.png"));
        w.TimermsgTimer();
        w.TimermsgTimer();
        child<QAction>(w, "N3")->trigger();
        QTest::qWait(200);
        QVERIFY(w.screen()->grabWindow(0).save(out + "/mainwindow-screen.png"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
