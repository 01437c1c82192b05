/*
 * Window-free logic for the project list and its dialog: page counts, texts and button states,
 * which action a click at x on a row stands for, where the row icon goes, and conversion between
 * stored project records and dialog fields. Memo text is kept in the store with CR LF line ends
 * and shown in the editor with LF; memotostore and memotoedit convert in each direction.
 */
#include "catalogue/listlogic.h"

#include <algorithm>
#include <numeric>

#include "platform/encoding.h"
#include "platform/text.h"

namespace zvk {

void ListPaging::setcount(int recordcount) {
    // PageCount follows the current PageSize; PageIndex is left as it is and is not clamped to the
    // new count.
    RecordCount = recordcount;
    PageCount = pagecount(recordcount, PageSize);
}

bool ListPaging::previous() {
    // Stops at the first page, index 0, and reports whether it moved.
    if (PageIndex <= 0) return false;
    --PageIndex;
    return true;
}

int pagecount(int recordcount, int pagesize) {
    // Rounds up: 25 records in pages of 10 make 3 pages; no records, or a page size of zero or
    // less, make 0.
    if (recordcount <= 0 || pagesize <= 0) return 0;
    return (recordcount + pagesize - 1) / pagesize;
}

std::string countstext(int recordcount) { return "共有" + std::to_string(recordcount) + "条符合条件的记录"; }

std::string pagetext(int pageindex, int pagecount) {
    // pageindex is 0-based and shown 1-based: index 0 of 3 pages shows 1 and 3.
    return "当前" + std::to_string(pageindex + 1) + "页/共" + std::to_string(pagecount) + "页";
}

PagingButtons setbutton(int pageindex, int pagecount) {
    PagingButtons b;
    // Example: index 2 of 3 pages enables first and previous but not next or last; a single page
    // enables none of them.
    b.first = b.previous = pageindex >= 1;
    b.next = b.last = pagecount > 1 && pageindex + 1 < pagecount;
    return b;
}

ListClick clickaction(const std::vector<int>& columnwidths, int x) {
    // Without a sixth column every click selects.
    if (columnwidths.size() < 6) return ListClick::select;
    // c is the left edge of the sixth column. Example: five columns of 50 and a sixth of 40 give c
    // = 250: x from 251 to 289 edits, x above 290 removes, and x up to 250 or exactly 290 selects.
    int c = std::accumulate(columnwidths.begin(), columnwidths.begin() + 5, 0);
    int w = columnwidths[5];
    // Both borders of the edit column belong to neither action.
    if (c < x && x < c + w) return ListClick::edit;
    if (x > c + w) return ListClick::remove;
    return ListClick::select;
}

Point iconplace(int left, int top, int height, int iconsize) {
    Point p;
    // The icon sits 12 pixels right of the row's left edge and is centred vertically: height 21
    // with a 16-pixel icon gives y = top + 2.
    p.x = left + 5 + 7;
    p.y = top + (height - iconsize) / 2;  // C++ division rounds toward zero, as wanted
    return p;
}

std::optional<std::string> outputfolder(const std::string& topath) {
    std::string folder = trimcontrol(topath);
    // Text that is blank after trimming means no output folder; otherwise "\" becomes "/", and no
    // trailing "/" is added.
    if (folder.empty()) return std::nullopt;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

DialogFields dialogfields(const std::optional<ProjectRecord>& row) {
    DialogFields f;
    if (!row) {
        // A new project starts with sort "0" and every other field at its default.
        f.sort = "0";
        return f;
    }
    f.title = row->title;
    f.source = row->source;
    f.topath = row->topath;
    f.svnpath = row->svnpath;
    f.remopath = row->remopath;
    f.osspath = row->osspath;
    f.remosubpath = row->remosubpath;
    f.adminpath = row->adminpath;
    f.imagepath = row->imagepath;
    f.website = row->website;
    f.svncmd = row->svncmd;
    f.sort = row->sort;
    f.variable = row->variable;
    f.variablecont = row->variablecont;
    // A flag is on only when it is stored as exactly "1".
    f.isindex = row->isindex == "1";
    f.issvn = row->issvn == "1";
    f.isremo = row->isremo == "1";
    f.istest = row->istest == "1";
    return f;
}

ProjectRecord savevalues(const DialogFields& f, const std::string& addtime) {
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    ProjectRecord v;
    // Every text field is trimmed with trimcontrol before it is stored; flags become "1" or "0".
    v.title = trimcontrol(f.title);
    v.source = trimcontrol(f.source);
    v.topath = trimcontrol(f.topath);
    v.svnpath = trimcontrol(f.svnpath);
    v.remopath = trimcontrol(f.remopath);
    v.osspath = trimcontrol(f.osspath);
    v.remosubpath = trimcontrol(f.remosubpath);
    v.adminpath = trimcontrol(f.adminpath);
    v.imagepath = trimcontrol(f.imagepath);
    v.website = trimcontrol(f.website);
    v.svncmd = trimcontrol(f.svncmd);
    v.variable = trimcontrol(f.variable);
    v.variablecont = trimcontrol(f.variablecont);
    v.isindex = flag(f.isindex);
    v.issvn = flag(f.issvn);
    v.isremo = flag(f.isremo);
    v.istest = flag(f.istest);
    v.sort = trimcontrol(f.sort);
    // A refused text is replaced; an accepted one is kept as typed, and the store writes the integer
    // it stands for ("$10" is 16).
    if (!isinteger(v.sort)) v.sort = "0";
    v.addtime = addtime;
    return v;
}

std::string saveproject(Store& store, const std::string& editid, const ProjectRecord& values) {
    // An id the store reports is updated and returned as it is; otherwise a new record is inserted
    // and the id insertproject gives is returned.
    if (store.hasproject(editid) > 0) {
        store.updateproject(editid, values);
        return editid;
    }
    return store.insertproject(values);
}

std::string memotostore(const std::string& edittext) {
    std::string out;
    out.reserve(edittext.size() + edittext.size() / 16);
    for (std::size_t i = 0; i < edittext.size(); ++i) {
        char c = edittext[i];
        // An LF not already preceded by a CR gets one: "a\nb\r\nc" becomes "a\r\nb\r\nc". A lone
        // CR stays as it is.
        if (c == '\n' && (i == 0 || edittext[i - 1] != '\r')) out += '\r';
        out += c;
    }
    return out;
}

std::string memotoedit(const std::string& stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        char c = stored[i];
        if (c == '\r') {
            // CR LF and a lone CR both end a line.
            if (i + 1 < stored.size() && stored[i + 1] == '\n') ++i;
            out += '\n';
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace zvk
