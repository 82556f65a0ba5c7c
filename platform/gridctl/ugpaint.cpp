// Drawing the grid: cells in their back colour, texts by their alignment flags, border bits in
// the cell's text colour, the grid lines in grey, headings on the button face, the drop-down
// button, and the current cell's focus rectangle.
#include "gridctl/ugctrl.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr COLORREF kGridLineColor = RGB(128, 128, 128);
constexpr int kTextMargin = 2;
constexpr int kDropButtonWidth = 16;

UINT TextFormat(short alignment)
{
    UINT format = DT_SINGLELINE | DT_NOPREFIX;
    if (alignment & UG_ALIGNRIGHT)
        format |= DT_RIGHT;
    else if (alignment & UG_ALIGNCENTER)
        format |= DT_CENTER;
    if (alignment & UG_ALIGNBOTTOM)
        format |= DT_BOTTOM;
    else if (alignment & UG_ALIGNVCENTER)
        format |= DT_VCENTER;
    return format;
}

void Line(CDC* dc, int x0, int y0, int x1, int y1)
{
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}
} // namespace

COLORREF CUGCtrl::OnGetDefBackColor(int /*section*/)
{
    return ::GetSysColor(COLOR_WINDOW);
}

void CUGCtrl::OnDrawFocusRect(CDC* dc, RECT* rect)
{
    dc->DrawFocusRect(rect);
}

// What the cells of one drawing share. On a screen or memory DC in MM_TEXT (one to one) the
// grid takes a short way to the same pixels: the grid lines and the headings' shadows are drawn
// once a column and once a row across the cells instead of twice a cell, the border bits after
// them. Every pixel still meets the same operations in the same order: a cell's lines stay
// within the cell, so the long line is the union of the short ones, and each phase keeps the
// order within a cell (face, shadow, grid line, border bits). Texts go to DrawText, which
// draws a one-line text without its general layout.
struct CUGCtrl::CellPaint
{
    CPen* gridPen = nullptr;
    CPen* shadowPen = nullptr;
    // The colour the cell's rectangle already holds (CLR_INVALID: unknown).
    COLORREF underneath = CLR_INVALID;
    bool shortWay = false;
    bool copyPen = false;             // the short way, in R2_COPYPEN: lines drawn as fills
    COLORREF textColor = CLR_INVALID; // what the DC's text colour is now (CLR_INVALID: unknown)
    struct Border
    {
        RECT rect;
        int bits;
        COLORREF color;
    };
    std::vector<Border> borders; // the short way: drawn after the lines
};

void CUGCtrl::DrawCellEdges(CDC* dc, const RECT& rect, bool heading, bool gridLines, int border,
                            COLORREF color, CellPaint& paint)
{
    if (heading) {
        CPen* old = dc->SelectObject(paint.shadowPen);
        Line(dc, int(rect.right) - 1, int(rect.top), int(rect.right) - 1, int(rect.bottom));
        Line(dc, int(rect.left), int(rect.bottom) - 1, int(rect.right), int(rect.bottom) - 1);
        dc->SelectObject(old);
    }
    if (gridLines) {
        CPen* old = dc->SelectObject(paint.gridPen);
        Line(dc, int(rect.right) - 1, int(rect.top), int(rect.right) - 1, int(rect.bottom));
        Line(dc, int(rect.left), int(rect.bottom) - 1, int(rect.right), int(rect.bottom) - 1);
        dc->SelectObject(old);
    }
    if (border) {
        CPen pen(PS_SOLID, 1, color);
        CPen* old = dc->SelectObject(&pen);
        int l = int(rect.left), t = int(rect.top), r = int(rect.right) - 1, b = int(rect.bottom) - 1;
        if (border & UG_BDR_LEFT)
            Line(dc, l, t, l, b + 1);
        if (border & UG_BDR_TOP)
            Line(dc, l, t, r + 1, t);
        if (border & UG_BDR_RIGHT)
            Line(dc, r, t, r, b + 1);
        if (border & UG_BDR_BOTTOM)
            Line(dc, l, b, r + 1, b);
        dc->SelectObject(old);
    }
}

