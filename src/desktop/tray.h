#pragma once
// The tray icon the main window retreats to when minimised, with its menu.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

namespace zvkui {

inline constexpr const char* kTrayToolTip = "ZVK开发者工具";

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    // The icon shows the window's icon; it exists only between add() and remove().
    explicit TrayIcon(QWidget* window);
    ~TrayIcon() override;

    void add();
    void remove();
    bool present() const { return icon_ != nullptr; }
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_; }  // PopupMenu1

    // The icon's notifications: a left click restores; the right click opens the menu (by Qt).
    void activated(QSystemTrayIcon::ActivationReason reason);

  signals:
    void restorerequested();  // left click or "主界面"
    void exitrequested();     // "退出软件"

  private:
    QWidget* window_;
    QMenu* menu_;
    QPointer<QSystemTrayIcon> icon_;
};

}  // namespace zvkui
