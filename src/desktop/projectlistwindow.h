#pragma once
// TForm26, the project list window: twenty projects to a page, searchable by title, with edit and
// delete cells drawn into each row.
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/listlogic.h"
#include "catalogue/store.h"

namespace Ui {
class ProjectListWindow;
}

namespace zvkui {

class EditDialog;

// One row of the page shown.
struct Tlistdata {
    QString id, source, title, topath, sort;
    QString addtime;  // the page query does not read it
    QPixmap delicon, editicon;
};

class ProjectListWindow : public QWidget {
    Q_OBJECT

  public:
    ProjectListWindow(zvk::Store& store, QWidget* mainwindow, EditDialog* dialog);
    ~ProjectListWindow() override;

    // Reloads the page PageIndex names, filtered by the keyword box as it reads now. Raises the
    // store's zvk::Error; a failing count leaves the window as it was, a failing page query leaves
    // the new counts shown and the list empty. Callers run it inside zvkui::guarded.
    void getlist();

    // Centred over the main window and shown without blocking it; becoming visible reloads the page.
    void showcentred();

    // Deletes the project; the main window's selector is left as it is.
    void mydel(const QString& id);

    const std::vector<Tlistdata>& rowlist() const { return rowlist_; }
    const zvk::ListPaging& paging() const { return paging_; }

    // What a double click on a row does with the row's output folder; by default the desktop's
    // file manager opens it.
    void setfolderopener(std::function<void(const QString&)> opener);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void setbutton();
    void FlClick();
    void FldbClick();
    void confirmdelete(const QString& id);
    std::vector<int> columnwidths() const;
    // Runs a paging step and reloads; store errors go to the error box.
    void reloadafter(const std::function<void()>& step);

    std::unique_ptr<Ui::ProjectListWindow> ui;
    zvk::Store& store_;
    QWidget* mainwindow_;
    EditDialog* dialog_;
    zvk::ListPaging paging_;
    std::vector<Tlistdata> rowlist_;
    QList<QPixmap> ImageList1;  // 0: edit, 1: delete
    std::function<void(const QString&)> folderopener_;
    int clickx_ = -1;  // where the last mouse button came up, in the list's coordinates
};

}  // namespace zvkui
