// CWnd: attaching objects to handles, the framework's window procedure, message maps,
// command routing and reflection of control notifications.
#include "ui/dialog.h"
#include "ui/docview.h"
#include "ui/modal.h"
#include "ui/uicore.h"
#include "ui/winthread.h"
#include "ui/wnd.h"

#include "archive/exceptions.h"
#include "base/lasterror.h"
#include "kernel/sync.h"

using namespace qxui;

namespace {

// The message the framework is handling on this thread (what Default() and reflection use).
thread_local MSG t_current{};

// m_hWnd is cleared first so the destructor sees no window and never destroys the window the
// temporary only borrowed.
void DeleteTempWnd(CWnd* wnd)
{
    wnd->m_hWnd = nullptr;
    delete wnd;
}

// On the first call, from a CWnd constructor or from FromHandle, this hands DeleteTempWnd to the
// window layer. It also gives PreCreateWindow the class name to use when none is given.
const char* DefaultClass()
{
    static const char* name = [] {
        SetTempWindowDeleter(DeleteTempWnd);
        return "AfxWnd";
    }();
    return name;
}

// Installs the message being dispatched into t_current and restores the outer one on exit. After a
// nested SendMessage returns, Default() and ReflectLastMsg in the outer handler therefore see
// their own message again.
struct SCurrentMessage
{
    MSG saved;
    SCurrentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) : saved(t_current)
    {
        t_current = MSG{window, message, wParam, lParam, 0, {}};
    }
    ~SCurrentMessage() { t_current = saved; }
};

} // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id)
{
    // Walks from the class's own map up through each pfnGetBaseMap, so a derived entry wins over a
    // base entry for the same key. Each table ends at the first entry with a null pfn. A match
    // needs equal message and code and an id inside [nID, nLastID]; for example, nID 100 and
    // nLastID 105 match id 103.
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->pfn; ++entry) {
            if (entry->nMessage == message && entry->nCode == code && id >= entry->nID &&
                id <= entry->nLastID)
                return entry;
        }
    }
    return nullptr;
}

namespace afxthunk {

CWnd* Wnd(WPARAM handle)
{
    return CWnd::FromHandle(reinterpret_cast<HWND>(handle));
}

CDC* Dc(WPARAM handle)
{
    return CDC::FromHandle(reinterpret_cast<HDC>(handle));
}

CScrollBar* ScrollBar(LPARAM handle)
{
    return reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(handle)));
}

} // namespace afxthunk

namespace {
// Ends the chain at CWnd: AfxFindMessageEntry stops when the base map comes back as nullptr.
const AFX_MSGMAP* NoBaseMap()
{
    return nullptr;
}
} // namespace

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    typedef CWnd ThisClass;
    // CWnd takes these messages itself so that its handlers below can reflect them to the child
    // control that sent them. The zero entry with a null pfn ends the search.
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_WM_CTLCOLOR() ON_WM_DRAWITEM() ON_WM_MEASUREITEM() ON_WM_HSCROLL() ON_WM_VSCROLL()
            ON_WM_PARENTNOTIFY() ON_WM_NCDESTROY(){0, 0, 0, 0, nullptr},
    };
    static const AFX_MSGMAP map = {&NoBaseMap, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return GetThisMessageMap();
}

CWnd::CWnd()
{
    DefaultClass();
}

CWnd::~CWnd()
{
    if (m_pCtrlSite)
        DestroyWindow();
    // Only the attached owner destroys the window; a temporary or detached object leaves the
    // window alone.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    // Returns only an object attached through Attach, never a temporary made by FromHandle.
    WindowPtr record = LookupWindow(window);
    if (!record)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    return record->cwnd;
}

CWnd* CWnd::FromHandle(HWND window)
{
    WindowPtr record = LookupWindow(window);
    if (!record)
        return nullptr;
    DefaultClass();
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    if (record->cwnd)
        return record->cwnd;
    // For a window with no attached object, one temporary CWnd is made per window record and kept
    // there, so repeated calls return the same object. Null or unknown handles give nullptr.
    if (!record->tempCwnd) {
        auto* temp = new CWnd;
        temp->m_hWnd = window;
        record->tempCwnd = temp;
    }
    return record->tempCwnd;
}

