// The project edit dialog: loading on every opening, insert then update, and store errors.
#include "desktop/editdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QtTest>
#include <memory>

#include "desktop/projectlistwindow.h"
#include "testutil.h"
#include "uitest.h"

using zvkui::EditDialog;
using zvkui::ProjectListWindow;

// Each private slot is one Qt Test case; Qt Test runs init before each case and cleanup after it,
// so every case gets its own database file, dialog, list window and modal watcher.
class EditDialogTest : public QObject {
    Q_OBJECT

  private:
    // The temporary folder holding the database file; cleanup resets it last, after the store that
    // has the file open.
    std::unique_ptr<zvktest::TempDir> dir;
    std::unique_ptr<zvk::Store> store;
    std::unique_ptr<EditDialog> dialog;
    std::unique_ptr<ProjectListWindow> window;
    std::unique_ptr<zvktest::ModalWatch> modals;
    int reloads = 0;  // runs of the main window's loadlist

    // The window is destroyed before the dialog because it is given the dialog's raw pointer, and
    // both go before the store is replaced because both are built on it. The two onsaved callbacks
    // run on a successful save: the first reloads the list window's page, the second counts that
    // reload.
    void makewindows(const std::string& dbpath) {
        window.reset();
        dialog.reset();
        store = std::make_unique<zvk::Store>(dbpath);
        dialog = std::make_unique<EditDialog>(*store, nullptr);
        window = std::make_unique<ProjectListWindow>(*store, nullptr, dialog.get());
        dialog->onsaved({[this] { window->getlist(); }, [this] { ++reloads; }});
    }

    // Finds a dialog control by object name and ends the whole run with qFatal when it is missing,
    // so a renamed control fails loudly instead of becoming a null dereference.
    template <class T>
    T* child(const char* name) {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QPlainTextEdit* memo(const char* name) { return child<QPlainTextEdit>(name); }
    QCheckBox* check(const char* name) { return child<QCheckBox>(name); }

    // Clears first so the field ends up holding only the typed text, not that text added to the
    // value loaded into it.
    void type(QLineEdit* field, const QString& text) {
        field->clear();
        zvktest::typetext(field, text);
    }
    // Clicks Button1, the save button, as a user would; results are checked through the recorded
    // modals, the reload count and the store.
    void save() { QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton); }

    // Reads the row straight back from the store rather than from the dialog, ending the run if it
    // is absent.
    zvk::ProjectRecord row(const std::string& id) {
        auto found = store->getproject(id);
        if (!found) qFatal("no row %s", id.c_str());
        return *found;
    }

  private slots:
    // The table is ensured only after makewindows, so the dialog and window are built on a store
    // whose table may not exist yet, as at a real first start.
    void init() {
        dir = std::make_unique<zvktest::TempDir>();
        modals = std::make_unique<zvktest::ModalWatch>();
        reloads = 0;
        makewindows(*dir / "voduvide.db");
        store->ensuretable();
    }

    // Destroys in dependency order: the window uses the dialog, both use the store, and the
    // store's file lives in dir.
    void cleanup() {
        window.reset();
        dialog.reset();
        store.reset();
        modals.reset();
        dir.reset();
    }

