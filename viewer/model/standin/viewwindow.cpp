#include "model/standin/viewwindow.h"

#include "model/ctrl/hyperctrl.h"
#include "model/object/hyperob.h"
#include "model/services/server.h"

#include "archive/exceptions.h"
#include "base/timebase.h"
#include "gdi/dc.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <QCoreApplication>

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Sent by an edit window on Tab (wParam 1 backwards): the view moves the focus.
constexpr UINT kTabMessage = 0x8101;
// The range the view draws control ids from: commands of ids there are the view's own.
constexpr UINT kFirstControlId = 0x6F00;
constexpr UINT kLastControlId = 0x6F7F;

// The data server's lock for one step, let go however the step ends.
class CLockScope
{
public:
    explicit CLockScope(IHyperServer* server) : m_server(server)
    {
        if (m_server)
            m_server->Lock();
    }
    ~CLockScope()
    {
        if (m_server)
            m_server->Unlock();
    }
    CLockScope(const CLockScope&) = delete;
    CLockScope& operator=(const CLockScope&) = delete;

private:
    IHyperServer* m_server;
};

BOOL IsClass(HWND window, const char* name)
{
    char cls[64] = {};
    ::GetClassNameA(window, cls, sizeof cls);
    return strcasecmp(cls, name) == 0;
}

// The window-backed objects of the view in list order.
std::vector<CHyperCtrl*> WindowBackedObjects(IHyperRunView* view)
{
    std::vector<CHyperCtrl*> found;
    CObArray& objects = view->GetObjectList();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        if (auto* ctrl = dynamic_cast<CHyperCtrl*>(objects.GetAt(i)))
            found.push_back(ctrl);
    }
    return found;
}

} // namespace

// ---- Routing

CHyperOb* CStandInViewWindow::ObjectOfId(UINT id)
{
    void* entry = nullptr;
    if (m_view == nullptr || id == 0 || id > 0xFFFF || !m_view->GetControlIdMap().Lookup(WORD(id), entry))
        return nullptr;
    return static_cast<CHyperOb*>(entry);
}

BOOL CStandInViewWindow::RunAction(CHyperOb* object, UINT id, LPARAM code)
{
    if (object == nullptr || object->GetOwner() != m_view)
        return FALSE;
    try {
        CLockScope lock(m_view->GetServer());
        object->Execute(id, code);
        m_view->ThrowIfAborted();
    } catch (CNotSupportedException&) {
        m_view->CloseForm();
    }
    return TRUE;
}

BOOL CStandInViewWindow::ForwardCtrlNotify(UINT id, int code)
{
    if (m_view == nullptr || m_view->IsEditMode() || m_view->IsBusy())
        return FALSE;
    if (CHyperOb* object = ObjectOfId(id)) {
        RunAction(object, id, LPARAM(code));
        return TRUE;
    }
    // A command of an object that is not registered is swallowed.
    return id >= kFirstControlId && id <= kLastControlId;
}

BOOL CStandInViewWindow::ForwardCtrlScroll(int code, HWND control)
{
    if (m_view == nullptr || control == nullptr || m_view->IsEditMode() || m_view->IsBusy())
        return FALSE;
    const UINT id = UINT(::GetDlgCtrlID(control));
    CHyperOb* object = ObjectOfId(id);
    if (object == nullptr || object->IsExternalWindow())
        return FALSE;
    return RunAction(object, id, LPARAM(code));
}

BOOL CStandInViewWindow::RouteEnter()
{
    if (m_view == nullptr || m_view->IsEditMode())
        return FALSE;
    const HWND focus = ::GetFocus();
    if (focus == nullptr)
        return FALSE;
    const UINT id = UINT(::GetDlgCtrlID(focus));
    CHyperOb* object = ObjectOfId(id);
    if (object == nullptr)
        return FALSE;
    if (auto* ctrl = dynamic_cast<CHyperCtrl*>(object); ctrl != nullptr && ctrl->WantsReturn())
        return FALSE;
    if (IsClass(focus, "button"))
        return RunAction(object, id, 0);
    // Every window-backed object counts, wherever it stands in the list: a default button
    // after a drawn object still answers Enter.
    for (CHyperCtrl* ctrl : WindowBackedObjects(m_view)) {
        if (ctrl->IsDefaultButton() && ctrl->HasWindow())
            return RunAction(ctrl, UINT(ctrl->GetCtrlWindow()->GetDlgCtrlID()), 0);
    }
    return FALSE;
}

