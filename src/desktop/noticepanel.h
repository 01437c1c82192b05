#pragma once
// The one notice panel of the main window: a short text over the window that hides by itself.
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "app/notices.h"

namespace zvkui {

// Width in pixels of text drawn in the default sans face at 10 points.
int measuretext(const QString& text);

class NoticePanel {
  public:
    // host: the client area the panel is placed in; timer: the window's notice timer (Timermsg),
    // whose ticks the window forwards to tick().
    NoticePanel(QWidget* host, QTimer* timer);

    // shownotice: replaces whatever notice is up; counts below 1 mean 2.
    void shownotice(const QString& text, int ticks);
    // TimermsgTimer.
    void tick();
    // Replaces only the text of the panel (download progress); nothing before the first notice.
    void settext(const QString& text);

    QLabel* panel() const { return panel_; }
    int ticksleft() const { return countdown_.ticksleft; }

  private:
    QWidget* host_;
    QTimer* timer_;
    QPointer<QLabel> panel_;
    zvk::NoticeCountdown countdown_;
};

}  // namespace zvkui
