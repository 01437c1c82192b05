/*
 * Describes the columns a command line may set and print, as tables of pointers to members.
 * kColumns ties each settable name to its dialog label, its meaning, its kind and a DialogFields
 * member. kRecordColumns lists every ProjectRecord column in the table's order, id and addtime
 * included, which kColumns does not offer for setting. Setting a column looks its name up in
 * kColumns and writes through the pointer that its kind selects, while printing walks one table or
 * the other. The help text aligns the labels by terminal width, with wide characters counted as
 * two columns.
 */
#include "cli/columns.h"

#include <iomanip>

#include "platform/encoding.h"

namespace {

// How a value is written: text as given, memo converted for storage, and flag as a bool.
enum class Kind { text, memo, flag };

// Text and memo rows of kColumns use the text pointer and flag rows use the flag pointer; the
// other pointer is null in every row.
struct Column {
    const char* name;
    const char* label;  // as the edit dialog shows it
    const char* meaning;
    Kind kind;
    std::string zvk::DialogFields::*text;
    bool zvk::DialogFields::*flag;
};

using F = zvk::DialogFields;

// In the order of the table's columns.
const Column kColumns[] = {
    {"title", "项目名称", "project name", Kind::text, &F::title, nullptr},
    {"source", "开发目录", "development folder: page folders, pub/ and index/, read by the build", Kind::text,
     &F::source, nullptr},
    {"topath", "输出目录", "output folder of the built pages", Kind::text, &F::topath, nullptr},
    {"svnpath", "版本提交", "folder given to the version-control command", Kind::text, &F::svnpath, nullptr},
    {"remopath", "远程路径",
     "folder mirroring the remote site; with isremo scripts and style sheets go below it", Kind::text,
     &F::remopath, nullptr},
    {"osspath", "远程站点", "server root of the remote site; {%osspath}", Kind::text, &F::osspath, nullptr},
    {"remosubpath", "远程子路径", "sub-path below remopath (and osspath in references) for remote styles",
     Kind::text, &F::remosubpath, nullptr},
    {"adminpath", "站点根目录", "site root put before the local style and script references; {%adminpath}",
     Kind::text, &F::adminpath, nullptr},
    {"imagepath", "图片目录", "image folder on the server; {%imagepath} is osspath followed by it",
     Kind::text, &F::imagepath, nullptr},
    {"website", "站点名称", "site name; {%website}", Kind::text, &F::website, nullptr},
    {"isindex", "是否生成首页", "1: the pages of index/ go straight into the output folder", Kind::flag,
     nullptr, &F::isindex},
    {"issvn", "是否提交svn或git", "1: run svncmd on svnpath (and remopath with isremo) after each build",
     Kind::flag, nullptr, &F::issvn},
    {"isremo", "是否是远程样式", "1: scripts and style sheets go below remopath + remosubpath", Kind::flag,
     nullptr, &F::isremo},
    {"istest", "测试模式", "1: every build stamps a fresh random version", Kind::flag, nullptr, &F::istest},
    {"svncmd", "svn或git命令", "version-control command line, run with a folder after it", Kind::text,
     &F::svncmd, nullptr},
    {"sort", "排序号", "sort number of the project lists (edit only: add takes the next one)", Kind::text,
     &F::sort, nullptr},
    {"variable", "变量名", "the project's variable names, one per line", Kind::memo, &F::variable, nullptr},
    {"variablecont", "变量值", "their values, line by line", Kind::memo, &F::variablecont, nullptr},
};

// Every column of a row, in the table's order.
const std::pair<const char*, std::string zvk::ProjectRecord::*> kRecordColumns[] = {
    {"id", &zvk::ProjectRecord::id},
    {"title", &zvk::ProjectRecord::title},
    {"source", &zvk::ProjectRecord::source},
    {"topath", &zvk::ProjectRecord::topath},
    {"svnpath", &zvk::ProjectRecord::svnpath},
    {"remopath", &zvk::ProjectRecord::remopath},
    {"osspath", &zvk::ProjectRecord::osspath},
    {"remosubpath", &zvk::ProjectRecord::remosubpath},
    {"adminpath", &zvk::ProjectRecord::adminpath},
    {"imagepath", &zvk::ProjectRecord::imagepath},
    {"website", &zvk::ProjectRecord::website},
    {"isindex", &zvk::ProjectRecord::isindex},
    {"issvn", &zvk::ProjectRecord::issvn},
    {"isremo", &zvk::ProjectRecord::isremo},
    {"istest", &zvk::ProjectRecord::istest},
    {"svncmd", &zvk::ProjectRecord::svncmd},
    {"addtime", &zvk::ProjectRecord::addtime},
    {"sort", &zvk::ProjectRecord::sort},
    {"variable", &zvk::ProjectRecord::variable},
    {"variablecont", &zvk::ProjectRecord::variablecont},
};

// Display width of a UTF-8 text in a terminal: Chinese characters take two columns.
std::size_t displaywidth(const std::string& text) {
    std::size_t width = 0;
    // Steps one code point at a time. A byte that utf8decode cannot read (n is 0) is stepped over
    // as one column, so the loop always advances.
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = zvk::utf8decode(text, i, cp);
        i += n == 0 ? 1 : n;
        // Code points from 0x1100 up count as two columns and everything below as one. For
        // example, "项目名称" is 12 bytes but 8 columns.
        width += cp >= 0x1100 ? 2 : 1;
    }
    return width;
}

}  // namespace

