// What the grid draws, by pixels: back colours, texts by their alignment, border bits in the
// text colour, the grey grid lines, headings on the button face, the drop-down button, the
// focus rectangle; and the window shows the same picture.
#include "gridtest.h"

#include "ui/qtwidget.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>

using namespace gridtest;

namespace {

// White and black are the cell default that GridPaint sets; grey is the colour the tests expect
// for grid lines.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);

class GridPaint : public GridTest
{
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        // Makes every cell white with black text, so the tests can compare against kWhite.
        CUGCell plain;
        plain.SetBackColor(kWhite);
        plain.SetTextColor(kBlack);
        grid.SetGridDefault(&plain);
        // No current cell drawn over what a test looks at.
        grid.GotoCell(3, 9);
        // Puts row 0 back at the top whatever GotoCell did to the view, so cell rectangles sit
        // where GridTest's layout says.
        grid.SetTopRow(0);
    }
    // The columns (x) and rows (y) of a rectangle that hold a pixel other than `back`.
    struct Ink
    {
        // Starts outside any image, so the first inked pixel replaces each value. With no ink,
        // right stays below left, which is how the tests detect that nothing was drawn.
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    };
    // Scans the half-open rectangle. The result's right and bottom are inclusive pixel
    // coordinates, not exclusive edges.
    static Ink InkIn(const QImage& image, const RECT& r, COLORREF back)
    {
        Ink ink;
        for (int y = int(r.top); y < int(r.bottom); ++y)
            for (int x = int(r.left); x < int(r.right); ++x)
                if (At(image, x, y) != back) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
        return ink;
    }
    RECT Rect(int col, long row)
    {
        RECT r{};
        EXPECT_EQ(grid.GetCellRect(col, row, &r), UG_SUCCESS);
        return r;
    }
};

TEST_F(GridPaint, BackColoursAndHeadingsOnTheButtonFace)
{
    grid.QuickSetBackColor(1, 1, RGB(255, 0, 0));
    QImage image = Render();
    RECT r = Rect(1, 1);
    // Checks both the first and the last pixel inside the cell; `r.right` itself is the next
    // cell's first column.
    EXPECT_EQ(At(image, r.left, r.top), RGB(255, 0, 0));
    EXPECT_EQ(At(image, r.right - 1, r.bottom - 1), RGB(255, 0, 0));
    EXPECT_EQ(At(image, r.right, r.top), kWhite) << "the next cell";
    // (60, 5) has y below 20, so it lies in the top heading; (10, 50) has x below 30, so it lies
    // in the side heading; (5, 5) is the corner where both meet.
    EXPECT_EQ(At(image, 60, 5), GetSysColor(COLOR_BTNFACE)) << "top heading";
    EXPECT_EQ(At(image, 10, 50), GetSysColor(COLOR_BTNFACE)) << "side heading";
    EXPECT_EQ(At(image, 5, 5), GetSysColor(COLOR_BTNFACE)) << "corner";
    // A heading's own colour and the colour where no cell is.
    CUGCell heading;
    heading.SetBackColor(RGB(0, 0, 255));
    grid.SetHeadingDefault(&heading);
    // With two rows, cells end at y 60, so (60, 100) lies below every cell.
    grid.SetNumberRows(2);
    image = Render();
    EXPECT_EQ(At(image, 60, 5), RGB(0, 0, 255));
    EXPECT_EQ(At(image, 60, 100), GetSysColor(COLOR_WINDOW)) << "below the last row";
}

