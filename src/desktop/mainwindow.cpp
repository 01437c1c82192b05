#include "mainwindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include "app/notices.h"
#include "app/packaged.h"
#include "catalogue/listlogic.h"
#include "catalogue/selection.h"
#include "editdialog.h"
#include "errorbox.h"
#include "generate/buildrun.h"
#include "generate/version.h"
#include "icons.h"
#include "platform/process.h"
#include "platform/procs.h"
#include "preview/addressmap.h"
#include "preview/publishbuild.h"
#include "projectlistwindow.h"
#include "qstrings.h"
#include "tray.h"
#include "ui_mainwindow.h"
#include "update/deviceid.h"
#include "watch/tick.h"

namespace zvkui {

namespace {

constexpr int kClientWidth = 1245;
constexpr int kClientHeight = 377;
constexpr int kLabelGap = 3;
constexpr int kTimer1CreatedMs = 10000;

zvk::AppPaths pathsfor(const std::string& appfolder, bool installed) {
    if (appfolder.empty()) return zvk::currentapppaths();
    if (installed) return zvk::installedapppaths(appfolder);
    std::string folder = appfolder;
    if (folder.back() != '/') folder += '/';
    return zvk::makeapppaths(folder + zvk::kAppExecutable);
}

}  // namespace

MainWindow::MainWindow(MainWindowOptions options)
    : options_(std::move(options)),
      ui(std::make_unique<Ui::MainWindow>()),
      paths_(pathsfor(options_.appfolder, options_.installed)),
      store_(paths_.DatabasePath) {
    ui->setupUi(this);
    tahomafallback(this);
    setWindowIcon(programicon());
    placelabels();

    // The client area is the central widget; the menu bar comes on top of it.
    ui->centralwidget->setAutoFillBackground(true);
    QPalette palette = ui->centralwidget->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    ui->centralwidget->setPalette(palette);
    resize(kClientWidth, kClientHeight + ui->MainMenu1->sizeHint().height());

    Timermsg_ = new QTimer(this);
    Timermsg_->setObjectName("Timermsg");
    Timermsg_->setInterval(zvk::kNoticeTimerMs);
    Timer1_ = new QTimer(this);
    Timer1_->setObjectName("Timer1");
    Timer1_->setInterval(kTimer1CreatedMs);
    Timer_wake_ = new QTimer(this);
    Timer_wake_->setObjectName("Timer_wake");
    Timer_wake_->setSingleShot(true);
    Timer_update_ = new QTimer(this);
    Timer_update_->setObjectName("Timer_update");
    Timer_update_->setInterval(zvk::kUpdaterTimerMs);
    Timer_update_->setSingleShot(true);
    notices_ = std::make_unique<NoticePanel>(ui->centralwidget, Timermsg_);
    tray_ = new TrayIcon(this);

    connect(Timermsg_, &QTimer::timeout, this, &MainWindow::TimermsgTimer);
    connect(Timer1_, &QTimer::timeout, this, &MainWindow::Timer1Timer);
    connect(Timer_wake_, &QTimer::timeout, this, &MainWindow::Timer_wakeTimer);
    connect(Timer_update_, &QTimer::timeout, this, &MainWindow::Timer_updateTimer);

    // Only the user's own picks count as a change, never a refill by loadlist. The selector takes
    // no typed text: a half-typed title would load (and fail on) a project at every keystroke.
    connect(ui->ComboBox1, &QComboBox::activated, this, &MainWindow::ComboBox1Change);
    connect(ui->Button1, &QPushButton::clicked, this, &MainWindow::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &MainWindow::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &MainWindow::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &MainWindow::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &MainWindow::Button5Click);
    connect(ui->CheckBox5, &QCheckBox::toggled, this, &MainWindow::CheckBox5Click);
    connect(ui->N3, &QAction::triggered, this, &MainWindow::N3Click);
    connect(ui->N5, &QAction::triggered, this, &MainWindow::N5Click);
    connect(ui->N6, &QAction::triggered, this, &MainWindow::N6Click);
    connect(ui->N7, &QAction::triggered, this, &MainWindow::N7Click);
    connect(ui->N9, &QAction::triggered, this, &MainWindow::N9Click);
    connect(tray_, &TrayIcon::restorerequested, this, &MainWindow::N1Click);
    connect(tray_, &TrayIcon::exitrequested, this, &MainWindow::N2Click);

    FormCreate();
    if (ended_) return;

    // Both start hidden; a save in the dialog reloads the list's page and resets the selector.
    editdialog_ = new EditDialog(store_, this);
    listwindow_ = new ProjectListWindow(store_, this, editdialog_);
    // An edited project is another project record: its next build starts afresh.
    editdialog_->onsaved({[this] { listwindow_->getlist(); },
                          [this] {
                              record_.clear();
                              loadlist();
                          }});
}

MainWindow::~MainWindow() {
    dropwake();
    delete listwindow_;
    delete editdialog_;
}

// A labelled edit's label ends 3 pixels before the edit and is centred on it vertically. The
// static texts size themselves to their text like the labels do: where the sans face that stands
// in for Tahoma is wider, the long hint of system variables would otherwise be cut off.
void MainWindow::placelabels() {
    for (QLabel* label : ui->centralwidget->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const int wanted = label->sizeHint().width();
        if (wanted > label->width()) label->resize(wanted, label->height());
    }
    for (QLineEdit* edit : ui->centralwidget->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        auto* label = ui->centralwidget->findChild<QLabel*>(edit->objectName() + "_label");
        if (label == nullptr) continue;
        const QSize size = label->sizeHint();
        label->setGeometry(edit->x() - kLabelGap - size.width(),
                           edit->y() + (edit->height() - size.height()) / 2, size.width(), size.height());
    }
}

// ---- start-up ----

void MainWindow::FormCreate() {
    // A failing step ends the sequence there; the windows are still created and shown.
    guarded(this, [this] {
        watcher_ = zvk::WatcherState{};
        watchinterval_ = zvk::readwatchinterval(paths_.ConfigPath);
        settimer1interval(watchinterval_);
        ui->LabeledEdit1->setText(QString::number(watchinterval_));
        // The folder first: in a read-only folder without a database the store could not even be
        // opened, and the program would never get to the copy where it can work.
        if (!settleappfolder()) return;
        loadlist();
        startupupdatecheck();
    });
}

bool MainWindow::settleappfolder() {
    const zvk::StartupDecision decision =
        options_.checkfolder ? options_.checkfolder(paths_.AppFolder) : zvk::checkstartupfolder(paths_);
    if (decision.kind == zvk::StartupDecision::Writable) return true;

    showmessage(this, qs(decision.message));
    if (decision.kind == zvk::StartupDecision::Relocate) {
        const std::string program = zvk::relocate(paths_.AppFolder, decision.folder);
        if (program.empty()) return true;  // nothing to start: go on in place
        if (options_.startprogram) {
            options_.startprogram(program);
        } else {
            zvk::startdetached({program});
        }
    }
    ended_ = true;
    if (options_.endprocess) {
        options_.endprocess();
    } else {
        std::exit(0);
    }
    return false;
}

void MainWindow::startupupdatecheck() {
    if (options_.updatecheck) {
        options_.updatecheck(*this);
        return;
    }
    const zvk::StartupCheck check =
        zvk::startupcheckfor(paths_, zvk::startupcheck(options_.updateserver, zvk::getdeviceid()));
    if (check.state) updatestate_ = *check.state;
    // Start-up waits for the user here; the window is not visible yet.
    if (check.message) showupdatemessage(*check.message);
    if (check.starthandover) {
        const zvk::HandOver handover = zvk::handoverfor(paths_);
        if (handover.message) showupdatemessage(*handover.message);
    }
}

void MainWindow::showupdatemessage(const zvk::UpdateMessage& message) {
    // CR LF is the reply's line break; a lone line feed is this toolkit's.
    QString text = qs(message.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (message.kind == zvk::UpdateMessage::Kind::Plain) {
        showmessage(this, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, qs(message.caption), text, QMessageBox::Ok, this);
    box.setObjectName("updatemessage");
    // Release notes come from the server: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// ---- the selector and the current project ----

void MainWindow::loadlist() {
    zvk::SelectorLists lists;
    auto fill = [&] {
        ui->ComboBox1->clear();
        for (const auto& title : lists.titles) ui->ComboBox1->addItem(qs(title));
        // Nothing selected: the selector shows the placeholder's text without an item behind it.
        ui->ComboBox1->setPlaceholderText(qs(lists.titletext));
        ui->ComboBox1->setCurrentIndex(-1);
        ui->ComboBox2->clear();
        for (const auto& id : lists.ids) ui->ComboBox2->addItem(qs(id));
        ui->ComboBox2->setCurrentIndex(-1);
        ui->ComboBox2->setEditText(qs(lists.idtext));
    };
    try {
        zvk::loadlist(store_, lists);
    } catch (...) {
        // Failing after the lists were emptied leaves the placeholder entries; failing before
        // (the table) leaves the selector as it was.
        if (!lists.titles.empty()) fill();
        throw;
    }
    fill();
}

void MainWindow::ComboBox1Change(int index) {
    guarded(this, [&] {
        // The id list follows the title list's index; none selected gives the empty id text.
        ui->ComboBox2->setCurrentIndex(index < ui->ComboBox2->count() ? index : -1);
        loadinfo();
    });
}

void MainWindow::loadinfo() {
    // The preview shows one project: another one's pages are not served under its name.
    stoppreview();
    record_.clear();
    zvk::LoadInfoSteps steps;
    steps.timeroff = [this] { settimer1(false); };
    steps.snapshot = [this] {
        showproject();
        snapshot();
    };
    steps.timeron = [this] {
        if (ui->CheckBox5->isChecked()) settimer1(true);
    };
    steps.stamp = [this] { createjsversion(); };
    try {
        zvk::loadinfo(store_, ss(ui->ComboBox2->currentText()), project_, steps);
    } catch (...) {
        // The project is cleared by now; its flags show that, the other displays stay.
        showflags();
        throw;
    }
}

void MainWindow::showproject() {
    ui->labedit_title->setText(qs(project_.title));
    ui->labedit_source->setText(qs(project_.source));
    ui->labedit_topath->setText(qs(project_.topath));
    ui->labedit_svnpath->setText(qs(project_.svnpath));
    ui->labedit_remopath->setText(qs(project_.remopath));
    ui->labedit_osspath->setText(qs(project_.osspath));
    ui->labedit_remosubpath->setText(qs(project_.remosubpath));
    ui->labedit_adminpath->setText(qs(project_.adminpath));
    ui->labedit_imagepath->setText(qs(project_.imagepath));
    ui->labedit_website->setText(qs(project_.website));
    ui->Memo1->setPlainText(qs(zvk::memotoedit(project_.variable)));
    ui->Memo2->setPlainText(qs(zvk::memotoedit(project_.variablecont)));
    showflags();
}

void MainWindow::showflags() {
    ui->CheckBox_isindex->setChecked(project_.isindex);
    ui->CheckBox_isremo->setChecked(project_.isremo);
    ui->CheckBox_issvn->setChecked(project_.issvn);
    ui->CheckBox_istest->setChecked(project_.istest);
}

void MainWindow::createjsversion() {
    project_.jsversion = zvk::createjsversion(std::time(nullptr));
    ui->labedit_jsversion->setText(qs(project_.jsversion));
}

void MainWindow::saveinfo() {
    const int interval = zvk::saveinfo(ss(ui->LabeledEdit1->text()), paths_.ConfigPath, watchinterval_);
    settimer1interval(interval);
}

// ---- commands ----

void MainWindow::dochang(bool ticked) {
    zvk::BuildHooks hooks;
    hooks.addlog = [this](const std::string& line) { ui->Memo3->appendPlainText(qs(line)); };
    // The build hands its warnings over after its own lines, failed or not.
    hooks.warn = [this](const zvk::BuildWarning& w) { ui->Memo3->appendPlainText(qs(w.text)); };
    hooks.record = &record_;
    // Run by the watcher's check: what lies in folders that gave no notice is not looked at again.
    zvk::WatchWake* const wake = ticked ? wake_.get() : nullptr;
    if (wake != nullptr) wake->beforebuild(hooks);
    struct AfterBuild {
        zvk::WatchWake* wake;
        zvk::BuildHooks& hooks;
        const zvk::BuildRecord& record;
        ~AfterBuild() {
            if (wake != nullptr) wake->afterbuild(hooks, record);
        }
    } after{wake, hooks, record_};
    if (!preview_ || !preview_->running()) {
        hooks.clearlog = [this] { ui->Memo3->clear(); };
        zvk::dochang(project_, hooks);
        return;
    }
    // The build empties the log; the preview's address stays in sight at its top.
    hooks.clearlog = [this] {
        ui->Memo3->clear();
        ui->Memo3->appendPlainText(qs(previewline_));
    };
    zvk::publishbuild(project_, hooks, [this](const zvk::BuildEvent& event) {
        preview_->publish(event);
        zvk::watchwritten(watcher_, event.changed);
    });
}

void MainWindow::Button1Click() {
    guarded(this, [this] {
        dochang();
        shownotice(zvk::kBuildDoneNotice, 1);
    });
}

void MainWindow::Button2Click() {
    guarded(this, [this] { loadlist(); });
}

void MainWindow::Button3Click() {
    guarded(this, [this] {
        snapshot();
        shownotice(zvk::kSnapshotDoneNotice, 3);
    });
}

void MainWindow::Button4Click() {
    guarded(this, [this] { createjsversion(); });
}

void MainWindow::Button5Click() {
    guarded(this, [this] { saveinfo(); });
}

void MainWindow::CheckBox5Click() {
    guarded(this, [this] {
        if (ui->CheckBox5->isChecked()) {
            snapshot();
            settimer1(true);
        } else {
            settimer1(false);
            dropwake();
        }
    });
}

void MainWindow::Timer1Timer() {
    zvk::WatchTickSteps steps;
    steps.pause = [this] { settimer1(false); };
    steps.build = [this] { dochang(true); };
    steps.resume = [this] { settimer1(true); };
    steps.addlog = [this](const std::string& line) { ui->Memo3->appendPlainText(qs(line)); };
    // The check looks only where the system noticed a change since the last one.
    if (wake_) wake_->beforecheck(watcher_);
    // A failing build leaves the timer off: watching stops until the box is ticked again.
    guarded(this, [this, &steps] { zvk::watchtick(watcher_, steps); });
    if (wake_) wake_->aftercheck(watcher_);
    followwake();
}

// The quiet wait after a notice has passed, or a newly watched folder asks for a check at once.
void MainWindow::Timer_wakeTimer() { Timer1Timer(); }

// ---- Timer1: switched on or off, and its interval ----

void MainWindow::settimer1(bool on) {
    timer1on_ = on;
    applytimer1();
}

void MainWindow::settimer1interval(int ms) {
    timer1interval_ = ms;
    applytimer1();
}

void MainWindow::applytimer1() {
    // An interval below 1 never ticks; a QTimer at 0 would fire at every turn of the event loop.
    if (timer1on_ && timer1interval_ >= 1) {
        if (!Timer1_->isActive() || Timer1_->interval() != timer1interval_) Timer1_->start(timer1interval_);
        if (!wake_) startwake();
        if (wakenotifier_ != nullptr) wakenotifier_->setEnabled(true);
        return;
    }
    Timer1_->stop();
    Timer_wake_->stop();
    if (wakenotifier_ != nullptr) wakenotifier_->setEnabled(false);
    if (timer1interval_ >= 1) Timer1_->setInterval(timer1interval_);
}

// ---- the wake-up of the watcher ----

// The watched files are looked at afresh: the folders to be woken by are asked for afresh too.
void MainWindow::snapshot() {
    dropwake();
    zvk::loadallfile(watcher_, project_);
}

void MainWindow::startwake() {
    wake_ = std::make_unique<zvk::WatchWake>();
    const int handle = wake_->notifier().handle();
    // Without notices from the system, Timer1 alone finds the changes.
    if (handle >= 0) {
        wakenotifier_ = new QSocketNotifier(handle, QSocketNotifier::Read, this);
        connect(wakenotifier_, &QSocketNotifier::activated, this, &MainWindow::wakenotice);
    }
    followwake();
}

void MainWindow::dropwake() {
    Timer_wake_->stop();
    delete wakenotifier_;
    wakenotifier_ = nullptr;
    wake_.reset();
}

// After each check the state may follow new page folders. A change made in a folder before it was
// watched gives no notice, so a newly watched folder calls for a check at once.
void MainWindow::followwake() {
    if (!wake_) return;
    if (wake_->follow(watcher_) && timer1on_ && timer1interval_ >= 1) Timer_wake_->start(0);
}

void MainWindow::wakenotice() {
    if (!wake_ || !wake_->notifier().take()) return;
    // Each notice restarts the quiet wait, up to the limit counted from the first one; with no
    // file left open for writing (a save renamed into place) the check comes at once.
    const auto now = std::chrono::steady_clock::now();
    if (!Timer_wake_->isActive()) quietlimit_ = now + std::chrono::milliseconds(zvk::kWakeQuietLimitMs);
    if (now < quietlimit_) Timer_wake_->start(wake_->notifier().writing() ? zvk::kWakeQuietMs : 0);
}

// ---- notices ----

void MainWindow::shownotice(const QString& text, int ticks) { notices_->shownotice(text, ticks); }

void MainWindow::setnoticetext(const QString& text) { notices_->settext(text); }

void MainWindow::TimermsgTimer() {
    guarded(this, [this] { notices_->tick(); });
}

// ---- menus and the update client's seams ----

void MainWindow::N3Click() {
    guarded(this, [this] {
        if (listwindow_ != nullptr) listwindow_->showcentred();
    });
}

// "官方网站"
void MainWindow::N5Click() {
    guarded(this, [this] { zvk::openhelppage(options_.updateserver, updatestate_.HelpUrl); });
}

// "版本比对"
void MainWindow::N6Click() {
    guarded(this, [this] {
        if (auto message = zvk::versioncomparison(options_.updateserver)) showupdatemessage(*message);
    });
}

// "一键升级": the updater takes over and this program ends.
void MainWindow::N7Click() {
    guarded(this, [this] {
        const zvk::HandOver handover = zvk::handoverfor(paths_);
        if (handover.started) {
            close();
        } else if (handover.message) {
            showupdatemessage(*handover.message);
        }
    });
}

// "实时预览"
void MainWindow::N9Click() {
    if (!ui->N9->isChecked()) {
        stoppreview();
        return;
    }
    if (!guarded(this, [this] { startpreview(); })) stoppreview();
}

void MainWindow::startpreview() {
    if (!preview_) preview_ = std::make_unique<zvk::PreviewServer>();
    zvk::PreviewSettings settings;
    // The window's own database and configuration are never served, whatever they are called.
    settings.privatefiles = {paths_.DatabasePath, paths_.ConfigPath};
    // Files served from the development folder are looked at as often as the watcher looks at pages.
    settings.checkintervalms = timer1interval_;
    const zvk::PreviewAddress address = preview_->start(project_, settings);
    const std::string url = zvk::firstpageurl(address, project_);
    previewline_ = zvk::kPreviewStartedLine + url;
    ui->Memo3->appendPlainText(qs(previewline_));
    const zvk::AddressMap map(project_);
    for (const auto& note : map.notes()) ui->Memo3->appendPlainText(qs(note));
    // The root address is where a project without built pages is sent.
    if (url == address.url) ui->Memo3->appendPlainText(qs(kPreviewNothingBuiltLine));
    if (!ui->CheckBox5->isChecked()) ui->Memo3->appendPlainText(qs(kPreviewNotWatchingLine));
    // While the preview is on, new pages and page folders are watched without a fresh snapshot.
    watcher_.followfolders = true;
    if (options_.openaddress) {
        options_.openaddress(url);
    } else {
        zvk::openaddress(url);
    }
}

void MainWindow::stoppreview() {
    if (preview_) preview_->stop();
    watcher_.followfolders = false;
    ui->N9->setChecked(false);
}

zvk::DownloadNotices MainWindow::downloadnotices() {
    // The download holds the event loop, so the panel is painted at once or not until it ends.
    auto paintnow = [this] {
        if (QLabel* panel = notices_->panel(); panel != nullptr && panel->isVisible()) panel->repaint();
    };
    zvk::DownloadNotices notices;
    notices.shownotice = [this, paintnow](const std::string& text, int ticks) {
        shownotice(qs(text), ticks);
        paintnow();
    };
    notices.settext = [this, paintnow](const std::string& text) {
        setnoticetext(qs(text));
        paintnow();
    };
    return notices;
}

// The delayed updater download: a few seconds after the show step ended the running updaters.
void MainWindow::Timer_updateTimer() {
    guarded(this, [this] {
        Timer_update_->stop();
        zvk::downloadupdater(updatestate_, paths_.AppFolder, downloadnotices());
    });
}

void MainWindow::FormShow() {
    guarded(this, [this] {
        if (zvk::refreshupdater(updatestate_, paths_.AppFolder)) Timer_update_->start();
    });
    emit shown();
}

// ---- tray ----

bool MainWindow::trayavailable() const {
    return options_.trayavailable ? options_.trayavailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Without a tray the window minimises the ordinary way, so it can always be brought back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        trayavailable()) {
        // After the state change has settled: hiding from inside it confuses some window managers.
        QMetaObject::invokeMethod(this, &MainWindow::minimisetotray, Qt::QueuedConnection);
    }
}

// The window keeps its minimised state while it is hidden in the tray. A state change of a hidden
// window reaches the window system all the same, and on X11 leaving the minimised state maps the
// window again: the window manager would show an empty frame that nothing paints.
void MainWindow::minimisetotray() {
    if (!isVisible() || !(windowState() & Qt::WindowMinimized)) return;
    traygeometry_ = geometry();
    tray_->add();
    hide();
}

// The minimised state goes right before the window is shown again, so it comes back in its old
// state (normal or maximised) instead of as an icon.
void MainWindow::RestoreWindow() {
    tray_->remove();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    if (traygeometry_.isValid() && geometry() != traygeometry_) setGeometry(traygeometry_);
    raise();
    activateWindow();
}

void MainWindow::N1Click() { RestoreWindow(); }

void MainWindow::N2Click() {
    RestoreWindow();
    close();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Our own show() calls, not the window system mapping the window again.
    if (!event->spontaneous()) FormShow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Nothing is saved and nothing asked: closing ends the program.
    tray_->remove();
    stoppreview();
    event->accept();
    emit closed();
}

}  // namespace zvkui
