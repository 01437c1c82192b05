#include "editdialog.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include "centreover.h"
#include "errorbox.h"
#include "icons.h"
#include "qstrings.h"
#include "ui_editdialog.h"

namespace zvkui {

namespace {

const QString kSaved = QStringLiteral("保存成功");

// The memo's text as typed: toPlainText() turns a non-breaking space into a space, which would
// change a variable's value at every save. Only the block breaks become line breaks.
QString memotext(const QPlainTextEdit* memo) {
    QString text = memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace

EditDialog::EditDialog(zvk::Store& store, QWidget* mainwindow)
    : QWidget(mainwindow,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::EditDialog>()),
      store_(store),
      mainwindow_(mainwindow) {
    ui->setupUi(this);
    tahomafallback(this);
    setFixedSize(size());
    setWindowIcon(programicon());
    connect(ui->Button1, &QPushButton::clicked, this, [this] { guarded(this, [this] { Button1Click(); }); });
}

EditDialog::~EditDialog() = default;

void EditDialog::onsaved(SaveRefresh refresh) { refresh_ = std::move(refresh); }

void EditDialog::openfor(const QString& id) {
    const QString previous = editid_;
    editid_ = id;
    centreover(this, mainwindow_);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Loaded on every opening, not only when the dialog becomes visible: the fields must never show
    // one project while editid names another.
    // When the row cannot be read, the fields still show the project they showed before; editid
    // goes back to it, so a save cannot write those fields into the other row.
    if (!guarded(this, [this] { formshow(); })) editid_ = previous;
}

void EditDialog::formshow() {
    // Read first, so a failing read leaves the fields as they were.
    zvk::DialogFields fields = zvk::dialogfields(store_.getprojectquoted(ss(editid_)));
    showfields(fields);
}

void EditDialog::showfields(const zvk::DialogFields& f) {
    ui->lab_title->setText(qs(f.title));
    ui->lab_source->setText(qs(f.source));
    ui->lab_topath->setText(qs(f.topath));
    ui->lab_svnpath->setText(qs(f.svnpath));
    ui->lab_remopath->setText(qs(f.remopath));
    ui->lab_osspath->setText(qs(f.osspath));
    ui->lab_remosubpath->setText(qs(f.remosubpath));
    ui->lab_adminpath->setText(qs(f.adminpath));
    ui->lab_imagepath->setText(qs(f.imagepath));
    ui->lab_website->setText(qs(f.website));
    ui->lab_svncmd->setText(qs(f.svncmd));
    ui->lab_sort->setText(qs(f.sort));
    ui->Memo1->setPlainText(qs(zvk::memotoedit(f.variable)));
    ui->Memo2->setPlainText(qs(zvk::memotoedit(f.variablecont)));
    ui->CheckBox_isindex->setChecked(f.isindex);
    ui->CheckBox_issvn->setChecked(f.issvn);
    ui->CheckBox_isremo->setChecked(f.isremo);
    ui->CheckBox_istest->setChecked(f.istest);
}

zvk::DialogFields EditDialog::readfields() const {
    zvk::DialogFields f;
    f.title = ss(ui->lab_title->text());
    f.source = ss(ui->lab_source->text());
    f.topath = ss(ui->lab_topath->text());
    f.svnpath = ss(ui->lab_svnpath->text());
    f.remopath = ss(ui->lab_remopath->text());
    f.osspath = ss(ui->lab_osspath->text());
    f.remosubpath = ss(ui->lab_remosubpath->text());
    f.adminpath = ss(ui->lab_adminpath->text());
    f.imagepath = ss(ui->lab_imagepath->text());
    f.website = ss(ui->lab_website->text());
    f.svncmd = ss(ui->lab_svncmd->text());
    f.sort = ss(ui->lab_sort->text());
    f.variable = zvk::memotostore(ss(memotext(ui->Memo1)));
    f.variablecont = zvk::memotostore(ss(memotext(ui->Memo2)));
    f.isindex = ui->CheckBox_isindex->isChecked();
    f.issvn = ui->CheckBox_issvn->isChecked();
    f.isremo = ui->CheckBox_isremo->isChecked();
    f.istest = ui->CheckBox_istest->isChecked();
    return f;
}

void EditDialog::Button1Click() {
    zvk::ProjectRecord values = zvk::savevalues(readfields(), zvk::timestamptext());
    // editid changes only once the store has handed back the new id.
    editid_ = qs(zvk::saveproject(store_, ss(editid_), values));
    if (refresh_.list) refresh_.list();
    showmessage(this, kSaved);
    if (refresh_.list) refresh_.list();
    if (refresh_.selector) refresh_.selector();
}

}  // namespace zvkui
