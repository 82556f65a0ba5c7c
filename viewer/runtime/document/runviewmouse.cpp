// The run view's mouse: hit testing, the events of objects and the page, clicks, drops, the
// cursor, tooltips and context menus, and the argument blocks of mouse and drag scripts.
#include "hyperrunview.h"

#include "model/ctrl/hyperctrl.h"
#include "model/object/groupinfo.h"
#include "model/services/viewpasses.h"
#include "model/viewob.h"

#include "ui/menu.h"
#include "ui/resources.h"
#include "ui/tooltips.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The drops on the view's window, handed to the view.
class CRunViewDropTarget : public COleDropTarget
{
public:
    // Each handler ignores its window argument and passes the data, keys and point to the view,
    // because the target is only ever registered on the view's own window.
    explicit CRunViewDropTarget(CHyperRunView& view) : m_view(view) {}
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) override
    {
        return m_view.OnDragEnter(data, keyState, point);
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) override
    {
        return m_view.OnDragOver(data, keyState, point);
    }
    void OnDragLeave(CWnd*) override { m_view.OnDragLeave(); }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) override
    {
        return m_view.OnDrop(data, effect, point);
    }

private:
    // The view holds this target in m_dropTarget, so the reference lives no longer than the view
    // does.
    CHyperRunView& m_view;
};

// The notification's buffer holds 80 bytes with the terminator: a longer text is cut at 79
// bytes, never inside a character.
constexpr size_t kTipTextMax = 79;

// Returns how many bytes of text to keep. If the byte at the cut is a UTF-8 continuation byte
// (10xxxxxx), it steps back until it reaches the byte that starts that character, and drops that
// byte too. For example, with length 85 and most 79, where text[78] starts a two-byte character,
// text[79] is a continuation byte and 78 bytes are kept.
size_t CutAt(const char* text, size_t length, size_t most)
{
    if (length <= most)
        return length;
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

HCURSOR CursorOfId(LONG id)
{
    // Zero, negative and wider-than-16-bit ids give no cursor, so WM_SETCURSOR then leaves the
    // cursor to the default handling.
    if (id <= 0 || id > 0xFFFF)
        return nullptr;
    // Below 0x7F00 a cursor of the module, from there on one of the system's.
    return id < 0x7F00 ? ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCE(id))
                       : ::LoadCursorA(nullptr, MAKEINTRESOURCE(id));
}

} // namespace

void CHyperRunView::PrepareInput()
{
    // This runs only once per view, so a repeated call does not register the window a second time.
    if (!m_dropTarget) {
        m_dropTarget = std::make_unique<CRunViewDropTarget>(*this);
        m_dropTarget->Register(this);
    }
    EnableToolTips(TRUE);
}

// ---- Hit testing

CHyperOb* CHyperRunView::HitTest(CPoint point, UINT message)
{
    // The client point is made logical (scroll offset added, then DPtoLP) so it matches the
    // objects' own coordinates.
    point += GetDeviceScrollPosition();
    DPtoLP(&point);
    // Objects are tried in record order and the first match wins. A WM_MOUSEMOVE test skips hot
    // spots, so hovering and drags find an object only by its shape.
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(i);
        if (!object->IsVisible())
            continue;
        if ((message != WM_MOUSEMOVE && object->HitTestHotSpots(point.x, point.y, message, TRUE) != 0) ||
            object->HitTestPoint(point.x, point.y) == HIT_INSIDE)
            return object;
    }
    return nullptr;
}

// Takes logical coordinates, which the caller must convert first, as WM_RBUTTONDBLCLK does.
// Disabled objects are skipped, and the first nonzero answer is returned; 0 means no hot spot
// answered.
int CHyperRunView::HotSpotMessage(int x, int y, UINT message)
{
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(i);
        if (!object->IsEnabled())
            continue;
        if (const int answer = object->HitTestHotSpots(x, y, message, TRUE))
            return answer;
    }
    return 0;
}

BOOL CHyperRunView::IsAltDragMode()
{
    // GetKeyState sets the high bit, giving a negative value, while a key is down. So this is edit
    // mode with Alt held and Shift up.
    return IsEditMode() && ::GetKeyState(VK_SHIFT) >= 0 && ::GetKeyState(VK_MENU) < 0;
}

// ---- Mouse events

void CHyperRunView::ObjClick(CHyperOb* object)
{
    object->OnClick();
}

