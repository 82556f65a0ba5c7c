// CHyperCtrl: record, style, the control window's life and the routing of its messages.
#include "model/ctrl/hyperctrl.h"

#include "ui/dialog.h"
#include "ui/olecontrol.h"

#include <algorithm>
#include <array>

IMPLEMENT_SERIAL(CHyperCtrl, CHyperOb, 0)

namespace {

// Bits that showing and enabling manage: style changes leave them as they are.
constexpr DWORD kStateBits = WS_VISIBLE | WS_DISABLED;

// Mouse messages offered to the view's routing.
constexpr UINT kFirstMouseMessage = WM_MOUSEMOVE; // 0x200
constexpr UINT kLastMouseMessage = 0x020D;

// Key messages a design view wants.
constexpr UINT kFirstKeyMessage = WM_KEYDOWN; // 0x100
constexpr UINT kLastKeyMessage = 0x0108;

// Removes the map entry of key only while it is this object's.
void RemoveOwnEntry(CMapWordToPtr& map, WORD key, const CHyperOb* object)
{
    void* entry = nullptr;
    if (map.Lookup(key, entry) && entry == static_cast<const void*>(object))
        map.RemoveKey(key);
}

// The shift flags of the view's mouse routing: 8 with Ctrl, 4 with Shift.
UINT RoutingFlags(WPARAM keys)
{
    // Example: MK_CONTROL with MK_SHIFT gives 8 | 4 = 12.
    return ((keys & MK_CONTROL) ? 8u : 0u) | ((keys & MK_SHIFT) ? 4u : 0u);
}

} // namespace

CHyperCtrl::CHyperCtrl()
{
    m_windowBacked = TRUE;
}

CHyperCtrl::~CHyperCtrl()
{
    // reset() lets go of the pointer before the window goes: messages of the dying window find
    // the object without one.
    m_wnd.reset();
}

// ---- Record and copies

void CHyperCtrl::Serialize(CArchive& ar)
{
    CHyperOb::Serialize(ar);
    // Group style before tab stop in both directions; the two orders must stay alike.
    if (ar.IsStoring())
        ar << m_groupStyle << m_tabStopStyle;
    else
        ar >> m_groupStyle >> m_tabStopStyle;
}

void CHyperCtrl::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOb::CopyFrom(base);
    if (const auto* other = dynamic_cast<const CHyperCtrl*>(base); other && other != this) {
        m_groupStyle = other->m_groupStyle;
        m_tabStopStyle = other->m_tabStopStyle;
    }
}

// ---- Style

DWORD CHyperCtrl::GetWndStyle()
{
    return m_groupStyle | m_tabStopStyle | WS_CHILD;
}

void CHyperCtrl::OnUpdateStyle()
{
    if (!HasWindow())
        return;
    const DWORD now = m_wnd->GetStyle();
    // The window keeps its own visible and disabled bits; everything else comes from GetWndStyle.
    // Example: wanted WS_CHILD|WS_TABSTOP against a window with WS_CHILD|WS_VISIBLE|WS_GROUP gives
    // WS_CHILD|WS_TABSTOP|WS_VISIBLE, so WS_GROUP is removed and WS_TABSTOP added.
    const DWORD wanted = ((GetWndStyle() | WS_CHILD) & ~kStateBits) | (now & kStateBits);
    if (wanted == now)
        return;
    CWnd::ModifyStyle(m_wnd->m_hWnd, now & ~wanted, wanted & ~now, 0);
    m_wnd->Invalidate(TRUE);
}

BOOL CHyperCtrl::ApplyStyle(DWORD style, const RECT& rect)
{
    if (!HasWindow())
        return FALSE;
    const DWORD now = m_wnd->GetStyle();
    // WS_VISIBLE is neither compared nor changed here; the window is then moved without
    // repainting.
    if ((now & ~WS_VISIBLE) != (style & ~WS_VISIBLE))
        CWnd::ModifyStyle(m_wnd->m_hWnd, now & ~style & ~WS_VISIBLE, style & ~now & ~WS_VISIBLE, 0);
    m_wnd->MoveWindow(&rect, FALSE);
    return TRUE;
}

