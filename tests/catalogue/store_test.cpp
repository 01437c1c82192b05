/*
 * Tests the project catalogue's Store against a real SQLite file in a temporary folder. RawDb
 * serves as a second, independent connection that reads the schema, plants rows with exact bytes
 * and takes locks the store cannot produce itself. The StoreTest fixture builds a Store on a path
 * where no file exists yet, and the file appears only after ensuretable, so most tests call it
 * first. The checks cover table creation, insert, update, delete and paging, the quoting of text
 * and ids, keyword search over GBK and UTF-8 titles, exact error texts, and the timestamp helper.
 */
#include "catalogue/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <time.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/encoding.h"
#include "platform/error.h"
#include "testutil.h"

namespace {

using zvk::ProjectRecord;
using zvk::Store;
using Rows = std::vector<std::vector<std::string>>;

// A connection of the test's own, independent of the store under test.
class RawDb {
  public:
    // Each RawDb opens its own connection and closes it in the destructor, so a temporary
    // RawDb(dbpath) holds no lock beyond the statement it runs.
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDb() { sqlite3_close(db_); }

    void exec(const std::string& sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        // The message is copied before sqlite3_free releases err, because the assertion below
        // prints it afterwards.
        std::string message = err ? err : "";
        sqlite3_free(err);
        // ASSERT_EQ inside a void helper returns only from this helper, not from the calling test;
        // the failure is still recorded with the SQL text and SQLite's message.
        ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << message;
    }

    Rows query(const std::string& sql) {
        Rows rows;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // When prepare fails, stmt stays null and the loop is skipped, so a bad query returns no
        // rows after the EXPECT above has reported it.
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // sqlite3_column_text renders integers as text, so the typeof() checks are needed
                // to see how a value is actually stored.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // NULL becomes the marker "<null>", which keeps it distinct from an empty TEXT
                // value in row comparisons.
                row.emplace_back(text ? text : "<null>");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }

    // Stores bytes as a TEXT value exactly as given, bypassing any conversion.
    void inserttitle(int id, const std::string& bytes) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO zvk_programe(id, title, sort) VALUES (?, ?, ?)", -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int(stmt, 1, id);
        // The explicit byte length with SQLITE_TRANSIENT binds the bytes exactly as given, so
        // invalid UTF-8 such as GBK reaches the table untouched.
        sqlite3_bind_text(stmt, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        // sort is set equal to id, so in the tests that use this helper, list order is the same as
        // id order.
        sqlite3_bind_int(stmt, 3, id);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }

  private:
    sqlite3* db_ = nullptr;
};

using zvktest::errortext;

// This is the exact text sqlite_master must hold after ensuretable; it is compared byte for byte,
// so any change in spacing or column type breaks the first test.
const char* const kCreateTableSql =
    "CREATE TABLE zvk_programe ([id] INTEGER PRIMARY KEY,"
    "[title] VARCHAR (255),[source] VARCHAR (255),[topath] VARCHAR (255),[svnpath] VARCHAR (255),"
    "[remopath] VARCHAR (255),[osspath] VARCHAR (255),[remosubpath] VARCHAR (255),"
    "[adminpath] VARCHAR (255),[imagepath] VARCHAR (255),[website] VARCHAR (255),[isindex] VARCHAR (10),"
    "[issvn] VARCHAR (10),[isremo] VARCHAR (10),[istest] VARCHAR (10),"
    "[svncmd] VARCHAR (255),[addtime] bigint(16),[sort] int(11),[variable] text,[variablecont] text)";

// Returns a minimal record with every flag "0" and a fixed addtime, so values read back can be
// compared against known texts.
ProjectRecord project(const std::string& title) {
    ProjectRecord r;
    r.title = title;
    r.isindex = r.issvn = r.isremo = r.istest = "0";
    r.addtime = "1700000200";
    return r;
}

// Members initialise in declaration order: tmp must exist before dbpath is derived from it, and
// dbpath before store is built on it.
class StoreTest : public ::testing::Test {
  protected:
    zvktest::TempDir tmp;
    std::string dbpath = tmp / "voduvide.db";
    Store store{dbpath};