void CHyperRunView::PageClick()
{
    if (CHyperViewOb* page = GetPageObject())
        page->OnClick();
}

void CHyperRunView::ObjDblClick(CHyperOb* object)
{
    object->OnDblClick();
}

void CHyperRunView::PageDblClick()
{
    if (CHyperViewOb* page = GetPageObject())
        page->OnDblClick();
}

void CHyperRunView::ObjMouseMove(CHyperOb* object, int button, UINT flags, CPoint point)
{
    object->OnMouseMove(button, flags, point.x, point.y);
}

void CHyperRunView::PageMouseMove(int button, UINT flags, CPoint point)
{
    if (CHyperViewOb* page = GetPageObject())
        page->OnMouseMove(button, flags, point.x, point.y);
}

void CHyperRunView::ObjMouseDown(CHyperOb* object, int button, UINT flags, CPoint point)
{
    object->OnMouseDown(button, flags, point.x, point.y);
}

void CHyperRunView::PageMouseDown(int button, UINT flags, CPoint point)
{
    if (CHyperViewOb* page = GetPageObject())
        page->OnMouseDown(button, flags, point.x, point.y);
}

void CHyperRunView::ObjMouseUp(CHyperOb* object, int button, UINT flags, CPoint point)
{
    object->OnMouseUp(button, flags, point.x, point.y);
}

void CHyperRunView::PageMouseUp(int button, UINT flags, CPoint point)
{
    if (CHyperViewOb* page = GetPageObject())
        page->OnMouseUp(button, flags, point.x, point.y);
}

DISPPARAMS* CHyperRunView::MakeMouseEventArgs(CHyperOb* object, int x, int y, int buttons, int shift)
{
    // The point comes in client coordinates; scripts see logical units from the object's corner.
    CPoint at(x, y);
    // For example, with a one-to-one mapping, client (10,20) scrolled by (0,100) over an object
    // whose rect starts at (5,110) gives (5,10).
    at += GetDeviceScrollPosition();
    DPtoLP(&at);
    if (object != nullptr)
        at -= object->EnsureTransform()->m_rect.TopLeft();
    const UINT flags = UINT(shift);
    // Shift maps to 1 and Ctrl to 2, so holding both gives 3.
    return MakeEventArgBlock(buttons, ((flags & MK_SHIFT) ? 1 : 0) + ((flags & MK_CONTROL) ? 2 : 0), at.x,
                             at.y);
}

DISPPARAMS* CHyperRunView::MakeMouseEventArgsEx(CHyperOb* object, COleDataObject* data, int x, int y,
                                                LONG* effect, CLongObject* dragData)
{
    CPoint at(x, y);
    at += GetDeviceScrollPosition();
    DPtoLP(&at);
    if (object != nullptr)
        at -= object->EnsureTransform()->m_rect.TopLeft();
    // The drag and drop handlers store the key state before calling scripts. A drop clears it, so
    // drop scripts see no buttons and no shift. Left is button 1 and right is button 2, so both
    // give 3.
    const DWORD keys = m_dragKeyState;
    const int button = ((keys & MK_LBUTTON) ? 1 : 0) + ((keys & MK_RBUTTON) ? 2 : 0);
    const int shift = ((keys & MK_SHIFT) ? 1 : 0) + ((keys & MK_CONTROL) ? 2 : 0);
    // Without a drag-data object, the script starts from an effect of 0.
    if (effect != nullptr && dragData == nullptr)
        *effect = 0;
    return MakeEventArgBlock(button, shift, at.x, at.y, TRUE, effect, dragData, GetDropText(data));
}

// ---- Drops

