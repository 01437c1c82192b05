/*
 * Builds the program's modal boxes: apptitle takes the title from the executable's path, and
 * showerror and showmessage each block until OK, with their text shown as plain text.
 */
#include "errorbox.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/errors.h"
#include "qstrings.h"

namespace zvkui {

QString apptitle() { return qs(zvk::errorboxtitle(ss(QCoreApplication::applicationFilePath()))); }

void showerror(QWidget* parent, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, apptitle(), qs(zvk::errorboxtext(message)), QMessageBox::Ok,
                    parent);
    box.setObjectName("errorbox");
    box.setTextFormat(Qt::PlainText);  // the text as it stands, tags and line breaks included
    box.exec();
}

void showmessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, apptitle(), text, QMessageBox::Ok, parent);
    box.setObjectName("plainmessage");
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace zvkui