TEST_F(GridPaint, BorderBitsAreOnePixelLinesInTheTextColour)
{
    // The borders are expected in the text colour, so the text is made blue and each edge is
    // probed for blue.
    const COLORREF blue = RGB(0, 0, 255);
    struct Case
    {
        int bits;
        bool left, top, right, bottom;
    };
    const Case cases[] = {
        {0, false, false, false, false},
        {UG_BDR_LEFT, true, false, false, false},
        {UG_BDR_TOP, false, true, false, false},
        {UG_BDR_RIGHT, false, false, true, false},
        {UG_BDR_BOTTOM, false, false, false, true},
        {UG_BDR_LEFT | UG_BDR_TOP | UG_BDR_RIGHT | UG_BDR_BOTTOM, true, true, true, true},
    };
    // Each case sets the border bits again on the same cell, so one case's lines do not carry into
    // the next.
    for (const Case& c : cases) {
        grid.QuickSetTextColor(1, 1, blue);
        grid.QuickSetBorder(1, 1, c.bits);
        QImage image = Render();
        RECT r = Rect(1, 1);
        int midX = int(r.left + r.right) / 2, midY = int(r.top + r.bottom) / 2;
        // Each probe sits at the middle of one edge: the left edge at r.left, the right edge at
        // r.right - 1, because a RECT's right and bottom are exclusive.
        EXPECT_EQ(At(image, r.left, midY) == blue, c.left) << c.bits;
        EXPECT_EQ(At(image, midX, r.top) == blue, c.top) << c.bits;
        EXPECT_EQ(At(image, r.right - 1, midY) == blue, c.right) << c.bits;
        EXPECT_EQ(At(image, midX, r.bottom - 1) == blue, c.bottom) << c.bits;
        // The pixel one step inside an edge stays white, so a drawn line is one pixel wide; with
        // no bits this also holds.
        EXPECT_EQ(At(image, r.left + 1, midY), kWhite) << "one pixel wide: " << c.bits;
        EXPECT_EQ(At(image, midX, r.bottom - 2), kWhite) << "one pixel wide: " << c.bits;
    }
}

TEST_F(GridPaint, GridLinesAlongTheRightAndBottomOfEveryCell)
{
    QImage image = Render();
    RECT r = Rect(2, 2);
    // Probed at the cell's last column, five pixels down, where a grid line would lie.
    EXPECT_EQ(At(image, r.right - 1, r.top + 5), kWhite) << "no lines unless asked";
    grid.SetGridLines(TRUE);
    image = Render();
    for (auto [col, row] : {std::pair<int, long>{0, 0}, {2, 2}, {3, 4}}) {
        r = Rect(col, row);
        EXPECT_EQ(At(image, r.right - 1, r.top + 5), kGrey) << col << "," << row;
        EXPECT_EQ(At(image, r.left + 5, r.bottom - 1), kGrey) << col << "," << row;
        EXPECT_EQ(At(image, r.left, r.top + 5), kWhite) << "the left edge is the previous cell's";
        EXPECT_EQ(At(image, r.right - 2, r.bottom - 2), kWhite);
    }
    // A border bit is drawn over the grid line in the cell's text colour.
    grid.QuickSetTextColor(2, 2, RGB(255, 0, 0));
    grid.QuickSetBorder(2, 2, UG_BDR_RIGHT);
    image = Render();
    r = Rect(2, 2);
    // The right edge now shows the border's red over the grid line, while the bottom edge, which
    // has no bit, keeps the grey line.
    EXPECT_EQ(At(image, r.right - 1, r.top + 5), RGB(255, 0, 0));
    EXPECT_EQ(At(image, r.left + 5, r.bottom - 1), kGrey);
}