DROPEFFECT CHyperRunView::AcceptDropData(COleDataObject* data, DWORD keyState)
{
    // Only text can be dropped. Holding Ctrl asks for a copy, and anything else is a move.
    if (data == nullptr || !data->IsDataAvailable(CF_TEXT))
        return DROPEFFECT_NONE;
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

DROPEFFECT CHyperRunView::IsDropAcceptable(COleDataObject* data, DWORD keyState)
{
    return AcceptDropData(data, keyState);
}

CString CHyperRunView::GetDropText(COleDataObject* data)
{
    // The block GetGlobalData returns belongs to the caller, so it is freed below whether or not
    // the lock succeeds.
    HGLOBAL block = data != nullptr ? data->GetGlobalData(CF_TEXT) : nullptr;
    if (block == nullptr)
        return CString();
    // Another program's block need not end in a zero: its size bounds the text.
    const size_t size = GlobalSize(block);
    const char* text = static_cast<const char*>(GlobalLock(block));
    std::string taken;
    if (text != nullptr) {
        // The text is copied out before the unlock, because the pointer is invalid afterwards.
        taken.assign(text, strnlen(text, size));
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return CString(taken.c_str());
}

BOOL CHyperRunView::ObjDragOver(CHyperOb* object, COleDataObject* data, DWORD keyState, CPoint point)
{
    // The key state is stored before the script runs, so MakeMouseEventArgsEx can build its button
    // and shift values from it.
    m_dragKeyState = keyState;
    return object->OnDragOver(data, keyState, point.x, point.y);
}

BOOL CHyperRunView::PageDragOver(COleDataObject* data, DWORD keyState, CPoint point)
{
    m_dragKeyState = keyState;
    CHyperViewOb* page = GetPageObject();
    return page != nullptr && page->OnDragOver(data, keyState, point.x, point.y);
}

BOOL CHyperRunView::ObjDrop(CHyperOb* object, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    m_dragKeyState = 0;
    return object->OnDrop(data, point.x, point.y, effect);
}

BOOL CHyperRunView::PageDrop(COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    m_dragKeyState = 0;
    CHyperViewOb* page = GetPageObject();
    return page != nullptr && page->OnDrop(data, point.x, point.y, effect);
}

void CHyperRunView::PageDragEnter(COleDataObject*, DWORD keyState, CPoint point)
{
    m_dragKeyState = keyState;
    if (CHyperViewOb* page = GetPageObject())
        page->OnDragEnter(point.x, point.y, LONG(keyState));
}

// In edit mode nothing is accepted. Only the page hears a drag entering; objects first hear of it
// through OnDragOver.
DROPEFFECT CHyperRunView::OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point)
{
    if (IsEditMode())
        return DROPEFFECT_NONE;
    XEntry entry(*this);
    const DROPEFFECT effect = AcceptDropData(data, keyState);
    if (effect != DROPEFFECT_NONE)
        PageDragEnter(data, keyState, point);
    return effect;
}

DROPEFFECT CHyperRunView::OnDragOver(COleDataObject* data, DWORD keyState, CPoint point)
{
    if (IsEditMode())
        return DROPEFFECT_NONE;
    XEntry entry(*this);
    const DROPEFFECT effect = AcceptDropData(data, keyState);
    if (effect == DROPEFFECT_NONE)
        return effect;
    // The effect offered by AcceptDropData is kept only if the script of the object under the
    // point, or of the page, takes the drag. Otherwise the drop is refused.
    CHyperOb* object = HitTest(point, WM_MOUSEMOVE);
    const BOOL taken =
        object != nullptr ? ObjDragOver(object, data, keyState, point) : PageDragOver(data, keyState, point);
    return taken ? effect : DROPEFFECT_NONE;
}

BOOL CHyperRunView::OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    if (IsEditMode())
        return FALSE;
    XEntry entry(*this);
    // Hot spots are not consulted, so the drop goes to the object whose shape holds the point, or
    // else to the page.
    CHyperOb* object = HitTest(point, WM_MOUSEMOVE);
    return object != nullptr ? ObjDrop(object, data, effect, point) : PageDrop(data, effect, point);
}

// ---- Tooltips

