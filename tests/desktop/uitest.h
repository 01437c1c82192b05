#pragma once
// Helpers of the desktop tests: typing as a user types, and answering modal boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace zvktest {

// Types text into a focusable widget: ASCII key by key, anything else committed the way an input
// method commits Chinese.
inline void typetext(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(widget, &commit);
        }
    }
}

// Answers modal boxes from inside their own event loop, so a desktop test never waits on one.

class ModalWatch : public QObject {
  public:
    struct Seen {
        QString name, title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
    };

    ModalWatch() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }

    // The next box is answered with this button. A box with no answer waiting is still closed
    // (Escape's button, else OK), so an unexpected box shows up in seen rather than hanging.
    void answer(QMessageBox::StandardButton button) { answers_.append(button); }

    QList<Seen> seen;

    // The boxes seen so far with this object name.
    QList<Seen> named(const QString& name) const {
        QList<Seen> found;
        for (const Seen& s : seen)
            if (s.name == name) found.append(s);
        return found;
    }

  private:
    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen.append({modal->objectName(), modal->windowTitle(), box ? box->text() : QString(),
                     box ? box->icon() : QMessageBox::NoIcon, box ? box->textFormat() : Qt::AutoText});
        if (!box) {
            modal->close();
            return;
        }
        QAbstractButton* button = nullptr;
        if (!answers_.isEmpty()) button = box->button(answers_.takeFirst());
        if (!button) button = box->escapeButton();
        if (!button) button = box->button(QMessageBox::Ok);
        if (button) {
            button->click();
        } else {
            box->reject();
        }
    }

    QTimer timer_;
    QList<QMessageBox::StandardButton> answers_;
};

}  // namespace zvktest