TEST_F(GridPaint, TextsFollowTheirAlignmentFlags)
{
    // Enlarges cell (1, 1) to 120 by 60, so the gap between the short text and each edge is large
    // enough to tell the alignments apart.
    grid.SetRowHeight(1, 60);
    grid.SetColWidth(1, 120);
    grid.QuickSetText(1, 1, "Wi");
    struct Case
    {
        short flags;
        char horizontal; // l, c, r
        char vertical;   // t, m, b
    };
    const Case cases[] = {
        {UG_ALIGNLEFT | UG_ALIGNTOP, 'l', 't'},
        {UG_ALIGNCENTER | UG_ALIGNVCENTER, 'c', 'm'},
        {UG_ALIGNRIGHT | UG_ALIGNBOTTOM, 'r', 'b'},
        {UG_ALIGNRIGHT | UG_ALIGNVCENTER, 'r', 'm'},
    };
    for (const Case& c : cases) {
        grid.QuickSetAlignment(1, 1, c.flags);
        QImage image = Render();
        RECT r = Rect(1, 1);
        Ink ink = InkIn(image, r, kWhite);
        ASSERT_GE(ink.right, ink.left) << "text drawn";
        // Gaps from each cell edge to the ink. The right and bottom gaps subtract one because ink
        // is inclusive and the RECT is not: with the cell at x 80 to 200 and ink ending at 196,
        // fromRight is 200 - 1 - 196 = 3.
        int fromLeft = ink.left - int(r.left), fromRight = int(r.right) - 1 - ink.right;
        int fromTop = ink.top - int(r.top), fromBottom = int(r.bottom) - 1 - ink.bottom;
        if (c.horizontal == 'l') {
            EXPECT_LE(fromLeft, 4) << c.flags;
        }
        if (c.horizontal == 'r') {
            EXPECT_LE(fromRight, 4) << c.flags;
        }
        if (c.horizontal == 'c') {
            EXPECT_LE(std::abs(fromLeft - fromRight), 2) << c.flags;
        }
        if (c.vertical == 't') {
            EXPECT_LE(fromTop, 4) << c.flags;
        }
        if (c.vertical == 'b') {
            // Bottom alignment gets a wider allowance, 6, than top alignment, 4.
            EXPECT_LE(fromBottom, 6) << c.flags;
        }
        if (c.vertical == 'm') {
            // Middle alignment allows the top and bottom gaps to differ by up to 4; centring
            // allows left and right to differ by up to 2.
            EXPECT_LE(std::abs(fromTop - fromBottom), 4) << c.flags;
        }
    }
}

TEST_F(GridPaint, DropListButtonShowsUnlessHiddenOffTheCurrentCell)
{
    grid.QuickSetCellType(1, 1, UG_CELLTYPE_DROPLIST);
    QImage image = Render();
    RECT r = Rect(1, 1);
    // Probed just inside the cell's top right corner, where the button is expected in the button
    // face colour.
    EXPECT_EQ(At(image, r.right - 2, r.top + 1), GetSysColor(COLOR_BTNFACE));
    grid.QuickSetCellTypeEx(1, 1, UG_DROPLIST_HIDEBUTTON);
    image = Render();
    EXPECT_EQ(At(image, r.right - 2, r.top + 1), kWhite);
    // Cell (1, 1) becomes the current cell, and the hidden button shows again there.
    grid.GotoCell(1, 1);
    image = Render();
    EXPECT_EQ(At(image, r.right - 2, r.top + 2), GetSysColor(COLOR_BTNFACE)) << "the current cell shows it";
}

// Draws the focus rectangle one pixel short on the right and the bottom, to show that the grid
// draws the rectangle the subclass hands on.
class InsetFocus : public RecordingGrid
{
public:
    void OnDrawFocusRect(CDC* dc, RECT* rect) override
    {
        rect->right -= 1;
        rect->bottom -= 1;
        dc->DrawFocusRect(rect);
    }
};

