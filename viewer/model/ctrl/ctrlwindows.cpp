// CHyperEdit and CHyperButton: the control windows of the edit and button objects.
#include "model/ctrl/ctrlwindows.h"

#include "model/ctrl/hyperctrl.h"

#include "base/trace.h"
#include "gdi/dc.h"

#include <cstring>

namespace {

// Sent to the edit's parent for Tab: wParam 1 with Shift (backwards), 0 without; the view moves
// the focus.
constexpr UINT kTabMessage = 0x8101;

const char* const kKindSets[] = {
    nullptr,
    "-0123456789",
    "0123456789",
    "-.0123456789",
    ".0123456789",
    nullptr, // letters
    ":\\~$.0123456789",
    nullptr, // every character from 32 on
    "01",
};

BOOL IsAsciiLetter(UINT c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

BOOL InSet(const char* set, UINT c)
{
    // The terminator is no member: a character 0 would otherwise be found in every set.
    return set != nullptr && c != 0 && c < 0x80 && std::strchr(set, int(c)) != nullptr;
}

BOOL KeyDown(int key)
{
    return (GetKeyState(key) & 0x8000) != 0;
}

} // namespace

// ---- CHyperEdit -------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CHyperEdit, CEdit)

BEGIN_MESSAGE_MAP(CHyperEdit, CEdit)
ON_WM_CREATE()
ON_WM_CHAR()
END_MESSAGE_MAP()

CHyperEdit::CHyperEdit(CHyperCtrl* owner, WORD filter)
    : m_owner(owner), m_kind(filter & 0x0F), m_limit((filter >> 4) & 0xFF)
{
    if (m_hWnd != nullptr)
        LimitText(m_limit);
}

BOOL CHyperEdit::AcceptsChar(int kind, UINT c)
{
    switch (kind) {
    case 5:
        return IsAsciiLetter(c);
    case 6:
        return IsAsciiLetter(c) || InSet(kKindSets[6], c);
    case 7:
        return c >= 32;
    default:
        return kind >= 1 && kind <= 8 && InSet(kKindSets[kind], c);
    }
}

int CHyperEdit::OnCreate(LPCREATESTRUCT create)
{
    if (CEdit::OnCreate(create) == -1)
        return -1;
    if (m_limit > 0)
        LimitText(m_limit);
    return 0;
}

void CHyperEdit::OnChar(UINT character, UINT, UINT)
{
    if (character == '\t') {
        // Tab moves the focus through the view; with Ctrl it does nothing.
        if (!KeyDown(VK_CONTROL))
            if (CWnd* parent = GetParent())
                parent->SendMessage(kTabMessage, KeyDown(VK_SHIFT) ? 1 : 0, 0);
        return;
    }
    if (character == '\b' || character == '\r' || AcceptsChar(m_kind, character)) {
        Default();
        return;
    }
    MessageBeep(UINT(-1));
}

BOOL OfferToOwner(CHyperCtrl* owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (owner == nullptr)
        return FALSE;
    const LRESULT handled = owner->WindowProc(message, wParam, lParam);
    if (handled == 0)
        return FALSE;
    if (result != nullptr)
        *result = handled;
    return TRUE;
}

BOOL CHyperEdit::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (OfferToOwner(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CEdit::OnWndMsg(message, wParam, lParam, result);
}

// ---- CHyperButton -----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CHyperButton, CButton)

BEGIN_MESSAGE_MAP(CHyperButton, CButton)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CHyperButton::CHyperButton(CHyperCtrl* owner, BOOL notEditMode) : m_owner(owner), m_notEditMode(notEditMode)
{
}

HBRUSH CHyperButton::CtlColor(CDC* dc, UINT)
{
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

BOOL CHyperButton::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    IHyperRunView* view = m_owner != nullptr ? m_owner->GetOwner() : nullptr;
    const BOOL offer = m_owner != nullptr && !(m_notEditMode && view != nullptr && view->IsEditMode());
    if (offer && OfferToOwner(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CButton::OnWndMsg(message, wParam, lParam, result);
}

void CHyperButton::DrawItem(LPDRAWITEMSTRUCT item)
{
    IHyperRunView* view = m_owner != nullptr ? m_owner->GetOwner() : nullptr;
    if (view == nullptr || item == nullptr || view->IsLoading())
        return;
    // The button shows its own surface: the object paints on it with the view's zoom and
    // scrolling, moved so that the view's client origin lands where it lies from the button.
    CDC* dc = CDC::FromHandle(item->hDC);
    if (dc == nullptr)
        return;
    const int saved = dc->SaveDC();
    view->OnPrepareDC(dc, nullptr);
    POINT origin{0, 0};
    if (const HWND viewWindow = view->GetSafeHwnd())
        ::MapWindowPoints(viewWindow, m_hWnd, &origin, 1);
    dc->OffsetViewportOrg(origin.x, origin.y);

    m_owner->m_paintingId = GetDlgCtrlID();
    m_owner->m_itemState = item->itemState;
    try {
        m_owner->Paint(dc);
    } catch (...) {
        m_owner->m_paintingId = -1;
        dc->RestoreDC(saved);
        throw;
    }
    m_owner->m_paintingId = -1;
    dc->RestoreDC(saved);
}
