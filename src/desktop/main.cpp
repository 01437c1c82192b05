// voduvide: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/about.h"
#include "errorbox.h"
#include "mainwindow.h"

#ifndef ZVK_APP_ID
#define ZVK_APP_ID ""
#endif

namespace {

constexpr const char* kHelp =
    "usage: voduvide [--version | --help]\n"
    "\n"
    "Starts the desktop program. Run from its own folder it keeps voduvide.db and config.ini there;\n"
    "installed by the package manager it keeps them in $XDG_DATA_HOME/voduvide/ (else\n"
    "~/.local/share/voduvide/), which zvk uses too.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so they work without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(zvk::versiontext("voduvide").c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    QApplication app(argc, argv);
    // Ties the window to its menu entry, so a desktop shows the entry's name and icon for it.
    if (*ZVK_APP_ID != '\0') QGuiApplication::setDesktopFileName(QStringLiteral(ZVK_APP_ID));
    std::unique_ptr<zvkui::MainWindow> window;
    try {
        // Start-up, then the hidden project list window and edit dialog, all made by the main window.
        window = std::make_unique<zvkui::MainWindow>();
    } catch (const std::exception& e) {
        // Only an installed program that finds no user data folder gets here: start-up itself
        // shows its errors and goes on.
        zvkui::showerror(nullptr, e.what());
        return 1;
    }
    QObject::connect(window.get(), &zvkui::MainWindow::closed, &app, &QApplication::quit);
    window->show();
    return app.exec();
}