TEST_F(GridPaint, FocusRectangleOnTheCurrentCellAsTheSubclassPlacesIt)
{
    grid.GotoCell(1, 1);
    QImage image = Render();
    RECT r = Rect(1, 1);
    Ink ink = InkIn(image, r, kWhite);
    // The default focus rectangle starts at the cell's left and top pixels and ends at its last
    // row. Its right edge may lie one pixel further in.
    EXPECT_EQ(ink.left, r.left);
    EXPECT_EQ(ink.top, r.top);
    EXPECT_EQ(ink.bottom, r.bottom - 1);
    EXPECT_GE(ink.right, r.right - 2);

    // A separate grid without GridPaint's white cell default, so its empty cells are compared
    // against COLOR_WINDOW. Only its side heading width is set, so its cell rectangle comes from
    // GetCellRect, not from the fixture's layout.
    InsetFocus inset;
    RECT place{0, 0, kWidth, kHeight};
    ASSERT_TRUE(inset.CreateGrid(WS_VISIBLE, place, CWnd::FromHandle(m_parent), 2));
    inset.SetSideHeadingWidth(30);
    inset.SetNumberCols(2);
    inset.SetNumberRows(2);
    inset.GotoCell(1, 1);
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    HDC dc = CreateSurfaceDC(&picture, POINT{0, 0}, QRegion());
    inset.DrawGrid(CDC::FromHandle(dc));
    DeleteDC(dc);
    RECT cell{};
    inset.GetCellRect(1, 1, &cell);
    Ink moved = InkIn(picture, cell, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(moved.left, cell.left);
    // The bottom ink is at cell.bottom - 2, one row above the default's cell.bottom - 1.
    EXPECT_EQ(moved.bottom, cell.bottom - 2) << "the right and bottom edges one pixel in";
    EXPECT_LE(moved.right, cell.right - 2);
    inset.DestroyWindow();
}

TEST_F(GridPaint, TheWindowShowsTheSamePicture)
{
    grid.QuickSetBackColor(0, 0, RGB(0, 255, 0));
    grid.SetGridLines(TRUE);
    grid.QuickSetText(1, -1, "Col 1");
    grid.QuickSetText(-1, 2, "R2");
    grid.QuickSetText(1, 1, "12.5");
    grid.QuickSetAlignment(1, 1, UG_ALIGNRIGHT | UG_ALIGNVCENTER);
    grid.QuickSetText(2, 2, "ON");
    grid.QuickSetCellType(2, 2, UG_CELLTYPE_DROPLIST);
    grid.QuickSetBorder(3, 3, UG_BDR_LEFT | UG_BDR_TOP | UG_BDR_RIGHT | UG_BDR_BOTTOM);
    grid.GotoCell(1, 3);
    // Has the window paint before its widget is grabbed.
    grid.UpdateWindow();
    QWidget* widget = WidgetFromHandle(grid.m_hWnd);
    ASSERT_TRUE(widget);
    // Reads what the window's widget shows, converted to the same format Render uses, so pixels
    // compare one to one.
    QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage drawn = Render();
    // With QX_UI_SNAPSHOTS=<folder> the picture is kept there, to be looked at.
    QByteArray folder = qgetenv("QX_UI_SNAPSHOTS");
    if (!folder.isEmpty())
        shown.save(QString::fromUtf8(folder) + "/grid.png");
    RECT r = Rect(0, 0);
    // Probes inside cell (0, 0), on its right edge where the grid line is, in the top heading, and
    // inside cell (1, 2), which spans x 80 to 130 and y 60 to 80.
    for (POINT p :
         {POINT{r.left + 3, r.top + 3}, POINT{r.right - 1, r.top + 3}, POINT{60, 5}, POINT{100, 70}})
        EXPECT_EQ(At(shown, p.x, p.y), At(drawn, p.x, p.y)) << p.x << "," << p.y;
}

} // namespace

