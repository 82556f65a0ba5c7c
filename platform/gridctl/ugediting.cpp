// In-cell editing, drop-down lists and the context menu.
#include "gridctl/ugctrl.h"

#include "gridctl/ugedit.h"
#include "gridctl/uginternal.h"

#include <algorithm>
#include <cstring>

// ---- editing

void CUGCtrl::SetEditCtrl(CUGMaskedEdit* edit, CUGMaskedEdit* leaving)
{
    // A departing editor that is not the current one changes nothing.
    if (leaving && leaving != m_edit)
        return;
    // The replaced editor's edit ends without EditCtrlFinished. It is hidden only when it is not
    // the one being destroyed.
    if (m_edit && m_edit != edit) {
        // The old editor ends its edit silently and no longer reports to this grid.
        m_editing = FALSE;
        m_edit->m_ctrl = nullptr;
        if (m_edit->m_hWnd && !leaving)
            m_edit->ShowWindow(SW_HIDE);
    }
    m_edit = edit;
    if (!edit)
        return;
    // The new editor stays hidden until StartEdit places it.
    edit->m_ctrl = this;
    if (edit->m_hWnd)
        edit->ShowWindow(SW_HIDE);
}

CUGMaskedEdit* CUGCtrl::GetEditCtrl()
{
    return m_edit;
}

CUGMaskedEdit* CUGCtrl::Editor()
{
    // An editor of the grid's own is made only when none has been set. It is a hidden, zero-size
    // child window that m_ownEdit owns, while m_edit only points at it.
    if (!m_edit) {
        m_ownEdit = std::make_unique<CUGMaskedEdit>();
        RECT none{0, 0, 0, 0};
        m_ownEdit->Create(WS_CHILD | ES_AUTOHSCROLL, none, this, kEditorId);
        SetEditCtrl(m_ownEdit.get());
    }
    return m_edit;
}

bool CUGCtrl::EndOpen()
{
    // Taking the focus makes an open editor or list lose it, which ends the edit or closes the
    // list. The result is false when the edit goes on, for example when OnEditFinish refused the
    // entry.
    if (m_editing || m_dropOpen)
        SetFocus();
    return !m_editing;
}

int CUGCtrl::StartEdit(LPCSTR text)
{
    CUGCell cell;
    if (!m_hWnd || !ValidCell(m_curCol, m_curRow) || !EndOpen())
        return UG_ERROR;
    GetCellIndirect(m_curCol, m_curRow, &cell);
    // A drop-down list cell opens its list instead of the editor.
    if (cell.GetCellType() == UG_CELLTYPE_DROPLIST)
        return StartDropList();
    CUGMaskedEdit* edit = Editor();
    CWnd* asked = edit;
    if (!edit->m_hWnd || !OnEditStart(m_curCol, m_curRow, &asked))
        return UG_ERROR;
    // The cell is scrolled into view before its rectangle is taken, so the editor lands where the
    // cell is shown.
    EnsureVisible(m_curCol, m_curRow);
    RECT rect{};
    if (GetCellRect(m_curCol, m_curRow, &rect) != UG_SUCCESS)
        return UG_ERROR;
    Layout l = ComputeLayout();
    // The editor is clipped to the cells' area so that it never covers the scroll bars.
    rect.right = std::min(rect.right, LONG(l.right));
    rect.bottom = std::min(rect.bottom, LONG(l.bottom));
    CUGCell bounded;
    // A given text, such as a typed key, replaces the cell's text. Either way it is cut to what a
    // cell would store.
    bounded.SetText(text ? text : cell.GetText());
    edit->SetMask(cell.GetMask());
    edit->LimitText(int(kUGMaxText));
    edit->SendMessage(WM_SETFONT, WPARAM(GetDefFont()), FALSE);
    edit->SetWindowText(bounded.GetText());
    edit->MoveWindow(&rect);
    edit->ShowWindow(SW_SHOW);
    m_editing = TRUE;
    // The edited cell is remembered because the current cell can move before the edit ends.
    m_editCol = m_curCol;
    m_editRow = m_curRow;
    edit->SetFocus();
    edit->SetSel(0, -1);
    return UG_SUCCESS;
}

