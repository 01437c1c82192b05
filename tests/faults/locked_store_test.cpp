// Another program holds a lock on the project database. The store sets no busy time-out, so every
// operation that needs the lock fails at once with the store's own text, changes nothing, and
// works again once the lock is gone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "platform/error.h"
#include "testutil.h"

namespace {

using zvk::ProjectRecord;
using zvk::Store;

ProjectRecord record(const std::string& title) {
    ProjectRecord r;
    r.title = title;
    r.source = "/dev/";
    r.topath = "/out/";
    r.isindex = r.issvn = r.isremo = r.istest = "0";
    r.addtime = "1745457000";
    r.sort = "1";
    return r;
}

struct StoreOperation {
    const char* name;
    bool writes;
    std::function<void(Store&)> run;
};

const std::vector<StoreOperation>& operations() {
    static const std::vector<StoreOperation> ops = {
        {"ensuretable", false, [](Store& s) { s.ensuretable(); }},
        {"getlistcount", false, [](Store& s) { s.getlistcount("甲"); }},
        {"getlistpage", false, [](Store& s) { s.getlistpage("", 0, 10); }},
        {"getprojectquoted", false, [](Store& s) { s.getprojectquoted("1"); }},
        {"hasproject", false, [](Store& s) { s.hasproject("1"); }},
        {"getlastid", false, [](Store& s) { s.getlastid(); }},
        {"getprojectlist", false, [](Store& s) { s.getprojectlist(); }},
        {"getproject", false, [](Store& s) { s.getproject("1"); }},
        {"updateproject", true, [](Store& s) { s.updateproject("1", record("改过")); }},
        {"insertproject", true, [](Store& s) { s.insertproject(record("新的")); }},
        {"deleteproject", true, [](Store& s) { s.deleteproject("2"); }},
    };
    return ops;
}

// The store's text for a statement that met the lock: a phrase, SQLite's code 5 with its
// description, the statement and SQLite's message; or, for a query whose rows could not be read,
// the phrase alone.
bool islockerror(const std::string& text) {
    static const std::regex shape(
        "(Error executing SQL|Could not prepare SQL statement|Error executing SQL statement|Could not "
        "retrieve "
        "data)\\.\rError \\[5\\]: The database file is locked\\.\r\"[^\r]*\": database is locked");
    return text == "Could not prepare SQL statement" || std::regex_match(text, shape);
}

class LockedStore : public ::testing::Test {
  protected:
    zvktest::TempDir tmp;
    std::string db = tmp / "voduvide.db";
    Store store{db};
    sqlite3* other = nullptr;

    void SetUp() override {
        store.ensuretable();
        ASSERT_EQ(store.insertproject(record("甲")), "1");
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(other); }

    void onother(const char* sql) {
        ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // The table as a fresh connection sees it: (id, title, sort) of every row.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& r : store.getlistpage("", 0, 100))
            out.push_back(r.id + "|" + r.title + "|" + r.sort);
        return out;
    }
};

TEST_F(LockedStore, AnExclusiveLockFailsEveryOperationAtOnceAndChangesNothing) {
    const auto before = rows();
    onother("BEGIN EXCLUSIVE");
    for (const auto& op : operations()) {
        const std::string error = zvktest::errortext([&] { op.run(store); });
        EXPECT_TRUE(islockerror(error)) << op.name << " under another connection's exclusive lock: " << error;
    }
    onother("COMMIT");
    EXPECT_EQ(rows(), before);
    for (const auto& op : operations()) EXPECT_NO_THROW(op.run(store)) << op.name;
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|改过|1"}));
}

TEST_F(LockedStore, AnotherWriterBlocksWritesOnlyAndReadsSeeTheCommittedRows) {
    onother("BEGIN IMMEDIATE");
    onother("UPDATE zvk_programe SET title='未提交'");
    for (const auto& op : operations()) {
        if (!op.writes) {
            EXPECT_NO_THROW(op.run(store)) << op.name;
            continue;
        }
        const std::string error = zvktest::errortext([&] { op.run(store); });
        EXPECT_TRUE(islockerror(error)) << op.name << " while another writer held the lock: " << error;
    }
    EXPECT_EQ(store.getproject("1")->title, "甲");
    onother("ROLLBACK");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|甲|1"}));
    for (const auto& op : operations()) EXPECT_NO_THROW(op.run(store)) << op.name;
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|改过|1"}));
}

}  // namespace
