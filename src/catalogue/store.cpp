/*
 * Runs every statement on the project table through SQLite, with each Store operation opening its
 * own SqlConnection and closing it on return. A statement is built as one string: texts go through
 * quoted, ids go in unquoted, and the sort goes through sortliteral. compile prepares it, and
 * query reads every row into an SqlResult of texts via columntext. Each connection replaces LIKE
 * with likeanyencoding, so keywordfilter finds titles stored as UTF-8 or in the ANSI code page.
 * Every failure is thrown as zvk::Error, its text built by raisesql and sqlitecodetext.
 */
#include "catalogue/store.h"

#include <sqlite3.h>

#include <ctime>
#include <memory>

#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/text.h"

namespace zvk {

namespace {

// ensuretable compares it against lower(name), so a table stored under any letter case counts as
// present.
constexpr const char* kTable = "zvk_programe";

// The table as the first start creates it; existing tables are never altered.
constexpr const char* kCreateTable =
    "CREATE TABLE zvk_programe ([id] INTEGER PRIMARY KEY,"
    "[title] VARCHAR (255),[source] VARCHAR (255),[topath] VARCHAR (255),[svnpath] VARCHAR (255),"
    "[remopath] VARCHAR (255),[osspath] VARCHAR (255),[remosubpath] VARCHAR (255),"
    "[adminpath] VARCHAR (255),[imagepath] VARCHAR (255),[website] VARCHAR (255),[isindex] VARCHAR (10),"
    "[issvn] VARCHAR (10),[isremo] VARCHAR (10),[istest] VARCHAR (10),"
    "[svncmd] VARCHAR (255),[addtime] bigint(16),[sort] int(11),[variable] text,[variablecont] text);";
// ensuretable runs both index statements only right after creating the table, so an existing table
// never gets them added.
constexpr const char* kCreateTitleIndex = "CREATE INDEX programe_title ON [zvk_programe]([title]);";
constexpr const char* kCreateSortIndex = "CREATE INDEX programe_sort ON [zvk_programe]([sort]);";

// Each phrase opens an error text; kPhraseNoStatement is also thrown alone when a read meets a
// lock.
constexpr const char* kPhraseCompile = "Error executing SQL";
constexpr const char* kPhraseNoStatement = "Could not prepare SQL statement";
constexpr const char* kPhraseExec = "Error executing SQL statement";
constexpr const char* kPhraseRead = "Could not retrieve data";

// Lets a Statement be finalized on every exit path, including when raisesql throws after prepare
// handed back a statement.
struct StatementCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// phrase. CR Error [code]: description. CR "statement": message -- or the phrase alone when
// SQLite has no error code to report.
[[noreturn]] void raisesql(sqlite3* db, const char* phrase, const std::string& sql) {
    // The code comes from the connection's most recent call. Example: code 1 gives "Error
    // executing SQL.\rError [1]: SQL error or missing database.\r\"<sql>\": <message>".
    int code = sqlite3_errcode(db);
    if (code == SQLITE_OK) throw Error(phrase);
    std::string text = phrase;
    text += ".\rError [" + std::to_string(code) + "]: " + sqlitecodetext(code) + ".\r\"" + sql +
            "\": " + sqlite3_errmsg(db);
    throw Error(text);
}

Statement compile(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    // Wrapped before rc is checked, so whatever prepare returned is finalized when raisesql
    // throws.
    Statement stmt(raw);
    if (rc != SQLITE_OK) raisesql(db, kPhraseCompile, sql);
    // Only blanks or comments: SQLite compiles nothing and reports no error.
    if (!stmt) raisesql(db, kPhraseNoStatement, sql);
    return stmt;
}

// Keeps SQLite's own text form for non-text values: an integer 42 reads as "42", and a NULL reads
// as "" rather than anything SQLite would produce.
std::string columntext(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_TEXT: {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            int size = sqlite3_column_bytes(stmt, col);
            // Databases written on Windows hold their texts in its ANSI code page (GBK on a
            // Chinese Windows).
            return utf8oransi(std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size)));
        }
        // Integers, floats and blobs take SQLite's text conversion with no code-page decoding; a
        // blob keeps its raw bytes.
        default: {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            int size = sqlite3_column_bytes(stmt, col);
            return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
        }
    }
}

