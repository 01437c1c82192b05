#pragma once
// The rules behind the project list window and the project edit dialog, without a window:
// paging, the counts texts, the paging buttons, where a click in the list lands, where the row
// icons go, and what the dialog loads and saves.
#include <optional>
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "catalogue/store.h"

namespace zvk {

inline constexpr int kPageSize = 20;

// The list window's paging state; it lives as long as the window, so a reopened window shows the
// page it showed last.
struct ListPaging {
    int PageIndex = 0;
    int PageSize = kPageSize;
    int RecordCount = 0;
    int PageCount = 0;

    // Takes a fresh count: RecordCount and PageCount. PageIndex stays where it is, even beyond the
    // last page (such a page simply shows no rows).
    void setcount(int recordcount);

    void first() { PageIndex = 0; }
    // False (and nothing changes) on the first page.
    bool previous();
    void next() { ++PageIndex; }
    void last() { PageIndex = PageCount - 1; }
};

// RecordCount / PageSize rounded up; 0 for no records.
int pagecount(int recordcount, int pagesize);

// "共有" N "条符合条件的记录".
std::string countstext(int recordcount);
// "当前" page "页/共" pages "页", page counted from 1.
std::string pagetext(int pageindex, int pagecount);

struct PagingButtons {
    bool first = false, previous = false, next = false, last = false;
};
PagingButtons setbutton(int pageindex, int pagecount);

// What a click at x (list coordinates) on a row does, given the widths of the seven columns.
enum class ListClick { select, edit, remove };
ListClick clickaction(const std::vector<int>& columnwidths, int x);

struct Point {
    int x = 0, y = 0;
};
// Top-left corner of a row icon in its cell (left, top, height): the cell narrowed by 5 on both
// sides, the icon 7 to the right of that, vertically centred with the odd pixel below.
Point iconplace(int left, int top, int height, int iconsize = 24);

// The folder a double click opens: the row's output folder trimmed, with Windows separators turned
// into ours; nothing for an empty folder.
std::optional<std::string> outputfolder(const std::string& topath);

// The edit dialog's fields as texts and check marks.
struct DialogFields {
    std::string title, source, topath, svnpath, remopath, osspath, remosubpath, adminpath, imagepath, website,
        svncmd, sort, variable, variablecont;
    bool isindex = false, issvn = false, isremo = false, istest = false;
};

// What the dialog shows for a row, or for no row (every field empty, sort "0").
DialogFields dialogfields(const std::optional<ProjectRecord>& row);

// The values a save writes: every text trimmed, flags "1"/"0", a sort text that is not an integer
// replaced by "0" (an integer text is kept as typed: "$10" stays "$10" and is stored as 16), addtime
// as given.
ProjectRecord savevalues(const DialogFields& fields, const std::string& addtime);

// Writes values as an update of editid when that row exists, else as a new row. Returns the id the
// dialog edits from now on: editid after an update, the new row's id after an insert.
std::string saveproject(Store& store, const std::string& editid, const ProjectRecord& values);

// Memo texts are kept with CR LF between lines; edit boxes use LF alone.
std::string memotostore(const std::string& edittext);
std::string memotoedit(const std::string& stored);

}  // namespace zvk
