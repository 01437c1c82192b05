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

namespace zvkui {

class EditDialog : public QWidget {
    Q_OBJECT

  public:
    // What a save refreshes, wired by the dialog's owner. Both run inside the save: an error either
    // raises ends the save there and reaches the error box.
    struct SaveRefresh {
        std::function<void()> list;      // the list window's page: before the "保存成功" box and after it
        std::function<void()> selector;  // the main window's loadlist, last
    };

    EditDialog(zvk::Store& store, QWidget* mainwindow);
    ~EditDialog() override;

    void onsaved(SaveRefresh refresh);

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
    SaveRefresh refresh_;
    QString editid_ = QStringLiteral("0");
};

}  // namespace zvkui