    // Returns the new id as text, which is "1", "2" and so on on a fresh table.
    std::string add(const std::string& title) { return store.insertproject(project(title)); }
    void setsort(const std::string& id, const std::string& sort) {
        // The SQL is built by concatenation, so only numeric texts from the tests themselves go in
        // here; it bypasses the store to force any sort order.
        RawDb(dbpath).exec("UPDATE zvk_programe SET sort=" + sort + " WHERE id=" + id);
    }
};

// A keyword and the titles the list shows for it, in list order.
struct KeywordCase {
    std::string keyword;
    // The expected titles are in list order, and a NULL title is expected as "".
    std::vector<std::string> titles;
};

// The count and the first page of every keyword agree with the titles expected.
void expectkeywordfinds(zvk::Store& store, const std::vector<KeywordCase>& cases) {
    // Only the first page of 10 rows is compared, so no case may expect more than 10 titles.
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE("keyword '" + c.keyword + "'");
        EXPECT_EQ(store.getlistcount(c.keyword), static_cast<int>(c.titles.size()));
        std::vector<std::string> titles;
        for (const ProjectRecord& r : store.getlistpage(c.keyword, 0, 10)) titles.push_back(r.title);
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(StoreTest, FreshDatabaseGetsExactTableAndBothIndexes) {
    ASSERT_FALSE(zvktest::exists(dbpath));
    store.ensuretable();
    ASSERT_TRUE(zvktest::exists(dbpath));

    // ORDER BY rowid gives creation order: the table first, then the title index, then the sort
    // index.
    Rows master = RawDb(dbpath).query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    Rows expected = {
        {"table", "zvk_programe", "zvk_programe", kCreateTableSql},
        {"index", "programe_title", "zvk_programe", "CREATE INDEX programe_title ON [zvk_programe]([title])"},
        {"index", "programe_sort", "zvk_programe", "CREATE INDEX programe_sort ON [zvk_programe]([sort])"},
    };
    EXPECT_EQ(master, expected);

    // Ordering by cid checks the column order as well as the set of column names.
    Rows columns = RawDb(dbpath).query("SELECT name FROM pragma_table_info('zvk_programe') ORDER BY cid");
    Rows names = {{"id"},       {"title"},   {"source"},      {"topath"},    {"svnpath"},
                  {"remopath"}, {"osspath"}, {"remosubpath"}, {"adminpath"}, {"imagepath"},
                  {"website"},  {"isindex"}, {"issvn"},       {"isremo"},    {"istest"},
                  {"svncmd"},   {"addtime"}, {"sort"},        {"variable"},  {"variablecont"}};
    EXPECT_EQ(columns, names);
}

TEST_F(StoreTest, ExistingTableIsNeverAltered) {
    store.ensuretable();
    // A missing index stays missing: the second run must not create anything.
    RawDb(dbpath).exec("DROP INDEX programe_sort");
    // The second call finds the table and returns without touching the indexes, so the dropped
    // sort index stays missing.
    store.ensuretable();
    Rows master = RawDb(dbpath).query("SELECT name FROM sqlite_master ORDER BY rowid");
    EXPECT_EQ(master, (Rows{{"zvk_programe"}, {"programe_title"}}));
}

TEST_F(StoreTest, TableNameInOtherCaseCountsAsExisting) {
    // Only the upper-case table exists here; ensuretable must treat it as the project table and
    // create neither a second table nor any index.
    RawDb(dbpath).exec("CREATE TABLE ZVK_PROGRAME (ID INTEGER PRIMARY KEY, TITLE text, SORT int)");
    RawDb(dbpath).exec("INSERT INTO ZVK_PROGRAME VALUES (4, 'upper', 1)");
    store.ensuretable();
    EXPECT_EQ(RawDb(dbpath).query("SELECT name FROM sqlite_master"), (Rows{{"ZVK_PROGRAME"}}));
    // Column names are matched ignoring case as well.
    auto list = store.getprojectlist();
    ASSERT_EQ(list.size(), 1u);
    // getprojectlist reads the ID and TITLE columns despite their case and returns the pair as
    // texts.
    EXPECT_EQ(list[0], (std::pair<std::string, std::string>{"4", "upper"}));
}

TEST_F(StoreTest, InsertGivesIdOneSortOneThenNextSortAfterLargest) {
    store.ensuretable();
    // On an empty table there is no last id, so getlastid returns nullopt rather than "0".
    EXPECT_EQ(store.getlastid(), std::nullopt);

    ProjectRecord first = project("first");
    first.source = "D:/site/dev";
    first.isindex = "1";
    first.variable = "a\r\nb";
    first.variablecont = "1\r\n2";
    first.sort = "99";  // the dialog's number is not used on insert
    // The insert ignores the record's sort of 99 and takes MAX(sort)+1 over an empty table, which
    // is 0+1, so the first row gets sort 1.
    EXPECT_EQ(store.insertproject(first), "1");

    auto row = store.getproject("1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, "1");
    EXPECT_EQ(row->sort, "1");
    EXPECT_EQ(row->title, "first");
    EXPECT_EQ(row->source, "D:/site/dev");
    EXPECT_EQ(row->isindex, "1");
    EXPECT_EQ(row->issvn, "0");
    EXPECT_EQ(row->variable, "a\r\nb");
    EXPECT_EQ(row->variablecont, "1\r\n2");
    EXPECT_EQ(row->addtime, "1700000200");
    // addtime and sort go in as integers even though the record holds them as text.
    EXPECT_EQ(RawDb(dbpath).query("SELECT typeof(addtime), typeof(sort) FROM zvk_programe"),
              (Rows{{"integer", "integer"}}));

    setsort("1", "41");
    // With the largest sort forced to 41, the next insert takes 41+1 = 42, whatever the row count.
    EXPECT_EQ(add("second"), "2");
    EXPECT_EQ(store.getproject("2")->sort, "42");
    EXPECT_EQ(store.getlastid(), "2");
}

TEST_F(StoreTest, UpdateWritesEveryFieldAndTheSortText) {
    store.ensuretable();
    add("old");
    ProjectRecord changed;
    changed.title = "new";
    changed.source = "s";
    changed.topath = "t";
    changed.svnpath = "v";
    changed.remopath = "r";
    changed.osspath = "o";
    changed.remosubpath = "css/";
    changed.adminpath = "a";
    changed.imagepath = "i";
    changed.website = "w";
    changed.isindex = "1";
    changed.issvn = "0";
    changed.isremo = "1";
    changed.istest = "1";
    changed.svncmd = "svn commit";
    changed.variable = "x";
    changed.variablecont = "y";
    changed.addtime = "5";  // never written by an update
    changed.sort = "+7";
    // The update writes sort as given, so "+7" is stored as the integer 7, and it leaves addtime
    // alone.
    store.updateproject("1", changed);

    auto row = store.getproject("1");
    ASSERT_TRUE(row);
    changed.id = "1";
    changed.sort = "7";
    // addtime stays as the insert wrote it, from project(), not the "5" in the changed record.
    changed.addtime = "1700000200";
    // std::tie compares all 20 fields in one expectation, so a field the update skips or swaps
    // shows up as a tuple mismatch.
    EXPECT_EQ(
        std::tie(row->id, row->title, row->source, row->topath, row->svnpath, row->remopath, row->osspath,
                 row->remosubpath, row->adminpath, row->imagepath, row->website, row->isindex, row->issvn,
                 row->isremo, row->istest, row->svncmd, row->addtime, row->sort, row->variable,
                 row->variablecont),
        std::tie(changed.id, changed.title, changed.source, changed.topath, changed.svnpath, changed.remopath,
                 changed.osspath, changed.remosubpath, changed.adminpath, changed.imagepath, changed.website,
                 changed.isindex, changed.issvn, changed.isremo, changed.istest, changed.svncmd,
                 changed.addtime, changed.sort, changed.variable, changed.variablecont));
}

TEST_F(StoreTest, SingleQuotesAreStoredAndFoundUnchanged) {
    store.ensuretable();
    ProjectRecord r = project("it's");
    r.variable = "a'b''c";
    EXPECT_EQ(store.insertproject(r), "1");
    // The quote in the title and the doubled quotes in variable both read back exactly as written,
    // so quoting on write is undone on read.
    EXPECT_EQ(store.getprojectquoted("1")->title, "it's");
    EXPECT_EQ(store.getprojectquoted("1")->variable, "a'b''c");

    r.title = "it's 2";
    r.sort = "1";
    store.updateproject("1", r);
    EXPECT_EQ(store.getproject("1")->title, "it's 2");

    // A quoted id is a value, never SQL.
    EXPECT_EQ(store.hasproject("1"), 1);
    // The injection-style id is bound as one quoted value, so it matches no row and hasproject
    // returns 0.
    EXPECT_EQ(store.hasproject("1' or '1'='1"), 0);
    EXPECT_EQ(store.getprojectquoted("1' or '1'='1"), std::nullopt);
}

TEST_F(StoreTest, KeywordFilter) {
    // An empty keyword yields no where clause at all, which lets rows with a NULL title through.
    EXPECT_EQ(zvk::keywordfilter(""), "");
    // Whitespace alone still yields a clause: the trimmed keyword is empty, so the pattern is
    // '%%'.
    EXPECT_EQ(zvk::keywordfilter("  "), "where title like '%%'");
    // " o'b \t" is trimmed and its quote removed, giving ob and the pattern '%ob%'.
    EXPECT_EQ(zvk::keywordfilter(" o'b \t"), "where title like '%ob%'");
    // quoted wraps the text in single quotes and doubles each quote inside: it's becomes 'it''s'.
    EXPECT_EQ(zvk::quoted("it's"), "'it''s'");
}

TEST_F(StoreTest, KeywordSearchCountsAndPages) {
    store.ensuretable();
    for (const char* title : {"abc", "ABC def", "o'brien", "xyz"}) add(title);
    // The row with id 9 and sort 9 and no title sorts last and reads back as an empty title.
    RawDb(dbpath).exec("INSERT INTO zvk_programe(id, sort) VALUES (9, 9)");  // a NULL title

    const std::vector<KeywordCase> cases = {
        {"", {"abc", "ABC def", "o'brien", "xyz", ""}},
        {"   ", {"abc", "ABC def", "o'brien", "xyz"}},  // blank: every non-NULL title
        {"a_c", {"abc", "ABC def"}},                    // "_" is the LIKE wildcard
        {"Ab", {"abc", "ABC def"}},
        {"'bri'en", {"o'brien"}},  // quotes are removed from the keyword
        {"%", {"abc", "ABC def", "o'brien", "xyz"}},
        {"zz", {}},
    };
    expectkeywordfinds(store, cases);
}

TEST_F(StoreTest, PagesFollowSortWithLimitAndOffset) {
    store.ensuretable();
    for (const char* title : {"e", "c", "a", "d", "b"}) add(title);
    // The resulting sort order is id 3 (a), 5 (b), 2 (c), 4 (d), 1 (e), which differs from insert
    // order.
    setsort("1", "5");
    setsort("2", "3");
    setsort("3", "1");
    setsort("4", "4");
    setsort("5", "2");

    // Page index i uses offset i*2 with limit 2: page(2) starts at offset 4 and finds only e, and
    // page(3) at offset 6 finds nothing.
    auto page = [&](int index) {
        std::string titles;
        for (const ProjectRecord& r : store.getlistpage("", index, 2)) titles += r.title;
        return titles;
    };
    EXPECT_EQ(page(0), "ab");
    EXPECT_EQ(page(1), "cd");
    EXPECT_EQ(page(2), "e");
    EXPECT_EQ(page(3), "");

    // A page row carries id, title, source, topath and sort only.
    ProjectRecord first = store.getlistpage("", 0, 1).at(0);
    // The first row by sort is id 3 with sort 1; the columns a page row does not carry stay empty.
    EXPECT_EQ(first.id, "3");
    EXPECT_EQ(first.sort, "1");
    EXPECT_EQ(first.addtime, "");
    EXPECT_EQ(first.isindex, "");
}

TEST_F(StoreTest, DeleteRemovesTheRow) {
    store.ensuretable();
    add("a");
    add("b");
    store.deleteproject("1");
    // After deleting id 1, only id 2 remains, so both hasproject and the count reflect a single
    // row.
    EXPECT_EQ(store.hasproject("1"), 0);
    EXPECT_EQ(store.hasproject("2"), 1);
    EXPECT_EQ(store.getlistcount(""), 1);
}

TEST_F(StoreTest, NullColumnsReadAsEmptyTexts) {
    store.ensuretable();
    // Only id is set; every other column is NULL.
    RawDb(dbpath).exec("INSERT INTO zvk_programe(id) VALUES (5)");
    auto row = store.getproject("5");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, "5");
    for (const std::string* member : {&row->title, &row->source, &row->remosubpath, &row->isindex,
                                      &row->addtime, &row->sort, &row->variablecont}) {
        EXPECT_EQ(*member, "");
    }
    // getprojectlist also reads a NULL title as "".
    EXPECT_EQ(store.getprojectlist(), (std::vector<std::pair<std::string, std::string>>{{"5", ""}}));
}

TEST_F(StoreTest, GbkTextReadsAsUtf8) {
    store.ensuretable();
    RawDb(dbpath).inserttitle(1, "\xD6\xD0\xCE\xC4");  // 中文 in GBK
    RawDb(dbpath).inserttitle(2, "中文");              // already UTF-8
    // The rows have sort 1 and 2, so list order is id 1 (GBK) then id 2 (UTF-8), and both read
    // back as the same UTF-8 text.
    auto list = store.getprojectlist();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].second, "中文");
    EXPECT_EQ(list[1].second, "中文");
    EXPECT_EQ(store.getproject("1")->title, "中文");