// ---- The control window

CWnd* CHyperCtrl::GetParentWnd() const
{
    IHyperRunView* view = GetOwner();
    return view ? CWnd::FromHandle(view->GetSafeHwnd()) : nullptr;
}

CRect CHyperCtrl::GetWindowPlace()
{
    // The logical rectangle goes to device units only for a scaled view, then shifts by the scroll
    // position into the view's client coordinates: a left of 100 with scroll x 40 gives 60.
    CRect rect = EnsureTransform()->m_rect;
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return rect;
    if (view->IsScaled())
        view->LPtoDPRect(&rect);
    const POINT scroll = view->GetDeviceScrollPosition();
    rect.OffsetRect(-scroll.x, -scroll.y);
    return rect;
}

BOOL CHyperCtrl::CreateWnd(DWORD, DWORD)
{
    // The base class makes no window; a FALSE here makes CreateCtrlWindow give up.
    return FALSE;
}

BOOL CHyperCtrl::CreateCtrlWindow()
{
    if (CreatesOwnWindow())
        return FALSE;
    const BOOL external = IsExternalControl();
    // A hosted control is created with its style untouched; other controls have WS_VISIBLE cleared
    // so they appear only after SetRect has placed them.
    if (!(external ? CreateWnd(0, 0) : CreateWnd(WS_VISIBLE, 0)))
        return FALSE;
    if (HasWindow() && !IsExternalWindow() && !external) {
        SetRect(EnsureTransform()->m_rect);
        m_wnd->ShowWindow(SW_SHOW);
    }
    return TRUE;
}

void CHyperCtrl::DestroyCtrlWindow()
{
    m_wnd.reset();
}

void CHyperCtrl::SetRect(const RECT& rect)
{
    CHyperOb::SetRect(rect);
    IHyperRunView* view = GetOwner();
    // The window follows only when the view has a page object, and is repainted after the move.
    if (view != nullptr && view->GetPageObject() != nullptr && HasWindow()) {
        const CRect place = GetWindowPlace();
        m_wnd->MoveWindow(&place, TRUE);
    }
}

void CHyperCtrl::PlaceControlWindow()
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr || !HasWindow())
        return;
    const POINT scroll = view->GetDeviceScrollPosition();
    // At scroll position 0,0 the window is left where it is.
    if (scroll.x != 0 || scroll.y != 0) {
        const CRect place = GetWindowPlace();
        m_wnd->MoveWindow(&place, TRUE);
    }
}

void CHyperCtrl::SyncWindowState(BOOL enable, BOOL showAlways)
{
    if (!HasWindow())
        return;
    if (enable) {
        const BOOL enabled = IsEnabled();
        // The enabled state is changed only when asked and when it differs, so no needless enable
        // messages go out.
        if (bool(m_wnd->IsWindowEnabled()) != bool(enabled))
            m_wnd->EnableWindow(enabled);
    }
    const BOOL visible = IsVisible();
    const BOOL shown = (m_wnd->GetStyle() & WS_VISIBLE) != 0;
    // The window is shown or hidden when forced or when its WS_VISIBLE bit differs from the
    // object's visibility.
    if (showAlways || bool(shown) != bool(visible))
        m_wnd->ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

void CHyperCtrl::ReportWindowChange(HWND before)
{
    IHyperRunView* view = GetOwner();
    const HWND now = m_wnd ? m_wnd->m_hWnd : nullptr;
    // The view hears of a change only when the window handle itself changed, such as a window made
    // or destroyed.
    if (view != nullptr && before != now)
        view->OnControlWindowChanged(before);
}

void CHyperCtrl::ReportChange(BOOL underWay)
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return;
    // A whole change is recorded with everything the control shows, a step's too.
    m_entryPending = underWay;
    const BOOL was = m_entryUnderWay;
    m_entryUnderWay = underWay;
    try {
        view->OnObjectChanged(this);
    } catch (...) {
        m_entryUnderWay = was;
        throw;
    }
    m_entryUnderWay = was;
}

