// The framework's control classes: their run-time classes and the few calls that need code.
#include "ui/controls.h"

#include <string>

// Each of these gives its class MFC run-time class information with CWnd as the base, so IsKindOf
// and DYNAMIC_DOWNCAST can tell the control classes apart.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// A reflected WM_DRAWITEM goes to the button's own DrawItem and is reported handled, with the
// result TRUE. Every other message goes to CWnd's handling.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (result)
            *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}

void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) {}

// Both owner-draw messages are answered by the list box itself, with the result TRUE. Everything
// else falls through to CWnd.
BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    } else if (message == WM_MEASUREITEM) {
        MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    } else {
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    }
    if (result)
        *result = TRUE;
    return TRUE;
}

// A length of -1 (LB_ERR, no such item) leaves the one-byte buffer holding only its terminator, so
// `text` comes out empty.
void CListBox::GetText(int index, CString& text) const
{
    int length = GetTextLen(index);
    std::string buffer(size_t(std::max(0, length)) + 1, '\0');
    if (length >= 0)
        GetText(index, buffer.data());
    text = buffer.c_str();
}

// This works like CListBox::GetText: a bad index yields an empty string instead of an error.
void CComboBox::GetLBText(int index, CString& text) const
{
    int length = GetLBTextLen(index);
    std::string buffer(size_t(std::max(0, length)) + 1, '\0');
    if (length >= 0)
        GetLBText(index, buffer.data());
    text = buffer.c_str();
}

// The tooltip starts as a popup of zero size at 0,0, owned by `parent` when one is given.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    return CreateEx(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, 0, 0, 0, 0,
                    parent ? parent->m_hWnd : nullptr, nullptr);
}

// With a rectangle, the tool is that area of `window`, under `id`. Without one, the whole window
// is the tool: its handle serves as the id and its parent as the owner. TTF_SUBCLASS lets the
// tooltip see the window's mouse messages.
BOOL CToolTipCtrl::AddTool(CWnd* window, LPCSTR text, LPCRECT rect, UINT_PTR id)
{
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.hwnd = window ? window->m_hWnd : nullptr;
    info.uId = id;
    if (rect)
        info.rect = *rect;
    else if (window) {
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.uId = UINT_PTR(window->m_hWnd);
        info.hwnd = window->GetParent() ? window->GetParent()->m_hWnd : window->m_hWnd;
    }
    info.lpszText = const_cast<LPSTR>(text);
    return BOOL(SendMessage(TTM_ADDTOOLA, 0, LPARAM(&info)));
}

namespace {

// Id 0 names the window's tool as AddTool made it without a rectangle (the window is the tool,
// under its parent), else a rectangle tool of id 0 of that window: asks both.
void SendToolMessage(CToolTipCtrl& tip, UINT message, TOOLINFOA info, CWnd* window, UINT_PTR id)
{
    info.cbSize = sizeof info;
    info.hwnd = window ? window->m_hWnd : nullptr;
    info.uId = id;
    // Only id 0 of a real window gets the extra message, in the form AddTool gives a whole-window
    // tool.
    if (window && id == 0) {
        TOOLINFOA whole = info;
        whole.uFlags = TTF_IDISHWND;
        whole.uId = UINT_PTR(window->m_hWnd);
        whole.hwnd = window->GetParent() ? window->GetParent()->m_hWnd : window->m_hWnd;
        tip.SendMessage(message, 0, LPARAM(&whole));
    }
    tip.SendMessage(message, 0, LPARAM(&info));
}

} // namespace

void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR id)
{
    SendToolMessage(*this, TTM_DELTOOLA, TOOLINFOA{}, window, id);
}

// The new text travels in `info` and is copied into each form SendToolMessage sends.
void CToolTipCtrl::UpdateTipText(LPCSTR text, CWnd* window, UINT_PTR id)
{
    TOOLINFOA info{};
    info.lpszText = const_cast<LPSTR>(text);
    SendToolMessage(*this, TTM_UPDATETIPTEXTA, info, window, id);
}

CString CStatusBarCtrl::GetText(int part) const
{
    // Only the low word of SB_GETTEXTLENGTH is the length, and the buffer adds one byte for the
    // terminator that SB_GETTEXT writes.
    int length = LOWORD(SendMessage(SB_GETTEXTLENGTH, WPARAM(part), 0));
    std::string buffer(size_t(length) + 1, '\0');
    SendMessage(SB_GETTEXT, WPARAM(part), LPARAM(buffer.data()));
    return CString(buffer.c_str());
}