// Looks columns up by name, so any column a query did not select reads as "". For example, a
// getlistpage row has only id, title, source, topath and sort filled.
ProjectRecord torecord(const SqlResult& result, std::size_t row) {
    ProjectRecord r;
    r.id = result.value(row, "id");
    r.title = result.value(row, "title");
    r.source = result.value(row, "source");
    r.topath = result.value(row, "topath");
    r.svnpath = result.value(row, "svnpath");
    r.remopath = result.value(row, "remopath");
    r.osspath = result.value(row, "osspath");
    r.remosubpath = result.value(row, "remosubpath");
    r.adminpath = result.value(row, "adminpath");
    r.imagepath = result.value(row, "imagepath");
    r.website = result.value(row, "website");
    r.isindex = result.value(row, "isindex");
    r.issvn = result.value(row, "issvn");
    r.isremo = result.value(row, "isremo");
    r.istest = result.value(row, "istest");
    r.svncmd = result.value(row, "svncmd");
    r.addtime = result.value(row, "addtime");
    r.sort = result.value(row, "sort");
    r.variable = result.value(row, "variable");
    r.variablecont = result.value(row, "variablecont");
    return r;
}

// Only the first row counts; an empty result is nothing rather than an empty record.
std::optional<ProjectRecord> firstrecord(const SqlResult& result) {
    if (result.rows.empty()) return std::nullopt;
    return torecord(result, 0);
}

// LIKE as SQLite defines it (wildcards, ASCII case folding, an optional escape character), except
// that a value which is not UTF-8 is first read as GBK, as every title is shown: a keyword typed in
// the list window then finds a title whichever code page wrote it, and since the filter stays in
// SQL, the count and the LIMIT/OFFSET pages agree with the rows found.
void likeanyencoding(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        // A NULL pattern, value or escape yields NULL, so such a row never matches.
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int patternsize = sqlite3_value_bytes(argv[0]);
    const auto* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int valuesize = sqlite3_value_bytes(argv[1]);
    // A NULL pointer for a non-NULL value means SQLite could not allocate its text.
    if (!pattern || !value) return sqlite3_result_error_nomem(ctx);
    // Passing -1 reads the connection's pattern length limit without changing it.
    if (patternsize > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        return sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
    }
    unsigned int escape = 0;
    if (argc == 3) {
        const auto* esc = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        const std::u16string units = utf8to16(esc ? esc : "");
        // The escape must be one code point, either a single UTF-16 unit or a high surrogate
        // followed by a second unit. Example: U+1F600 is D83D DE00, giving 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        const bool pair = units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF;
        if (units.size() != 1 && !pair) {
            return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        }
        escape = pair ? 0x10000u + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u) : units[0];
    }
    const std::string_view bytes(value, static_cast<std::size_t>(valuesize));
    // Valid UTF-8 is matched as stored. An empty decoding also falls back to the stored bytes.
    const std::string decoded = isvalidutf8(bytes) ? std::string() : fromansi(bytes);
    const char* text = decoded.empty() ? value : decoded.c_str();
    // sqlite3_strlike returns 0 on a match, which LIKE reports as 1.
    sqlite3_result_int(ctx, sqlite3_strlike(pattern, text, escape) == 0 ? 1 : 0);
}

// The sort number as it goes into a statement: for a text that isinteger accepts, the integer it
// stands for in decimal ("$10", "x10" and "0x10" are 16, "+7" is 7), since SQL reads "$10" as an
// unbound parameter (NULL) and "x10" as a column name. Any other text goes in as given.
std::string sortliteral(const std::string& sort) {
    // The text is trimmed before the test. Example: " +7 " becomes "7", while "abc" goes in as
    // given.
    if (const auto value = tointeger(trimcontrol(sort))) return std::to_string(*value);
    return sort;
}

// Reads the largest id, which insertproject returns as the new row's id; gives nothing when the
// table is empty.
std::optional<std::string> lastid(SqlConnection& conn) {
    SqlResult result = conn.query("SELECT id FROM `zvk_programe` order by `id` desc limit 1");
    if (result.rows.empty()) return std::nullopt;
    return result.value(0, "id");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int SqlResult::column(const std::string& name) const {
    // The first name that matches wins, so with duplicate column names the later ones cannot be
    // reached.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equalsnocase(names[i], name)) return static_cast<int>(i);
    }
    return -1;
}