BOOL CStandInViewWindow::RouteAccessKey(UINT character)
{
    if (m_view == nullptr || m_view->IsEditMode() || character > 0xFF)
        return FALSE;
    const WORD key = WORD(std::toupper(int(character)));
    void* entry = nullptr;
    if (!m_view->GetAcceleratorMap().Lookup(key, entry))
        return FALSE;
    auto* ctrl = dynamic_cast<CHyperCtrl*>(static_cast<CHyperOb*>(entry));
    if (ctrl == nullptr || !ctrl->HasWindow())
        return TRUE;
    const HWND window = ctrl->GetCtrlWindow()->m_hWnd;
    ::SetFocus(window);
    if (IsClass(window, "edit")) {
        ::SendMessageA(window, EM_SETSEL, 0, -1);
        ::SendMessageA(window, EM_SCROLLCARET, 0, 0);
    }
    return TRUE;
}

int CStandInViewWindow::FocusNext(int start, int step)
{
    if (m_view == nullptr)
        return 0;
    const std::vector<CHyperCtrl*> ctrls = WindowBackedObjects(m_view);
    const int n = int(ctrls.size());
    if (n == 0)
        return 0;
    auto wrap = [n](int i) { return ((i % n) + n) % n; };
    int at = 0;
    if (start == -1) {
        at = n - 1;
        step = -1;
    } else {
        at = wrap(start + step);
    }
    if (step == 0)
        step = 1;
    for (int tried = 0; tried < n; ++tried, at = wrap(at + step)) {
        CHyperCtrl* ctrl = ctrls[size_t(at)];
        if (!ctrl->IsVisible() || !ctrl->HasWindow())
            continue;
        const HWND window = ctrl->GetCtrlWindow()->m_hWnd;
        if (::IsWindowEnabled(window) || ctrl->IsExternalWindow()) {
            ::SetFocus(window);
            return n;
        }
    }
    return n;
}

BOOL CStandInViewWindow::PreTranslateMessage(MSG* msg)
{
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    if (m_view == nullptr || m_view->IsEditMode())
        return FALSE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && RouteEnter())
        return TRUE;
    if (msg->message == WM_SYSCHAR && RouteAccessKey(UINT(msg->wParam)))
        return TRUE;
    // Dialog navigation between the control windows (Tab, arrows, mnemonics).
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->message != WM_CHAR)
        return ::IsDialogMessageA(m_hWnd, msg);
    return FALSE;
}

BOOL CStandInViewWindow::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (ForwardCtrlNotify(LOWORD(wParam), int(HIWORD(wParam))))
        return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CStandInViewWindow::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    if (RouteControlEvent(m_view, id, code, extra))
        return TRUE;
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

LRESULT CStandInViewWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
        ForwardCtrlScroll(int(LOWORD(wParam)), reinterpret_cast<HWND>(lParam));
        break;
    case kTabMessage: {
        // From an edit. Windows are made from the last object to the first, so the tab order
        // runs toward the start of the list: Tab steps back in it, Shift+Tab (wParam 1) on.
        const HWND focus = ::GetFocus();
        CHyperOb* object = focus ? ObjectOfId(UINT(::GetDlgCtrlID(focus))) : nullptr;
        const std::vector<CHyperCtrl*> ctrls =
            m_view ? WindowBackedObjects(m_view) : std::vector<CHyperCtrl*>();
        int index = -1;
        for (size_t i = 0; i < ctrls.size(); ++i) {
            if (static_cast<CHyperOb*>(ctrls[i]) == object)
                index = int(i);
        }
        if (index < 0)
            FocusNext(-1, 0);
        else
            FocusNext(index, wParam != 0 ? 1 : -1);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = ::BeginPaint(m_hWnd, &ps);
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        if (CDC* dc = CDC::FromHandle(hdc)) {
            dc->FillSolidRect(&client, RGB(255, 255, 255));
            if (m_paint)
                m_paint(dc, client);
        }
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- Input

void DispatchAsLoop(MSG& msg)
{
    if (AfxPreTranslateMessage(&msg))
        return;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
}

void PumpMessagesAsLoop()
{
    for (int pass = 0; pass < 2; ++pass) {
        MSG msg;
        int n = 0;
        while (n++ < kMaxPumpedMessages && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Not ours to end: the loop outside sees it.
                ::PostQuitMessage(int(msg.wParam));
                break;
            }
            DispatchAsLoop(msg);
        }
        // Qt's own work (placing and showing widgets) between the passes.
        QCoreApplication::processEvents();
    }
}

