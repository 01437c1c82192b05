#pragma once
// TForm2, the project edit dialog: the one place where a project's data is typed in.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "catalogue/listlogic.h"
#include "catalogue/store.h"

namespace Ui {
class EditDialog;
}
class ProjectListWindow;

namespace zvkui {
// Places a top-level window so that its centre is the centre of over (of the screen when over is
// missing or hidden), then moves it into the screen's available area where it would stick out.
void centreover(QWidget* window, QWidget* over);
}  // namespace zvkui

class EditDialog : public QWidget {
    Q_OBJECT

  public:
    // reloadselector is the main window's loadlist, run after every save.
    EditDialog(zvk::Store& store, QWidget* mainwindow, std::function<void()> reloadselector);
    ~EditDialog() override;

    void setlistwindow(ProjectListWindow* listwindow);

    // Edits the project id ("0": a new project): centred over the main window, shown modelessly,
    // the fields loaded afresh, also when the dialog is already open for another project.
    void openfor(const QString& id);

    // The id the dialog edits; after a new project's first save, that project's id.
    QString editid() const { return editid_; }

  private:
    void formshow();      // loads the fields for editid
    void Button1Click();  // 提交保存
    zvk::DialogFields readfields() const;
    void showfields(const zvk::DialogFields& fields);

    std::unique_ptr<Ui::EditDialog> ui;
    zvk::Store& store_;
    QWidget* mainwindow_;
    std::function<void()> reloadselector_;
    ProjectListWindow* listwindow_ = nullptr;
    QString editid_ = QStringLiteral("0");
};