INT_PTR CHyperRunView::OnToolHitTest(CPoint point, tagTOOLINFOA* info) const
{
    // The search keeps its text and tool for the tooltip's request.
    auto* self = const_cast<CHyperRunView*>(this);
    // The tool id set below encodes what the point is over. An object's index i is used when the
    // object shows the view's tip. A control window gets -i-2, which is always -2 or less: index 0
    // gives -2 and index 3 gives -5. An object under the point with no text gives -1. The page
    // gets the object count.
    if (self->IsEditMode())
        return CRunViewPart::OnToolHitTest(point, info);
    point += self->GetDeviceScrollPosition();
    self->DPtoLP(&point);
    self->m_toolTipText.Empty();
    const int count = int(m_record.m_objects.GetSize());
    int tool = -1;
    BOOL found = FALSE;
    BOOL gotText = FALSE;
    BOOL metWithoutText = FALSE;
    // The search stops at the first object under the point that has text. An object without text
    // is noted, and the search continues.
    for (int i = 0; i < count && !gotText; ++i) {
        CHyperOb* object = self->ObjectAt(i);
        if (!object->IsVisible())
            continue;
        BOOL under = object->HitTestPoint(point.x, point.y) >= 0;
        // A grouped object also counts as under the point when the point falls inside its group's
        // rectangle.
        if (!under && object->GetGroupInfo() != nullptr) {
            CRect group;
            object->GetGroupInfo()->GetRect(group);
            under = group.PtInRect(point);
        }
        if (!under)
            continue;
        if (object->m_toolTip.IsEmpty()) {
            metWithoutText = TRUE;
            continue;
        }
        self->m_toolTipText = object->m_toolTip;
        gotText = TRUE;
        // A control window shows its own tip.
        found = dynamic_cast<CHyperCtrl*>(object) == nullptr;
        tool = found ? i : -i - 2;
    }
    if (!gotText) {
        // If an object with no tip text is under the point, the page's tip does not show through
        // it.
        if (metWithoutText) {
            tool = -1;
        } else {
            if (CHyperViewOb* page = self->GetPageObject())
                self->m_toolTipText = page->m_toolTip;
            found = TRUE;
            tool = count;
        }
    }
    // The shown tip is cancelled when the tool changes, unless the previous tool was a control
    // window's (-2 or less).
    if (tool != m_tooltipTool && m_tooltipTool >= -1)
        CancelToolTips(FALSE);
    self->m_tooltipTool = tool;
    if (found) {
        if (HWND tip = GetThreadToolTip())
            ::SendMessageA(tip, TTM_ACTIVATE, TRUE, 0);
    }
    if (!found || info == nullptr)
        return CRunViewPart::OnToolHitTest(point, info);
    // The view registers itself as the tool (TTF_IDISHWND) and supplies the text later, through
    // TTN_NEEDTEXTA.
    info->hwnd = m_hWnd;
    info->uId = UINT_PTR(m_hWnd);
    info->uFlags |= TTF_IDISHWND | TTF_NOTBUTTON | TTF_ALWAYSTIP;
    info->lpszText = LPSTR_TEXTCALLBACKA;
    return 1;
}

// ---- Context menus

BOOL CHyperRunView::ShowContextMenu(CHyperOb* object, int x, int y, CMenu* menu, UINT menuId, BOOL parent)
{
    if (menu == nullptr || !menu->LoadMenu(menuId))
        return FALSE;
    // The menu's object is recorded on the view that owns it, if that view is a run view, so the
    // owner's WM_EXITMENULOOP passes it on to OnCommand.
    CHyperRunView* owner = object != nullptr ? dynamic_cast<CHyperRunView*>(object->GetOwner()) : nullptr;
    if (owner == nullptr)
        owner = this;
    CMenu* popup = menu->GetSubMenu(0);
    if (popup == nullptr || owner->m_hWnd == nullptr)
        return FALSE;
    owner->m_menuObject = object;
    POINT at{x, y};
    // x and y are client coordinates of the owner, converted to screen coordinates for the popup.
    // When parent is set and the owner has a parent, commands go to the parent window.
    owner->CWnd::ClientToScreen(&at);
    CWnd* target = parent && owner->GetParent() != nullptr ? owner->GetParent() : owner;
    return popup->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, target);
}

// ---- The messages