    void formmatchesthelayout() {
        QCOMPARE(dialog->objectName(), QStringLiteral("TForm2"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("添加/编辑项目"));
        QCOMPARE(dialog->size(), QSize(814, 578));
        QCOMPARE(edit("lab_remosubpath")->geometry(), QRect(526, 155, 280, 21));
        QCOMPARE(child<QPushButton>("Button1")->geometry(), QRect(704, 244, 102, 45));
        QCOMPARE(memo("Memo2")->geometry(), QRect(192, 304, 614, 273));
        QCOMPARE(child<QLabel>("lab_svncmd_label")->text(), QStringLiteral("svn或git命令："));
        QCOMPARE(child<QLabel>("StaticText1")->font().pointSize(), 10);
        QCOMPARE(edit("lab_title")->font().pointSize(), 8);

        const QStringList order = {
            "lab_source",      "lab_topath",      "lab_title",       "lab_svnpath", "lab_remopath",
            "lab_remosubpath", "lab_adminpath",   "lab_imagepath",   "lab_website", "CheckBox_isindex",
            "CheckBox_issvn",  "CheckBox_isremo", "CheckBox_istest", "Button1",     "lab_osspath",
            "lab_svncmd",      "Memo1",           "Memo2",           "lab_sort"};
        // Walks the focus chain from lab_source, keeping only widgets that take Tab focus. The
        // loop stops on returning to the start or once the chain has one more entry than order, so
        // a chain that never closes cannot loop forever and an extra entry still fails the
        // comparison.
        QStringList chain;
        QWidget* w = edit("lab_source");
        do {
            if (w->focusPolicy() & Qt::TabFocus) chain.append(w->objectName());
            w = w->nextInFocusChain();
        } while (w != edit("lab_source") && chain.size() <= order.size());
        QCOMPARE(chain, order);
    }

    void insertthenupdatethesamerow() {
        // Id "0" opens an empty form for a new project, with the sort field showing "0".
        dialog->openfor(QStringLiteral("0"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(edit("lab_title")->text(), QString());
        QCOMPARE(edit("lab_sort")->text(), QStringLiteral("0"));

        // The saved title is trimmed to "官网改版". The memo's leading, trailing and doubled empty
        // lines test line handling: the outer empty lines are dropped, the inner one is kept, and
        // the breaks are stored as CRLF.
        type(edit("lab_title"), QStringLiteral("  官网改版 "));
        type(edit("lab_source"), QStringLiteral("/home/dev/site"));
        type(edit("lab_sort"), QStringLiteral("9"));
        memo("Memo1")->setPlainText(QStringLiteral("\nname1\n\nname2\n"));
        check("CheckBox_issvn")->setChecked(true);
        save();

        // Exactly one modal: the success message, with no error box before it.
        QCOMPARE(modals->seen.size(), 1);
        QCOMPARE(modals->seen[0].name, QStringLiteral("plainmessage"));
        QCOMPARE(modals->seen[0].text, QStringLiteral("保存成功"));
        QCOMPARE(reloads, 1);
        // After the insert, editid becomes the new row's id, so the next save updates that row
        // instead of inserting another.
        QCOMPARE(dialog->editid(), QStringLiteral("1"));
        zvk::ProjectRecord saved = row("1");
        QCOMPARE(saved.title, std::string("官网改版"));
        QCOMPARE(saved.sort, std::string("1"));  // a new row takes the next number, not the field's
        QCOMPARE(saved.variable, std::string("name1\r\n\r\nname2"));
        QCOMPARE(saved.issvn, std::string("1"));
        QCOMPARE(saved.isindex, std::string("0"));
        QVERIFY(!saved.addtime.empty());
        // The list window's page was reloaded; the fields still show what was typed.
        QCOMPARE(window->rowlist().size(), std::size_t(1));
        // Saving does not write the trimmed value back into the field.
        QCOMPARE(edit("lab_title")->text(), QStringLiteral("  官网改版 "));

        type(edit("lab_title"), QStringLiteral("官网"));
        // A sort text that is not a number is stored as "0"; the later "+7" is stored as "7".
        type(edit("lab_sort"), QStringLiteral("abc"));
        save();
        QCOMPARE(modals->named(QStringLiteral("plainmessage")).size(), 2);
        QCOMPARE(reloads, 2);
        QCOMPARE(dialog->editid(), QStringLiteral("1"));
        // A count of one proves that the second save updated the row rather than adding one.
        QCOMPARE(store->getlistcount(""), 1);
        saved = row("1");
        QCOMPARE(saved.title, std::string("官网"));
        QCOMPARE(saved.sort, std::string("0"));
        QCOMPARE(window->rowlist().front().title, QStringLiteral("官网"));

        type(edit("lab_sort"), QStringLiteral("+7"));
        save();
        QCOMPARE(row("1").sort, std::string("7"));
    }

    // A row inserted directly into the store must come back from a load and a save unchanged,
    // except for flags, where only "1" counts as ticked: issvn "true" loads unticked and is saved
    // as "0".
    void loadsandsavesarowunchanged() {
        zvk::ProjectRecord r;
        r.title = "it's";
        r.source = "D:/site/dev";
        r.svncmd = "git commit -am \"auto\"";
        r.variable = "a\r\nb";
        r.variablecont = "1\r\n\r\n3\u00a0\u00a0";  // non-breaking spaces are part of the value
        r.isindex = "1";
        r.issvn = "true";  // anything but "1" is clear
        r.isremo = "0";
        r.istest = "1";
        const std::string id = store->insertproject(r);

        dialog->openfor(QString::fromStdString(id));
        QCOMPARE(edit("lab_title")->text(), QStringLiteral("it's"));
        QCOMPARE(edit("lab_sort")->text(), QStringLiteral("1"));
        // toRawText is used because toPlainText would turn the non-breaking spaces into plain
        // ones; in raw text each line break appears as U+2029.
        QCOMPARE(memo("Memo2")->document()->toRawText(), QStringLiteral("1\u2029\u20293\u00a0\u00a0"));
        QVERIFY(check("CheckBox_isindex")->isChecked());
        QVERIFY(!check("CheckBox_issvn")->isChecked());
        QVERIFY(check("CheckBox_istest")->isChecked());

        save();
        zvk::ProjectRecord saved = row(id);
        QCOMPARE(saved.title, r.title);
        QCOMPARE(saved.source, r.source);
        QCOMPARE(saved.svncmd, r.svncmd);
        QCOMPARE(saved.variable, r.variable);
        QCOMPARE(saved.variablecont, r.variablecont);
        QCOMPARE(saved.issvn, std::string("0"));
        QCOMPARE(saved.istest, std::string("1"));
    }

    // Opening for another id replaces the unsaved typing with that row's values, and id "0" clears
    // every field back to the blank form.
    void reopeningforanotheridreloads() {
        zvk::ProjectRecord a, b;
        a.title = "甲";
        a.isremo = "1";
        b.title = "乙";
        b.variable = "x";
        const std::string ida = store->insertproject(a);
        const std::string idb = store->insertproject(b);

        dialog->openfor(QString::fromStdString(ida));
        type(edit("lab_title"), QStringLiteral("typed, not saved"));
        dialog->openfor(QString::fromStdString(idb));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->editid(), QString::fromStdString(idb));
        QCOMPARE(edit("lab_title")->text(), QStringLiteral("乙"));
        QCOMPARE(memo("Memo1")->toPlainText(), QStringLiteral("x"));
        QVERIFY(!check("CheckBox_isremo")->isChecked());

        dialog->openfor(QStringLiteral("0"));
        QCOMPARE(edit("lab_title")->text(), QString());
        QCOMPARE(memo("Memo1")->toPlainText(), QString());
        QCOMPARE(edit("lab_sort")->text(), QStringLiteral("0"));

        // Closing only hides; the next opening loads again.
        dialog->close();
        QVERIFY(!dialog->isVisible());
        dialog->openfor(QString::fromStdString(ida));
        QCOMPARE(edit("lab_title")->text(), QStringLiteral("甲"));
        QVERIFY(check("CheckBox_isremo")->isChecked());
        QCOMPARE(row(ida).title, std::string("甲"));
        QVERIFY(modals->seen.isEmpty());
    }

    // The database path lies in a folder that does not exist, so the store cannot open. The dialog
    // still shows, with an error box, and a save reports a second error without a success message,
    // a reload or a new editid.
    void databasethatcannotopen() {
        makewindows(*dir / "missing/voduvide.db");
        dialog->openfor(QStringLiteral("0"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(modals->seen.size(), 1);
        QCOMPARE(modals->seen[0].name, QStringLiteral("errorbox"));
        QVERIFY(modals->seen[0].text.startsWith(QStringLiteral("Failed to open database")));

        type(edit("lab_title"), QStringLiteral("x"));
        save();
        QCOMPARE(modals->named(QStringLiteral("errorbox")).size(), 2);
        QVERIFY(modals->named(QStringLiteral("plainmessage")).isEmpty());
        QCOMPARE(reloads, 0);
        QCOMPARE(dialog->editid(), QStringLiteral("0"));
    }

    // A row that cannot be read leaves the fields showing the earlier project, and editid goes back
    // to that project, so a save cannot write them into the other row.
    void failedreopenkeepseditidwiththefields() {
        zvk::ProjectRecord a, b;
        a.title = "first";
        b.title = "second";
        store->insertproject(a);
        store->insertproject(b);
        // A second connection holds an exclusive lock while the dialog opens row 2, so reading
        // that row fails; the braces close the connection before the checks.
        dialog->openfor(QStringLiteral("1"));
        {
            zvk::SqlConnection other(store->path());
            other.exec("BEGIN EXCLUSIVE");
            dialog->openfor(QStringLiteral("2"));
            other.exec("ROLLBACK");
        }
        QCOMPARE(modals->named(QStringLiteral("errorbox")).size(), 1);
        QCOMPARE(edit("lab_title")->text(), QStringLiteral("first"));
        QCOMPARE(dialog->editid(), QStringLiteral("1"));
    }

    // The lock makes the save fail: there is an error box but no success message or reload, and
    // the stored title stays "old". Once the lock is rolled back, the same form saves normally.
    void lockeddatabase() {
        zvk::ProjectRecord r;
        r.title = "old";
        store->insertproject(r);
        dialog->openfor(QStringLiteral("1"));
        type(edit("lab_title"), QStringLiteral("new"));
        {
            zvk::SqlConnection other(store->path());
            other.exec("BEGIN EXCLUSIVE");
            save();
            other.exec("ROLLBACK");
        }
        QCOMPARE(modals->named(QStringLiteral("errorbox")).size(), 1);
        QVERIFY(modals->named(QStringLiteral("plainmessage")).isEmpty());
        QCOMPARE(reloads, 0);
        QCOMPARE(row("1").title, std::string("old"));

        // The dialog is still usable once the lock is gone.
        save();
        QCOMPARE(modals->named(QStringLiteral("plainmessage")).size(), 1);
        QCOMPARE(row("1").title, std::string("new"));
        QCOMPARE(reloads, 1);
    }
};

// QTEST_MAIN creates the application object and runs every private slot as a test case, with init
// and cleanup around each one.
QTEST_MAIN(EditDialogTest)
#include "editdialog_test.moc"