void CUGCtrl::DrawCell(CDC* dc, int col, long row, const RECT& rect, CellPaint& paint)
{
    CUGCell cell;
    GetCellIndirect(col, row, &cell);
    // A cell in the colour its place was just filled with is not filled again (most cells of a
    // grid are): the pixels are the same, and so is the DC's background colour, which a fill
    // leaves set to its colour.
    if (cell.GetBackColor() == paint.underneath)
        dc->SetBkColor(paint.underneath);
    else
        dc->FillSolidRect(&rect, cell.GetBackColor());
    bool heading = col == -1 || row == -1;
    RECT textRect = rect;
    if (!heading && cell.GetCellType() == UG_CELLTYPE_DROPLIST &&
        (!(cell.GetCellTypeEx() & UG_DROPLIST_HIDEBUTTON) || (col == m_curCol && row == m_curRow))) {
        int width = std::min(kDropButtonWidth, int(rect.bottom - rect.top));
        RECT button{rect.right - width, rect.top, rect.right, rect.bottom};
        dc->FillSolidRect(&button, ::GetSysColor(COLOR_BTNFACE));
        // A small arrow pointing down, in the middle of the button.
        CPen arrow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNTEXT));
        CPen* old = dc->SelectObject(&arrow);
        int cx = int(button.left + button.right) / 2, cy = int(button.top + button.bottom) / 2 - 1;
        for (int i = 0; i < 3; ++i)
            Line(dc, cx - 3 + i, cy + i, cx + 4 - i, cy + i);
        dc->SelectObject(old);
        textRect.right = button.left;
    }
    textRect.left += kTextMargin;
    textRect.right -= kTextMargin;
    const char* text = cell.GetText();
    if (*text && textRect.right > textRect.left) {
        if (cell.GetTextColor() != paint.textColor) {
            dc->SetTextColor(cell.GetTextColor());
            paint.textColor = cell.GetTextColor();
        }
        RECT r = textRect;
        dc->DrawText(text, int(std::strlen(text)), &r, TextFormat(cell.GetAlignment()));
    }
    if (!paint.shortWay)
        DrawCellEdges(dc, rect, heading, m_gridLines, cell.GetBorder(), cell.GetTextColor(), paint);
    else if (int border = cell.GetBorder())
        paint.borders.push_back(CellPaint::Border{rect, border, cell.GetTextColor()});
}