BOOL CHyperRunView::RouteInputMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // In run mode, object messages are reported as handled, while page messages return FALSE even
    // after the page's script has run.
    if (IsEditMode())
        return FALSE;
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const UINT flags = UINT(wParam);
    switch (message) {
    case WM_MOUSEMOVE:
        if (CHyperOb* object = HitTest(point, message)) {
            ObjMouseMove(object, 0, flags, point);
            return TRUE;
        }
        PageMouseMove(0, flags, point);
        return FALSE;
    case WM_LBUTTONDOWN:
        if (CHyperOb* object = HitTest(point, message)) {
            // A click needs the down and the up on the same object. The page's click needs a down
            // on the page, which m_pageDown records.
            m_buttonDownTarget = object;
            m_pageDown = FALSE;
            ObjMouseDown(object, 1, flags, point);
            return TRUE;
        }
        m_buttonDownTarget = nullptr;
        m_pageDown = TRUE;
        PageMouseDown(1, flags, point);
        return FALSE;
    case WM_LBUTTONUP:
        if (CHyperOb* object = HitTest(point, message)) {
            ObjMouseUp(object, 1, flags, point);
            // The up's script may have ended the form and taken the object with it.
            if (object == m_buttonDownTarget && FindObjectIndex(object) >= 0)
                ObjClick(object);
            return TRUE;
        }
        {
            const BOOL click = m_pageDown;
            m_buttonDownTarget = nullptr;
            m_pageDown = FALSE;
            PageMouseUp(1, flags, point);
            if (click)
                PageClick();
        }
        return FALSE;
    case WM_LBUTTONDBLCLK:
        if (CHyperOb* object = HitTest(point, message)) {
            ObjDblClick(object);
            return TRUE;
        }
        // A double click clears both down records, so the up that follows it raises no click.
        m_buttonDownTarget = nullptr;
        m_pageDown = FALSE;
        PageDblClick();
        return FALSE;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // The right button raises down and up events as button 2, but never a click.
        if (CHyperOb* object = HitTest(point, message)) {
            if (message == WM_RBUTTONDOWN)
                ObjMouseDown(object, 2, flags, point);
            else
                ObjMouseUp(object, 2, flags, point);
            return TRUE;
        }
        if (message == WM_RBUTTONDOWN)
            PageMouseDown(2, flags, point);
        else
            PageMouseUp(2, flags, point);
        return FALSE;
    case WM_RBUTTONDBLCLK: {
        CPoint at = point + GetDeviceScrollPosition();
        DPtoLP(&at);
        // Only the hot spots hear a right double click; the answer is not used.
        HotSpotMessage(at.x, at.y, message);
        return FALSE;
    }
    case WM_SETCURSOR: {
        if (LOWORD(lParam) != HTCLIENT)
            return FALSE;
        POINT at{};
        ::GetCursorPos(&at);
        ::ScreenToClient(m_hWnd, &at);
        CPoint logical = CPoint(at) + GetDeviceScrollPosition();
        DPtoLP(&logical);
        LONG id = 0;
        // The first enabled object whose hot spot gives a nonzero id wins. Failing that, the first
        // object whose shape holds the point gives its m_cursor, but a zero there lets the search
        // continue. The page's cursor is the last fallback.
        for (INT_PTR i = 0; i < m_record.m_objects.GetSize() && id == 0; ++i) {
            CHyperOb* object = ObjectAt(i);
            if (!object->IsEnabled())
                continue;
            id = object->HitTestHotSpots(logical.x, logical.y, WM_MOUSEMOVE, FALSE);
            if (id == 0 && object->HitTestPoint(logical.x, logical.y) >= 0)
                id = object->m_cursor;
        }
        if (id == 0 && GetPageObject() != nullptr)
            id = GetPageObject()->m_cursor;
        HCURSOR cursor = CursorOfId(id);
        if (cursor == nullptr)
            return FALSE;
        ::SetCursor(cursor);
        // A TRUE result tells Windows the cursor has been set.
        result = TRUE;
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header == nullptr || header->code != TTN_NEEDTEXTA)
            return RouteControlMessage(message, wParam, lParam, result);
        auto* request = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        // A request for another tool is left alone, unless the current tool belongs to a control
        // window (-2 or less). In that case the stored text answers that control's own tip as
        // well.
        if (!((request->uFlags & TTF_IDISHWND) && header->idFrom == UINT_PTR(m_hWnd)) && m_tooltipTool >= -1)
            return FALSE;
        const char* text = m_toolTipText.GetString();
        const size_t length = CutAt(text, std::strlen(text), kTipTextMax);
        std::memcpy(request->szText, text, length);
        request->szText[length] = '\0';
        request->lpszText = request->szText;
        result = 0;
        return TRUE;
    }
    case WM_EXITMENULOOP:
        // A nonzero wParam means a shortcut menu closed. Its object moves over to
        // m_menuCommandObject, which OnCommand consults first and then clears.
        if (wParam) {
            m_menuCommandObject = m_menuObject;
            m_menuObject = nullptr;
        }
        return FALSE;
    case WM_MOUSEACTIVATE:
        // A modal form answers with the default window procedure's result.
        if (m_modal) {
            result = DefWindowProc(message, wParam, lParam);
            return TRUE;
        }
        return FALSE;
    default:
        return RouteControlMessage(message, wParam, lParam, result);
    }
}