namespace {

void Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT screen{0, 0};
    ::GetCursorPos(&screen);
    MSG msg{window, message, wParam, lParam, ::GetTickCount(), screen};
    DispatchAsLoop(msg);
    PumpMessagesAsLoop();
}

// The keyboard state with the keys of a chord held down, put back afterwards.
class CHeldKeys
{
public:
    CHeldKeys(bool shift, bool alt)
    {
        ::GetKeyboardState(m_saved);
        BYTE held[256];
        std::memcpy(held, m_saved, sizeof held);
        if (shift)
            held[VK_SHIFT] |= 0x80;
        if (alt)
            held[VK_MENU] |= 0x80;
        ::SetKeyboardState(held);
    }
    ~CHeldKeys() { ::SetKeyboardState(m_saved); }
    CHeldKeys(const CHeldKeys&) = delete;
    CHeldKeys& operator=(const CHeldKeys&) = delete;

private:
    BYTE m_saved[256];
};

struct SKey
{
    UINT vk = 0;
    bool shift = false;
    bool alt = false;
    // A character without a key of its own: only its WM_CHAR.
    char character = 0;
};

bool ParseKey(const std::string& name, SKey& key)
{
    static const struct
    {
        const char* name;
        UINT vk;
        bool shift;
    } named[] = {
        {"Enter", VK_RETURN, false},  {"Esc", VK_ESCAPE, false},  {"Tab", VK_TAB, false},
        {"Shift+Tab", VK_TAB, true},  {"Space", VK_SPACE, false}, {"Up", VK_UP, false},
        {"Down", VK_DOWN, false},     {"Left", VK_LEFT, false},   {"Right", VK_RIGHT, false},
        {"Home", VK_HOME, false},     {"End", VK_END, false},     {"PageUp", VK_PRIOR, false},
        {"PageDown", VK_NEXT, false}, {"Back", VK_BACK, false},   {"Delete", VK_DELETE, false},
    };
    for (const auto& entry : named) {
        if (name == entry.name) {
            key = SKey{entry.vk, entry.shift, false, 0};
            return true;
        }
    }
    const bool alt = name.size() == 5 && name.compare(0, 4, "Alt+") == 0;
    if (name.size() != 1 && !alt)
        return false;
    const unsigned char c = static_cast<unsigned char>(name.back());
    if (std::isalnum(c)) {
        key = SKey{UINT(std::toupper(c)), std::isupper(c) != 0, alt, 0};
        return true;
    }
    if (alt || c < 0x21 || c > 0x7E)
        return false;
    key = SKey{0, false, false, char(c)};
    return true;
}

} // namespace

void ClickWindow(HWND window, POINT client, BOOL twice)
{
    // Disabled and hidden windows take no mouse input: it lands on what lies below them.
    while (window != nullptr && (!::IsWindowVisible(window) || !::IsWindowEnabled(window))) {
        const HWND parent = ::GetParent(window);
        if (parent == nullptr)
            return;
        ::MapWindowPoints(window, parent, &client, 1);
        window = parent;
    }
    if (window == nullptr)
        return;
    POINT screen = client;
    ::ClientToScreen(window, &screen);
    ::SetCursorPos(screen.x, screen.y);
    const LPARAM at = MAKELPARAM(client.x, client.y);
    Deliver(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Deliver(window, WM_LBUTTONUP, 0, at);
    if (twice) {
        Deliver(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        Deliver(window, WM_LBUTTONUP, 0, at);
    }
}

BOOL IsKeyName(const std::string& name)
{
    SKey key;
    return ParseKey(name, key);
}

BOOL PressKey(HWND window, const std::string& name)
{
    SKey key;
    if (!ParseKey(name, key))
        return FALSE;
    if (window != nullptr && ::GetFocus() != window) {
        ::SetFocus(window);
        PumpMessagesAsLoop();
    }
    HWND target = ::GetFocus();
    if (target == nullptr)
        target = window;
    if (target == nullptr)
        return TRUE;
    CHeldKeys held(key.shift, key.alt);
    if (key.vk == 0) {
        Deliver(target, WM_CHAR, WPARAM(static_cast<unsigned char>(key.character)), 1);
        return TRUE;
    }
    const LPARAM altBit = key.alt ? LPARAM(1) << 29 : 0;
    Deliver(target, key.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key.vk, 1 | altBit);
    // The release goes where the focus is now: the press may have moved it.
    if (const HWND focus = ::GetFocus())
        target = focus;
    Deliver(target, key.alt ? WM_SYSKEYUP : WM_KEYUP, key.vk, LPARAM(0xC0000001) | altBit);
    return TRUE;
}
