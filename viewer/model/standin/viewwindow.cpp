/*
 * Routes the control windows' notifications, scroll messages and keys to the view through the
 * view-pass helpers, and paints the page over a white fill. Every routing member does nothing and
 * answers FALSE or 0 while m_view is unset. The free functions imitate user input: Deliver builds
 * a MSG with the cursor position and tick count, dispatches it through DispatchAsLoop and then
 * pumps the queue, so whatever a control posts in reply is handled before the call returns.
 * ClickWindow and PressKey are built on Deliver, and PressKey holds Shift or Alt in the keyboard
 * state while its messages run.
 */
#include "model/standin/viewwindow.h"

#include "model/ctrl/hyperctrl.h"
#include "model/object/hyperob.h"
#include "model/services/server.h"
#include "model/services/viewpasses.h"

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

} // namespace

// ---- Routing: as the form runtime's view routes (model/services/viewpasses.h)

BOOL CStandInViewWindow::ForwardCtrlNotify(UINT id, int code)
{
    // With no view this gives FALSE, so OnCommand passes the command on to CWnd.
    return m_view != nullptr && ForwardControlNotify(*m_view, id, code);
}

BOOL CStandInViewWindow::ForwardCtrlScroll(int code, HWND control)
{
    return m_view != nullptr && ForwardControlScroll(*m_view, code, control);
}

BOOL CStandInViewWindow::RouteEnter()
{
    return m_view != nullptr && RouteEnterKey(*m_view);
}

BOOL CStandInViewWindow::RouteAccessKey(UINT character)
{
    return m_view != nullptr && ::RouteAccessKey(*m_view, character);
}

int CStandInViewWindow::FocusNext(int start, int step)
{
    return m_view != nullptr ? FocusNextControl(*m_view, start, step) : 0;
}

BOOL CStandInViewWindow::PreTranslateMessage(MSG* msg)
{
    // The base class's handling comes first. The view's keys are routed only outside edit mode, so
    // in edit mode it gets no Enter, access keys or dialog navigation.
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    if (m_view == nullptr || m_view->IsEditMode())
        return FALSE;
    // Enter is taken only when RouteEnter ran an action. Otherwise the key falls through to the
    // dialog navigation below.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && RouteEnter())
        return TRUE;
    // WM_SYSCHAR carries the character of an Alt chord. If the accelerator map does not take it,
    // it also reaches the navigation check, which covers WM_SYSCHAR.
    if (msg->message == WM_SYSCHAR && RouteAccessKey(UINT(msg->wParam)))
        return TRUE;
    // Dialog navigation between the control windows (Tab, arrows, mnemonics).
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->message != WM_CHAR)
        return ::IsDialogMessageA(m_hWnd, msg);
    return FALSE;
}

BOOL CStandInViewWindow::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // WM_COMMAND carries the control id in the low word and the notification code in the high
    // word. A command the view does not claim goes on to CWnd.
    if (ForwardCtrlNotify(LOWORD(wParam), int(HIWORD(wParam))))
        return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CStandInViewWindow::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // The view's control-event routing is tried first, and CWnd's command routing runs only if the
    // view does not take the event.
    if (RouteControlEvent(m_view, id, code, extra))
        return TRUE;
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

LRESULT CStandInViewWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The low word is the scroll code and lParam is the control that scrolled. The break still
        // lets CWnd handle the message afterwards.
        ForwardCtrlScroll(int(LOWORD(wParam)), reinterpret_cast<HWND>(lParam));
        break;
    case kTabMessage:
        // From an edit: Tab steps back in the list, Shift+Tab (wParam 1) on.
        if (m_view != nullptr)
            MoveFocusOnTab(*m_view, wParam != 0);
        // The message is consumed here and never reaches CWnd.
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // EndPaint must pair with BeginPaint on every path, which is why it sits outside the DC
        // check.
        HDC hdc = ::BeginPaint(m_hWnd, &ps);
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        if (CDC* dc = CDC::FromHandle(hdc)) {
            // White goes down first, so the page callback draws on a clean background and an empty
            // m_paint leaves the window white.
            dc->FillSolidRect(&client, RGB(255, 255, 255));
            if (m_paint)
                m_paint(dc, client);
        }
        ::EndPaint(m_hWnd, &ps);
        // Painting is complete here, and CWnd does not see WM_PAINT.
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
    // A window that takes the message in its PreTranslateMessage (such as the view's Enter or
    // access-key routing) keeps it from being translated and dispatched.
    if (AfxPreTranslateMessage(&msg))
        return;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
}

