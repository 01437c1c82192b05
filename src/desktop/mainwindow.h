#pragma once
// The main window TForm_main: the selector and displays of the current project, the build, the
// watcher, the settings, the log, the notice panel and the tray.
#include <QMainWindow>
#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/startup.h"
#include "catalogue/record.h"
#include "catalogue/store.h"
#include "generate/buildrecord.h"
#include "noticepanel.h"
#include "preview/server.h"
#include "update/updater.h"
#include "watch/wake.h"
#include "watch/watcher.h"

namespace Ui {
class MainWindow;
}
class QSocketNotifier;
class QTimer;

namespace zvkui {

// Log lines of "实时预览" that say what makes the pages appear and update.
inline constexpr const char* kPreviewNothingBuiltLine = "还没有生成过页面：按“生成文件”后，页面出现在预览中";
inline constexpr const char* kPreviewNotWatchingLine =
    "未勾选“检测文件变化”：保存文件后预览不会更新；勾选它，或按“生成文件”，页面随之更新";

class ProjectListWindow;
class EditDialog;
class MainWindow;
class TrayIcon;

// What start-up may do to the world; tests replace these so that nothing exits or starts.
struct MainWindowOptions {
    // The program folder (ending with "/"); empty: the running executable's folder.
    std::string appfolder;
    // With appfolder: the program is an installed one and appfolder is the user's data folder.
    bool installed = false;
    // The write probe and the choice of the relocation folder; empty: the candidates of this system.
    std::function<zvk::StartupDecision(const std::string& appfolder)> checkfolder;
    // Starts the relocated copy; empty: started detached, its outcome not looked at.
    std::function<void(const std::string& program)> startprogram;
    // Ends this instance after relocation; empty: the process exits at once.
    std::function<void()> endprocess;
    // Whether minimising can go to the tray; empty: whether the desktop has a tray.
    std::function<bool()> trayavailable;
    // Replaces the last start-up step, the update check against updateserver; empty: that check.
    std::function<void(MainWindow&)> updatecheck;
    // The update server's base address; empty switches the update client off.
    std::string updateserver = zvk::kUpdateServer;
    // Hands an address to the browser; empty: the desktop's default handler.
    std::function<bool(const std::string& address)> openaddress;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Runs the start-up sequence, then creates the hidden project list window and edit dialog.
    explicit MainWindow(MainWindowOptions options = {});
    ~MainWindow() override;

    const zvk::AppPaths& paths() const { return paths_; }
    zvk::Store& store() { return store_; }
    const zvk::CurrentProject& project() const { return project_; }
    const zvk::WatcherState& watcher() const { return watcher_; }
    int watchinterval() const { return watchinterval_; }
    // Timer1 as the watcher sees it: switched on, and the interval it ticks at (below 1: never).
    bool timer1on() const { return timer1on_; }
    int timer1interval() const { return timer1interval_; }
    // What the builds of the current project looked at, so that the next build redoes only what
    // a change reaches; emptied when another project is loaded or the project is edited.
    const zvk::BuildRecord& buildrecord() const { return record_; }
    // True when start-up ended this instance (only seen when endprocess returns).
    bool startupended() const { return ended_; }

    ProjectListWindow* listwindow() const { return listwindow_; }
    EditDialog* editdialog() const { return editdialog_; }
    NoticePanel& notices() { return *notices_; }
    TrayIcon& tray() { return *tray_; }
    // What the start-up update check received; empty until a reply was accepted.
    const zvk::UpdateState& updatestate() const { return updatestate_; }

    // The operations other windows and the update client call; errors travel to the caller.
    void loadlist();
    void loadinfo();
    void saveinfo();
    // ticked: run by the watcher's check.
    void dochang(bool ticked = false);
    void createjsversion();
    void shownotice(const QString& text, int ticks);
    void setnoticetext(const QString& text);  // progress text of the notice on screen

  public slots:
    // Event handlers: each shows its own errors in the error box.
    void ComboBox1Change(int index);  // index: the selected title
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void CheckBox5Click();
    void Timer1Timer();
    void Timer_wakeTimer();
    void TimermsgTimer();
    void Timer_updateTimer();
    void N3Click();
    void N5Click();
    void N6Click();
    void N7Click();
    void N1Click();
    void N2Click();
    void N9Click();
    void minimisetotray();
    void RestoreWindow();

  signals:
    // The show step: every time the window becomes visible (first show, return from the tray).
    void shown();
    // The window was closed; the program ends.
    void closed();

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    bool settleappfolder();  // false when this instance ends
    void startupupdatecheck();
    // The update client's message boxes: modal, one OK button, owned by this window.
    void showupdatemessage(const zvk::UpdateMessage& message);
    zvk::DownloadNotices downloadnotices();
    void placelabels();
    void showproject();
    void showflags();
    void settimer1(bool on);
    void settimer1interval(int ms);
    void applytimer1();
    void snapshot();
    void startwake();
    void dropwake();
    void followwake();
    void wakenotice();
    bool trayavailable() const;
    void startpreview();
    void stoppreview();

    MainWindowOptions options_;
    std::unique_ptr<Ui::MainWindow> ui;
    zvk::AppPaths paths_;
    zvk::Store store_;
    zvk::CurrentProject project_;
    zvk::WatcherState watcher_;
    int watchinterval_ = 0;
    bool timer1on_ = false;
    int timer1interval_ = 10000;
    bool ended_ = false;
    zvk::UpdateState updatestate_;
    zvk::BuildRecord record_;

    // While Timer1 is on, a change in a watched folder wakes the watcher at once; Timer1 stays
    // the poll for what gives no notice. Made afresh with every snapshot of the watched files.
    std::unique_ptr<zvk::WatchWake> wake_;
    QSocketNotifier* wakenotifier_ = nullptr;
    std::chrono::steady_clock::time_point quietlimit_;

    QTimer* Timermsg_;
    QTimer* Timer1_;
    QTimer* Timer_wake_;  // the short quiet wait between a notice and the tick
    QTimer* Timer_update_;
    std::unique_ptr<NoticePanel> notices_;
    TrayIcon* tray_;
    QRect traygeometry_;

    ProjectListWindow* listwindow_ = nullptr;
    EditDialog* editdialog_ = nullptr;

    // "实时预览": the server of the current project and what its last build left in the output.
    std::unique_ptr<zvk::PreviewServer> preview_;
    // The log line with the address the browser was sent to; every build's log starts with it.
    std::string previewline_;
};

}  // namespace zvkui
