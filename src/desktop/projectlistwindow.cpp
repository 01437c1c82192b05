/*
 * Shows one page of the project store as a fixed-size table window. getlist asks the store for the
 * count and the page of records matching the keyword, copies them into rowlist_ and sets the
 * table's row count, and the delegate paints every cell from rowlist_. The paging buttons and the
 * search field move paging_ and then reload through reloadafter. A click is resolved by its x
 * position: the event filter records the mouse x before the view emits its click signal, and
 * clickaction maps it over the column widths to edit, delete or select. A double click on a text
 * cell opens the row's output folder.
 */
#include "projectlistwindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include "centreover.h"
#include "editdialog.h"
#include "errorbox.h"
#include "icons.h"
#include "platform/encoding.h"
#include "qstrings.h"
#include "ui_projectlistwindow.h"
#include "update/check.h"

namespace zvkui {

namespace {

const QString kConfirmText = QStringLiteral("确认要删除这条数据吗");
const QString kConfirmCaption = QString::fromUtf8(zvk::kFriendlyCaption);
// Fill of the current row while the list has focus; every other row is painted white.
const QColor kFocusRow(255, 241, 197);

// The list holds no data of its own: every cell is painted from the window's rowlist.
class RowDelegate : public QStyledItemDelegate {
  public:
    RowDelegate(const ProjectListWindow* window, QAbstractItemView* view)
        : QStyledItemDelegate(view), window_(window), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const std::vector<Tlistdata>& rows = window_->rowlist();
        // A paint that comes while rowlist_ and the table's row count disagree draws nothing, so
        // it never reads past the vector.
        if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows.size()) return;
        const Tlistdata& row = rows[index.row()];
        const QRect cell = option.rect;
        // Highlighting needs the view itself to have focus; the event filter repaints on FocusIn
        // and FocusOut so the colour follows.
        const bool focused = view_->hasFocus() && view_->currentIndex().row() == index.row();

        painter->save();
        painter->fillRect(cell, focused ? kFocusRow : QColor(Qt::white));
        // Stays null for the icon columns and any column past 6, so only columns 0 to 4 draw text.
        const QString* text = nullptr;
        switch (index.column()) {
            case 0:
                text = &row.id;
                break;
            case 1:
                text = &row.title;
                break;
            case 2:
                text = &row.source;
                break;
            case 3:
                text = &row.topath;
                break;
            case 4:
                text = &row.sort;
                break;
            case 5:
                drawicon(painter, cell, row.editicon);
                break;
            case 6:
                drawicon(painter, cell, row.delicon);
                break;
            default:
                break;
        }
        if (text) {
            // Control characters are trimmed, and text wider than the cell is cut with an ellipsis
            // on the right, on one line.
            const QString shown = qs(zvk::trimcontrol(ss(*text)));
            painter->setFont(option.font);
            painter->setPen(Qt::black);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(shown, Qt::ElideRight, cell.width()));
        }
        // The red line under the row, drawn cell by cell.
        painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), Qt::red);
        // Restoring keeps this cell's font and pen from leaking into the next cell painted.
        painter->restore();
    }

  private:
    static void drawicon(QPainter* painter, const QRect& cell, const QPixmap& icon) {
        // The corner comes from the cell's left, top and height and the icon's height; the icon's
        // width is not used.
        zvk::Point at = zvk::iconplace(cell.left(), cell.top(), cell.height(), icon.height());
        painter->drawPixmap(at.x, at.y, icon);
    }

    const ProjectListWindow* window_;
    QAbstractItemView* view_;
};

}  // namespace

ProjectListWindow::ProjectListWindow(zvk::Store& store, QWidget* mainwindow, EditDialog* dialog)
    : QWidget(mainwindow,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::ProjectListWindow>()),
      store_(store),
      mainwindow_(mainwindow),
      dialog_(dialog) {
    ui->setupUi(this);
    tahomafallback(this);
    // Freezing the size laid out by the form keeps the title column width computed in FormCreate
    // right.
    setFixedSize(size());
    setWindowIcon(programicon());
    // Index 0 is the edit column's pencil and 1 the delete column's bin; getlist reads them with
    // value().
    ImageList1 = {pencilicon(), binicon()};
    folderopener_ = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

    QTableWidget* list = ui->ListView1;
    list->setItemDelegate(new RowDelegate(this, list));
    list->horizontalHeader()->setSectionsClickable(false);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Mouse events arrive at the viewport and focus events at the list, so both are filtered.
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    // Only the focus colour depends on the current row; repaint when it moves.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, list->viewport(),
            qOverload<>(&QWidget::update));

    connect(list, &QTableWidget::clicked, this, [this] { FlClick(); });
    connect(list, &QTableWidget::doubleClicked, this, [this] { FldbClick(); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { reloadafter([this] { paging_.first(); }); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] {
        // When previous() reports false nothing is reloaded; the other page moves reload whatever
        // their step returns.
        if (!paging_.previous()) return;
        reloadafter({});
    });
    connect(ui->Button3, &QPushButton::clicked, this, [this] { reloadafter([this] { paging_.next(); }); });
    connect(ui->Button4, &QPushButton::clicked, this, [this] { reloadafter([this] { paging_.last(); }); });
    connect(ui->Button5, &QPushButton::clicked, this, [this] { reloadafter([this] { paging_.first(); }); });
    connect(ui->Button6, &QPushButton::clicked, this, [this] { reloadafter([this] { paging_.first(); }); });
    // Enter in the search field clicks Button6, so a new keyword always starts again at the first
    // page.
    connect(ui->LabeledEdit1, &QLineEdit::returnPressed, ui->Button6, &QPushButton::click);
    connect(ui->Button7, &QPushButton::clicked, this, [this] {
        if (dialog_) dialog_->openfor(QStringLiteral("0"));
    });
    FormCreate();
}