void CUGCtrl::DrawGrid(CDC* dc)
{
    Layout l = ComputeLayout();
    // The corner between the scroll bars: where the cells' area does not reach (filled as two
    // strips rather than the whole window under it).
    RECT client{0, 0, m_width, m_height};
    const COLORREF background = OnGetDefBackColor(UG_GRID);
    RECT all{0, 0, l.right, l.bottom};
    if (l.right <= 0 || l.bottom <= 0 || l.right > m_width || l.bottom > m_height) {
        dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
        dc->FillSolidRect(&all, background);
        if (l.right <= 0 || l.bottom <= 0)
            return;
    } else {
        RECT right{l.right, 0, m_width, m_height}, below{0, l.bottom, l.right, m_height};
        if (right.right > right.left)
            dc->FillSolidRect(&right, ::GetSysColor(COLOR_BTNFACE));
        if (below.bottom > below.top)
            dc->FillSolidRect(&below, ::GetSysColor(COLOR_BTNFACE));
        dc->FillSolidRect(&all, background);
    }
    HDC hdc = dc->GetSafeHdc();
    HFONT font = GetDefFont();
    HGDIOBJ oldFont = ::SelectObject(hdc, font);
    int oldMode = dc->SetBkMode(TRANSPARENT);
    // One pen each for every cell's lines.
    CPen gridPen(PS_SOLID, 1, kGridLineColor);
    const COLORREF shadowColor = ::GetSysColor(COLOR_BTNSHADOW);
    CPen shadowPen(PS_SOLID, 1, shadowColor);
    CellPaint paint;
    paint.gridPen = &gridPen;
    paint.shadowPen = &shadowPen;
    paint.underneath = background;
    // The short way needs pixels for logical units (a one-pixel pen is one pixel, a line of
    // cells' lines one line) and a screen or memory DC (a metafile keeps the calls themselves, a
    // printer's page its vectors).
    DWORD kind = ::GetObjectType(hdc);
    paint.shortWay = (kind == OBJ_DC || kind == OBJ_MEMDC) &&
                     ::GetDeviceCaps(hdc, TECHNOLOGY) == DT_RASDISPLAY && ::GetMapMode(hdc) == MM_TEXT;
    paint.copyPen = paint.shortWay && ::GetROP2(hdc) == R2_COPYPEN;
    long bottomRow = GetBottomRow();
    int rightCol = GetRightCol();
    auto area = [&](int left, int top, int right, int bottom, auto&& draw) {
        if (right <= left || bottom <= top)
            return;
        int saved = dc->SaveDC();
        dc->IntersectClipRect(left, top, right, bottom);
        draw();
        dc->RestoreDC(saved);
    };
    // Positions run along the rows and columns in view; cells of no size are not drawn.
    auto each = [&](int firstCol, int lastCol, long firstRow, long lastRow) {
        // The right edges of the columns drawn and the bottom edges of the rows drawn, for the
        // lines of the short way; the cells drawn cover x0 to the last right edge and y0 to the
        // last bottom edge without a gap.
        std::vector<int> rights, bottoms;
        const int startX = firstCol < 0 ? 0 : m_sideWidth;
        int top = firstRow < 0 ? 0 : m_topHeight, x0 = startX, y0 = top;
        paint.borders.clear();
        for (long row = firstRow; row <= lastRow && top < l.bottom; ++row) {
            int height = GetRowHeight(row);
            int left = startX;
            for (int col = firstCol; col <= lastCol && left < l.right && height > 0; ++col) {
                int width = GetColWidth(col);
                if (width > 0) {
                    DrawCell(dc, col, row, RECT{left, top, left + width, top + height}, paint);
                    if (bottoms.empty()) {
                        if (rights.empty())
                            x0 = left; // after the columns of no size
                        rights.push_back(left + width);
                    }
                }
                left += width;
            }
            if (height > 0 && !rights.empty()) {
                if (bottoms.empty())
                    y0 = top;
                bottoms.push_back(top + height);
            }
            top += height;
        }
        if (!paint.shortWay)
            return;
        auto lines = [&](CPen* pen, COLORREF color) {
            if (rights.empty() || bottoms.empty())
                return;
            const int x1 = rights.back(), y1 = bottoms.back();
            if (paint.copyPen) {
                // A one-pixel solid line in R2_COPYPEN is the fill of its pixels, which the
                // layer draws a row at a time rather than a pixel at a time. A fill leaves the
                // background colour set to its own: put back.
                COLORREF bk = dc->GetBkColor();
                for (int x : rights) {
                    RECT r{x - 1, y0, x, y1};
                    dc->FillSolidRect(&r, color);
                }
                for (int y : bottoms) {
                    RECT r{x0, y - 1, x1, y};
                    dc->FillSolidRect(&r, color);
                }
                dc->SetBkColor(bk);
                return;
            }
            CPen* old = dc->SelectObject(pen);
            for (int x : rights)
                Line(dc, x - 1, y0, x - 1, y1);
            for (int y : bottoms)
                Line(dc, x0, y - 1, x1, y - 1);
            dc->SelectObject(old);
        };
        if (firstCol < 0 || firstRow < 0)
            lines(&shadowPen, shadowColor);
        if (m_gridLines)
            lines(&gridPen, kGridLineColor);
        for (const CellPaint::Border& b : paint.borders)
            DrawCellEdges(dc, b.rect, false, false, b.bits, b.color, paint);
    };
    // The cells, then the headings over their edges, then the corner.
    area(m_sideWidth, m_topHeight, l.right, l.bottom, [&] {
        if (bottomRow >= 0 && rightCol >= 0)
            each(m_leftCol, rightCol, m_topRow, bottomRow);
        RECT focus{};
        if (ValidCell(m_curCol, m_curRow) && GetCellRect(m_curCol, m_curRow, &focus) == UG_SUCCESS)
            OnDrawFocusRect(dc, &focus);
        paint.textColor = CLR_INVALID; // the subclass may have drawn
    });
    area(m_sideWidth, 0, l.right, std::min(m_topHeight, l.bottom), [&] {
        if (rightCol >= 0)
            each(m_leftCol, rightCol, -1, -1);
    });
    area(0, m_topHeight, std::min(m_sideWidth, l.right), l.bottom, [&] {
        if (bottomRow >= 0)
            each(-1, -1, m_topRow, bottomRow);
    });
    area(0, 0, std::min(m_sideWidth, l.right), std::min(m_topHeight, l.bottom),
         [&] { each(-1, -1, -1, -1); });
    dc->SetBkMode(oldMode);
    ::SelectObject(hdc, oldFont);
}
