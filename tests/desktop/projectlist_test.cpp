// The project list window driven as a user drives it, on a real database file in a temp folder.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>
#include <memory>

#include "desktop/editdialog.h"
#include "desktop/icons.h"
#include "desktop/projectlistwindow.h"
#include "desktop/qstrings.h"
#include "testutil.h"
#include "uitest.h"

using zvkui::EditDialog;
using zvkui::ProjectListWindow;
using zvkui::qs;

namespace {

// Enabled states of the four paging buttons, filled from Button1 to Button4 in that order: 首页,
// 上一页, 下一页 and 尾页, as the clicks in paging name them. Tests compare the states after each page
// move.
struct Buttons {
    bool first, previous, next, last;
};

}  // namespace

// Each test slot gets a fresh temporary folder, database, dialog and list window from init, and
// cleanup drops them again, so no project or page position carries over from one test to the next.
class ProjectListTest : public QObject {
    Q_OBJECT

  private:
    // Reset last in cleanup, after the store whose database file lives inside it.
    std::unique_ptr<zvktest::TempDir> dir;
    std::unique_ptr<zvk::Store> store;
    // Handed to the window at construction; the 编辑 cell and the 添加项目 button open it, as
    // editcellopensthedialogfortherow shows.
    std::unique_ptr<EditDialog> dialog;
    std::unique_ptr<ProjectListWindow> window;
    // Records every message box the windows raise, and answers it with the button set by answer().
    // seen keeps them in order, and named() filters them by name.
    std::unique_ptr<zvktest::ModalWatch> modals;
    // Filled by the opener installed in makewindows, so a double click never starts a real file
    // manager.
    QStringList opened;  // folders the double click asked to open

    // count projects titled 项目1.., sort in insertion order, each with its own output folder.
    void addprojects(int count, const QString& prefix = QStringLiteral("项目")) {
        // Numbering starts at 1, so count 3 gives the titles 项目1, 项目2 and 项目3, with source folders
        // dev1 to dev3 and output folders out1 to out3. A second call reuses those folder names
        // under its own prefix.
        for (int i = 1; i <= count; ++i) {
            zvk::ProjectRecord r;
            r.title = (prefix + QString::number(i)).toStdString();
            r.source = *dir / ("dev" + std::to_string(i));
            r.topath = *dir / ("out" + std::to_string(i));
            r.isindex = r.issvn = r.isremo = r.istest = "0";
            store->insertproject(r);
        }
    }

    void makewindows(const std::string& dbpath) {
        // Also called a second time by storeerrorgoestotheerrorbox with a path in a folder that
        // does not exist. That test resets window and dialog first, and this assignment then
        // replaces the store.
        store = std::make_unique<zvk::Store>(dbpath);
        dialog = std::make_unique<EditDialog>(*store, nullptr);
        window = std::make_unique<ProjectListWindow>(*store, nullptr, dialog.get());
        // After each save the dialog makes the list reload, so an edited or added project shows up
        // without a manual refresh. The second member of the pair is left empty.
        dialog->onsaved({[this] { window->getlist(); }, {}});
        // Swaps in a recorder for folder opening, so the test reads back which folder the window
        // asked to open.
        window->setfolderopener([this](const QString& folder) { opened.append(folder); });
    }