std::string SqlResult::value(std::size_t row, const std::string& name) const {
    int col = column(name);
    // A row past the end also reads as "", so value(0, ...) on an empty result is harmless.
    if (col < 0 || row >= rows.size()) return {};
    return rows[row][static_cast<std::size_t>(col)];
}

SqlConnection::SqlConnection(const std::string& path) {
    // Opens for reading and writing, and creates the file when it does not exist.
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        // Both forms of LIKE: "x like y" and "x like y escape z".
        for (int args : {2, 3}) {
            // Registered on each new connection, because the override lasts only as long as that
            // connection.
            sqlite3_create_function(db_, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    likeanyencoding, nullptr, nullptr);
        }
        return;
    }
    // The handle is closed here, since a constructor that throws never runs the destructor.
    std::string reason = db_ ? sqlite3_errmsg(db_) : "unknown error";
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("Failed to open database \"" + path + "\" : " + reason);
}

SqlConnection::~SqlConnection() { sqlite3_close(db_); }

void SqlConnection::exec(const std::string& sql) {
    Statement stmt = compile(db_, sql);
    // Any step result other than SQLITE_DONE raises, including a returned row.
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) raisesql(db_, kPhraseExec, sql);
}

SqlResult SqlConnection::query(const std::string& sql) {
    Statement stmt = compile(db_, sql);
    SqlResult result;
    // The names are read before stepping, so a query with no rows still reports its columns.
    int count = sqlite3_column_count(stmt.get());
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt.get(), i);
        result.names.emplace_back(name ? name : "");
    }
    for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc == SQLITE_ROW) {
            std::vector<std::string> row;
            row.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) row.push_back(columntext(stmt.get(), i));
            result.rows.push_back(std::move(row));
            continue;
        }
        // A lock met while reading is reported without SQLite's details.
        if (rc == SQLITE_BUSY) throw Error(kPhraseNoStatement);
        // Any other step result ends the read with the full SQLite details.
        raisesql(db_, kPhraseRead, sql);
    }
    return result;
}

std::string sqlitecodetext(int code) {
    // Masking reduces an extended code to its primary one. Example: SQLITE_IOERR_READ (266) & 0xff
    // is 10, which is SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_OK:
            return "Successful result";
        case SQLITE_ERROR:
            return "SQL error or missing database";
        case SQLITE_INTERNAL:
            return "An internal logic error in SQLite";
        case SQLITE_PERM:
            return "Access permission denied";
        case SQLITE_ABORT:
            return "Callback routine requested an abort";
        case SQLITE_BUSY:
            return "The database file is locked";
        case SQLITE_LOCKED:
            return "A table in the database is locked";
        case SQLITE_NOMEM:
            return "Out of memory";
        case SQLITE_READONLY:
            return "Attempt to write a readonly database";
        case SQLITE_INTERRUPT:
            return "Operation terminated by sqlite3_interrupt()";
        case SQLITE_IOERR:
            return "Some kind of disk I/O error occurred";
        case SQLITE_CORRUPT:
            return "The database disk image is malformed";
        case SQLITE_NOTFOUND:
            return "Unknown operation requested";
        case SQLITE_FULL:
            return "Insertion failed because the database is full";
        case SQLITE_CANTOPEN:
            return "Unable to open the database file";
        case SQLITE_PROTOCOL:
            return "Database lock protocol error";
        case SQLITE_EMPTY:
            return "Database is empty";
        case SQLITE_SCHEMA:
            return "The database schema changed";
        case SQLITE_TOOBIG:
            return "Too much data for one row of a table";
        case SQLITE_CONSTRAINT:
            return "Abort due to constraint violation";
        case SQLITE_MISMATCH:
            return "Data type mismatch";
        case SQLITE_MISUSE:
            return "Library used incorrectly";
        case SQLITE_NOLFS:
            return "Uses OS features not supported on host";
        case SQLITE_AUTH:
            return "Authorization denied";
        case SQLITE_FORMAT:
            return "Auxiliary database format error";
        case SQLITE_RANGE:
            return "Bind parameter out of range";
        case SQLITE_NOTADB:
            return "File opened that is not a database file";
        case SQLITE_NOTICE:
            return "Notification from the SQLite log";
        case SQLITE_WARNING:
            return "Warning from the SQLite log";
        case SQLITE_ROW:
            return "sqlite3_step() has another row ready";
        case SQLITE_DONE:
            return "sqlite3_step() has finished executing";
        default:
            return "Unknown SQLite error";
    }
}