void PumpMessagesAsLoop()
{
    // After each pass, processEvents lets Qt do its own work, and the second pass dispatches
    // whatever that work queued.
    for (int pass = 0; pass < 2; ++pass) {
        MSG msg;
        int n = 0;
        // n is tested before PeekMessage, so reaching the cap never removes a message without
        // dispatching it. The cap also stops a window that keeps posting from holding the pump
        // forever.
        while (n++ < kMaxPumpedMessages && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Not ours to end: the loop outside sees it.
                ::PostQuitMessage(int(msg.wParam));
                // The break ends only this pass, and the second pass still runs.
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
    // The MSG carries the cursor position and tick count, as queued messages do. If GetCursorPos
    // fails, (0, 0) stays.
    POINT screen{0, 0};
    ::GetCursorPos(&screen);
    MSG msg{window, message, wParam, lParam, ::GetTickCount(), screen};
    DispatchAsLoop(msg);
    // Pumping after every message lets the target's replies be handled before the next message of
    // the same click or key is delivered.
    PumpMessagesAsLoop();
}

// The keyboard state with the keys of a chord held down, put back afterwards.
class CHeldKeys
{
public:
    // Sets the down bit (0x80) of Shift and/or Alt in a copy of the current key state, so
    // key-state queries made during dispatch see the chord. The destructor restores the saved
    // copy.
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
    // Not copyable, so each saved state is restored exactly once.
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

// Named keys match exactly and case-sensitively. For example, "a" gives vk 'A' without shift, "A"
// gives vk 'A' with shift, "Alt+5" gives vk '5' with alt, and "?" gives character '?' with vk 0,
// while "Alt+?" and "ab" are rejected.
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
    // "Alt+" is accepted only with exactly one character after it.
    const bool alt = name.size() == 5 && name.compare(0, 4, "Alt+") == 0;
    if (name.size() != 1 && !alt)
        return false;
    const unsigned char c = static_cast<unsigned char>(name.back());
    if (std::isalnum(c)) {
        // A letter's or digit's virtual-key code equals its upper-case ASCII code, and shift is
        // held only for an upper-case letter.
        key = SKey{UINT(std::toupper(c)), std::isupper(c) != 0, alt, 0};
        return true;
    }
    // Without Alt, only printable ASCII other than space (0x21 to 0x7E) is accepted, because space
    // has its own name.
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
    // Reached only when the window passed in was null.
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
    // Pumping here lets the focus-change messages be handled before the key arrives.
    if (window != nullptr && ::GetFocus() != window) {
        ::SetFocus(window);
        PumpMessagesAsLoop();
    }
    // The key goes to whatever holds the focus now, which may be a child of window. With no focus
    // and no window, a valid name still gives TRUE.
    HWND target = ::GetFocus();
    if (target == nullptr)
        target = window;
    if (target == nullptr)
        return TRUE;
    // The keys stay held until return, so the release also sees Shift or Alt down.
    CHeldKeys held(key.shift, key.alt);
    if (key.vk == 0) {
        Deliver(target, WM_CHAR, WPARAM(static_cast<unsigned char>(key.character)), 1);
        return TRUE;
    }
    // Bit 29 is the context code for keys pressed with Alt. In DispatchAsLoop, TranslateMessage
    // turns a press that has a character into WM_CHAR or WM_SYSCHAR.
    const LPARAM altBit = key.alt ? LPARAM(1) << 29 : 0;
    Deliver(target, key.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key.vk, 1 | altBit);
    // The release goes where the focus is now: the press may have moved it.
    if (const HWND focus = ::GetFocus())
        target = focus;
    // 0xC0000001 sets the previous-state and transition bits that mark a release, with a repeat
    // count of 1.
    Deliver(target, key.alt ? WM_SYSKEYUP : WM_KEYUP, key.vk, LPARAM(0xC0000001) | altBit);
    return TRUE;
}
