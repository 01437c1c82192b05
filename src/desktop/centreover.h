#pragma once
#include <QWidget>

namespace zvkui {

// Places a top-level window so that its centre is the centre of over (of the screen when over is
// missing or hidden), then moves it into the screen's available area where it would stick out.
void centreover(QWidget* window, QWidget* over);

}  // namespace zvkui
