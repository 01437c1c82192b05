/*
 * Tests the list screen's logic. It covers page arithmetic and navigation in ListPaging, the count
 * and position texts, the paging-button states, and turning a click's x coordinate into an action
 * from the column widths. It also covers icon placement, output-folder cleanup and the conversions
 * between a stored project row and the dialog fields. SaveProjectTest works on a real Store in a
 * fresh temporary directory, so saveproject's insert-or-update choice is checked against actual
 * rows.
 */
#include "catalogue/listlogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

using zvk::ListClick;

TEST(ListPagingTest, CountsTextsAndButtonsFollowTheCount) {
    struct Case {
        int records, pageindex;
        int pages;
        std::string counts, position;
        bool first, previous, next, last;
    };
    // With 20 rows per page, pages = ceil(records / 20), so 21 gives 2 and 45 gives 3. First and
    // previous are on when the index is above 0. Next and last are on when the index is below
    // PageCount - 1. The position text shows index + 1.
    const Case cases[] = {
        {0, 0, 0, "共有0条符合条件的记录", "当前1页/共0页", false, false, false, false},
        {1, 0, 1, "共有1条符合条件的记录", "当前1页/共1页", false, false, false, false},
        {20, 0, 1, "共有20条符合条件的记录", "当前1页/共1页", false, false, false, false},
        {21, 0, 2, "共有21条符合条件的记录", "当前1页/共2页", false, false, true, true},
        {21, 1, 2, "共有21条符合条件的记录", "当前2页/共2页", true, true, false, false},
        {45, 1, 3, "共有45条符合条件的记录", "当前2页/共3页", true, true, true, true},
        // After the only row of the last page is deleted the index stays beyond the last page.
        {20, 1, 1, "共有20条符合条件的记录", "当前2页/共1页", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, page index " + std::to_string(c.pageindex));
        zvk::ListPaging paging;
        paging.PageIndex = c.pageindex;
        // setcount recomputes PageCount but leaves a preset PageIndex alone, even when it is past
        // the last page.
        paging.setcount(c.records);
        EXPECT_EQ(paging.PageCount, c.pages);
        EXPECT_EQ(paging.PageIndex, c.pageindex);
        EXPECT_EQ(zvk::countstext(paging.RecordCount), c.counts);
        EXPECT_EQ(zvk::pagetext(paging.PageIndex, paging.PageCount), c.position);
        zvk::PagingButtons b = zvk::setbutton(paging.PageIndex, paging.PageCount);
        EXPECT_EQ(b.first, c.first);
        EXPECT_EQ(b.previous, c.previous);
        EXPECT_EQ(b.next, c.next);
        EXPECT_EQ(b.last, c.last);
    }
}

TEST(ListPagingTest, MovesBetweenPages) {
    zvk::ListPaging paging;
    EXPECT_EQ(paging.PageSize, 20);
    // At index 0, previous returns false and does not move.
    EXPECT_FALSE(paging.previous());
    EXPECT_EQ(paging.PageIndex, 0);

    paging.setcount(61);
    // 61 records at 20 per page make 4 pages, so last goes to index 3.
    paging.last();
    EXPECT_EQ(paging.PageIndex, 3);
    EXPECT_TRUE(paging.previous());
    EXPECT_EQ(paging.PageIndex, 2);
    paging.next();
    paging.next();  // nothing stops a move past the last page; its page is simply empty
    EXPECT_EQ(paging.PageIndex, 4);
    paging.first();
    EXPECT_EQ(paging.PageIndex, 0);

    paging.setcount(0);
    // With no records PageCount is 0, and last lands on PageCount - 1, which is -1.
    paging.last();
    EXPECT_EQ(paging.PageIndex, -1);
}

TEST(ListClickTest, EditAndDeleteColumnsByPosition) {
    // The first five widths sum to 954, so the sixth column runs 954 to 1004. Both boundary pixels
    // select. Everything past 1004 removes, even beyond the seventh column's right edge at 1054.
    const std::vector<int> widths = {50, 154, 350, 350, 50, 50, 50};  // edit column spans 954..1004
    struct Case {
        int x;
        ListClick action;
    };
    const Case cases[] = {
        {0, ListClick::select},    {100, ListClick::select},  {954, ListClick::select},
        {955, ListClick::edit},    {1003, ListClick::edit},   {1004, ListClick::select},
        {1005, ListClick::remove}, {2000, ListClick::remove},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvk::clickaction(widths, c.x), c.action) << "x = " << c.x;
    }
}