BOOL CWnd::Attach(HWND window)
{
    WindowPtr record = LookupWindow(window);
    // Fails if this object already holds a window, if the handle is unknown, or if another object
    // owns the window.
    if (!record || m_hWnd)
        return FALSE;
    CWnd* temp = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        if (record->cwnd)
            return FALSE;
        record->cwnd = this;
        temp = record->tempCwnd;
        record->tempCwnd = nullptr;
    }
    // The temporary is deleted outside the lock. Any pointer got earlier from FromHandle for this
    // window no longer points to a live object.
    if (temp)
        DeleteTempWnd(temp);
    m_hWnd = window;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (WindowPtr record = LookupWindow(window)) {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // The record is cleared only when this object is the owner, so detaching a borrowing
        // object leaves the real owner attached.
        if (record->cwnd == this)
            record->cwnd = nullptr;
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window)
{
    if (!Attach(window))
        return FALSE;
    // Runs after Attach but before the window procedure is swapped.
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(AfxWndProc)));
    // The previous procedure is kept so DefWindowProc passes unhandled messages on to it. A window
    // that already uses AfxWndProc is not chained to itself, which would recurse.
    if (old != AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, int(id)) : nullptr;
    return control && SubclassWindow(control);
}

HWND CWnd::UnsubclassWindow()
{
    if (m_pfnSuper)
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, LONG_PTR(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& create)
{
    if (!create.lpszClass)
        create.lpszClass = DefaultClass();
    return TRUE;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    CREATESTRUCT create{};
    create.dwExStyle = exStyle;
    create.lpszClass = className;
    create.lpszName = windowName;
    create.style = LONG(style);
    create.x = x;
    create.y = y;
    create.cx = width;
    create.cy = height;
    create.hwndParent = parent;
    create.hMenu = idOrMenu;
    create.lpCreateParams = param;
    if (!PreCreateWindow(create))
        return FALSE;
    // The callback attaches this object to the new handle and hooks AfxWndProc, chaining the
    // class's own procedure through m_pfnSuper. The hook is cleared right after CreateWindowExA
    // returns, so later creations do not attach to this object.
    SetCreatingWindow(this, [](CWnd* wnd, HWND window) {
        wnd->Attach(window);
        WNDPROC old =
            reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(AfxWndProc)));
        if (old != AfxWndProc)
            *wnd->GetSuperWndProcAddr() = old;
    });
    HWND window = ::CreateWindowExA(create.dwExStyle, create.lpszClass, create.lpszName, DWORD(create.style),
                                    create.x, create.y, create.cx, create.cy, create.hwndParent, create.hMenu,
                                    nullptr, create.lpCreateParams);
    SetCreatingWindow(nullptr, nullptr);
    // A window refused in WM_CREATE is gone already and its WM_NCDESTROY took the handle from the
    // object; the object itself may be gone with it (a frame deletes itself), so it is not touched.
    return window != nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param)
{
    // Converts the rectangle to a position and size: {10, 20, 110, 70} gives x 10, y 20, width
    // 100, height 50.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(uintptr_t(id)), param);
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* createParam)
{
    // WS_CHILD is always added, and the id travels in the HMENU slot, which for a child window is
    // its control id.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, createParam);
}