void CHyperCtrl::EndEntry()
{
    IHyperRunView* view = GetOwner();
    // While the view changes its controls itself the entry goes on.
    if (!m_entryPending || view == nullptr || view->IsBusy())
        return;
    // The flag is cleared before the view records, so a record that succeeds leaves it clear; a
    // view still modified afterwards sets it again.
    m_entryPending = FALSE;
    view->OnObjectChanged(nullptr);
    // Not taken (the record failed, or none under another AutoRecord): the entry stands until a
    // record takes it.
    if (view->IsModified())
        m_entryPending = TRUE;
}

void CHyperCtrl::Invalidate(int recalculate, CDC* dc)
{
    // The handle is taken before the base Invalidate and any window creation, so
    // ReportWindowChange can see a new or lost window.
    const HWND before = m_wnd ? m_wnd->m_hWnd : nullptr;
    CHyperOb::Invalidate(recalculate, dc);
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return;
    const BOOL design = view->IsEditMode();
    if (design) {
        if (!HasWindow())
            CreateCtrlWindow();
        else if (!IsExternalControl())
            OnUpdateStyle();
    }
    // A design view shows or hides only a window whose visibility differs.
    SyncWindowState(!design && !IsExternalWindow(), !design);
    ReportWindowChange(before);
}

void CHyperCtrl::BindScripts()
{
    const HWND before = m_wnd ? m_wnd->m_hWnd : nullptr;
    CHyperOb::BindScripts();
    if (HasWindow()) {
        IHyperRunView* view = GetOwner();
        const HWND viewWindow = view ? view->GetSafeHwnd() : nullptr;
        // Showing is forced when the view has no window or it is hidden; hosted controls keep
        // their enabled state.
        SyncWindowState(!IsExternalControl(), viewWindow == nullptr || !::IsWindowVisible(viewWindow));
    }
    ReportWindowChange(before);
}

void CHyperCtrl::RegisterName(BOOL remove)
{
    CHyperOb::RegisterName(remove);
    IHyperRunView* view = GetOwner();
    if (!remove) {
        const UINT key = GetAccelerator();
        // Accelerator keys of 1 and above are registered on adding; 0 means none.
        if (view != nullptr && key >= 1)
            view->RegisterAccelerator(key, this);
        return;
    }
    // The map entries are keyed by ids read from the live window, including the combo's edit
    // child, so they are removed before DestroyCtrlWindow, each only while it names this object.
    DropEntry();
    if (!HasWindow())
        return;
    if (view != nullptr) {
        RemoveOwnEntry(view->GetControlIdMap(), WORD(m_wnd->GetDlgCtrlID()), this);
        if (CWnd* edit = m_wnd->GetDlgItem(kComboEditId))
            RemoveOwnEntry(view->GetControlIdMap(), WORD(edit->GetDlgCtrlID()), this);
        const UINT key = GetAccelerator();
        if (key >= 1)
            RemoveOwnEntry(view->GetAcceleratorMap(), WORD(key), this);
    }
    DestroyCtrlWindow();
}

INT_PTR CHyperCtrl::CollectAccelerators(CWordArray& keys)
{
    const UINT key = GetAccelerator();
    // The int test leaves out 0 and any key with its top bit set; the return counts every key
    // collected so far, earlier ones included.
    if (int(key) > 0)
        keys.Add(WORD(key));
    return keys.GetSize();
}

BOOL CHyperCtrl::ExchangeData(CDataExchange*)
{
    return TRUE;
}

LONG CHyperCtrl::RefreshState(CDataExchange* dx)
{
    // Scripts are bound when there is no exchange or data goes into the controls, never when
    // saving.
    if (dx == nullptr || !dx->m_bSaveAndValidate)
        BindScripts();
    return 0;
}

