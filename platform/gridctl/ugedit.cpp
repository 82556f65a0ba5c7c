// The in-cell editor and the drop-down list.
#include "gridctl/ugedit.h"

#include "gridctl/ugctrl.h"

#include "base/trace.h"

BEGIN_MESSAGE_MAP(CUGMaskedEdit, CEdit)
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CUGMaskedEdit::~CUGMaskedEdit()
{
    // The editor passes itself as the one leaving, so the grid detaches it only if it is still the
    // grid's editor, and does not hide a window that is being destroyed.
    if (m_ctrl)
        m_ctrl->SetEditCtrl(nullptr, this);
    m_ctrl = nullptr;
}

void CUGMaskedEdit::SetMask(LPCSTR mask)
{
    // The mask goes through a CUGCell, so the editor holds exactly what a cell would keep from the
    // same mask text.
    CUGCell bounded;
    bounded.SetMask(mask);
    m_mask = bounded.GetMask();
}

void CUGMaskedEdit::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    switch (key) {
    case VK_RETURN:
        // Enter leaves the continue flag as OnSetFocus cleared it. Escape clears it, so a
        // cancelled edit never moves on to another cell.
        m_cancel = FALSE;
        break;
    case VK_ESCAPE:
        m_cancel = TRUE;
        m_continueFlag = FALSE;
        break;
    case VK_TAB:
        m_continueFlag = TRUE;
        break;
    default:
        CEdit::OnKeyDown(key, repeat, flags);
        return;
    }
    // Giving the focus to the grid ends the edit in OnKillFocus, which reads the flags set here.
    // The grid is the new focus, so the cancel flag stays as set.
    if (m_ctrl)
        m_ctrl->SetFocus();
}

void CUGMaskedEdit::OnChar(UINT key, UINT repeat, UINT flags)
{
    // Enter, Escape and Tab end the edit on their key; their characters are no entry.
    if (key == '\r' || key == '\n' || key == 27 || key == '\t')
        return;
    // Other control characters, such as Backspace, reach the edit without OnEditVerify or the mask
    // check.
    if (key < 0x20) {
        CEdit::OnChar(key, repeat, flags);
        return;
    }
    // OnEditVerify gets the key by address and may change it. When it returns false, the character
    // is dropped.
    if (m_ctrl && m_ctrl->IsEditing() &&
        !m_ctrl->OnEditVerify(m_ctrl->GetCurrentCol(), m_ctrl->GetCurrentRow(), this, &key))
        return;
    // The text and selection are saved before the character goes in, so a refused result can be
    // rolled back. For example, "12" plus a refused "a" gives "12a", which is restored to "12"
    // with the same caret.
    CString before;
    GetWindowText(before);
    int start = 0, end = 0;
    GetSel(start, end);
    CEdit::OnChar(key, repeat, flags);
    CString after;
    GetWindowText(after);
    // The mask judges the whole resulting text, not the single character.
    if (!UGMaskAccepts(m_mask, std::string(static_cast<LPCSTR>(after)))) {
        SetWindowText(before);
        SetSel(start, end);
        ::MessageBeep(MB_OK);
    }
}

void CUGMaskedEdit::OnSetFocus(CWnd* oldWnd)
{
    m_cancel = FALSE;
    m_continueFlag = FALSE;
    CEdit::OnSetFocus(oldWnd);
}

void CUGMaskedEdit::OnKillFocus(CWnd* newWnd)
{
    CEdit::OnKillFocus(newWnd);
    if (!m_ctrl)
        return;
    // A focus that moves to the grid or one of its child windows keeps the cancel flag. A focus
    // that moves to no window or anywhere else drops the entry.
    if (!newWnd || (newWnd->m_hWnd != m_ctrl->m_hWnd && !::IsChild(m_ctrl->m_hWnd, newWnd->m_hWnd)))
        m_cancel = TRUE;
    CString text;
    GetWindowText(text);
    // The editor reports on every focus loss. EditCtrlFinished ignores the report when no edit is
    // in progress.
    m_ctrl->EditCtrlFinished(text, m_cancel, m_continueFlag);
}

UINT CUGMaskedEdit::OnGetDlgCode()
{
    // Without this, the dialog manager could take Enter, Escape and Tab for itself before
    // OnKeyDown sees them.
    return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
}

// ---- the drop-down list

void CUGDropListType::Dismiss()
{
    m_pressed = false;
    if (m_hWnd)
        ShowWindow(SW_HIDE);
}

LRESULT CUGDropListType::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN: {
        // The low word is the nearest item. The high word is zero only when the point lies in the
        // list's client area.
        LRESULT hit = SendMessage(LB_ITEMFROMPOINT, 0, lParam);
        if (HIWORD(hit) == 0) {
            SetCurSel(int(LOWORD(hit)));
            m_pressed = true;
        }
        // The press is not passed on to the list box. Only a release that follows a press on an
        // item reports a choice.
        return 0;
    }
    case WM_LBUTTONUP:
        if (m_pressed) {
            m_pressed = false;
            m_ctrl->DropListSelected(GetCurSel());
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            m_ctrl->DropListSelected(GetCurSel());
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            m_ctrl->DropListClosed();
            return 0;
        }
        break;
    case WM_CHAR:
        // The characters of Enter and Escape are swallowed because their key-downs already acted.
        // Other characters go on to the list box.
        if (wParam == '\r' || wParam == 27)
            return 0;
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_KILLFOCUS: {
        // DropListClosed does nothing once DropListSelected has cleared m_dropOpen. This matters
        // because that method's SetFocus is what brings this message.
        LRESULT result = CListBox::WindowProc(message, wParam, lParam);
        m_ctrl->DropListClosed();
        return result;
    }
    default:
        break;
    }
    return CListBox::WindowProc(message, wParam, lParam);
}
