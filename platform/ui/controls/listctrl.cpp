// CListCtrl and CHeaderCtrl: the framework's classes over the list view and its header.
#include "ui/listview.h"

#include <string>

// Wraps list view and header messages in CListCtrl and CHeaderCtrl members: each member fills an
// LVITEMA or LVCOLUMNA, sets mask bits only for the fields it fills, and sends it to the control's
// own window. The header's base DrawItem draws nothing. OnChildNotify still answers a WM_DRAWITEM
// sent to the header itself. Item text is read through ListViewItemText, which grows its buffer
// until the text fits.
IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

void CHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT) {}

// A WM_DRAWITEM is answered TRUE, both in *result and as the return value, whatever DrawItem
// draws; every other message goes to CWnd.
BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}

int CListCtrl::InsertColumn(int index, LPCSTR heading, int format, int width, int subItem)
{
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPSTR>(heading);
    column.fmt = format;
    // A width or subItem of -1 leaves that field out of the mask.
    if (width != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = width;
    }
    if (subItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = subItem;
    }
    return int(SendMessage(LVM_INSERTCOLUMNA, WPARAM(index), LPARAM(&column)));
}

int CListCtrl::InsertItem(int index, LPCSTR text)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<LPSTR>(text);
    return int(SendMessage(LVM_INSERTITEMA, 0, LPARAM(&item)));
}

BOOL CListCtrl::SetItemText(int index, int subItem, LPCSTR text)
{
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<LPSTR>(text);
    return BOOL(SendMessage(LVM_SETITEMTEXTA, WPARAM(index), LPARAM(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const
{
    return CString(ListViewItemText(m_hWnd, index, subItem).c_str());
}

std::string ListViewItemText(HWND list, int index, int subItem)
{
    // LVM_GETITEMTEXTA does not tell a text's length: the buffer grows until the text fits,
    // up to 16 MiB.
    std::string buffer(256, '\0');
    for (;;) {
        LVITEMA item{};
        item.iSubItem = subItem;
        item.pszText = buffer.data();
        item.cchTextMax = int(buffer.size());
        int length = int(SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(index), LPARAM(&item)));
        // A length within four bytes of the buffer's end counts as possibly cut short. With 256
        // bytes, a length of 250 returns, but 252 retries with 1024, then 4096, and so on, until
        // the size reaches 16 MiB.
        if (length < int(buffer.size()) - 4 || buffer.size() >= (1u << 24))
            return std::string(buffer.c_str());
        buffer.assign(buffer.size() * 4, '\0');
    }
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask)
{
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    return BOOL(SendMessage(LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item)));
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data)
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = LPARAM(data);
    return BOOL(SendMessage(LVM_SETITEMA, 0, LPARAM(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int index) const
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // An item that cannot be read gives 0, the same as an item whose data is 0.
    return SendMessage(LVM_GETITEMA, 0, LPARAM(&item)) ? DWORD_PTR(item.lParam) : 0;
}
