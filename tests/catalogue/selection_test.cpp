/*
 * Tests choosing a project. loadlist fills SelectorLists from the zvk_programe table behind a
 * leading placeholder entry with id "0". loadinfo copies one row into CurrentProject with folder
 * paths and flags normalised, calling the optional LoadInfoSteps hooks in a fixed order. The
 * fixture gives each test a Store in its own temporary directory, adds rows with insertproject and
 * sets sort through raw SQL so exact sort values can be chosen. The failure cases check how much
 * of the lists or the project is already changed when an Error is thrown.
 */
#include "catalogue/selection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "testutil.h"

namespace {

using zvk::CurrentProject;
using zvk::ProjectRecord;
using zvktest::errortext;

ProjectRecord record(const std::string& title) {
    // All four flags are "0" and addtime is "1"; every other column keeps its default.
    ProjectRecord r;
    r.title = title;
    r.isindex = r.issvn = r.isremo = r.istest = "0";
    r.addtime = "1";
    return r;
}

class SelectionTest : public ::testing::Test {
  protected:
    zvktest::TempDir tmp;
    zvk::Store store{tmp / "voduvide.db"};

    void SetUp() override { store.ensuretable(); }

    std::string add(const ProjectRecord& r) { return store.insertproject(r); }
    // Both values go into the SQL text unquoted.
    void setsort(const std::string& id, const std::string& sort) {
        zvk::SqlConnection(store.path()).exec("UPDATE zvk_programe SET sort=" + sort + " WHERE id=" + id);
    }
};

// ---- loadlist and the two lists ----

TEST_F(SelectionTest, LoadlistPutsPlaceholderFirstThenTitlesInSortOrder) {
    std::string a = add(record("A"));
    std::string b = add(record("B"));
    std::string c = add(record("C"));
    setsort(a, "2");
    setsort(b, "1");
    setsort(c, "3");

    zvk::SelectorLists lists;
    lists.titles = {"stale"};
    lists.selected = 0;
    zvk::loadlist(store, lists);
    // The stale title is gone. After the placeholder, entries follow ascending sort: B=1, A=2,
    // C=3. Both texts show the placeholder and nothing is selected.
    EXPECT_EQ(lists.titles, (std::vector<std::string>{"请选择项目", "B", "A", "C"}));
    EXPECT_EQ(lists.ids, (std::vector<std::string>{"0", b, a, c}));
    EXPECT_EQ(lists.titletext, "请选择项目");
    EXPECT_EQ(lists.idtext, "0");
    EXPECT_EQ(lists.selected, -1);

    // select(2) picks the third entry, A, and copies its id and title into the texts. select(-1)
    // empties idtext.
    lists.select(2);
    EXPECT_EQ(lists.idtext, a);
    EXPECT_EQ(lists.titletext, "A");
    lists.select(-1);
    EXPECT_EQ(lists.selected, -1);
    EXPECT_EQ(lists.idtext, "");
}

// loadlist creates the table itself, so a new database yields only the placeholder and an empty
// table.
TEST_F(SelectionTest, LoadlistCreatesTheTableOnAFreshDatabase) {
    zvktest::TempDir fresh;
    zvk::Store empty(fresh / "voduvide.db");
    zvk::SelectorLists lists;
    zvk::loadlist(empty, lists);
    EXPECT_EQ(lists.titles, std::vector<std::string>{"请选择项目"});
    EXPECT_EQ(lists.ids, std::vector<std::string>{"0"});
    EXPECT_EQ(empty.getlistcount(""), 0);
}

TEST_F(SelectionTest, LoadlistFailures) {
    zvk::SelectorLists before;
    before.titles = {"x", "y"};
    before.ids = {"1", "2"};
    before.titletext = "y";
    before.idtext = "2";
    before.selected = 1;

    // ensuretable fails: nothing is touched.
    zvk::Store unopenable(tmp / "missing/voduvide.db");
    // This copy is what each failing call below starts from.
    zvk::SelectorLists lists = before;
    EXPECT_THROW(zvk::loadlist(unopenable, lists), zvk::Error);
    EXPECT_EQ(lists.titles, before.titles);
    EXPECT_EQ(lists.ids, before.ids);
    EXPECT_EQ(lists.idtext, "2");

    // getprojectlist fails: only the placeholder entries remain.
    zvktest::TempDir other;
    // This table has no sort column. The checks below show the lists were already reset to the
    // placeholder before the failure.
    zvk::SqlConnection(other / "voduvide.db")
        .exec("CREATE TABLE zvk_programe (id INTEGER PRIMARY KEY, title)");
    zvk::Store nosort(other / "voduvide.db");
    EXPECT_THROW(zvk::loadlist(nosort, lists), zvk::Error);
    EXPECT_EQ(lists.titles, std::vector<std::string>{"请选择项目"});
    EXPECT_EQ(lists.ids, std::vector<std::string>{"0"});
}

// ---- loadinfo ----

TEST_F(SelectionTest, LoadinfoNormalisesFolderPaths) {
    struct Case {
        // Pointers to members let one table cover columns of both types.
        std::string ProjectRecord::*column;
        std::string CurrentProject::*member;
        std::string stored;
        std::string loaded;
    };
    // Folder fields swap backslashes for slashes and gain a trailing slash unless empty.
    // remosubpath gains the slash but keeps backslashes. title only swaps backslashes. osspath,
    // adminpath and variable stay as stored.
    const Case cases[] = {
        {&ProjectRecord::source, &CurrentProject::source, "D:/site/dev", "D:/site/dev/"},
        {&ProjectRecord::source, &CurrentProject::source, "/home/me/site/", "/home/me/site/"},
        {&ProjectRecord::topath, &CurrentProject::topath, "D:\\site\\out", "D:/site/out/"},
        {&ProjectRecord::svnpath, &CurrentProject::svnpath, "C:\\svn\\site", "C:/svn/site/"},
        {&ProjectRecord::svnpath, &CurrentProject::svnpath, "", ""},
        {&ProjectRecord::remopath, &CurrentProject::remopath, "C:\\remote\\", "C:/remote/"},
        {&ProjectRecord::remosubpath, &CurrentProject::remosubpath, "css/blue", "css/blue/"},
        {&ProjectRecord::remosubpath, &CurrentProject::remosubpath, "css\\blue", "css\\blue/"},
        {&ProjectRecord::remosubpath, &CurrentProject::remosubpath, "", ""},
        {&ProjectRecord::title, &CurrentProject::title, "A\\B", "A/B"},
        {&ProjectRecord::title, &CurrentProject::title, "A/B", "A/B"},
        {&ProjectRecord::osspath, &CurrentProject::osspath, "\\oss\\x", "\\oss\\x"},
        {&ProjectRecord::adminpath, &CurrentProject::adminpath, "/admin", "/admin"},
        {&ProjectRecord::variable, &CurrentProject::variable, "a\r\nb", "a\r\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stored '" + c.stored + "'");
        ProjectRecord r = record("");
        r.*c.column = c.stored;
        std::string id = add(r);
        CurrentProject project;
        // Empty steps means no hooks are called.
        zvk::loadinfo(store, id, project, {});
        EXPECT_EQ(project.*c.member, c.loaded);
    }
}

TEST_F(SelectionTest, LoadinfoFlagsAreSetExactlyByOne) {
    struct Case {
        std::string stored;
        bool set;
    };
    // Only the exact text "1" sets a flag, so " 1" and "true" do not.
    const Case cases[] = {{"1", true}, {"0", false}, {"true", false}, {"", false}, {" 1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("flag '" + c.stored + "'");
        ProjectRecord r = record("f");
        r.isindex = r.issvn = r.isremo = r.istest = c.stored;
        std::string id = add(r);
        CurrentProject project;
        zvk::loadinfo(store, id, project, {});
        EXPECT_EQ(project.isindex, c.set);
        EXPECT_EQ(project.issvn, c.set);
        EXPECT_EQ(project.isremo, c.set);
        EXPECT_EQ(project.istest, c.set);
    }
}

TEST_F(SelectionTest, LoadinfoRunsItsStepsInOrderAndPlaceholderClearsEverything) {
    ProjectRecord r = record("Site");
    r.source = "/dev";
    r.topath = "/out";
    r.osspath = "/oss";
    r.svncmd = "svn commit";
    r.variable = "name";
    r.variablecont = "value";
    r.isindex = r.issvn = r.isremo = r.istest = "1";
    std::string id = add(r);

    // The hooks record their order. stamp builds jsversion from SelectedProjectId, so the later
    // clear can show that jsversion survives.
    std::vector<std::string> calls;
    CurrentProject project;
    zvk::LoadInfoSteps steps;
    steps.timeroff = [&] { calls.push_back("timeroff"); };
    // The snapshot must already see the loaded, normalised project.
    steps.snapshot = [&] { calls.push_back("snapshot " + project.source); };
    steps.timeron = [&] { calls.push_back("timeron"); };
    steps.stamp = [&] {
        calls.push_back("stamp");
        project.jsversion = "v" + project.SelectedProjectId;
    };

    // The surrounding whitespace is trimmed off the id before lookup, since SelectedProjectId then
    // equals the bare id.
    zvk::loadinfo(store, " " + id + "\t", project, steps);
    EXPECT_EQ(calls, (std::vector<std::string>{"timeroff", "snapshot /dev/", "timeron", "stamp"}));
    EXPECT_EQ(project.SelectedProjectId, id);
    EXPECT_TRUE(project.loaded);
    EXPECT_EQ(project.title, "Site");
    EXPECT_EQ(project.topath, "/out/");
    EXPECT_EQ(project.svncmd, "svn commit");
    EXPECT_EQ(project.variablecont, "value");
    EXPECT_TRUE(project.istest);

    calls.clear();
    steps.stamp = nullptr;  // so jsversion shows what the clearing kept
    // Id "0" clears every field checked below except jsversion, which keeps "v" plus the earlier
    // id. A null stamp hook is skipped, and the snapshot already sees an empty source.
    zvk::loadinfo(store, "0", project, steps);
    EXPECT_EQ(calls, (std::vector<std::string>{"timeroff", "snapshot ", "timeron"}));
    CurrentProject cleared;
    cleared.SelectedProjectId = "0";
    cleared.jsversion = "v" + id;
    EXPECT_EQ(
        std::tie(project.SelectedProjectId, project.title, project.source, project.topath, project.svnpath,
                 project.remopath, project.osspath, project.remosubpath, project.adminpath, project.imagepath,
                 project.website, project.svncmd, project.variable, project.variablecont, project.isindex,
                 project.issvn, project.isremo, project.istest, project.jsversion),
        std::tie(cleared.SelectedProjectId, cleared.title, cleared.source, cleared.topath, cleared.svnpath,
                 cleared.remopath, cleared.osspath, cleared.remosubpath, cleared.adminpath, cleared.imagepath,
                 cleared.website, cleared.svncmd, cleared.variable, cleared.variablecont, cleared.isindex,
                 cleared.issvn, cleared.isremo, cleared.istest, cleared.jsversion));
    // The placeholder has no row: nothing is loaded, whatever was before.
    EXPECT_FALSE(project.loaded);
}

TEST_F(SelectionTest, LoadinfoWithEmptyIdFailsAfterClearing) {
    ProjectRecord r = record("Site");
    r.source = "/dev";
    r.isremo = "1";
    std::string id = add(r);
    CurrentProject project;
    zvk::loadinfo(store, id, project, {});
    ASSERT_TRUE(project.isremo);
    ASSERT_TRUE(project.loaded);

    std::vector<std::string> calls;
    zvk::LoadInfoSteps steps;
    steps.timeroff = [&] { calls.push_back("timeroff"); };
    steps.snapshot = [&] { calls.push_back("snapshot"); };
    steps.timeron = [&] { calls.push_back("timeron"); };
    steps.stamp = [&] { calls.push_back("stamp"); };
    // A blank id trims to empty, leaving nothing between "id=" and "limit" in the query, so the
    // SQL fails. Only timeroff has run by then.
    EXPECT_EQ(errortext([&] { zvk::loadinfo(store, "  ", project, steps); }),
              "Error executing SQL.\rError [1]: SQL error or missing database.\r"
              "\"SELECT * FROM zvk_programe where id= limit 1\": near \"limit\": syntax error");
    EXPECT_EQ(calls, std::vector<std::string>{"timeroff"});
    // The project fields were cleared before the failing query, not kept from the earlier load.
    EXPECT_EQ(project.SelectedProjectId, "");
    EXPECT_EQ(project.title, "");
    EXPECT_EQ(project.source, "");
    EXPECT_FALSE(project.isremo);
    EXPECT_FALSE(project.loaded);
}

}  // namespace