// The first column whose name equals name is set and true is returned; with no match the fields
// stay untouched and the result is false. It is called once per word, so a name given twice keeps
// its later value.
bool zvkcli_setcolumn(zvk::DialogFields& fields, const std::string& name, const std::string& value) {
    for (const Column& c : kColumns) {
        if (name != c.name) continue;
        switch (c.kind) {
            case Kind::text:
                fields.*c.text = value;
                break;
            case Kind::memo:
                fields.*c.text = zvk::memotostore(value);  // typed with line feeds, kept with CR LF
                break;
            case Kind::flag:
                // Only a value that trimcontrol reduces to exactly "1" checks the flag; any other
                // value, "0" or "yes" alike, clears it.
                fields.*c.flag = zvk::trimcontrol(value) == "1";
                break;
        }
        return true;
    }
    return false;
}

std::string zvkcli_columnnames() {
    std::string names;
    // Puts ", " only between names, so the result has no leading separator.
    for (const Column& c : kColumns) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

void zvkcli_printcolumns(std::ostream& out) {
    out << "Columns (COLUMN=VALUE), with their label in the project edit window:\n";
    for (const Column& c : kColumns) {
        const std::string label = c.label;
        // Pads the label to 20 terminal columns, with the byte length choosing the case. "项目名称" is
        // 12 bytes, so it gets 20 - 8 = 12 spaces, while "是否提交svn或git" is 21 bytes and gets one
        // space. Each column takes at least one byte, so below 20 bytes the subtraction cannot go
        // negative.
        out << "  " << std::left << std::setw(14) << c.name << label
            << std::string(label.size() < 20 ? 20 - displaywidth(label) : 1, ' ') << c.meaning << '\n';
    }
    out << "\n"
           "A value is taken as typed, then trimmed of blanks at both ends; a flag is set by 1 alone.\n"
           "variable and variablecont take one name and one value per line, line i of variablecont\n"
           "being the value of line i of variable. Give several lines in one quoted word:\n"
           "  bash, zsh:   variable=$'company\\nphone' variablecont=$'示例公司\\n010-12345678'\n"
           "  any shell:   variable=\"$(printf 'company\\nphone')\"\n"
           "or press Enter inside the quotes. Pages use them as {%company} and {%phone}.\n";
}

// Writes each value byte by byte, turning a CR LF pair, a lone CR or a lone LF into one line break
// followed by a tab. For example, variable "company\r\nphone" prints "variable=company", then a
// line with a tab and "phone".
void zvkcli_printrecord(std::ostream& out, const zvk::ProjectRecord& row) {
    for (const auto& [name, member] : kRecordColumns) {
        out << name << '=';
        const std::string& value = row.*member;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char ch = value[i];
            if (ch == '\r' || ch == '\n') {
                // Steps over the LF of a CR LF pair so that it does not add a second, empty line.
                if (ch == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
                out << "\n\t";
                continue;
            }
            out << ch;
        }
        out << '\n';
    }
}