ProjectListWindow::~ProjectListWindow() = default;

void ProjectListWindow::FormCreate() {
    QTableWidget* list = ui->ListView1;
    // Column 1 gets what the others leave: they sum to 900, so a list 1000 pixels wide gives the
    // title 1000 - 900 - 4 = 96 pixels.
    const int fixed[] = {50, 0, 350, 350, 50, 50, 50};
    int others = 0;
    for (int c = 0; c < 7; ++c) {
        if (c != 1) {
            list->setColumnWidth(c, fixed[c]);
            others += fixed[c];
        }
    }
    list->setColumnWidth(1, list->width() - others - 4);
    paging_.PageIndex = 0;
    paging_.PageSize = zvk::kPageSize;
}

void ProjectListWindow::setfolderopener(std::function<void(const QString&)> opener) {
    folderopener_ = std::move(opener);
}

void ProjectListWindow::showcentred() {
    centreover(this, mainwindow_);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void ProjectListWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show made by the program reloads; a spontaneous one from the window system keeps the
    // page already shown.
    if (!event->spontaneous()) guarded(this, [this] { getlist(); });
}

void ProjectListWindow::reloadafter(const std::function<void()>& step) {
    if (step) step();
    // The step runs first and outside guarded; only the reload goes through guarded.
    guarded(this, [this] { getlist(); });
}

void ProjectListWindow::getlist() {
    const std::string keyword = ss(ui->LabeledEdit1->text());
    // The count is set first, so the labels, the buttons and the page request all use the paging_
    // that setcount leaves.
    paging_.setcount(store_.getlistcount(keyword));
    ui->StaticText1->setText(qs(zvk::countstext(paging_.RecordCount)));
    ui->StaticText2->setText(qs(zvk::pagetext(paging_.PageIndex, paging_.PageCount)));
    setbutton();

    // Emptying first means a failing page request leaves an empty table rather than the old rows
    // under new counts.
    rowlist_.clear();
    ui->ListView1->setRowCount(0);
    std::vector<zvk::ProjectRecord> page = store_.getlistpage(keyword, paging_.PageIndex, paging_.PageSize);
    std::vector<Tlistdata> rows;
    rows.reserve(page.size());
    for (const zvk::ProjectRecord& r : page) {
        Tlistdata d;
        d.id = qs(r.id);
        d.source = qs(r.source);
        d.title = qs(r.title);
        d.topath = qs(r.topath);
        d.sort = qs(r.sort);
        d.editicon = ImageList1.value(0);
        d.delicon = ImageList1.value(1);
        rows.push_back(std::move(d));
    }
    rowlist_ = std::move(rows);
    // Only the row count is set; the table holds no items and the delegate paints each cell from
    // rowlist_.
    ui->ListView1->setRowCount(static_cast<int>(rowlist_.size()));
    ui->ListView1->viewport()->update();
}

void ProjectListWindow::setbutton() {
    zvk::PagingButtons b = zvk::setbutton(paging_.PageIndex, paging_.PageCount);
    ui->Button1->setEnabled(b.first);
    ui->Button2->setEnabled(b.previous);
    ui->Button3->setEnabled(b.next);
    ui->Button4->setEnabled(b.last);
}

std::vector<int> ProjectListWindow::columnwidths() const {
    std::vector<int> widths;
    for (int c = 0; c < ui->ListView1->columnCount(); ++c) widths.push_back(ui->ListView1->columnWidth(c));
    return widths;
}

bool ProjectListWindow::eventFilter(QObject* watched, QEvent* event) {
    QTableWidget* list = ui->ListView1;
    // Both events are caught because the view emits clicked on the release and doubleClicked on
    // the double click.
    if (watched == list->viewport() &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
        // Recorded before the view turns the release into its click signal.
        clickx_ = static_cast<QMouseEvent*>(event)->position().toPoint().x();
    } else if (watched == list && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        list->viewport()->update();
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectListWindow::FlClick() {
    const QModelIndexList selected = ui->ListView1->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const int row = selected.first().row();
    if (row < 0 || static_cast<std::size_t>(row) >= rowlist_.size()) return;
    const QString id = rowlist_[row].id;
    // clickaction compares clickx_ with the current column widths; the select case does nothing.
    switch (zvk::clickaction(columnwidths(), clickx_)) {
        case zvk::ListClick::edit:
            if (dialog_) dialog_->openfor(id);
            break;
        case zvk::ListClick::remove:
            confirmdelete(id);
            break;
        case zvk::ListClick::select:
            break;
    }
}

void ProjectListWindow::confirmdelete(const QString& id) {
    QMessageBox box(QMessageBox::NoIcon, kConfirmCaption, kConfirmText, QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    box.setObjectName(QStringLiteral("confirmdelete"));
    // Cancel or closing the box leaves the project untouched.
    if (box.exec() != QMessageBox::Ok) return;
    // Deletion and reload share one guarded call, so when deletion throws the list is not
    // reloaded.
    guarded(this, [this, &id] {
        mydel(id);
        getlist();
    });
}

void ProjectListWindow::mydel(const QString& id) { store_.deleteproject(ss(id)); }

void ProjectListWindow::FldbClick() {
    // A double click on the icon cells already did its single-click work; only the text cells open.
    if (zvk::clickaction(columnwidths(), clickx_) != zvk::ListClick::select) return;
    // Unlike FlClick, the row comes from the current row rather than the selection.
    const int row = ui->ListView1->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= rowlist_.size()) return;
    // When outputfolder gives no folder, or no opener is set, nothing opens.
    if (auto folder = zvk::outputfolder(ss(rowlist_[row].topath))) {
        if (folderopener_) folderopener_(qs(*folder));
    }
}

}  // namespace zvkui