void CUGCtrl::EditCtrlFinished(LPCSTR text, BOOL cancelFlag, BOOL continueFlag)
{
    // m_finishing stops a second report that arrives while OnEditFinish runs, for example when
    // that callback moves the focus.
    if (!m_editing || m_finishing || !m_edit)
        return;
    int col = m_editCol;
    long row = m_editRow;
    std::string entry = text ? text : "";
    m_finishing = true;
    int accepted = OnEditFinish(col, row, m_edit, entry.c_str(), cancelFlag);
    m_finishing = false;
    // OnEditFinish may itself have ended the edit, for example by setting another editor.
    if (!m_editing)
        return;
    if (!accepted) {
        // A refused entry keeps the edit open. The focus returns by a posted message, after this
        // focus change has run its course.
        PostMessage(kRefocusEdit, 0, 0);
        return;
    }
    m_editing = FALSE;
    m_edit->ShowWindow(SW_HIDE);
    // UG_EDIT_KEEPTEXT closes the edit as a cancel does. The cell keeps its old text, and no next
    // edit starts.
    if (accepted == UG_EDIT_KEEPTEXT)
        cancelFlag = TRUE;
    if (!cancelFlag)
        QuickSetText(col, row, entry.c_str());
    RedrawCell(col, row);
    if (continueFlag && !cancelFlag) {
        // The next cell is to the right, wrapping to column 0 of the next row. In a 5-column grid,
        // column 4 of row 2 continues at column 0 of row 3. Past the last row, ValidCell stops it.
        int nextCol = col + 1;
        long nextRow = row;
        if (nextCol >= GetNumberCols()) {
            nextCol = 0;
            ++nextRow;
        }
        if (ValidCell(nextCol, nextRow) && OnEditContinue(col, row, &nextCol, &nextRow) &&
            GotoCell(nextCol, nextRow) == UG_SUCCESS)
            PostMessage(kContinueEdit, 0, 0);
    }
}

// ---- drop-down lists

int CUGCtrl::StartDropList()
{
    CUGCell cell;
    if (!m_hWnd || !ValidCell(m_curCol, m_curRow) || !EndOpen())
        return UG_ERROR;
    GetCellIndirect(m_curCol, m_curRow, &cell);
    if (cell.GetCellType() != UG_CELLTYPE_DROPLIST)
        return UG_ERROR;
    std::vector<std::string> items;
    const char* p = cell.GetListItems();
    // Items split at each '\n'. "Red\nGreen\n" gives two items, because the loop stops at the
    // terminator, while "a\n\nb" gives an empty middle item.
    while (*p && items.size() < kUGMaxListItems) {
        const char* end = std::strchr(p, '\n');
        size_t length = end ? size_t(end - p) : std::strlen(p);
        items.emplace_back(p, length);
        p += length + (end ? 1 : 0);
    }
    // The notification may refuse with 0 or change the vector, so the item limit is applied again
    // after it.
    if (!OnCellTypeNotify(UG_CELLTYPE_DROPLIST, m_curCol, m_curRow, UG_DROPLIST_START, LONG_PTR(&items)))
        return UG_ERROR;
    if (items.size() > kUGMaxListItems)
        items.resize(kUGMaxListItems);
    if (items.empty())
        return UG_ERROR;
    if (!m_dropList) {
        m_dropList = std::make_unique<CUGDropListType>(this);
        RECT none{0, 0, 0, 0};
        // The list is made once and reused for every drop-down cell.
        m_dropList->Create(WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS, none, this,
                           kDropListId);
    }
    CUGDropListType& list = *m_dropList;
    list.ResetContent();
    int selected = -1;
    for (std::string& item : items) {
        CUGCell bounded;
        // Items are cut as cell text, so the match below and the text finally set agree with what
        // a cell stores. The first item equal to the cell's text is selected, and none is selected
        // when no item matches.
        bounded.SetText(item.c_str());
        item = bounded.GetText();
        int index = list.AddString(item.c_str());
        if (selected < 0 && item == cell.GetText())
            selected = index;
    }
    list.SetCurSel(selected);
    EnsureVisible(m_curCol, m_curRow);
    RECT cellRect{};
    GetCellRect(m_curCol, m_curRow, &cellRect);
    Layout l = ComputeLayout();
    int itemHeight = std::max(1, list.GetItemHeight(0));
    // The list shows at most 8 items plus 2 pixels of border. For example, 20 items of 16 pixels
    // give 8*16+2=130.
    int height = int(std::min<size_t>(items.size(), 8)) * itemHeight + 2;
    int width = std::max(int(cellRect.right - cellRect.left), 60);
    // The list is at least 60 pixels wide. It is shifted left to stay within the cells' area, but
    // never past 0.
    int x = std::max(0, std::min(int(cellRect.left), l.right - width));
    int y = int(cellRect.bottom);
    // The list opens below the cell. It opens above only when it would pass the bottom and fits
    // above.
    if (y + height > l.bottom && cellRect.top - height >= 0)
        y = int(cellRect.top) - height;
    list.MoveWindow(x, y, width, height);
    list.ShowWindow(SW_SHOW);
    list.BringWindowToTop();
    // The stored items map a chosen index back to its text.
    m_dropItems = std::move(items);
    m_dropCol = m_curCol;
    m_dropRow = m_curRow;
    m_dropOpen = TRUE;
    list.SetFocus();
    return UG_SUCCESS;
}

