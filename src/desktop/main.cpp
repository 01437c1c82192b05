// voduvide: the desktop program.
#include <QApplication>

#include "mainwindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Start-up, then the hidden project list window and edit dialog, all made by the main window.
    zvkui::MainWindow window;
    QObject::connect(&window, &zvkui::MainWindow::closed, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