TEST(ListClickTest, IconSitsTwelveInAndCentred) {
    // The expected values fit x = left + 12 and y = top + (height - 24) / 2, with integer division
    // toward zero. For example, 56 + 4/2 = 58, 0 + 3/2 = 1 and 10 + (-4)/2 = 8.
    zvk::Point p = zvk::iconplace(954, 56, 28);
    EXPECT_EQ(p.x, 966);
    EXPECT_EQ(p.y, 58);
    p = zvk::iconplace(0, 0, 27);  // the odd pixel goes below the icon
    EXPECT_EQ(p.y, 1);
    p = zvk::iconplace(0, 10, 20);  // a row lower than the icon: halved toward zero
    EXPECT_EQ(p.y, 8);
}

TEST(ListClickTest, OutputFolderOfARow) {
    // Empty or whitespace-only text has no folder. Otherwise surrounding spaces are trimmed and
    // backslashes become slashes, and a trailing separator is kept.
    EXPECT_FALSE(zvk::outputfolder("").has_value());
    EXPECT_FALSE(zvk::outputfolder("  \t").has_value());
    EXPECT_EQ(zvk::outputfolder(" /srv/site/out ").value(), "/srv/site/out");
    EXPECT_EQ(zvk::outputfolder("D:\\site\\out\\").value(), "D:/site/out/");
}

TEST(DialogFieldsTest, LoadsARowOrEmptyFields) {
    // Without a row, text fields are empty, sort is "0" and every flag is off.
    zvk::DialogFields none = zvk::dialogfields(std::nullopt);
    EXPECT_EQ(none.title, "");
    EXPECT_EQ(none.sort, "0");
    EXPECT_FALSE(none.isindex || none.issvn || none.isremo || none.istest);

    zvk::ProjectRecord row;
    row.title = "it's";
    row.sort = "7";
    row.variable = "a\r\nb";
    row.isindex = "1";
    row.issvn = "true";  // only "1" is set
    row.isremo = "";
    row.istest = "1";
    zvk::DialogFields f = zvk::dialogfields(row);
    EXPECT_EQ(f.title, "it's");
    EXPECT_EQ(f.sort, "7");
    EXPECT_EQ(f.variable, "a\r\nb");
    EXPECT_TRUE(f.isindex);
    EXPECT_FALSE(f.issvn);
    EXPECT_FALSE(f.isremo);
    EXPECT_TRUE(f.istest);
}

// The expected values show that title, source and sort are trimmed. The sort text is kept as typed
// when it passes the 32-bit integer rules and becomes "0" otherwise. Flags are written as "1" or
// "0", and addtime is the passed argument.
TEST(DialogFieldsTest, SaveValuesTrimFlagAndCheckTheSortText) {
    zvk::DialogFields f;
    f.title = "  站点 ";
    f.source = "\t/srv/dev\r\n";
    f.variable = "\r\n\r\nname1\r\n\r\nname2\r\n ";
    f.issvn = true;
    struct Case {
        std::string sort, saved;
    };
    const Case cases[] = {
        {"12", "12"}, {" 12 ", "12"}, {"+7", "+7"},        {"$1F", "$1F"}, {"12 abc", "0"},
        {"abc", "0"}, {"", "0"},      {"2147483648", "0"}, {"-5", "-5"},
    };
    for (const Case& c : cases) {
        f.sort = c.sort;
        zvk::ProjectRecord v = zvk::savevalues(f, "1700000200");
        EXPECT_EQ(v.sort, c.saved) << "sort text '" << c.sort << "'";
        EXPECT_EQ(v.title, "站点");
        EXPECT_EQ(v.source, "/srv/dev");
        // Blank lines at the ends go, a blank line inside stays.
        EXPECT_EQ(v.variable, "name1\r\n\r\nname2");
        EXPECT_EQ(v.isindex, "0");
        EXPECT_EQ(v.issvn, "1");
        EXPECT_EQ(v.addtime, "1700000200");
    }
}

