// Cell properties and where they come from, the mask rules, and rows and columns that come and
// go with their cells.
#include "gridtest.h"

#include <cstring>
#include <functional>

using namespace gridtest;

namespace {

// Each case holds a mask, a text and whether UGMaskAccepts takes it. A '9' position takes a digit,
// a '&' position takes any character (a space too), and a '#' position takes a digit or a sign. An
// empty mask takes anything, and a text may be shorter than its mask ("+1" passes "#99").
TEST(CellMask, Rules)
{
    struct Case
    {
        const char* mask;
        const char* text;
        bool accepted;
    };
    // Worked case: in "#99" against "1-2", the '-' falls on a '9' position, so it is refused. In
    // "##" against "5-", the '-' falls on a '#' position, so it passes. The two-byte "\xC3\xA9"
    // counts as one character: two of them fit "&&" but not "&".
    const Case cases[] = {
        {"", "anything at all", true},
        {"&&&", "a b", true},
        {"&&&", "abcd", false}, // no longer than the mask
        {"999", "123", true},
        {"999", "12a", false},
        {"999", "-12", false},
        {"#99", "-12", true},
        {"#99", "+1", true},
        {"#99", "1-2", false}, // a sign only where the mask has '#'
        {"##", "5-", true},
        {"99/99", "12/3", true}, // other mask characters stand for themselves
        {"99/99", "12-3", false},
        {"&&", "\xC3\xA9\xC3\xA9", true}, // characters, not bytes
        {"&", "\xC3\xA9\xC3\xA9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UGMaskAccepts(c.mask, c.text), c.accepted) << "'" << c.mask << "' '" << c.text << "'";
}

TEST(CellProperties, TextsAreBoundedWithoutSplittingACharacter)
{
    CUGCell cell;
    // The text is kUGMaxText - 1 single-byte characters followed by a two-byte character. The
    // stored text keeps only the 'x's, so the character that would cross the bound is dropped
    // whole, along with everything after it.
    std::string longText(kUGMaxText - 1, 'x');
    longText += "\xC3\xA9tail";
    cell.SetText(longText.c_str());
    EXPECT_EQ(std::string(cell.GetText()), std::string(kUGMaxText - 1, 'x'));
    // A 5000-character mask is cut to exactly kUGMaxMask bytes.
    cell.SetMask(std::string(5000, '9').c_str());
    EXPECT_EQ(std::strlen(cell.GetMask()), kUGMaxMask);
    // A null text is stored as an empty string, not kept as null.
    cell.SetText(nullptr);
    EXPECT_STREQ(cell.GetText(), "");
}

TEST(CellProperties, CopiesAndMergesKeepTheirOwnMaskAndItems)
{
    CUGCell a;
    a.SetMask("999");
    a.SetListItems("x\ny\n");
    // The copy owns its own mask and list items, so the later changes to a do not reach b; the
    // assignment at 64 then replaces both.
    CUGCell b = a;
    a.SetMask("&");
    a.SetListItems("");
    EXPECT_STREQ(b.GetMask(), "999");
    EXPECT_STREQ(b.GetListItems(), "x\ny\n");
    b = a;
    EXPECT_STREQ(b.GetMask(), "&");
    EXPECT_STREQ(b.GetListItems(), "");
    // A merge takes only what the other cell sets: an empty mask set clears one.
    CUGCell over;
    over.SetMask("");
    CUGCell merged;
    merged.SetMask("99");
    merged.SetListItems("k\n");
    // CopyInfoFrom takes only the properties set on over. Its mask, though empty, is set, so it
    // replaces "99"; the list items are not set on over, so "k\n" stays.
    merged.CopyInfoFrom(over);
    EXPECT_STREQ(merged.GetMask(), "");
    EXPECT_STREQ(merged.GetListItems(), "k\n");
    // The flags are the union of the two cells: kMask from over and kListItems from merged's own
    // setting.
    EXPECT_EQ(merged.GetPropertyFlags(), unsigned(CUGCell::kMask | CUGCell::kListItems));
    // ClearAll drops every flag and the list text with them.
    merged.ClearAll();
    EXPECT_EQ(merged.GetPropertyFlags(), 0u);
    EXPECT_STREQ(merged.GetListItems(), "");
}

// The layers stack as grid default, then column default, then the cell. The right alignment is set
// only on the grid default, so it shows through in every case below.
TEST_F(GridTest, ACellOverItsColumnDefaultOverTheGridDefault)
{
    CUGCell grid0;
    grid.GetGridDefault(&grid0);
    grid0.SetBackColor(RGB(1, 2, 3));
    grid0.SetTextColor(RGB(4, 5, 6));
    grid0.SetAlignment(UG_ALIGNRIGHT);
    grid.SetGridDefault(&grid0);
    CUGCell column;
    column.SetTextColor(RGB(7, 8, 9));
    column.SetMask("999");
    ASSERT_EQ(grid.SetColDefault(1, &column), UG_SUCCESS);
    grid.QuickSetBackColor(1, 2, RGB(10, 11, 12));
    grid.QuickSetText(1, 2, "own");

    struct Case
    {
        int col;
        long row;
        COLORREF back, fore;
        const char* mask;
        const char* text;
    };
    // Column 0 has no column default, so it gets only the grid's values. Column 1 row 3 adds the
    // column's text colour and mask. Column 1 row 2 also has its own back colour and text.
    const Case cases[] = {
        {0, 2, RGB(1, 2, 3), RGB(4, 5, 6), "", ""},          // the grid's
        {1, 3, RGB(1, 2, 3), RGB(7, 8, 9), "999", ""},       // the column's over the grid's
        {1, 2, RGB(10, 11, 12), RGB(7, 8, 9), "999", "own"}, // the cell's over both
    };
    for (const Case& c : cases) {
        CUGCell cell;
        ASSERT_EQ(grid.GetCellIndirect(c.col, c.row, &cell), UG_SUCCESS);
        EXPECT_EQ(cell.GetBackColor(), c.back) << c.col << "," << c.row;
        EXPECT_EQ(cell.GetTextColor(), c.fore) << c.col << "," << c.row;
        EXPECT_EQ(cell.GetAlignment(), UG_ALIGNRIGHT);
        EXPECT_STREQ(cell.GetMask(), c.mask);
        EXPECT_STREQ(grid.QuickGetText(c.col, c.row), c.text);
    }
    // GetCell gives only what the cell sets itself.
    CUGCell own;
    // GetCell, unlike GetCellIndirect, fills only what the cell itself sets, so exactly two flags
    // come back.
    grid.GetCell(1, 2, &own);
    EXPECT_EQ(own.GetPropertyFlags(), unsigned(CUGCell::kBackColor | CUGCell::kText));
    // Headings take the heading default, not the grid's or a column's.
    CUGCell heading;
    // Row -1 is the heading row. Its colour is the system button face, not RGB(1, 2, 3), and its
    // mask is empty, not the column's "999".
    grid.GetCellIndirect(1, -1, &heading);
    EXPECT_EQ(heading.GetBackColor(), GetSysColor(COLOR_BTNFACE));
    EXPECT_STREQ(heading.GetMask(), "");
}

// Index -1 on either axis addresses the headings, and (-1, -1) is the corner. The fixture grid has
// 4 columns and 10 rows, so index 4 and row 10 are just past the end.
TEST_F(GridTest, HeadingCellsAtMinusOne)
{
    EXPECT_EQ(grid.QuickSetText(-1, 3, "row 3"), UG_SUCCESS);
    EXPECT_EQ(grid.QuickSetText(2, -1, "col 2"), UG_SUCCESS);
    EXPECT_EQ(grid.QuickSetText(-1, -1, "corner"), UG_SUCCESS);
    EXPECT_STREQ(grid.QuickGetText(-1, 3), "row 3");
    EXPECT_STREQ(grid.QuickGetText(2, -1), "col 2");
    EXPECT_STREQ(grid.QuickGetText(-1, -1), "corner");
    // Each pair is refused on all three calls: -2 on either axis, one past the last column or row,
    // and a heading index paired with an out-of-range index on the other axis.
    const std::pair<int, long> outside[] = {{-2, 0}, {0, -2}, {4, 0}, {0, 10}, {4, -1}, {-1, 10}};
    for (auto [col, row] : outside) {
        EXPECT_EQ(grid.QuickSetText(col, row, "x"), UG_ERROR) << col << "," << row;
        EXPECT_EQ(grid.QuickGetText(col, row), nullptr) << col << "," << row;
        CUGCell cell;
        EXPECT_EQ(grid.GetCellIndirect(col, row, &cell), UG_ERROR);
    }
}

// A fixture whose helpers write every cell's origin into its text. After rows or columns move, the
// printed rows then show where each cell went.
class RowsAndColumns : public GridTest
{
protected:
    // Every cell named by where it was put, headings too.
    void Name()
    {
        for (int c = 0; c < grid.GetNumberCols(); ++c) {
            grid.QuickSetText(c, -1, ("C" + std::to_string(c)).c_str());
            for (long r = 0; r < grid.GetNumberRows(); ++r)
                grid.QuickSetText(c, r, (std::to_string(c) + "/" + std::to_string(r)).c_str());
        }
        for (long r = 0; r < grid.GetNumberRows(); ++r)
            grid.QuickSetText(-1, r, ("R" + std::to_string(r)).c_str());
    }
    // Row returns the row heading, then each cell preceded by one space, so an empty cell shows as
    // two spaces in a row. The row must exist, because QuickGetText gives null outside the grid.
    std::string Row(long r)
    {
        std::string s = grid.QuickGetText(-1, r);
        for (int c = 0; c < grid.GetNumberCols(); ++c)
            s += std::string(" ") + grid.QuickGetText(c, r);
        return s;
    }
    // Headings joins the column headings with single spaces; an empty heading leaves a double
    // space.
    std::string Headings()
    {
        std::string s;
        for (int c = 0; c < grid.GetNumberCols(); ++c)
            s += std::string(c ? " " : "") + grid.QuickGetText(c, -1);
        return s;
    }
};

TEST_F(RowsAndColumns, InsertAndDeleteKeepCellsWithTheirRowsAndColumns)
{
    Name();
    grid.SetColWidth(2, 77);
    // A new empty column takes index 1, and the old columns 1 to 3 shift to 2 to 4. That empty
    // column is the double space in both strings below.
    ASSERT_EQ(grid.InsertCol(1), UG_SUCCESS);
    EXPECT_EQ(grid.GetNumberCols(), 5);
    EXPECT_EQ(Headings(), "C0  C1 C2 C3");
    EXPECT_EQ(Row(4), "R4 0/4  1/4 2/4 3/4");
    EXPECT_EQ(grid.GetColWidth(3), 77) << "a width moves with its column";
    // Deleting column 0 leaves the empty inserted column first, so Row starts "R4" followed by two
    // spaces.
    ASSERT_EQ(grid.DeleteCol(0), UG_SUCCESS);
    EXPECT_EQ(Row(4), "R4  1/4 2/4 3/4");
    ASSERT_EQ(grid.AppendCol(), UG_SUCCESS);
    // AppendCol adds an empty fifth column at the end, hence the trailing space.
    EXPECT_EQ(Row(0), "R0  1/0 2/0 3/0 ");

    grid.SetRowHeight(5, 33);
    // The row set to height 33 at index 5 is at index 6 after the insert. The new row 2 has an
    // empty heading and five empty cells, which print as five spaces.
    ASSERT_EQ(grid.InsertRow(2), UG_SUCCESS);
    EXPECT_EQ(grid.GetNumberRows(), 11);
    EXPECT_EQ(Row(1), "R1  1/1 2/1 3/1 ");
    EXPECT_EQ(Row(2), "     ");
    EXPECT_EQ(Row(3), "R2  1/2 2/2 3/2 ");
    EXPECT_EQ(grid.GetRowHeight(6), 33) << "a height moves with its row";
    EXPECT_EQ(grid.GetRowHeight(2), 20) << "a new row is of the default height";
    ASSERT_EQ(grid.DeleteRow(0), UG_SUCCESS);
    EXPECT_EQ(Row(0), "R1  1/1 2/1 3/1 ");
    // The counts go 10, then 11 after the insert, then 10 after the delete, then 11 after the
    // append, so the appended empty row is row 10.
    ASSERT_EQ(grid.AppendRow(), UG_SUCCESS);
    EXPECT_EQ(Row(10), "     ");
}

TEST_F(RowsAndColumns, CountsCutAndGrowAtTheEnd)
{
    Name();
    // Cutting the counts drops the cut cells and headings. Growing them back at 211 gives empty
    // ones, so row 2's third column is blank and row 4 is an empty heading plus three blanks.
    grid.SetNumberRows(3);
    grid.SetNumberCols(2);
    EXPECT_EQ(Row(2), "R2 0/2 1/2");
    grid.SetNumberRows(5);
    grid.SetNumberCols(3);
    EXPECT_EQ(Row(2), "R2 0/2 1/2 ");
    EXPECT_EQ(Row(4), "   ") << "rows cut and grown again come back empty";
    // With no rows, GetBottomRow is -1 and row 0 is outside the grid (null text), but the column
    // headings survive.
    grid.SetNumberRows(0);
    EXPECT_EQ(grid.GetBottomRow(), -1);
    EXPECT_EQ(grid.QuickGetText(0, 0), nullptr);
    EXPECT_STREQ(grid.QuickGetText(0, -1), "C0");
}

TEST_F(RowsAndColumns, BadIndexesAndCountsAreRefusedAndChangeNothing)
{
    Name();
    struct Case
    {
        const char* what;
        std::function<int()> call;
    };
    // Each call is out of range for the 4 by 10 grid. For example, column 4 is one past the last
    // column, 3, so DeleteCol(4) is refused. Likewise SetColDefault on column 9 names no column.
    const Case cases[] = {
        {"rows below 0", [&] { return grid.SetNumberRows(-1); }},
        {"rows past the bound", [&] { return grid.SetNumberRows(kUGMaxRows + 1); }},
        {"columns past the bound", [&] { return grid.SetNumberCols(kUGMaxCols + 1); }},
        {"insert column past the end", [&] { return grid.InsertCol(5); }},
        {"insert row below 0", [&] { return grid.InsertRow(-1); }},
        {"delete column past the end", [&] { return grid.DeleteCol(4); }},
        {"delete row past the end", [&] { return grid.DeleteRow(10); }},
        {"negative height", [&] { return grid.SetRowHeight(0, -1); }},
        {"huge width", [&] { return grid.SetColWidth(0, kUGMaxSize + 1); }},
        {"default of a column that is not",
         [&] {
             CUGCell c;
             return grid.SetColDefault(9, &c);
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), UG_ERROR) << c.what;
    // After every refusal, the counts, the cell texts and row 0's height of 20 are as Name and the
    // fixture left them.
    EXPECT_EQ(grid.GetNumberRows(), 10);
    EXPECT_EQ(grid.GetNumberCols(), 4);
    EXPECT_EQ(Row(9), "R9 0/9 1/9 2/9 3/9");
    EXPECT_EQ(grid.GetRowHeight(0), 20);
}

TEST_F(RowsAndColumns, ThousandsOfRowsStayCheap)
{
    // Only cells that were set hold storage; the rest come from the defaults.
    ASSERT_EQ(grid.SetNumberRows(200000), UG_SUCCESS);
    grid.QuickSetText(3, 199999, "last");
    EXPECT_STREQ(grid.QuickGetText(3, 199999), "last");
    EXPECT_STREQ(grid.QuickGetText(0, 100000), "");
    // Inserting row 0 shifts the one stored cell from row 199999 to 200000.
    ASSERT_EQ(grid.InsertRow(0), UG_SUCCESS);
    EXPECT_STREQ(grid.QuickGetText(3, 200000), "last");
}

TEST_F(RowsAndColumns, SortByAColumn)
{
    // Column 1 records each row's original index, which shows whether whole rows move together
    // with the sorted column.
    const char* texts[] = {"b", "", "a", "c", "", "a2", "z", "m", "k", "d"};
    for (long r = 0; r < 10; ++r) {
        grid.QuickSetText(0, r, texts[r]);
        grid.QuickSetText(1, r, std::to_string(r).c_str());
    }
    ASSERT_EQ(grid.SortBy(0), UG_SUCCESS);
    std::string order;
    for (long r = 0; r < 10; ++r)
        order += std::string(grid.QuickGetText(0, r)) + "(" + grid.QuickGetText(1, r) + ")";
    // Ascending text order puts "a" before "a2" and puts empty texts after every non-empty one.
    // Here the two empty rows, 1 and 4, keep their original order.
    EXPECT_EQ(order, "a(2)a2(5)b(0)c(3)d(9)k(8)m(7)z(6)(1)(4)") << "empty texts last, rows kept whole";
    // Numbers as numbers, descending.
    CUGCell numbers;
    // With UG_DATA_NUMBER on the column default, values compare as numbers. So "11" sorts above
    // "9", though text order would put it below.
    numbers.SetDataType(UG_DATA_NUMBER);
    grid.SetColDefault(1, &numbers);
    for (long r = 0; r < 10; ++r)
        grid.QuickSetText(1, r, std::to_string((r * 7) % 12).c_str());
    ASSERT_EQ(grid.SortBy(1, UG_SORT_DESCENDING), UG_SUCCESS);
    std::string values;
    for (long r = 0; r < 10; ++r)
        values += std::string(grid.QuickGetText(1, r)) + " ";
    EXPECT_EQ(values, "11 9 8 7 6 4 3 2 1 0 ");
}

} // namespace