void CHyperCtrl::Draw(CDC* dc)
{
    IHyperRunView* view = GetOwner();
    // A design view creates a missing window the first time the object is drawn.
    if (view != nullptr && view->IsEditMode() && !HasWindow())
        CreateCtrlWindow();
    // A self-painting window makes screen drawing unnecessary; printing always draws the
    // imitation.
    if (!dc->IsPrinting() && HasWindow() && PaintsItself())
        return;
    const BOOL busy = view ? view->IsBusy() : FALSE;
    // The view's busy flag is raised while the imitation draws and set back to its earlier value,
    // also when drawing throws.
    if (view != nullptr)
        view->SetBusy(TRUE);
    try {
        DrawImitation(dc);
    } catch (...) {
        if (view != nullptr)
            view->SetBusy(busy);
        throw;
    }
    if (view != nullptr)
        view->SetBusy(busy);
}

// ---- Messages of the control window

LRESULT CHyperCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    IHyperRunView* view = GetOwner();
    // Nonzero means the message is handled and the control window does not get it.
    if (view == nullptr || !HasWindow())
        return 0;
    const HWND viewWindow = view->GetSafeHwnd();
    const bool mouse = message >= kFirstMouseMessage && message <= kLastMouseMessage;

    if (view->IsEditMode()) {
        // The design view handles its objects' windows itself.
        if (message == WM_SETCURSOR || message == WM_LBUTTONDBLCLK) {
            ::PostMessageA(viewWindow, message, message == WM_SETCURSOR ? WPARAM(viewWindow) : wParam,
                           lParam);
            return 1;
        }
        if (message >= kFirstKeyMessage && message <= kLastKeyMessage) {
            CRect rect = EnsureTransform()->m_rect;
            if (view->IsScaled())
                view->LPtoDPRect(&rect);
            // lParam's low and high words are offset by the object's device left and top.
            const LPARAM moved = MAKELPARAM(LOWORD(lParam) + rect.left, HIWORD(lParam) + rect.top);
            ::PostMessageA(viewWindow, message, wParam, moved);
            return 1;
        }
        // In design mode WM_COMMAND and mouse messages are swallowed; all other messages reach the
        // control.
        return message == WM_COMMAND || mouse;
    }

    if (mouse) {
        // The point is mapped from the control window into the view's client coordinates before
        // routing; button 1 is left, 2 is right.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::MapWindowPoints(m_wnd->m_hWnd, viewWindow, &at, 1);
        const UINT flags = RoutingFlags(wParam);
        switch (message) {
        case WM_MOUSEMOVE:
            view->RouteMouseMove(this, 0, flags, at.x, at.y);
            break;
        case WM_LBUTTONDOWN:
            view->SetPressedObject(this);
            view->RouteMouseDown(this, 1, flags, at.x, at.y);
            break;
        case WM_LBUTTONUP:
            view->RouteMouseUp(this, 1, flags, at.x, at.y);
            break;
        case WM_LBUTTONDBLCLK:
            view->RouteDblClick(this);
            break;
        case WM_RBUTTONDOWN:
            view->RouteMouseDown(this, 2, flags, at.x, at.y);
            break;
        case WM_RBUTTONUP:
            view->RouteMouseUp(this, 2, flags, at.x, at.y);
            break;
        default:
            break;
        }
        // Run-mode mouse messages are routed and still returned unhandled, so the control also
        // gets them; mouse messages outside the switch are not routed at all.
        return 0;
    }

    if (message == WM_SETFOCUS && view->IsScaled() && viewWindow != nullptr) {
        // Scroll the object into the client area: right or down by what sticks out there, then
        // left or up by what sticks out there, within the scroll range.
        CRect rect = EnsureTransform()->m_rect;
        view->LPtoDPRect(&rect);
        CRect client;
        ::GetClientRect(viewWindow, &client);
        const POINT from = view->GetDeviceScrollPosition();
        LONGLONG x = from.x;
        LONGLONG y = from.y;
        // Example: client width 300, scroll x 0, object from 250 to 400: x becomes 100; the left
        // test finds 100 - 250 below 0 and keeps 100. An object wider than the client ends with
        // its left edge in view, as that step comes second; the LONGLONG sums stay clear of
        // overflow.
        x += std::max<LONGLONG>(0, LONGLONG(rect.right) - (x + client.Width()));
        y += std::max<LONGLONG>(0, LONGLONG(rect.bottom) - (y + client.Height()));
        x -= std::max<LONGLONG>(0, x - rect.left);
        y -= std::max<LONGLONG>(0, y - rect.top);
        x = std::clamp<LONGLONG>(x, 0, std::max(0, view->GetScrollLimit(SB_HORZ)));
        y = std::clamp<LONGLONG>(y, 0, std::max(0, view->GetScrollLimit(SB_VERT)));
        if (x != from.x || y != from.y)
            view->ScrollToDevicePosition(POINT{LONG(x), LONG(y)});
    }
    // Focus handling is never claimed, so the control still takes the focus.
    return 0;
}

