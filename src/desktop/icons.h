#pragma once
// Pictures drawn in code, so no image files have to travel with the program, and the forms' font.
#include <QIcon>
#include <QPixmap>

class QWidget;

namespace zvkui {

// The program's own icon (window and tray), in several sizes.
QIcon programicon();
// The same picture drawn at one size, for the menu's icon files.
QPixmap programiconpixmap(int size);
// The list's row images, 24 x 24: a blue pencil (edit) and a waste bin (delete).
QPixmap pencilicon();
QPixmap binicon();

// The forms are laid out for Tahoma; where it is not installed, every font of the form that names
// it takes the system's sans face at the same size instead.
void tahomafallback(QWidget* form);

}  // namespace zvkui