    // Text written by the store goes in as the system's programs store text (UTF-8 here, GBK on a
    // Chinese Windows) and is found by a UTF-8 keyword.
    add("项目'一");
    // The expected hex depends on whether toansi leaves the text unchanged on this system; either
    // way the quote is stored as a single byte 27, not doubled.
    EXPECT_EQ(RawDb(dbpath).query("SELECT hex(title) FROM zvk_programe WHERE id=3"),
              (Rows{{zvk::toansi("项目'一") == "项目'一" ? "E9A1B9E79BAE27E4B880" : "CFEEC4BF27D2BB"}}));
    // The keyword's quote is removed, and the remaining character is matched against the stored
    // text after conversion.
    EXPECT_EQ(store.getlistcount("'目"), 1);
}

TEST_F(StoreTest, KeywordSearchFindsGbkTitlesAsShown) {
    store.ensuretable();
    // id and sort alike, in this order.
    const std::vector<std::string> stored = {
        "\xCA\xBE\xC0\xFD\xD5\xBE\xB5\xE3",  // 示例站点 in GBK
        "示例二",                            // UTF-8
        "\xC6\xE4\xCB\xFB",                  // 其他 in GBK
        "ABC\xCA\xBE\xC0\xFD",               // ABC示例 in GBK
        "other",
        "\xE9\x54",                  // 門 in GBK: its second byte is an ASCII "T"
        "\xCA\xBE\xC0\xFD\xC8\xFD",  // 示例三 in GBK
    };
    // Each title gets id i+1 and sort i+1, so list order is the vector's order.
    for (std::size_t i = 0; i < stored.size(); ++i)
        RawDb(dbpath).inserttitle(static_cast<int>(i + 1), stored[i]);

    const std::vector<KeywordCase> cases = {
        {"示例", {"示例站点", "示例二", "ABC示例", "示例三"}},
        {"站点", {"示例站点"}},
        {"abc", {"ABC示例"}},     // ASCII case folding holds for GBK rows too
        {"示_站", {"示例站点"}},  // "_" stands for one character, not one byte
        {"示例%三", {"示例三"}},
        {"t", {"other"}},  // a byte inside a GBK character is no letter
        {"門", {"門"}},
        {"", {"示例站点", "示例二", "其他", "ABC示例", "other", "門", "示例三"}},
        {"中", {}},
    };
    expectkeywordfinds(store, cases);

    // Pages of three over the four matches: the window's count and pages agree.
    auto page = [&](int index) {
        std::vector<std::string> ids;
        for (const ProjectRecord& r : store.getlistpage("示例", index, 3)) ids.push_back(r.id);
        return ids;
    };
    EXPECT_EQ(page(0), (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_EQ(page(1), (std::vector<std::string>{"7"}));
    EXPECT_EQ(page(2), (std::vector<std::string>{}));
}

TEST_F(StoreTest, LikeKeepsSqliteRulesOnEveryConnection) {
    store.ensuretable();
    RawDb(dbpath).inserttitle(1, "\xCA\xBE\xC0\xFD");  // 示例 in GBK
    RawDb(dbpath).inserttitle(2, "50%_off");
    // A SqlConnection opened directly on the file, outside the store, shows whether LIKE behaves
    // the same on any connection.
    zvk::SqlConnection conn(dbpath);
    struct Case {
        std::string where;
        std::string ids;
    };
    const Case cases[] = {
        {"title like '示例'", "1"}, {"title like '%0!%!_%' escape '!'", "2"}, {"title like null", ""},
        {"null like title", ""},    {"title not like '%示%'", "2"},
    };
    for (const Case& c : cases) {
        std::string ids;
        for (const auto& row :
             conn.query("SELECT id FROM zvk_programe WHERE " + c.where + " ORDER BY id").rows) {
            ids += row.at(0);
        }
        EXPECT_EQ(ids, c.ids) << c.where;
    }
    // An escape of two characters must fail with SQLite's own ESCAPE message, which errortext
    // captures from the thrown error.
    EXPECT_NE(errortext([&] {
                  conn.query("SELECT 'a' like 'a' escape 'ab'");
              }).find("ESCAPE expression must be a single character"),
              std::string::npos);
}

TEST_F(StoreTest, GetProjectWithoutMatchOrWithEmptyId) {
    store.ensuretable();
    add("a");
    // Id 0 matches no row, so getproject returns nullopt.
    EXPECT_EQ(store.getproject("0"), std::nullopt);
    EXPECT_EQ(store.getprojectquoted(""), std::nullopt);  // quoted: just no row
    // getproject splices the id into the SQL unquoted, so an empty id leaves "id= limit" and
    // SQLite reports a syntax error; the parts of the error text are joined with \r.
    EXPECT_EQ(errortext([&] { store.getproject(""); }),
              "Error executing SQL.\rError [1]: SQL error or missing database.\r"
              "\"SELECT * FROM zvk_programe where id= limit 1\": near \"limit\": syntax error");
}

TEST_F(StoreTest, StatementsAreBuiltExactly) {
    // A table without addtime and with a sort text that is no number make SQLite quote the statements back.
    RawDb(dbpath).exec("CREATE TABLE zvk_programe (id INTEGER PRIMARY KEY, title, sort)");
    ProjectRecord r;
    r.title = "t'1";
    r.source = "s";
    r.topath = "t";
    r.svnpath = "v";
    r.remopath = "r";
    r.osspath = "o";
    r.remosubpath = "rs";
    r.adminpath = "a";
    r.imagepath = "i";
    r.website = "w";
    r.svncmd = "c";
    r.variable = "x";
    r.variablecont = "y";
    r.isindex = "1";
    r.issvn = "0";
    r.isremo = "1";
    r.istest = "0";
    r.addtime = "123";
    // In the insert, only the title's quote is doubled, addtime is inserted as the quoted text
    // '123', and sort comes from the MAX(sort)+1 subquery rather than the record.
    EXPECT_EQ(errortext([&] { store.insertproject(r); }),
              "Error executing SQL.\rError [1]: SQL error or missing database.\r"
              "\"INSERT INTO zvk_programe(title, source, topath, svnpath,remopath,osspath, remosubpath, "
              "adminpath, imagepath, website,svncmd,variable,variablecont, isindex, issvn, isremo, istest, "
              "addtime,sort) VALUES ('t''1', 's','t','v','r','o', 'rs', 'a', 'i', 'w', 'c', 'x', 'y', '1', "
              "'0', '1', '0', '123', (SELECT COALESCE(MAX(sort), 0) + 1 FROM zvk_programe));\": "
              "table zvk_programe has no column named source");

    r.sort = "abc";
    // The update splices sort unquoted, as sort=abc, and the id unquoted, as id=7, and writes no
    // addtime.
    EXPECT_EQ(errortext([&] { store.updateproject("7", r); }),
              "Error executing SQL.\rError [1]: SQL error or missing database.\r"
              "\"UPDATE zvk_programe set title='t''1',source='s',topath='t',svnpath='v',remopath='r',"
              "osspath='o',remosubpath='rs',adminpath='a',imagepath='i',website='w',isindex='1',issvn='0',"
              "isremo='1',istest='0',svncmd='c',variable='x',variablecont='y',sort=abc where id=7;\": "
              "no such column: source");

    // Page 3 with a page size of 20 gives limit 20 offset 3*20 = 60, and the keyword k becomes
    // '%k%'.
    EXPECT_EQ(errortext([&] { store.getlistpage("k", 3, 20); }),
              "Error executing SQL.\rError [1]: SQL error or missing database.\r"
              "\"SELECT `id`,`title`,`source`,`topath`,`sort` FROM zvk_programe where title like '%k%' "
              "order by sort ASC limit 20 offset 60\": no such column: source");
}

TEST_F(StoreTest, UnopenableDatabase) {
    // The parent folder does not exist, so SQLite cannot create the file.
    std::string path = tmp / "missing/voduvide.db";
    Store bad(path);
    // Constructing the Store succeeds, and the open failure surfaces only at the first operation,
    // with the path quoted in the message.
    EXPECT_EQ(errortext([&] { bad.ensuretable(); }),
              "Failed to open database \"" + path + "\" : unable to open database file");
}

TEST_F(StoreTest, LockedDatabase) {
    store.ensuretable();
    add("a");
    RawDb holder(dbpath);
    // The exclusive transaction blocks both reading and writing from every other connection until
    // the ROLLBACK below.
    holder.exec("BEGIN EXCLUSIVE");

    // A fresh connection meets the lock while compiling, since the schema must be read first.
    EXPECT_EQ(errortext([&] { store.getprojectlist(); }),
              "Error executing SQL.\rError [5]: The database file is locked.\r"
              "\"SELECT id,title FROM zvk_programe order by sort asc\": database is locked");
    // The delete fails on the lock with code 5, so the row survives.
    EXPECT_EQ(errortext([&] { store.deleteproject("1"); }),
              "Error executing SQL.\rError [5]: The database file is locked.\r"
              "\"DELETE FROM zvk_programe where id=1\": database is locked");

    holder.exec("ROLLBACK");
    // After the ROLLBACK the lock is gone and the row from add is still there.
    EXPECT_EQ(store.hasproject("1"), 1);
}

// The connection wrapper's own failure texts, for the paths a store operation cannot reach on demand.
TEST_F(StoreTest, ConnectionFailureTexts) {
    store.ensuretable();
    add("a");
    zvk::SqlConnection conn(dbpath);
    // The value lookup finds the NUMS column under the name nums, so column names are matched
    // ignoring case.
    EXPECT_EQ(conn.query("SELECT 1 AS NUMS").value(0, "nums"), "1");

    // A text that holds only a comment compiles to no statement, and exec reports the bare prepare
    // text with no SQLite code.
    EXPECT_EQ(errortext([&] { conn.exec("  -- nothing"); }), "Could not prepare SQL statement");
    // abs of the smallest 64-bit integer overflows while the statement runs, so query reports
    // "Could not retrieve data" with code 1.
    EXPECT_EQ(errortext([&] { conn.query("SELECT abs(-9223372036854775808)"); }),
              "Could not retrieve data.\rError [1]: SQL error or missing database.\r"
              "\"SELECT abs(-9223372036854775808)\": integer overflow");
    // Id 1 already exists from add, so the insert breaks the primary key and exec reports code 19.
    EXPECT_EQ(errortext([&] { conn.exec("INSERT INTO zvk_programe(id) VALUES (1)"); }),
              "Error executing SQL statement.\rError [19]: Abort due to constraint violation.\r"
              "\"INSERT INTO zvk_programe(id) VALUES (1)\": UNIQUE constraint failed: zvk_programe.id");

    // With the schema already known, the lock is met only while stepping.
    RawDb holder(dbpath);
    holder.exec("BEGIN EXCLUSIVE");
    // Under the lock, query gives only the generic prepare text, while exec below carries code 5
    // and the SQL.
    EXPECT_EQ(errortext([&] { conn.query("SELECT id FROM zvk_programe"); }),
              "Could not prepare SQL statement");
    EXPECT_EQ(errortext([&] { conn.exec("DELETE FROM zvk_programe"); }),
              "Error executing SQL statement.\rError [5]: The database file is locked.\r"
              "\"DELETE FROM zvk_programe\": database is locked");
}

TEST(Timestamp, RoundsMillisecondsUpAndShiftsByTheFixedOffset) {
    // The results show timestamptext(s, ms) as s minus 28600, plus one second when ms is above
    // zero: 1700000000 gives 1699971400, and with 1 or 999 ms it gives 1699971401.
    EXPECT_EQ(zvk::timestamptext(0, 0), "-28600");
    EXPECT_EQ(zvk::timestamptext(1700000000, 0), "1699971400");
    EXPECT_EQ(zvk::timestamptext(1700000000, 1), "1699971401");
    EXPECT_EQ(zvk::timestamptext(1700000000, 999), "1699971401");
    // -1 s plus 500 ms is -0.5 s, which rounds up to 0, so the result is 0 - 28600.
    EXPECT_EQ(zvk::timestamptext(-1, 500), "-28600");  // -0.5 s rounds up to 0
}

TEST(Timestamp, OnAClockAtUtcPlusEightIsUnixTimePlus200) {
    const char* old = std::getenv("TZ");
    // TZ is saved so it can be restored afterwards, or removed again if it was unset.
    std::string saved = old ? old : "";
    zvktest::setenvironment("TZ", "CST-8");
    // tzset makes the C library reread TZ; without it, the new zone would not apply to the
    // local-time conversion.
    tzset();
    std::int64_t before = time(nullptr);
    std::int64_t stamp = std::stoll(zvk::timestamptext());
    std::int64_t after = time(nullptr);
    zvktest::setenvironment("TZ", old ? std::optional<std::string>(saved) : std::nullopt);
    tzset();
    EXPECT_GE(stamp, before + 200);
    // The upper bound adds one second more than the lower, because the milliseconds can round the
    // stamp up by one.
    EXPECT_LE(stamp, after + 201);
}

}  // namespace