// ---- Automation

HRESULT CHyperCtrl::DispOnUpdateStyle()
{
    OnUpdateStyle();
    return S_OK;
}

HRESULT CHyperCtrl::DispSetFocus()
{
    if (HasWindow())
        m_wnd->SetFocus();
    return S_OK;
}

HRESULT CHyperCtrl::DispGetDlgCtrlID(LONG* id)
{
    *id = HasWindow() ? m_wnd->GetDlgCtrlID() : -1;
    return S_OK;
}

void CHyperCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CHyperCtrl;
    // Built once; the TabStop and Group puts call OnUpdateStyle after storing the new value, so a
    // live window follows.
    static const std::array members = {
        DispMethod<T, &T::DispOnUpdateStyle>("OnUpdateStyle", DISPID_ONUPDATESTYLE),
        DispMethod<T, &T::DispSetFocus>("SetFocus", DISPID_SETFOCUS),
        DispMethod<T, &T::DispGetDlgCtrlID>("GetDlgCtrlID", DISPID_GETDLGCTRLID),
        DispMemberGet<T, &T::m_tabStopStyle>("TabStop", DISPID_TABSTOP),
        DispMemberPut<T, &T::m_tabStopStyle, &T::OnUpdateStyle>("TabStop", DISPID_TABSTOP),
        DispMemberGet<T, &T::m_groupStyle>("Group", DISPID_GROUP),
        DispMemberPut<T, &T::m_groupStyle, &T::OnUpdateStyle>("Group", DISPID_GROUP),
    };
    // This class's part goes in before the base's.
    parts.push_back(DispatchMapPart<T>(members));
    CHyperOb::GetDispatchMap(parts);
}

// ---- Events of hosted controls, as the view routes them

BOOL RouteControlEvent(IHyperRunView* view, UINT id, int code, void* extra)
{
    if (view == nullptr || view->IsEditMode() || code != int(CN_EVENT) || extra == nullptr)
        return FALSE;
    auto* event = static_cast<AFX_EVENT*>(extra);
    if (event->m_eventKind != AFX_EVENT::event)
        return FALSE;
    void* entry = nullptr;
    // Ids above 0xFFFF are rejected as the map's keys are WORDs.
    if (id > 0xFFFF || !view->GetControlIdMap().Lookup(WORD(id), entry))
        return FALSE;
    auto* object = dynamic_cast<CHyperCtrl*>(static_cast<CHyperOb*>(entry));
    // Only objects with a live external window take the event; returning TRUE tells the view it
    // was handled.
    if (object == nullptr || !object->HasWindow() || !object->IsExternalWindow())
        return FALSE;
    object->Execute(id, reinterpret_cast<LPARAM>(event));
    return TRUE;
}