// ---------------------------------------------------------------------------------------------

std::string quoted(const std::string& text) {
    // Example: O'Neil becomes 'O''Neil', with the surrounding quotes added.
    std::string out = "'";
    // Stored as the system's own programs store texts (the ANSI code page on Windows). No
    // double-byte character there has a quote for a byte, so the doubling below stays right.
    for (char c : toansi(text)) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

std::string keywordfilter(const std::string& keyword) {
    // Only a truly empty keyword skips the filter. A keyword of nothing but control characters
    // still yields like '%%', which leaves out rows whose title is NULL.
    if (keyword.empty()) return {};
    std::string cleaned;
    for (char c : trimcontrol(keyword)) {
        // Quotes are dropped rather than doubled, so typing O'Neil searches for ONeil.
        if (c != '\'') cleaned += c;
    }
    // % and _ stay unescaped on purpose: they work as LIKE wildcards in the search box.
    return "where title like '%" + cleaned + "%'";
}

void Store::ensuretable() {
    SqlConnection conn(path_);
    // The table name is compared in lower case, so a table created under different letter case
    // still counts as present.
    SqlResult found = conn.query("SELECT name FROM sqlite_master WHERE type='table' AND lower(name)='" +
                                 std::string(kTable) + "'");
    if (!found.rows.empty()) return;
    conn.exec(kCreateTable);
    conn.exec(kCreateTitleIndex);
    conn.exec(kCreateSortIndex);
}

int Store::getlistcount(const std::string& keyword) {
    SqlConnection conn(path_);
    SqlResult result = conn.query("SELECT count(*) as nums FROM zvk_programe " + keywordfilter(keyword));
    // The count is read by its alias nums; a result that is not an integer gives 0.
    return tointeger(result.value(0, "nums")).value_or(0);
}

std::vector<ProjectRecord> Store::getlistpage(const std::string& keyword, int pageindex, int pagesize) {
    SqlConnection conn(path_);
    // Worked in 64 bits so a large page index cannot overflow int. Example: page 3 of size 20
    // gives offset 60.
    std::int64_t offset = static_cast<std::int64_t>(pageindex) * pagesize;
    SqlResult result = conn.query("SELECT `id`,`title`,`source`,`topath`,`sort` FROM zvk_programe " +
                                  keywordfilter(keyword) + " order by sort ASC " + "limit " +
                                  std::to_string(pagesize) + " offset " + std::to_string(offset));
    std::vector<ProjectRecord> rows;
    for (std::size_t i = 0; i < result.rows.size(); ++i) rows.push_back(torecord(result, i));
    return rows;
}

void Store::deleteproject(const std::string& id) {
    SqlConnection conn(path_);
    // The id goes in as written, so it must already be a valid SQL value.
    conn.exec("DELETE FROM zvk_programe where id=" + id);
}

std::optional<ProjectRecord> Store::getprojectquoted(const std::string& id) {
    SqlConnection conn(path_);
    // Unlike getproject, the id is a quoted literal, so an empty id finds no row instead of
    // failing to compile.
    return firstrecord(conn.query("SELECT * FROM zvk_programe where id=" + quoted(id) + " limit 1"));
}

int Store::hasproject(const std::string& id) {
    SqlConnection conn(path_);
    // With limit 1 this is always 0 or 1.
    return static_cast<int>(
        conn.query("SELECT id FROM zvk_programe where id=" + quoted(id) + " limit 1").rows.size());
}

void Store::updateproject(const std::string& id, const ProjectRecord& v) {
    SqlConnection conn(path_);
    std::string sql = "UPDATE zvk_programe set title=" + quoted(v.title);
    sql += ",source=" + quoted(v.source);
    sql += ",topath=" + quoted(v.topath);
    sql += ",svnpath=" + quoted(v.svnpath);
    sql += ",remopath=" + quoted(v.remopath);
    sql += ",osspath=" + quoted(v.osspath);
    sql += ",remosubpath=" + quoted(v.remosubpath);
    sql += ",adminpath=" + quoted(v.adminpath);
    sql += ",imagepath=" + quoted(v.imagepath);
    sql += ",website=" + quoted(v.website);
    sql += ",isindex=" + quoted(v.isindex);
    sql += ",issvn=" + quoted(v.issvn);
    sql += ",isremo=" + quoted(v.isremo);
    sql += ",istest=" + quoted(v.istest);
    sql += ",svncmd=" + quoted(v.svncmd);
    sql += ",variable=" + quoted(v.variable);
    sql += ",variablecont=" + quoted(v.variablecont);
    // Unquoted, so an integer text lands as a number; a text sortliteral does not change goes into
    // the statement as SQL.
    sql += ",sort=" + sortliteral(v.sort);
    // The id is appended unquoted, as in deleteproject.
    sql += " where id=" + id;
    sql += ";";
    conn.exec(sql);
}

std::string Store::insertproject(const ProjectRecord& v) {
    SqlConnection conn(path_);
    std::string sql =
        "INSERT INTO zvk_programe(title, source, topath, svnpath,remopath,osspath, remosubpath, adminpath, "
        "imagepath, website,svncmd,variable,variablecont, isindex, issvn, isremo, istest, addtime,sort) "
        "VALUES (";
    sql += quoted(v.title) + ", ";
    sql += quoted(v.source) + ",";
    sql += quoted(v.topath) + ",";
    sql += quoted(v.svnpath) + ",";
    sql += quoted(v.remopath) + ",";
    sql += quoted(v.osspath) + ", ";
    sql += quoted(v.remosubpath) + ", ";
    sql += quoted(v.adminpath) + ", ";
    sql += quoted(v.imagepath) + ", ";
    sql += quoted(v.website) + ", ";
    sql += quoted(v.svncmd) + ", ";
    sql += quoted(v.variable) + ", ";
    sql += quoted(v.variablecont) + ", ";
    sql += quoted(v.isindex) + ", ";
    sql += quoted(v.issvn) + ", ";
    sql += quoted(v.isremo) + ", ";
    sql += quoted(v.istest) + ", ";
    sql += quoted(v.addtime) + ", ";
    // Evaluated before the row exists: 1 in an empty table, else one past the largest sort.
    sql += "(SELECT COALESCE(MAX(sort), 0) + 1 FROM zvk_programe)";
    sql += ");";
    conn.exec(sql);
    // Read back on the same connection after the insert.
    return lastid(conn).value_or("");
}

std::optional<std::string> Store::getlastid() {
    SqlConnection conn(path_);
    return lastid(conn);
}

std::vector<std::pair<std::string, std::string>> Store::getprojectlist() {
    SqlConnection conn(path_);
    // Rows come in the same order as the list pages, by sort ascending.
    SqlResult result = conn.query("SELECT id,title FROM zvk_programe order by sort asc");
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        rows.emplace_back(result.value(i, "id"), result.value(i, "title"));
    }
    return rows;
}

