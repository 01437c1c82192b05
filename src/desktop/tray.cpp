#include "tray.h"

#include <QAction>
#include <QWidget>

namespace zvkui {

TrayIcon::TrayIcon(QWidget* window) : QObject(window), window_(window), menu_(new QMenu) {
    menu_->setObjectName("PopupMenu1");
    QAction* n1 = menu_->addAction("主界面");
    n1->setObjectName("N1");
    QAction* n2 = menu_->addAction("退出软件");
    n2->setObjectName("N2");
    connect(n1, &QAction::triggered, this, &TrayIcon::restorerequested);
    connect(n2, &QAction::triggered, this, &TrayIcon::exitrequested);
}

TrayIcon::~TrayIcon() {
    delete icon_;
    delete menu_;
}

void TrayIcon::add() {
    if (icon_ != nullptr) return;
    icon_ = new QSystemTrayIcon(window_->windowIcon(), this);
    icon_->setObjectName("TrayIcon");
    icon_->setToolTip(kTrayToolTip);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    icon_->show();
}

void TrayIcon::remove() {
    if (icon_ == nullptr) return;
    icon_->hide();
    // Later: this may run inside the icon's own activated signal.
    icon_->deleteLater();
    icon_ = nullptr;
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    // A double click restores at its first press (a Trigger); the DoubleClick that follows finds
    // no icon any more and is ignored like every other notification.
    if (reason == QSystemTrayIcon::Trigger) emit restorerequested();
}

}  // namespace zvkui
