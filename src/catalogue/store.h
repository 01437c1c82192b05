#pragma once
// The project store: every statement run on zvk_programe, each operation on its own connection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/record.h"

struct sqlite3;

namespace zvk {

// A whole query result in memory; values as the store reads them (integers as decimal text,
// NULL as "", texts that are not UTF-8 decoded as GBK).
struct SqlResult {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;

    // Index of the first column called name, ignoring ASCII case; -1 when there is none.
    int column(const std::string& name) const;
    // The value of that column in row, "" when the column does not exist.
    std::string value(std::size_t row, const std::string& name) const;
};

// One connection to the database file, open for the lifetime of the object. Every failure is a
// zvk::Error with the store's exact text. Its LIKE reads a value that is not UTF-8 as GBK.
class SqlConnection {
  public:
    explicit SqlConnection(const std::string& path);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // A statement without result rows, run to completion.
    void exec(const std::string& sql);
    // A query, all of its rows read at once.
    SqlResult query(const std::string& sql);

  private:
    sqlite3* db_ = nullptr;
};

// The fixed English description of an SQLite primary result code.
std::string sqlitecodetext(int code);

class Store {
  public:
    explicit Store(std::string databasepath) : path_(std::move(databasepath)) {}
    const std::string& path() const { return path_; }

    void ensuretable();
    int getlistcount(const std::string& keyword);
    std::vector<ProjectRecord> getlistpage(const std::string& keyword, int pageindex, int pagesize);
    void deleteproject(const std::string& id);
    std::optional<ProjectRecord> getprojectquoted(const std::string& id);
    int hasproject(const std::string& id);
    // values.sort goes in unquoted: a text that isinteger accepts as the integer it stands for
    // ("$10" and "x10" as 16), any other text as given.
    void updateproject(const std::string& id, const ProjectRecord& values);
    // Returns the new row's id ("" when the table reads back empty).
    std::string insertproject(const ProjectRecord& values);
    std::optional<std::string> getlastid();
    std::vector<std::pair<std::string, std::string>> getprojectlist();  // (id, title)
    std::optional<ProjectRecord> getproject(const std::string& id);

  private:
    std::string path_;
};

// 'text' with every single quote doubled.
std::string quoted(const std::string& text);

// The keyword filter shared by getlistcount and getlistpage. Every connection's LIKE reads a
// title that is not UTF-8 as GBK, so the filter finds titles in either encoding.
std::string keywordfilter(const std::string& keyword);

// The addtime value for a local calendar time given as seconds since 1970-01-01 00:00:00 of
// that calendar, plus its milliseconds.
std::string timestamptext(std::int64_t localseconds, int milliseconds);
// The same for the current local time.
std::string timestamptext();

}  // namespace zvk
