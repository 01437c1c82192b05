// voduvide-icons FOLDER SIZE...: writes the program's icon as FOLDER/SIZExSIZE/apps/voduvide.png for
// each size, the layout of a hicolor icon theme, so the menu shows the same "Z" as the window.
// Run at build time with the offscreen platform; no display is needed.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "icons.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: voduvide-icons FOLDER SIZE...\n", stderr);
        return 2;
    }
    for (int i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "voduvide-icons: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        const QString folder = QString("%1/%2x%2/apps").arg(args[1]).arg(size);
        const QString file = folder + "/voduvide.png";
        if (!QDir().mkpath(folder) || !zvkui::programiconpixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "voduvide-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