// The grid draws its one-pixel lines and single-line texts its own short way where the DC maps
// one to one in MM_TEXT; on any other mapping it draws cell by cell. A mapping of 1:1 extents
// (the long way) must give the same pixels, for every kind of cell, edge and ROP.
TEST_F(GridPaint, EveryCellKindHasTheSamePixelsTheShortWayAndCellByCell)
{
    // Seven columns, including a width of 0 and one of 3, together wider than the window, so some
    // columns are cut off at the right.
    grid.SetNumberCols(7);
    const int widths[] = {50, 0, 37, 61, 3, 45, 50};
    for (int c = 0; c < 7; ++c)
        grid.SetColWidth(c, widths[c]);
    // Rows of height 0, 9 and 31 next to the default of 20.
    grid.SetRowHeight(2, 0);
    grid.SetRowHeight(3, 9); // lower than the font: its texts are clipped
    grid.SetRowHeight(4, 31);
    grid.QuickSetText(-1, -1, "#");
    const short aligns[] = {UG_ALIGNLEFT,
                            UG_ALIGNRIGHT,
                            UG_ALIGNCENTER,
                            UG_ALIGNLEFT | UG_ALIGNTOP,
                            UG_ALIGNRIGHT | UG_ALIGNBOTTOM,
                            UG_ALIGNCENTER | UG_ALIGNVCENTER,
                            UG_ALIGNRIGHT | UG_ALIGNVCENTER,
                            UG_ALIGNCENTER | UG_ALIGNBOTTOM};
    const char* texts[] = {
        "12.5", "A long text that the cell cuts", "two\nlines", "tab\there", "Größe", "&Prefix", "-", "W"};
    const COLORREF backs[] = {kWhite, RGB(255, 255, 0), kWhite, RGB(0, 64, 128), RGB(254, 255, 255)};
    const COLORREF inks[] = {kBlack, RGB(200, 0, 0), RGB(0, 128, 0), kWhite};
    // `n` counts the cells row by row from 0 to 69. Each attribute cycles with its own period, so
    // neighbouring cells mix differently. For n = 3 (column 3, row 0): text "tab\there", alignment
    // aligns[1], back RGB(0, 64, 128), ink RGB(200, 0, 0), border 3, and a drop list with its
    // button hidden.
    int n = 0;
    for (long r = 0; r < 10; ++r)
        for (int c = 0; c < 7; ++c, ++n) {
            grid.QuickSetText(c, r, texts[n % 8]);
            grid.QuickSetAlignment(c, r, aligns[(n / 3) % 8]);
            grid.QuickSetBackColor(c, r, backs[n % 5]);
            grid.QuickSetTextColor(c, r, inks[(n / 2) % 4]);
            // Border values 0 to 16 in turn.
            grid.QuickSetBorder(c, r, n % 17);
            // Drop lists at n = 3, 14, 25, 36, 47, 58 and 69; the button is hidden at 3, 25, 47
            // and 69, where n % 22 is also 3.
            if (n % 11 == 3)
                grid.QuickSetCellType(c, r, UG_CELLTYPE_DROPLIST);
            if (n % 22 == 3)
                grid.QuickSetCellTypeEx(c, r, UG_DROPLIST_HIDEBUTTON);
        }
    for (int c = 0; c < 7; ++c) {
        grid.QuickSetText(c, -1, texts[(c + 3) % 8]);
        grid.QuickSetAlignment(c, -1, aligns[c % 8]);
    }
    for (long r = 0; r < 10; ++r)
        grid.QuickSetText(-1, r, texts[(r + 5) % 8]);
    grid.QuickSetBorder(-1, 1, UG_BDR_LEFT | UG_BDR_BOTTOM);
    grid.QuickSetBackColor(2, -1, RGB(90, 90, 200));

    // Both ways start from the same fill, ROP and viewport origin. Only `oneToOne` switches to
    // MM_ANISOTROPIC with 1:1 extents, which keeps the pixel scale but sends drawing down the
    // cell-by-cell path.
    auto draw = [&](bool oneToOne, int rop, POINT origin) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(0xFF336699);
        HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
        SetROP2(dc, rop);
        SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
        if (oneToOne) {
            SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowExtEx(dc, 1, 1, nullptr);
            SetViewportExtEx(dc, 1, 1, nullptr);
        }
        grid.DrawGrid(CDC::FromHandle(dc));
        DeleteDC(dc);
        return image;
    };
    struct Case
    {
        BOOL lines;
        int rop;
        POINT origin;
        long top;
        int left;
        int curCol;
        long curRow;
    };
    // The four cases vary grid lines, ROP, viewport origin, scroll position and current cell; the
    // last moves the origin by (7, -5) with the view scrolled to row 4 and column 3.
    for (const Case& k :
         {Case{TRUE, R2_COPYPEN, {0, 0}, 0, 0, 3, 0}, Case{FALSE, R2_COPYPEN, {0, 0}, 1, 0, 0, 4},
          Case{TRUE, R2_NOTXORPEN, {0, 0}, 3, 2, 2, 3}, Case{TRUE, R2_COPYPEN, {7, -5}, 4, 3, 6, 5}}) {
        grid.SetGridLines(k.lines);
        grid.GotoCell(k.curCol, k.curRow);
        grid.SetTopRow(k.top);
        grid.SetLeftCol(k.left);
        QImage shortWay = draw(false, k.rop, k.origin), cellByCell = draw(true, k.rop, k.origin);
        int differ = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (shortWay.pixel(x, y) != cellByCell.pixel(x, y) && differ++ == 0) {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ(differ, 0) << "lines " << k.lines << " rop " << k.rop << " top " << k.top << " left "
                             << k.left << ": first at " << firstX << "," << firstY;
    }
}