void CUGCtrl::DropListSelected(int index)
{
    if (!m_dropOpen)
        return;
    // m_dropOpen is cleared first, because SetFocus makes the list lose the focus and call
    // DropListClosed.
    m_dropOpen = FALSE;
    m_dropList->Dismiss();
    SetFocus();
    // An index of -1, such as Enter with nothing selected, closes the list without changing the
    // cell.
    if (index < 0 || size_t(index) >= m_dropItems.size() || !ValidCell(m_dropCol, m_dropRow))
        return;
    std::string chosen = m_dropItems[size_t(index)];
    // The notification may write and wait while the thread serves its messages: the grid may be
    // gone when it returns, or another list opened.
    const std::shared_ptr<bool> alive = m_alive;
    // The text, column and row are copied because the notification may open another list over
    // these members.
    const int col = m_dropCol;
    const long row = m_dropRow;
    const int taken = OnCellTypeNotify(UG_CELLTYPE_DROPLIST, col, row, UG_DROPLIST_SELECT, LONG_PTR(&chosen));
    // The local copy keeps the flag readable even if the grid is destroyed during the call.
    if (!*alive)
        return;
    // When the notification returns zero, the text is left alone, but the cell is still redrawn.
    if (taken)
        QuickSetText(col, row, chosen.c_str());
    RedrawCell(col, row);
}

void CUGCtrl::DropListClosed()
{
    if (!m_dropOpen)
        return;
    m_dropOpen = FALSE;
    // Focus is checked before hiding. The grid takes the focus back only from the list, not from a
    // window the user moved to.
    bool hadFocus = ::GetFocus() == m_dropList->m_hWnd;
    m_dropList->Dismiss();
    if (hadFocus)
        SetFocus();
}

// ---- menu

void CUGCtrl::EmptyMenu()
{
    if (!m_menu.GetSafeHmenu()) {
        m_menu.CreatePopupMenu();
        return;
    }
    // Items are deleted from the last, so the positions still to delete do not shift.
    for (int i = int(m_menu.GetMenuItemCount()) - 1; i >= 0; --i)
        m_menu.DeleteMenu(UINT(i), MF_BYPOSITION);
}

int CUGCtrl::AddMenuItem(int id, LPCSTR text)
{
    if (!m_menu.GetSafeHmenu())
        m_menu.CreatePopupMenu();
    CUGCell bounded;
    // Menu texts are cut as cell texts are.
    bounded.SetText(text);
    return m_menu.AppendMenu(MF_STRING, UINT_PTR(id), bounded.GetText()) ? UG_SUCCESS : UG_ERROR;
}

void CUGCtrl::ShowMenu(int col, long row, int section, POINT point)
{
    if (!OnMenuStart(col, row, section) || !m_menu.GetSafeHmenu() || m_menu.GetMenuItemCount() == 0)
        return;
    ClientToScreen(&point);
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND. A dismissed menu returns
    // 0.
    int item = int(m_menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN | TPM_RIGHTBUTTON, int(point.x),
                                         int(point.y), this));
    if (item)
        OnMenuCommand(col, row, section, item);
}
