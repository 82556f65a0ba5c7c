// The rows and columns in view, hit tests with headings and scrolling, the scroll bars, the
// current cell and the order of the notifications around clicks and keys.
#include "gridtest.h"

using namespace gridtest;

namespace {

TEST_F(GridTest, HitTestAcrossHeadingsAndScrolling)
{
    // One hit test holds the scroll position to set, the client point, and the section, column and
    // row expected back. A miss reports section 0, with column and row -2.
    struct Case
    {
        const char* what;
        long top;
        int left;
        int x, y;
        int section, col;
        long row;
    };
    // Each case sets its own scroll position, so the cases can run in any order. The first cell
    // starts at (30, 20), so the side heading is 30 pixels wide and the top heading 20 high. Its
    // last pixel, (79, 39), makes columns 50 wide and rows 20 high, so four columns end at x 229
    // and five rows at y 119. Scrolled to top row 4, y 25 falls in the first row shown, row 4, and
    // y 105 is (105 - 20) / 20 = 4 rows further down, row 8.
    const Case cases[] = {
        {"corner", 0, 0, 5, 5, UG_CORNERBUTTON, -1, -1},
        {"top heading", 0, 0, 85, 10, UG_TOPHEADING, 1, -1},
        {"side heading", 0, 0, 10, 45, UG_SIDEHEADING, -1, 1},
        {"first cell's first pixel", 0, 0, 30, 20, UG_GRID, 0, 0},
        {"first cell's last pixel", 0, 0, 79, 39, UG_GRID, 0, 0},
        {"next column", 0, 0, 80, 39, UG_GRID, 1, 0},
        {"last column", 0, 0, 229, 119, UG_GRID, 3, 4},
        {"scroll bar", 0, 0, 235, 50, 0, -2, -2},
        {"below the scroll area", 0, 0, 50, 125, 0, -2, -2},
        {"scrolled down", 4, 0, 35, 25, UG_GRID, 0, 4},
        {"scrolled, side heading", 4, 0, 10, 105, UG_SIDEHEADING, -1, 8},
        {"scrolled, top heading stays", 4, 0, 35, 5, UG_TOPHEADING, 0, -1},
    };
    for (const Case& c : cases) {
        grid.SetTopRow(c.top);
        grid.SetLeftCol(c.left);
        // 99 is in no case's answer, so a call that leaves either output unwritten fails the case.
        int col = 99;
        long row = 99;
        EXPECT_EQ(grid.GetCellFromPoint(c.x, c.y, &col, &row), c.section) << c.what;
        EXPECT_EQ(col, c.col) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
    }
}

TEST_F(GridTest, RowsAndColumnsInViewFollowScrolling)
{
    EXPECT_EQ(grid.GetTopRow(), 0);
    EXPECT_EQ(grid.GetBottomRow(), 4);
    EXPECT_EQ(grid.GetLeftCol(), 0);
    EXPECT_EQ(grid.GetRightCol(), 3);
    // The last page is full: the top row stops where the last row is the bottom one.
    EXPECT_EQ(grid.SetTopRow(9), UG_SUCCESS);
    EXPECT_EQ(grid.GetTopRow(), 5);
    EXPECT_EQ(grid.GetBottomRow(), 9);
    // Row 10 does not exist: the grid has ten rows, 0 to 9.
    EXPECT_EQ(grid.SetTopRow(10), UG_ERROR);
    // Wider columns: the right column is the last one partly seen.
    grid.SetColWidth(0, 120);
    grid.SetColWidth(1, 120);
    // Column 0 ends at 30 + 120 = 150 and column 1 spans 150 to 270, past the edge near the scroll
    // bar at 235, so column 1 is only partly seen.
    EXPECT_EQ(grid.GetRightCol(), 1);
    EXPECT_EQ(grid.SetLeftCol(3), UG_SUCCESS);
    // Left column 3 is pulled back to 2, the same way the top row is pulled back, so the last
    // columns fill the view.
    EXPECT_EQ(grid.GetLeftCol(), 2);
    RECT rect{};
    // The top row is still 5 and the left column 2, so cell (2, 5) is the first cell shown, at the
    // corner of the headings.
    EXPECT_EQ(grid.GetCellRect(2, 5, &rect), UG_SUCCESS);
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(grid.GetCellRect(1, 5, &rect), UG_ERROR) << "scrolled out of view";
    // Row 4 lies above top row 5.
    EXPECT_EQ(grid.GetCellRect(2, 4, &rect), UG_ERROR);
}

TEST_F(GridTest, ScrollBarMessagesAndTheWheel)
{
    HWND bar = GetDlgItem(grid.m_hWnd, 0x7FF2);
    ASSERT_TRUE(bar);
    struct Case
    {
        const char* what;
        WPARAM wParam;
        UINT message;
        long top;
    };
    // The cases run in order on one grid, and each starts at the previous top row. A page is five
    // rows, so page down from 1 stops at the last top row, 5. A wheel notch moves three rows (0 to
    // 3), and two notches up from 3 stop at 0.
    const Case cases[] = {
        {"line down", SB_LINEDOWN, WM_VSCROLL, 1},
        {"page down", SB_PAGEDOWN, WM_VSCROLL, 5},
        {"page down at the end", SB_PAGEDOWN, WM_VSCROLL, 5},
        {"line up", SB_LINEUP, WM_VSCROLL, 4},
        {"thumb", MAKEWPARAM(SB_THUMBTRACK, 2), WM_VSCROLL, 2},
        {"top", SB_TOP, WM_VSCROLL, 0},
        {"wheel down a notch", MAKEWPARAM(0, WORD(-WHEEL_DELTA)), WM_MOUSEWHEEL, 3},
        {"wheel up two", MAKEWPARAM(0, 2 * WHEEL_DELTA), WM_MOUSEWHEEL, 0},
    };
    for (const Case& c : cases) {
        // WM_VSCROLL carries the bar's window as lParam, while the wheel message passes 0.
        grid.SendMessage(c.message, c.wParam, c.message == WM_VSCROLL ? LPARAM(bar) : 0);
        EXPECT_EQ(grid.GetTopRow(), c.top) << c.what;
        if (c.message == WM_VSCROLL) {
            // The bar's thumb must follow the top row as well.
            EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), c.top) << c.what;
        }
    }
}

