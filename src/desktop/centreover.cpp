#include "centreover.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace zvkui {

void centreover(QWidget* window, QWidget* over) {
    const bool overshown = over && over->isVisible();
    QScreen* screen = overshown ? over->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect avail = screen->availableGeometry();
    const QRect area = overshown ? over->frameGeometry() : avail;
    const QSize size = window->frameGeometry().size();
    // A window taller or wider than the one it is centred over would reach past the screen's edge
    // (its title bar out of reach): kept inside the screen, and when larger than the screen, its
    // top left corner stays on it.
    auto inside = [](int pos, int length, int first, int room) {
        return length >= room ? first : std::clamp(pos, first, first + room - length);
    };
    window->move(inside(area.center().x() - size.width() / 2, size.width(), avail.left(), avail.width()),
                 inside(area.center().y() - size.height() / 2, size.height(), avail.top(), avail.height()));
}

}  // namespace zvkui
