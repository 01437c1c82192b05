#include "noticepanel.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace zvkui {

namespace {

constexpr int kMeasurePointSize = 10;

}  // namespace

int measuretext(const QString& text) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(kMeasurePointSize);
    return QFontMetrics(font).horizontalAdvance(text);
}

NoticePanel::NoticePanel(QWidget* host, QTimer* timer) : host_(host), timer_(timer) {}

void NoticePanel::shownotice(const QString& text, int ticks) {
    const int width = zvk::noticewidth(measuretext(text));
    const bool starttimer = countdown_.show(ticks);

    if (panel_ == nullptr) {
        panel_ = new QLabel(host_);
        panel_->setObjectName("NoticePanel");
        panel_->setAlignment(Qt::AlignCenter);
        panel_->setFocusPolicy(Qt::NoFocus);
        // A fixed dark green with white text, whatever the window's palette says.
        panel_->setStyleSheet(
            "QLabel { background-color: #123E1A; color: white; border: none; margin: 0px; "
            "padding: 1px; }");
    }
    // The outer size counts the frame, title bar and menu bar while the panel lives in the client
    // area, so the panel sits a little below and right of the client area's centre.
    const QSize outer = host_->window()->frameGeometry().size();
    panel_->setGeometry(zvk::noticeleft(outer.width(), width), zvk::noticetop(outer.height()), width,
                        zvk::kNoticeHeight);
    panel_->setText(text);
    panel_->show();
    panel_->raise();

    // A running timer keeps its rhythm: the next tick comes when it would have come anyway.
    if (starttimer || !timer_->isActive()) timer_->start();
}

void NoticePanel::tick() {
    if (!countdown_.tick()) return;
    timer_->stop();
    if (panel_ != nullptr) panel_->hide();
}

void NoticePanel::settext(const QString& text) {
    if (panel_ != nullptr) panel_->setText(text);
}

}  // namespace zvkui