// The log fields read as follows. CanMove gives the old column, old row, new column and new row.
// CellChange gives the old and new column, then the old and new row. LClicked gives the column,
// the row, 1 on the down and 0 on the up, then a value that reads 0 on the down when the move was
// refused.
TEST_F(GridTest, ClickMovesTheCurrentCellWithItsNotificationsInOrder)
{
    Click(2, 3);
    EXPECT_EQ(grid.GetCurrentCol(), 2);
    EXPECT_EQ(grid.GetCurrentRow(), 3);
    EXPECT_EQ(grid.log,
              (std::vector<std::string>{"SetFocus", "CanMove 0 0 2 3", "CellChange 0 2 0 3", "ColChange 0 2",
                                        "RowChange 0 3", "LClicked 2 3 1 1", "LClicked 2 3 0 0"}));
    grid.log.clear();
    Click(2, 4);
    // The column is unchanged, so no ColChange is logged.
    EXPECT_EQ(grid.log, (std::vector<std::string>{"CanMove 2 3 2 4", "CellChange 2 2 3 4", "RowChange 3 4",
                                                  "LClicked 2 4 1 1", "LClicked 2 4 0 0"}));
    // A refused move keeps the cell; the click is still told.
    grid.canMove = FALSE;
    grid.log.clear();
    Click(0, 0);
    EXPECT_EQ(grid.GetCurrentCol(), 2);
    EXPECT_EQ(grid.GetCurrentRow(), 4);
    EXPECT_EQ(grid.log,
              (std::vector<std::string>{"CanMove 2 4 0 0", "LClicked 0 0 1 0", "LClicked 0 0 0 0"}));
    // Headings and double clicks.
    grid.log.clear();
    Mouse(WM_LBUTTONDOWN, POINT{85, 10});
    Mouse(WM_LBUTTONUP, POINT{10, 85});
    Mouse(WM_LBUTTONDBLCLK, Middle(1, 1));
    // Heading clicks and double clicks log no move notifications. (85, 10) is column 1's heading,
    // and (10, 85) is row 3's heading, since (85 - 20) / 20 = 3.
    EXPECT_EQ(grid.log, (std::vector<std::string>{"TopHeading 1 1", "SideHeading 3 0", "DClicked 1 1"}));
}

TEST_F(GridTest, KeysMoveTheCurrentCellAndScroll)
{
    // Focus is taken and the log cleared first, so the SetFocus entry is not counted.
    grid.SetFocus();
    grid.log.clear();
    Key(VK_DOWN);
    Key(VK_RIGHT);
    EXPECT_EQ(grid.GetCurrentCol(), 1);
    EXPECT_EQ(grid.GetCurrentRow(), 1);
    EXPECT_EQ(grid.log.back(), "KeyDown " + std::to_string(VK_RIGHT) + " 1");
    Key(VK_RETURN);
    EXPECT_EQ(grid.log.back(), "KeyDown 13 0") << "a key the grid does not use is only told";
    for (int i = 0; i < 6; ++i)
        Key(VK_DOWN);
    // Row 1 plus six downs gives row 7. With five rows in view, showing row 7 scrolls the top to
    // row 3.
    EXPECT_EQ(grid.GetCurrentRow(), 7);
    EXPECT_EQ(grid.GetTopRow(), 3) << "the current cell is scrolled into view";
    EXPECT_EQ(grid.GetBottomRow(), 7);
    Key(VK_UP);
    Key(VK_LEFT);
    Key(VK_LEFT);
    // The up key leaves row 6. The second left starts from column 0 and stays there.
    EXPECT_EQ(grid.GetCurrentCol(), 0) << "no move past the first column";
    grid.GotoCell(0, 1);
    // Row 1 lies above top row 3, so it becomes the top row.
    EXPECT_EQ(grid.GetTopRow(), 1);
}

