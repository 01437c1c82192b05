#pragma once
// The one place where errors from handlers and timers reach the screen.
#include <QString>
#include <QWidget>
#include <exception>
#include <string>

namespace zvkui {

// The title of plain messages and of the error box, from the executable's name.
QString apptitle();

// The error box: the text with a full stop appended by the usual rule, a critical icon, OK.
void showerror(QWidget* parent, const std::string& message);

// A plain modal message: one OK button, no icon, the application title.
void showmessage(QWidget* parent, const QString& text);

// Runs a handler; an error it raises is shown in the error box and the window stays usable.
template <class F>
bool guarded(QWidget* parent, F&& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showerror(parent, e.what());
    }
    return false;
}

}  // namespace zvkui