BOOL CWnd::DestroyWindow()
{
    // A hosted control's window is the control's: the site closes the control.
    if (m_pCtrlSite) {
        DestroyControlSite();
        return TRUE;
    }
    if (!m_hWnd)
        return FALSE;
    HWND window = m_hWnd;
    // Worked out before the destroy call, because WM_NCDESTROY detaches the owner inside it and
    // PostNcDestroy may delete it. Only an object that does not own the window clears its own
    // handle afterwards.
    bool permanent = FromHandlePermanent(window) == this;
    BOOL result = ::DestroyWindow(window);
    if (!permanent)
        m_hWnd = nullptr;
    return result;
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetOwner() const
{
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    // A window with no owner falls back to its parent.
    return FromHandle(owner ? owner : ::GetParent(m_hWnd));
}

CWnd* CWnd::GetTopLevelParent() const
{
    return FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
}

CWnd* CWnd::GetWindow(UINT command) const
{
    return FromHandle(::GetWindow(m_hWnd, command));
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

void CWnd::GetDlgItem(int id, HWND* window) const
{
    if (window)
        *window = ::GetDlgItem(m_hWnd, id);
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const
{
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

CWnd* CWnd::GetNextDlgGroupItem(CWnd* control, BOOL previous) const
{
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep)
{
    // Each direct child is visited in z-order. With deep set, a stack CWnd borrows the child's
    // handle to recurse and drops it before going out of scope, so its destructor sees no window.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageA(child, message, wParam, lParam);
        if (deep) {
            CWnd each;
            each.m_hWnd = child;
            each.SendMessageToDescendants(message, wParam, lParam, TRUE);
            each.m_hWnd = nullptr;
        }
    }
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    HWND after = insertAfter ? insertAfter->m_hWnd : nullptr;
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    // A child window always centers over its parent and ignores alternateOwner. A top-level window
    // centers over the alternate or owner window, or over the desktop when there is none or it is
    // hidden.
    HWND over = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (GetStyle() & WS_CHILD)
        over = ::GetParent(m_hWnd);
    RECT area, rect;
    if (over && ::IsWindowVisible(over))
        ::GetWindowRect(over, &area);
    else
        ::GetWindowRect(::GetDesktopWindow(), &area);
    ::GetWindowRect(m_hWnd, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    // Centering arithmetic: an area from 0 to 800 and a width of 200 give x = (0 + 800 - 200) / 2
    // = 300.
    POINT pos{(area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2};
    // A child is positioned in its parent's client coordinates, so the screen point is converted
    // first.
    if (GetStyle() & WS_CHILD)
        ::ScreenToClient(::GetParent(m_hWnd), &pos);
    ::SetWindowPos(m_hWnd, nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::ModifyStyle(HWND window, DWORD remove, DWORD add, UINT flags)
{
    DWORD style = DWORD(::GetWindowLongA(window, GWL_STYLE));
    // Bits are removed before they are added, so a bit in both masks ends up set. When nothing
    // changes, FALSE is returned and SetWindowPos is skipped. A nonzero flags value, such as
    // SWP_FRAMECHANGED, is applied without moving, sizing, reordering or activating.
    DWORD changed = (style & ~remove) | add;
    if (style == changed)
        return FALSE;
    ::SetWindowLongA(window, GWL_STYLE, LONG(changed));
    if (flags)
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(HWND window, DWORD remove, DWORD add, UINT flags)
{
    DWORD style = DWORD(::GetWindowLongA(window, GWL_EXSTYLE));
    // Same rules as ModifyStyle, applied to the extended style.
    DWORD changed = (style & ~remove) | add;
    if (style == changed)
        return FALSE;
    ::SetWindowLongA(window, GWL_EXSTYLE, LONG(changed));
    if (flags)
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    return ModifyStyle(m_hWnd, remove, add, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    return ModifyStyleEx(m_hWnd, remove, add, flags);
}

void CWnd::GetWindowText(CString& text) const
{
    int length = ::GetWindowTextLengthA(m_hWnd);
    // One extra byte is kept for the terminator. The copy goes through c_str, so it stops at the
    // end of the text that was actually written.
    std::string buffer(size_t(length) + 1, '\0');
    ::GetWindowTextA(m_hWnd, buffer.data(), length + 1);
    text = buffer.c_str();
}

int CWnd::GetDlgItemText(int id, CString& text) const
{
    text.Empty();
    HWND control = ::GetDlgItem(m_hWnd, id);
    if (!control)
        return 0;
    // Borrows the control's handle in a stack object and drops it before the object's destructor
    // runs.
    CWnd view;
    view.m_hWnd = control;
    view.GetWindowText(text);
    view.m_hWnd = nullptr;
    return text.GetLength();
}

CDC* CWnd::GetDC()
{
    return CDC::FromHandle(::GetDC(m_hWnd));
}

CDC* CWnd::GetWindowDC()
{
    return CDC::FromHandle(::GetWindowDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* dc)
{
    // A null dc releases nothing and returns 0.
    return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0;
}

CDC* CWnd::BeginPaint(LPPAINTSTRUCT paint)
{
    return CDC::FromHandle(::BeginPaint(m_hWnd, paint));
}

void CWnd::EndPaint(LPPAINTSTRUCT paint)
{
    ::EndPaint(m_hWnd, paint);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    // When no caption is given, the application's name is used.
    return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// ---- Messages -----------------------------------------------------------------------------

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandlePermanent(window);
    // A window with no attached object gets default processing only.
    if (!wnd)
        return ::DefWindowProcA(window, message, wParam, lParam);
    return AfxCallWndProc(wnd, window, message, wParam, lParam);
}

LRESULT AfxCallWndProc(CWnd* wnd, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message stays current for the whole dispatch. A CException thrown by a handler goes to
    // the thread's ProcessWndProcException, or to AfxProcessWndProcException when there is no
    // CWinThread, and that result becomes the message's result. Other exceptions are not caught.
    SCurrentMessage current(window, message, wParam, lParam);
    try {
        return wnd->WindowProc(message, wParam, lParam);
    } catch (CException& e) {
        MSG msg{window, message, wParam, lParam, 0, {}};
        CWinThread* thread = AfxGetThread();
        return thread ? thread->ProcessWndProcException(&e, &msg) : AfxProcessWndProcException(&e, &msg);
    }
}

const MSG* CWnd::GetCurrentMessage()
{
    return &t_current;
}

LRESULT CWnd::Default()
{
    // Replays the message now being dispatched on this thread, so it is only meaningful inside a
    // handler.
    return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed window passes the message to the procedure it had before.
    if (m_pfnSuper)
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    LRESULT value = 0;
    // There are three paths: WM_COMMAND through OnCommand (result 1 when handled), WM_NOTIFY
    // through OnNotify once the header and its sender are present, and any other message through
    // the map with code and id 0. A map handler may clear handled to fall back to DefWindowProc.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        value = 1;
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || !header->hwndFrom || !OnNotify(wParam, lParam, &value))
            return FALSE;
    } else {
        const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(GetMessageMap(), message, 0, 0);
        if (!entry)
            return FALSE;
        BOOL handled = TRUE;
        value = entry->pfn(this, wParam, lParam, handled);
        if (!handled)
            return FALSE;
    }
    if (result)
        *result = value;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // wParam 0x000503E9 gives id 1001 (0x3E9) and code 5.
    UINT id = LOWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    int code = HIWORD(wParam);
    if (!control) {
        // A menu (code 0) or an accelerator (code 1): a plain command.
        code = CN_COMMAND;
    } else {
        // A control's notification is offered first to the control's own object. If that object
        // handles it, the parent's map never sees it. A control notification with id 0 is not
        // routed as a command.
        if (ReflectLastMsg(control))
            return TRUE;
        if (id == 0)
            return FALSE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // Commands and their update handlers (docview.h).
    if (AfxDispatchCmdMsg(this, GetMessageMap(), id, code, extra, handlerInfo))
        return TRUE;
    return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Reflection comes first. Otherwise the map is searched by the notify code and the sender's
    // id, and the handler gets idFrom as wParam.
    if (ReflectLastMsg(header->hwndFrom, result))
        return TRUE;
    const AFX_MSGMAP_ENTRY* entry =
        AfxFindMessageEntry(GetMessageMap(), WM_NOTIFY, header->code, UINT(header->idFrom));
    if (!entry)
        return FALSE;
    BOOL handled = TRUE;
    LRESULT value = entry->pfn(this, WPARAM(header->idFrom), lParam, handled);
    if (handled && result)
        *result = value;
    return handled;
}

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result)
{
    // Only an attached object can take a reflected message. What is passed on is this thread's
    // current message, so a caller must be inside the parent's handler for that very message.
    CWnd* wnd = FromHandlePermanent(child);
    if (!wnd)
        return FALSE;
    const MSG& msg = t_current;
    return wnd->OnChildNotify(msg.message, msg.wParam, msg.lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Reflected entries are keyed by WM_REFLECT_BASE plus the message. For WM_COMMAND the code is
    // HIWORD(wParam), and for WM_NOTIFY it is the header's code. Every WM_CTLCOLOR* variant maps
    // to one entry, and lParam is replaced by the offset from WM_CTLCOLORMSGBOX; for example,
    // WM_CTLCOLORMSGBOX + 2 gives 2.
    const AFX_MSGMAP* map = GetMessageMap();
    const AFX_MSGMAP_ENTRY* entry = nullptr;
    WPARAM w = wParam;
    LPARAM l = lParam;
    switch (message) {
    case WM_COMMAND:
        entry = AfxFindMessageEntry(map, WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0);
        break;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        entry = AfxFindMessageEntry(map, WM_REFLECT_BASE + WM_NOTIFY, header->code, 0);
        break;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_PARENTNOTIFY:
        entry = AfxFindMessageEntry(map, WM_REFLECT_BASE + message, 0, 0);
        break;
    default:
        if (IsCtlColorMessage(message)) {
            entry = AfxFindMessageEntry(map, WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
            l = LPARAM(message - WM_CTLCOLORMSGBOX);
        }
        break;
    }
    if (!entry)
        return FALSE;
    BOOL handled = TRUE;
    LRESULT value = entry->pfn(this, w, l, handled);
    if (handled && result)
        *result = value;
    return handled;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

void CWnd::PostNcDestroy() {}

void CWnd::DoDataExchange(CDataExchange*) {}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT)
{
    LRESULT result = 0;
    // When the child's reflected handler takes the message, its result is used as the brush.
    if (wnd && ReflectLastMsg(wnd->m_hWnd, &result))
        return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT item)
{
    // Menu items have no control window, so they are never reflected.
    if (item && item->CtlType != ODT_MENU && ReflectLastMsg(item->hwndItem))
        return;
    Default();
}

void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT item)
{
    if (item && item->CtlType != ODT_MENU) {
        // The handle is not taken from the structure; the control is found by its id instead.
        HWND control = ::GetDlgItem(m_hWnd, id);
        if (control && ReflectLastMsg(control))
            return;
    }
    Default();
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar*)
{
    // The scroll bar's handle is read from the raw lParam of the current message, not from the
    // CScrollBar argument. A window's standard scroll bars send a null lParam, so they are not
    // reflected.
    HWND control = reinterpret_cast<HWND>(t_current.lParam);
    if (control && ReflectLastMsg(control))
        return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar*)
{
    HWND control = reinterpret_cast<HWND>(t_current.lParam);
    if (control && ReflectLastMsg(control))
        return;
    Default();
}

void CWnd::OnParentNotify(UINT message, LPARAM lParam)
{
    // Only the create and destroy events carry the child's handle in lParam, so only those are
    // reflected.
    if ((LOWORD(message) == WM_CREATE || LOWORD(message) == WM_DESTROY) &&
        ReflectLastMsg(reinterpret_cast<HWND>(lParam)))
        return;
    Default();
}

void CWnd::OnNcDestroy()
{
    // The thread's main window going ends the thread's loop.
    CWinThread* thread = AfxGetThread();
    // The thread's main window going ends the thread's message loop.
    if (thread && thread->m_pMainWnd == this) {
        thread->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    // Runs before the procedure is restored, so the original procedure (through m_pfnSuper) still
    // gets WM_NCDESTROY. PostNcDestroy comes last because it may delete this object.
    Default();
    if (m_pfnSuper) {
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, LONG_PTR(m_pfnSuper));
        m_pfnSuper = nullptr;
    }
    Detach();
    PostNcDestroy();
}

BOOL CWnd::ContinueModal()
{
    return m_nFlags & WF_CONTINUEMODAL;
}

void CWnd::EndModalLoop(int result)
{
    // The result is stored even when the loop has already ended.
    m_nModalResult = result;
    // Posting WM_NULL wakes a modal loop that is waiting for messages, so it checks ContinueModal
    // again. A second call posts nothing.
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
    }
}

// ---- Device contexts of a window -------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    // BeginPaint runs here and EndPaint in the destructor, so painting lasts for this object's
    // scope.
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    // The handle is detached before EndPaint, so the object no longer holds it once painting ends.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC()
{
    // The handle taken back by Detach is the one given back to the window.
    HDC dc = Detach();
    ::ReleaseDC(m_hWnd, dc);
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC()
{
    HDC dc = Detach();
    ::ReleaseDC(m_hWnd, dc);
}
