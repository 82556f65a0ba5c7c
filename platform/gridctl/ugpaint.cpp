// Drawing the grid: cells in their back colour, texts by their alignment flags, border bits in
// the cell's text colour, the grid lines in grey, headings on the button face, the drop-down
// button, and the current cell's focus rectangle.
#include "gridctl/ugctrl.h"

#include <algorithm>
#include <cstring>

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

void CUGCtrl::DrawCell(CDC* dc, int col, long row, const RECT& rect, CPen* gridPen, CPen* shadowPen,
                       COLORREF underneath)
{
    CUGCell cell;
    GetCellIndirect(col, row, &cell);
    // A cell in the colour its place was just filled with is not filled again (most cells of a
    // grid are): the pixels are the same, and so is the DC's background colour, which a fill
    // leaves set to its colour.
    if (cell.GetBackColor() == underneath)
        dc->SetBkColor(underneath);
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
        dc->SetTextColor(cell.GetTextColor());
        dc->DrawText(text, int(std::strlen(text)), &textRect, TextFormat(cell.GetAlignment()));
    }
    if (heading) {
        CPen* old = dc->SelectObject(shadowPen);
        Line(dc, int(rect.right) - 1, int(rect.top), int(rect.right) - 1, int(rect.bottom));
        Line(dc, int(rect.left), int(rect.bottom) - 1, int(rect.right), int(rect.bottom) - 1);
        dc->SelectObject(old);
    }
    if (m_gridLines) {
        CPen* old = dc->SelectObject(gridPen);
        Line(dc, int(rect.right) - 1, int(rect.top), int(rect.right) - 1, int(rect.bottom));
        Line(dc, int(rect.left), int(rect.bottom) - 1, int(rect.right), int(rect.bottom) - 1);
        dc->SelectObject(old);
    }
    if (int border = cell.GetBorder()) {
        CPen pen(PS_SOLID, 1, cell.GetTextColor());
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
    HFONT font = GetDefFont();
    HGDIOBJ oldFont = ::SelectObject(dc->GetSafeHdc(), font);
    int oldMode = dc->SetBkMode(TRANSPARENT);
    // One pen each for every cell's lines.
    CPen gridPen(PS_SOLID, 1, kGridLineColor);
    CPen shadowPen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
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
        int top = firstRow < 0 ? 0 : m_topHeight;
        for (long row = firstRow; row <= lastRow && top < l.bottom; ++row) {
            int height = GetRowHeight(row);
            int left = firstCol < 0 ? 0 : m_sideWidth;
            for (int col = firstCol; col <= lastCol && left < l.right && height > 0; ++col) {
                int width = GetColWidth(col);
                if (width > 0)
                    DrawCell(dc, col, row, RECT{left, top, left + width, top + height}, &gridPen, &shadowPen,
                             background);
                left += width;
            }
            top += height;
        }
    };
    // The cells, then the headings over their edges, then the corner.
    area(m_sideWidth, m_topHeight, l.right, l.bottom, [&] {
        if (bottomRow >= 0 && rightCol >= 0)
            each(m_leftCol, rightCol, m_topRow, bottomRow);
        RECT focus{};
        if (ValidCell(m_curCol, m_curRow) && GetCellRect(m_curCol, m_curRow, &focus) == UG_SUCCESS)
            OnDrawFocusRect(dc, &focus);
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
    ::SelectObject(dc->GetSafeHdc(), oldFont);
}