std::optional<ProjectRecord> Store::getproject(const std::string& id) {
    SqlConnection conn(path_);
    // Unquoted: an empty id leaves "where id= limit 1", which fails to compile and throws;
    // loadinfo relies on that.
    return firstrecord(conn.query("SELECT * FROM zvk_programe where id=" + id + " limit 1"));
}

// ---------------------------------------------------------------------------------------------

std::string timestamptext(std::int64_t localseconds, int milliseconds) {
    // Any fraction of a second rounds up. Example: 100000 s and 250 ms give a total of 100000250,
    // so 100001 seconds, and the result is 100001 - 28800 + 200 = 71401.
    std::int64_t total = localseconds * 1000 + milliseconds;
    // Division truncates toward zero, which already rounds a negative total up.
    std::int64_t seconds = total / 1000 + (total % 1000 > 0 ? 1 : 0);
    return std::to_string(seconds - 28800 + 200);
}

std::string timestamptext() {
    timespec now{};
    // Wall-clock time, which localcalendar breaks into local calendar fields.
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localcalendar(now.tv_sec, local);
    // The local calendar time read as if it were UTC: no time-zone conversion.
    const std::int64_t calendar = utcseconds(local);
    // Nanoseconds are truncated to whole milliseconds before rounding.
    return timestamptext(calendar, static_cast<int>(now.tv_nsec / 1000000));
}

}  // namespace zvk