TEST_F(GridTest, BestFitOfTheSideHeadingAndReservedMeasures)
{
    EXPECT_EQ(grid.GetVScrollWidth(), 16);
    EXPECT_EQ(grid.GetHScrollHeight(), 16);
    grid.QuickSetText(-1, 1, "x");
    // At top row 0, rows 0 to 4 are in view.
    int narrow = grid.BestFitSideHeading(UG_BESTFIT_ALLROWS);
    grid.QuickSetText(-1, 9, "a much longer heading");
    // Mode 0 measures only the rows in view, 0 to 4, so row 9's text is not counted.
    EXPECT_EQ(grid.BestFitSideHeading(0), narrow) << "row 9 is out of view";
    int wide = grid.BestFitSideHeading(UG_BESTFIT_ALLROWS);
    EXPECT_GT(wide, narrow + 50);
    EXPECT_EQ(grid.GetSideHeadingWidth(), wide);
    // Column -1 reads the side heading's width.
    EXPECT_EQ(grid.GetColWidth(-1), wide);
}

} // namespace

namespace {

// A form may give rows no height and columns no width: walks over them stop at what a screen
// could show, so fitting every row, drawing and hit tests stay bounded.
TEST_F(GridTest, RowsAndColumnsOfNoSizeKeepWalksBounded)
{
    // The default height is set first, so the rows SetNumberRows adds start at 0.
    grid.SetDefRowHeight(0);
    ASSERT_EQ(grid.SetNumberRows(kUGMaxRows), UG_SUCCESS);
    // This also zeroes the rows that were there before.
    for (long r = 0; r < 65535; ++r)
        grid.SetRowHeight(r, 0);
    for (int c = 0; c < 4; ++c)
        grid.SetColWidth(c, 0);
    EXPECT_LE(grid.GetBottomRow(), grid.GetTopRow() + kHeight);
    EXPECT_EQ(grid.SetTopRow(kUGMaxRows - 1), UG_SUCCESS);
    EXPECT_GE(grid.GetTopRow(), kUGMaxRows - 1 - kHeight);
    int col = 0;
    long row = 0;
    EXPECT_EQ(grid.GetCellFromPoint(100, 50, &col, &row), 0) << "no cell has any size";
    QImage image = Render();
    EXPECT_EQ(At(image, 100, 50), GetSysColor(COLOR_WINDOW));
    // A sized cell among them is still found and drawn.
    grid.SetRowHeight(kUGMaxRows - 1, 20);
    grid.SetColWidth(0, 50);
    grid.QuickSetBackColor(0, kUGMaxRows - 1, RGB(255, 0, 0));
    grid.SetLeftCol(0);
    EXPECT_EQ(grid.GetCellFromPoint(35, 25, &col, &row), UG_GRID);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, kUGMaxRows - 1);
    EXPECT_EQ(At(Render(), 35, 25), RGB(255, 0, 0));

    // As many columns of no width.
    ASSERT_EQ(grid.SetNumberRows(100), UG_SUCCESS);
    ASSERT_EQ(grid.SetNumberCols(kUGMaxCols), UG_SUCCESS);
    for (int c = 0; c < kUGMaxCols; ++c)
        grid.SetColWidth(c, 0);
    // Only one row has a height, so the walk is over columns alone.
    grid.SetRowHeight(0, 20);
    EXPECT_LE(grid.GetRightCol(), grid.GetLeftCol() + kWidth);
    EXPECT_EQ(grid.GetCellFromPoint(100, 25, &col, &row), 0);
    // Only that the drawing finishes is checked.
    Render();
}

TEST_F(GridTest, AllCellsTogetherAreBounded)
{
    // The total of cells is bounded, not just each count: kUGMaxRows rows take four columns but
    // not five, and 1000 rows take 4000 columns but not one row more.
    ASSERT_EQ(grid.SetNumberRows(kUGMaxRows), UG_SUCCESS) << "4 columns";
    EXPECT_EQ(grid.SetNumberCols(5), UG_ERROR);
    EXPECT_EQ(grid.InsertCol(0), UG_ERROR);
    // A refused change leaves the grid as it was.
    EXPECT_EQ(grid.GetNumberCols(), 4);
    grid.SetNumberRows(1000);
    ASSERT_EQ(grid.SetNumberCols(4000), UG_SUCCESS);
    EXPECT_EQ(grid.InsertRow(0), UG_ERROR);
    EXPECT_EQ(grid.SetNumberRows(1001), UG_ERROR);
    EXPECT_EQ(grid.GetNumberRows(), 1000);
}

} // namespace