    // A missing control stops the whole run with its name instead of returning null, so a renamed
    // control cannot pass unnoticed.
    template <class T>
    T* child(QWidget* parent, const char* name) {
        T* found = parent->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    QTableWidget* list() { return child<QTableWidget>(window.get(), "ListView1"); }
    QPushButton* button(const char* name) { return child<QPushButton>(window.get(), name); }
    QString label(const char* name) { return child<QLabel>(window.get(), name)->text(); }

    Buttons buttons() {
        return {button("Button1")->isEnabled(), button("Button2")->isEnabled(),
                button("Button3")->isEnabled(), button("Button4")->isEnabled()};
    }

    // A click in the middle of a cell, as the mouse does it.
    void clickcell(int row, int column) {
        // visualRect is in viewport coordinates, so the click has to go to the viewport rather
        // than to the table widget itself.
        QRect cell = list()->visualRect(list()->model()->index(row, column));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // The whole sequence a double click sends: a click, then the double click and its release.
    void doubleclick(QPoint at) {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, at);
    }

  private slots:
    // The modal watch is created before the windows, so any box they raise is caught. ensuretable
    // runs after makewindows because it needs the store that makewindows creates.
    void init() {
        dir = std::make_unique<zvktest::TempDir>();
        modals = std::make_unique<zvktest::ModalWatch>();
        opened.clear();
        makewindows(*dir / "voduvide.db");
        store->ensuretable();
    }

    // Torn down in the reverse order of creation: the window and dialog are built on the store,
    // and the store's file lives in dir.
    void cleanup() {
        window.reset();
        dialog.reset();
        store.reset();
        modals.reset();
        dir.reset();
    }

    void formmatchesthelayout() {
        QCOMPARE(window->objectName(), QStringLiteral("TForm26"));
        QCOMPARE(window->windowTitle(), QStringLiteral("项目管理"));
        // A fixed size with no minimise or maximise buttons.
        QCOMPARE(window->size(), QSize(1068, 639));
        QVERIFY(!(window->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(list()->geometry(), QRect(8, 23, 1058, 589));
        QCOMPARE(button("Button5")->geometry(), QRect(991, 614, 75, 25));
        QCOMPARE(label("StaticText1"), QStringLiteral("共有0条符合条件的记录"));
        QCOMPARE(label("StaticText2"), QStringLiteral("0/0"));
        const QStringList headers = {"编号", "名称", "源目录地址", "输出目录", "排序号", "编辑", "删除"};
        // These seven widths add up to 1054 pixels, within the list's 1058-pixel width.
        // rowsaredrawnbyhand adds the first five to find the 编辑 column at x 954.
        const int widths[] = {50, 154, 350, 350, 50, 50, 50};
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(list()->horizontalHeaderItem(c)->text(), headers[c]);
            QCOMPARE(list()->columnWidth(c), widths[c]);
        }
        // Rows are 28 pixels high, so rowsaredrawnbyhand finds the last pixel line of row 0 at y
        // 27 and of row 1 at y 55.
        QCOMPARE(list()->verticalHeader()->defaultSectionSize(), 28);
    }

    // A page holds 20 rows. 0 projects still read 当前1页/共0页, 20 projects make exactly one page, and
    // 21 make two pages, the first of them with 20 rows.
    void paging_data() {
        QTest::addColumn<int>("projects");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("position");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("forward");  // 下一页 and 尾页 enabled
        QTest::newRow("empty") << 0 << "共有0条符合条件的记录"
                               << "当前1页/共0页" << 0 << false;
        QTest::newRow("one page") << 20 << "共有20条符合条件的记录"
                                  << "当前1页/共1页" << 20 << false;
        QTest::newRow("two pages") << 21 << "共有21条符合条件的记录"
                                   << "当前1页/共2页" << 20 << true;
    }

    void paging() {
        QFETCH(int, projects);
        QFETCH(QString, counts);
        QFETCH(QString, position);
        QFETCH(int, rows);
        QFETCH(bool, forward);
        addprojects(projects);

        window->showcentred();  // becoming visible loads the page
        QCOMPARE(label("StaticText1"), counts);
        QCOMPARE(label("StaticText2"), position);
        QCOMPARE(list()->rowCount(), rows);
        // rowlist holds the records behind the visible rows, one for each table row.
        QCOMPARE(int(window->rowlist().size()), rows);
        Buttons b = buttons();
        QVERIFY(!b.first && !b.previous);
        QCOMPARE(b.next, forward);
        QCOMPARE(b.last, forward);
        // A full page fits the list without scroll bars.
        QVERIFY(!list()->verticalScrollBar()->isVisible());
        QVERIFY(!list()->horizontalScrollBar()->isVisible());
        if (rows > 0) {
            QCOMPARE(window->rowlist().front().title, QStringLiteral("项目1"));
            QCOMPARE(window->rowlist().front().sort, QStringLiteral("1"));
        }
        // Only the two-page case goes on to move between pages.
        if (!forward) return;

        QTest::mouseClick(button("Button3"), Qt::LeftButton);  // 下一页
        QCOMPARE(label("StaticText2"), QStringLiteral("当前2页/共2页"));
        QCOMPARE(list()->rowCount(), 1);
        QCOMPARE(window->rowlist().front().title, QStringLiteral("项目21"));
        b = buttons();
        QVERIFY(b.first && b.previous && !b.next && !b.last);

        QTest::mouseClick(button("Button2"), Qt::LeftButton);  // 上一页
        QCOMPARE(label("StaticText2"), QStringLiteral("当前1页/共2页"));
        QTest::mouseClick(button("Button4"), Qt::LeftButton);  // 尾页
        QCOMPARE(window->rowlist().front().title, QStringLiteral("项目21"));
        QTest::mouseClick(button("Button1"), Qt::LeftButton);  // 首页
        QCOMPARE(list()->rowCount(), 20);
        QVERIFY(modals->seen.isEmpty());
    }

    // Closing keeps the page position. With 22 projects after the extra one, reopening reloads
    // page 2, which now holds 项目21 and 新1.
    void reopenkeepsthepage() {
        addprojects(21);
        window->showcentred();
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        window->close();
        QVERIFY(!window->isVisible());
        addprojects(1, QStringLiteral("新"));
        window->showcentred();
        QCOMPARE(label("StaticText2"), QStringLiteral("当前2页/共2页"));
        QCOMPARE(list()->rowCount(), 2);
    }

    void keywordsearchwithenter() {
        addprojects(25);
        addprojects(3, QStringLiteral("官网"));
        window->showcentred();
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        // PageIndex counts from zero: 1 here is the page the label shows as 当前2页.
        QCOMPARE(window->paging().PageIndex, 1);

        auto* keyword = child<QLineEdit>(window.get(), "LabeledEdit1");
        keyword->setFocus();
        // Typing alone runs no search; only Return or Enter does.
        zvktest::typetext(keyword, QStringLiteral("官网"));
        // Typed but not searched: nothing changes yet.
        QCOMPARE(label("StaticText1"), QStringLiteral("共有28条符合条件的记录"));
        // A search goes back to the first page, even though PageIndex was 1 before it.
        QTest::keyClick(keyword, Qt::Key_Return);
        QCOMPARE(label("StaticText1"), QStringLiteral("共有3条符合条件的记录"));
        QCOMPARE(label("StaticText2"), QStringLiteral("当前1页/共1页"));
        QCOMPARE(list()->rowCount(), 3);
        QCOMPARE(window->rowlist().front().title, QStringLiteral("官网1"));

        keyword->setText(QStringLiteral("没有这个"));
        // The keypad Enter key searches too, not only Return.
        QTest::keyClick(keyword, Qt::Key_Enter);
        QCOMPARE(label("StaticText1"), QStringLiteral("共有0条符合条件的记录"));
        QCOMPARE(list()->rowCount(), 0);

        // With the keyword cleared, 刷新 lists every project again: 25 + 3 = 28.
        keyword->clear();
        QTest::mouseClick(button("Button5"), Qt::LeftButton);  // 刷新
        QCOMPARE(label("StaticText1"), QStringLiteral("共有28条符合条件的记录"));
    }

    void keywordfindsgbktitles() {
        // 21 titles written in GBK by another program, 3 in UTF-8, and 4 that do not match.
        zvk::SqlConnection conn(store->path());
        // Written straight through an SQL connection, so the raw bytes reach the table without
        // passing through the store.
        for (int i = 1; i <= 21; ++i) {
            conn.exec("INSERT INTO zvk_programe(title, sort) VALUES ('\xCA\xBE\xC0\xFD" + std::to_string(i) +
                      "', " + std::to_string(i) + ")");  // 示例N in GBK
        }
        addprojects(3, QStringLiteral("示例新"));
        addprojects(4, QStringLiteral("其他"));
        window->showcentred();
        // 21 + 3 + 4 = 28 rows.
        QCOMPARE(label("StaticText1"), QStringLiteral("共有28条符合条件的记录"));

        auto* keyword = child<QLineEdit>(window.get(), "LabeledEdit1");
        keyword->setText(QStringLiteral("示例"));
        QTest::keyClick(keyword, Qt::Key_Return);
        // 21 GBK rows plus 3 UTF-8 rows give 24 matches, so the keyword finds titles in both
        // encodings.
        QCOMPARE(label("StaticText1"), QStringLiteral("共有24条符合条件的记录"));
        QCOMPARE(label("StaticText2"), QStringLiteral("当前1页/共2页"));
        QCOMPARE(list()->rowCount(), 20);
        QCOMPARE(window->rowlist().front().title, QStringLiteral("示例1"));
        QTest::mouseClick(button("Button3"), Qt::LeftButton);  // 下一页
        QCOMPARE(label("StaticText2"), QStringLiteral("当前2页/共2页"));
        // The second page holds 24 − 20 = 4 rows: the last GBK row and 示例新1 to 示例新3.
        QCOMPARE(list()->rowCount(), 4);
        QCOMPARE(window->rowlist().front().title, QStringLiteral("示例21"));
        QCOMPARE(window->rowlist().back().title, QStringLiteral("示例新3"));
    }

    void deletesonlyonok() {
        addprojects(3);
        window->showcentred();
        const QString id = window->rowlist()[1].id;

        // The answer is set before the click, because the confirmation box is modal and the watch
        // replies to it as soon as it opens.
        modals->answer(QMessageBox::Cancel);
        // Column 6 is the 删除 cell.
        clickcell(1, 6);
        QCOMPARE(modals->seen.size(), 1);
        QCOMPARE(modals->seen[0].title, QStringLiteral("友情提示"));
        QCOMPARE(modals->seen[0].text, QStringLiteral("确认要删除这条数据吗"));
        // An empty keyword counts every project.
        QCOMPARE(store->getlistcount(""), 3);
        QCOMPARE(list()->rowCount(), 3);

        modals->answer(QMessageBox::Ok);
        clickcell(1, 6);
        QCOMPARE(modals->seen.size(), 2);
        QCOMPARE(store->getlistcount(""), 2);
        QVERIFY(!store->getprojectquoted(id.toStdString()));
        QCOMPARE(list()->rowCount(), 2);
        QCOMPARE(label("StaticText1"), QStringLiteral("共有2条符合条件的记录"));

        // Elsewhere on the row nothing is asked.
        clickcell(0, 1);
        clickcell(0, 4);
        QCOMPARE(modals->seen.size(), 2);
        QVERIFY(!dialog->isVisible());
    }

    // After the only row of page 2 is deleted, the window stays on page 2 while the total drops to
    // 1 page. The list is empty, and 首页 and 上一页 stay enabled to lead back.
    void deletingthelastrowofthelastpage() {
        addprojects(21);
        window->showcentred();
        QTest::mouseClick(button("Button4"), Qt::LeftButton);
        QCOMPARE(list()->rowCount(), 1);
        modals->answer(QMessageBox::Ok);
        clickcell(0, 6);
        QCOMPARE(label("StaticText2"), QStringLiteral("当前2页/共1页"));
        QCOMPARE(list()->rowCount(), 0);
        Buttons b = buttons();
        QVERIFY(b.first && b.previous && !b.next && !b.last);
    }

    void editcellopensthedialogfortherow() {
        addprojects(3);
        window->showcentred();
        clickcell(2, 1);  // the title cell only selects
        QVERIFY(!dialog->isVisible());

        // Column 5 is the 编辑 cell; the dialog loads the record whose id that row holds.
        clickcell(2, 5);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->editid(), window->rowlist()[2].id);
        QCOMPARE(child<QLineEdit>(dialog.get(), "lab_title")->text(), QStringLiteral("项目3"));

        QTest::mouseClick(button("Button7"), Qt::LeftButton);  // 添加项目
        // 添加项目 resets the dialog to id "0" with an empty title.
        QCOMPARE(dialog->editid(), QStringLiteral("0"));
        QCOMPARE(child<QLineEdit>(dialog.get(), "lab_title")->text(), QString());
        QVERIFY(modals->seen.isEmpty());
    }

    void doubleclickopenstheoutputfolder() {
        addprojects(2);
        zvk::ProjectRecord blank;
        blank.title = "无输出";
        store->insertproject(blank);
        window->showcentred();

        // The double click lands on the source-folder column, yet the output folder out2 is the
        // one opened.
        QRect cell = list()->visualRect(list()->model()->index(1, 2));
        doubleclick(cell.center());
        QCOMPARE(opened, QStringList{qs(*dir / "out2")});

        // Row 2 is the blank record with no output folder, so the opener is not called.
        cell = list()->visualRect(list()->model()->index(2, 2));
        doubleclick(cell.center());
        QCOMPARE(opened.size(), 1);  // no output folder, nothing to open
    }

    void rowsaredrawnbyhand() {
        zvk::ProjectRecord r;
        // Two blanks on each side of an over-long title, to check the trimming tested at the end.
        r.title = "  " + std::string(80, 'W') + "  ";
        r.topath = "/srv/out";
        store->insertproject(r);
        store->insertproject(r);
        window->showcentred();
        // The window must be active and the list focused for the current row to be drawn in the
        // focus colour.
        QApplication::setActiveWindow(window.get());
        list()->setFocus();
        list()->setCurrentCell(1, 0);
        QVERIFY(list()->hasFocus());

        const QImage image = list()->viewport()->grab().toImage();
        // 50 + 154 + 350 + 350 + 50 = 954, the left edge of the 编辑 column.
        const int editleft = 50 + 154 + 350 + 350 + 50;
        auto at = [&](int x, int y) { return image.pixelColor(x, y); };
        // Row 0 white, row 1 (current, focused) in the focus colour, each ending in a red line.
        QCOMPARE(at(editleft + 3, 14), QColor(Qt::white));
        // y 42 is the middle of row 1, which spans y 28 to 55.
        QCOMPARE(at(editleft + 3, 28 + 14), QColor(255, 241, 197));
        for (int x : {0, 300, editleft + 60, editleft + 99}) {
            QCOMPARE(at(x, 27), QColor(Qt::red));
            QCOMPARE(at(x, 55), QColor(Qt::red));
        }
        // The row just above the line is still white, so the red line is a single pixel high.
        QCOMPARE(at(300, 26), QColor(Qt::white));
        // The icons start 12 pixels into their cells, two pixels below the row's top.
        auto inked = [&](int left, int right, int top, int bottom) {
            // Scans the half-open rectangle for any pixel that is not white.
            for (int x = left; x < right; ++x)
                for (int y = top; y < bottom; ++y)
                    if (at(x, y) != QColor(Qt::white)) return true;
            return false;
        };
        // Checks the 编辑 cell at x 954 and the 删除 cell at x 1004. In each 50-pixel cell the ink
        // stays within x 12 to 35 and y 2 to 25, a 24-pixel square.
        for (int cell : {editleft, editleft + 50}) {
            QVERIFY(!inked(cell, cell + 12, 0, 27));
            QVERIFY(inked(cell + 12, cell + 36, 2, 26));
            QVERIFY(!inked(cell + 36, cell + 50, 0, 27));
            QVERIFY(!inked(cell, cell + 50, 0, 2));
        }
        // The title is trimmed: its ink starts at the cell's left edge, not two blanks later.
        QVERIFY(inked(50, 53, 6, 22));
    }

    void storeerrorgoestotheerrorbox() {
        window.reset();
        dialog.reset();
        // The folder of this path does not exist, so the database cannot be opened when the window
        // first loads.
        makewindows(*dir / "missing/voduvide.db");
        window->showcentred();
        QCOMPARE(modals->seen.size(), 1);
        QCOMPARE(modals->seen[0].name, QStringLiteral("errorbox"));
        QVERIFY2(modals->seen[0].text.startsWith(QStringLiteral("Failed to open database")),
                 qPrintable(modals->seen[0].text));
        QVERIFY(window->isVisible());
        QCOMPARE(label("StaticText1"), QStringLiteral("共有0条符合条件的记录"));  // as it was

        // Each further load reports again, so 刷新 raises a second error box.
        QTest::mouseClick(button("Button5"), Qt::LeftButton);
        QCOMPARE(modals->named(QStringLiteral("errorbox")).size(), 2);
    }

    // Screens for a look by eye: set ZVK_SCREENSHOT_DIR and run on a real display.
    void screenshots() {
        // The screenshots are taken only when this variable names an output folder.
        const QString out = qEnvironmentVariable("ZVK_SCREENSHOT_DIR");
        if (out.isEmpty()) QSKIP("ZVK_SCREENSHOT_DIR not set");
        const char* names[] = {"首页改版", "会员中心 it's", "活动专题（2024 春节）", "移动端 H5", "帮助文档"};
        int n = 0;
        for (const char* name : names) {
            zvk::ProjectRecord r;
            r.title = name;
            r.source = "/home/dev/sites/" + std::to_string(++n) + "/src/pages/with/a/rather/long/path/to/cut";
            r.topath = "/srv/www/site" + std::to_string(n) + "/html";
            store->insertproject(r);
        }
        zvk::ProjectRecord longtitle;
        longtitle.title = "一个名字很长很长很长很长很长的项目用来显示省略号";
        store->insertproject(longtitle);
        window->showcentred();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        list()->setFocus();
        list()->setCurrentCell(1, 0);
        QTest::qWait(300);
        QVERIFY(window->grab().save(out + "/projectlist-window.png"));
        clickcell(1, 5);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::qWait(300);
        QVERIFY(dialog->grab().save(out + "/editdialog-window.png"));
        // Guarded because there may be no primary screen.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(out + "/projectlist-editdialog-screen.png");

        // The drawn pictures, eight times enlarged, beside the program icon at 64 and 16 pixels.
        QImage sheet(24 * 8 * 2 + 8 + 64 + 8, 24 * 8, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        // Each 24-pixel picture is scaled eightfold to 192 pixels, the two placed 200 apart. The
        // program icon at x 400 fills the last 64 pixels of the sheet's 464-pixel width.
        p.drawPixmap(0, 0, zvkui::pencilicon().scaled(192, 192));
        p.drawPixmap(200, 0, zvkui::binicon().scaled(192, 192));
        p.drawPixmap(400, 0, zvkui::programicon().pixmap(64, 64));
        p.drawPixmap(400, 80, zvkui::programicon().pixmap(16, 16));
        p.end();
        QVERIFY(sheet.save(out + "/row-and-program-icons.png"));
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ProjectListTest)
#include "projectlist_test.moc"
