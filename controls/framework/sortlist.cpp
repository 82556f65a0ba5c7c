// The empty list's text, the sortable list's clicks and its header's arrow.
#include "framework/sortlist.h"

#include "framework/modulehelpers.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <cstring>
#include <string>

// Each class records its base for run-time type checks; the sortable list derives from the
// empty-text list, so it inherits its painting.
IMPLEMENT_DYNAMIC(CEmptyListCtrl, CListCtrl)
IMPLEMENT_DYNAMIC(CSortedHeaderCtrl, CHeaderCtrl)
IMPLEMENT_DYNAMIC(CSortListCtrl, CEmptyListCtrl)

BEGIN_MESSAGE_MAP(CEmptyListCtrl, CListCtrl)
ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CSortListCtrl, CEmptyListCtrl)
ON_WM_CREATE()
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CSortListCtrl::OnColumnClick)
END_MESSAGE_MAP()

void CEmptyListCtrl::SetEmptyTextId(int emptyTextId)
{
    // A zero or negative id turns the text off. Before the window exists the id is only stored;
    // afterwards the repaint shows the change at once.
    m_emptyTextId = emptyTextId;
    if (m_hWnd)
        Invalidate();
}

void CEmptyListCtrl::OnPaint()
{
    // The list paints itself first, and the text is drawn over that only when an id is set and the
    // list holds no items.
    Default();
    if (m_emptyTextId <= 0 || GetItemCount() > 0)
        return;
    CClientDC dc(this);
    int saved = dc.SaveDC();
    RECT area;
    GetClientRect(&area);
    RECT first{};
    HWND header = GetHeader();
    // The text starts 10 pixels below the header's first item so it never covers the headings;
    // without a header, or when that rectangle cannot be read, it starts 10 pixels below the
    // client top.
    if (header && ::SendMessageA(header, HDM_GETITEMRECT, 0, LPARAM(&first)))
        area.top = first.bottom + 10;
    else
        area.top += 10;
    // The background is the window colour, or the button face when the control is disabled,
    // matching what the list shows in each state.
    dc.FillSolidRect(&area, GetSysColor(IsWindowEnabled() ? COLOR_WINDOW : COLOR_BTNFACE));
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc.SetBkMode(TRANSPARENT);
    dc.SelectStockObject(ANSI_VAR_FONT);
    CString text = LoadResString(UINT(m_emptyTextId));
    dc.DrawText(text, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_NOCLIP);
    dc.RestoreDC(saved);
}

int CSortedHeaderCtrl::SetSortImage(int column, BOOL ascending)
{
    // The column and order are recorded even when the window or item is missing. Marking the item
    // owner-drawn sends its painting to DrawItem, and the previous column is returned to the
    // caller.
    int previous = m_sortColumn;
    m_sortColumn = column;
    m_ascending = ascending;
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    if (m_hWnd && GetItem(column, &item)) {
        item.fmt |= HDF_OWNERDRAW;
        SetItem(column, &item);
    }
    if (m_hWnd)
        Invalidate();
    return previous;
}

void CSortedHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item || !item->hDC)
        return;
    CDC* dc = CDC::FromHandle(item->hDC);
    int saved = dc->SaveDC();
    RECT rect = item->rcItem;
    dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));

    char text[256] = {};
    HDITEMA header{};
    header.mask = HDI_TEXT | HDI_FORMAT;
    header.pszText = text;
    header.cchTextMax = int(sizeof text);
    // When the item cannot be read, it is drawn left-aligned with the zeroed, empty text.
    if (!GetItem(int(item->itemID), &header))
        header.fmt = HDF_LEFT;

    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)))
        ::SelectObject(item->hDC, font);
    else
        dc->SelectStockObject(DEFAULT_GUI_FONT);
    if (item->itemState & ODS_SELECTED)
        OffsetRect(&rect, 1, 1);
    // The margin is two space widths and at least 2 pixels: with a 4-pixel space it is 8 on each
    // side.
    int margin = std::max(1, int(dc->GetTextExtent(" ", 1).cx)) * 2;
    RECT textRect{rect.left + margin, rect.top, rect.right - margin, rect.bottom};

    const bool sorted = int(item->itemID) == m_sortColumn;
    // The arrow: a triangle as wide as it is high, a fifth of the item's height on each side of
    // its middle.
    int half = std::max(2, int(rect.bottom - rect.top) / 5);
    // For a 20-pixel-high item, half is 4, so the arrow takes 8 pixels plus one margin from the
    // text.
    if (sorted)
        textRect.right -= 2 * half + margin;

    UINT align = DT_LEFT;
    if ((header.fmt & HDF_JUSTIFYMASK) == HDF_CENTER)
        align = DT_CENTER;
    else if ((header.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT)
        align = DT_RIGHT;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    // A column too narrow for its margins gets no text, only its arrow.
    if (textRect.right > textRect.left)
        dc->DrawText(text, int(strnlen(text, sizeof text)), &textRect,
                     align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);

    if (sorted) {
        // The arrow sits one margin past the text, but never left of the item's own left margin.
        int left = std::max(int(rect.left) + margin, int(textRect.right) + margin);
        int right = left + 2 * half;
        int middle = (rect.top + rect.bottom) / 2;
        int top = middle - half, bottom = middle + half;
        int apex = (left + right) / 2;
        CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        CPen* old = dc->SelectObject(&shadow);
        if (m_ascending) {
            // Lit from the top left: the left edge in shadow, the right and the base lit.
            dc->MoveTo(apex, top);
            dc->LineTo(left, bottom);
            dc->SelectStockObject(WHITE_PEN);
            dc->LineTo(right, bottom);
            dc->LineTo(apex, top);
        } else {
            // Descending points down: the top edge and the left side are drawn in shadow, and the
            // right side is lit.
            dc->MoveTo(right, top);
            dc->LineTo(left, top);
            dc->LineTo(apex, bottom);
            dc->SelectStockObject(WHITE_PEN);
            dc->LineTo(right, top);
        }
        // The original pen is reselected before the local pen is destroyed at the end of this
        // block.
        dc->SelectObject(old);
    }
    dc->RestoreDC(saved);
}

CSortListCtrl::~CSortListCtrl()
{
    // The header belongs to the list window, which may outlive this object.
    if (m_header.m_hWnd)
        m_header.UnsubclassWindow();
}

BOOL CSortListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data)
{
    // Any comparison function enables sorting, even if the sort then fails; the function and its
    // data are kept only on success, so that Resort can repeat them.
    if (compare)
        m_sortingEnabled = TRUE;
    if (!CListCtrl::SortItems(compare, data))
        return FALSE;
    m_compare = compare;
    m_compareData = data;
    return TRUE;
}

void CSortListCtrl::Resort(int column, BOOL ascending)
{
    if (!m_sortingEnabled)
        return;
    // The arrow is shown only in report view; the items are re-sorted only when SortItems stored a
    // comparison.
    if ((GetStyle() & LVS_TYPEMASK) == LVS_REPORT)
        m_header.SetSortImage(column, ascending);
    if (m_compare)
        CListCtrl::SortItems(m_compare, m_compareData);
}

void CSortListCtrl::PreSubclassWindow()
{
    CEmptyListCtrl::PreSubclassWindow();
    // An attached existing window already has its header; a window created through this object
    // gets it in OnCreate.
    SubclassHeader();
}

int CSortListCtrl::OnCreate(LPCREATESTRUCT)
{
    int result = int(Default());
    if (result != -1)
        SubclassHeader();
    return result;
}

void CSortListCtrl::SubclassHeader()
{
    // The child with id 0 is tried before GetHeader, and an already attached header is never
    // subclassed twice.
    HWND header = ::GetDlgItem(m_hWnd, 0);
    if (!header)
        header = GetHeader();
    if (header && !m_header.m_hWnd)
        m_header.SubclassWindow(header);
}

void CSortListCtrl::OnColumnClick(NMHDR* notice, LRESULT* result)
{
    const auto* click = reinterpret_cast<const NMLISTVIEW*>(notice);
    int column = click ? click->iSubItem : -1;
    // A column past the mask's 32 bits is never sortable.
    bool sortable = column >= 0 && column < 32 && (m_sortableColumns & (uint32_t(1) << column));
    if (m_sortingEnabled && sortable)
        Resort(column, !(column == GetSortColumn() && IsSortAscending()));
    else
        MessageBeep(0xFFFFFFFF);
    // The result is 0 whether the click sorted or beeped.
    if (result)
        *result = 0;
}