TEST(DialogFieldsTest, MemoLineBreaks) {
    // memotostore turns bare \n into \r\n and leaves \r\n alone. memotoedit turns \r\n and a lone
    // \r into \n, so a round trip gives back the stored text.
    EXPECT_EQ(zvk::memotostore("a\nb\n\nc"), "a\r\nb\r\n\r\nc");
    EXPECT_EQ(zvk::memotostore("a\r\nb"), "a\r\nb");
    EXPECT_EQ(zvk::memotoedit("a\r\nb\r\n\r\nc"), "a\nb\n\nc");
    EXPECT_EQ(zvk::memotoedit("a\rb\nc"), "a\nb\nc");
    EXPECT_EQ(zvk::memotostore(zvk::memotoedit("x\r\ny")), "x\r\ny");
}

// Each test gets its own directory and database, with the table created before the test body runs.
class SaveProjectTest : public ::testing::Test {
  protected:
    zvktest::TempDir dir;
    zvk::Store store{dir / "voduvide.db"};
    void SetUp() override { store.ensuretable(); }
};

TEST_F(SaveProjectTest, InsertsThenUpdatesTheSameRow) {
    zvk::DialogFields f;
    f.title = "first";
    f.sort = "9";
    // Edit id "0" inserts the row, and the new row's id is returned.
    std::string editid = zvk::saveproject(store, "0", zvk::savevalues(f, "100"));
    EXPECT_EQ(editid, "1");
    auto row = store.getproject("1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->sort, "1");  // an insert takes the next sort number, not the field's
    EXPECT_EQ(row->addtime, "100");

    f.title = "renamed";
    f.sort = "abc";
    EXPECT_EQ(zvk::saveproject(store, editid, zvk::savevalues(f, "999")), "1");
    row = store.getproject("1");
    EXPECT_EQ(row->title, "renamed");
    // On update the sort text "abc" is saved as "0".
    EXPECT_EQ(row->sort, "0");
    EXPECT_EQ(row->addtime, "100");  // written once
    EXPECT_EQ(store.getlistcount(""), 1);
}

// The three inserted rows all take sequential sort numbers. The two updates that follow then set
// rows 1 and 2 to 15 and 17.
TEST_F(SaveProjectTest, AnIntegerSortTextIsStoredAsTheIntegerItStandsFor) {
    // Two neighbours at 15 and 17; the edited row lands before, between or after them.
    zvk::DialogFields f;
    for (const char* title : {"low", "high", "edited"}) {
        f.title = title;
        zvk::saveproject(store, "0", zvk::savevalues(f, "1"));
    }
    f.title = "low";
    f.sort = "15";
    zvk::saveproject(store, "1", zvk::savevalues(f, "1"));
    f.title = "high";
    f.sort = "17";
    zvk::saveproject(store, "2", zvk::savevalues(f, "1"));

    struct Case {
        std::string typed, stored, order;
    };
    const Case cases[] = {
        {"$10", "16", "low,edited,high"},   {"x10", "16", "low,edited,high"},
        {"X10", "16", "low,edited,high"},   {"0x10", "16", "low,edited,high"},
        {"0X1f", "31", "low,high,edited"},  {" 16 ", "16", "low,edited,high"},
        {"+7", "7", "edited,low,high"},     {"016", "16", "low,edited,high"},
        {"-$10", "-16", "edited,low,high"}, {"$FFFFFFFF", "-1", "edited,low,high"},
        {"12 abc", "0", "edited,low,high"}, {"2147483647", "2147483647", "low,high,edited"},
    };
    f.title = "edited";
    for (const Case& c : cases) {
        SCOPED_TRACE("sort text '" + c.typed + "'");
        f.sort = c.typed;
        EXPECT_EQ(zvk::saveproject(store, "3", zvk::savevalues(f, "1")), "3");
        EXPECT_EQ(store.getproject("3")->sort, c.stored);
        std::string order;
        // The order of the listed titles shows how the stored sort value compares numerically. For
        // example, "$10" stored as 16 lands between 15 and 17, while 2147483647 lands after them.
        for (const zvk::ProjectRecord& r : store.getlistpage("", 0, 20)) {
            order += (order.empty() ? "" : ",") + r.title;
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(SaveProjectTest, AnIdWithoutARowSavesANewProject) {
    zvk::DialogFields f;
    f.title = "a";
    zvk::saveproject(store, "0", zvk::savevalues(f, "1"));
    f.title = "b";
    // An id with no matching row inserts instead, returning the next id, 2, while id 42 stays
    // unused.
    EXPECT_EQ(zvk::saveproject(store, "42", zvk::savevalues(f, "1")), "2");
    EXPECT_EQ(store.getlistcount(""), 2);
}

}  // namespace
