// The framework over the layer: message maps and command routing, reflection of control
// notifications, the lives of framework windows, a thread's loop with idle time and
// PreTranslateMessage, and exceptions thrown by handlers.
#include "uitest.h"

#include "ui/menu.h"
#include "ui/modal.h"
#include "ui/winthread.h"

#include "archive/exceptions.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A control that handles its own click (reflected) and colours (reflected WM_CTLCOLOR).
class CSelfButton : public CWnd
{
public:
    int clicks = 0;
    BOOL passOn = FALSE; // TRUE: the parent hears the click as well

protected:
    // The reflected-EX form lets the control decide: returning TRUE keeps the click with the
    // control, and FALSE also lets the parent's map handle it. With passOn FALSE the frame's
    // OnButton never runs; with passOn TRUE both handlers count the click.
    afx_msg BOOL OnReflectedClick()
    {
        ++clicks;
        return !passOn;
    }
    DECLARE_MESSAGE_MAP()
};

// BN_CLICKED arrives at the parent first and is reflected back here, so this entry fires for
// clicks on the subclassed button itself.
BEGIN_MESSAGE_MAP(CSelfButton, CWnd)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &CSelfButton::OnReflectedClick)
END_MESSAGE_MAP()

class CTestFrame : public CWnd
{
public:
    // Records create, size and range commands in the order they arrive, so tests can check both
    // which messages came and their order.
    std::vector<std::string> trail;
    int commands = 0;
    int notified = 0;
    // Optional flag that lives in the caller; PostNcDestroy sets it just before the object deletes
    // itself.
    bool* destroyed = nullptr;
    bool throwOnApp = false;

protected:
    // The base class's result is passed on, so creation goes on or stops as the base decides.
    afx_msg int OnCreate(LPCREATESTRUCT create)
    {
        trail.push_back("create");
        return CWnd::OnCreate(create);
    }
    // MakeFrame expects "size 300x200" right after "create", taken from the size given to
    // CreateEx.
    afx_msg void OnSize(UINT, int cx, int cy)
    {
        trail.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    // Answers wParam + 1 (41 gives 42). With throwOnApp set, it throws instead; the framework then
    // answers 0 and shows one message box.
    afx_msg LRESULT OnApp(WPARAM wParam, LPARAM)
    {
        if (throwOnApp)
            AfxThrowNotSupportedException();
        return LRESULT(wParam + 1);
    }
    afx_msg void OnButton() { ++commands; }
    // Receives the command id. The range 200 to 210 is inclusive, so 205 reaches this handler and
    // 211 does not.
    afx_msg void OnRange(UINT id) { trail.push_back("range " + std::to_string(id)); }
    // Setting iDelta to 10 makes the up-down move by 10 instead of its own step, so one click from
    // position 0 leaves it at 10. A result of 0 lets the change go ahead.
    afx_msg void OnDelta(NMHDR* header, LRESULT* result)
    {
        ++notified;
        reinterpret_cast<NMUPDOWN*>(header)->iDelta = 10;
        *result = 0;
    }
    // This is the last call for the object. It frees itself here, so frames must be made with new
    // and deleted nowhere else. The flag is set before the delete because the members are gone
    // afterwards.
    void PostNcDestroy() override
    {
        if (destroyed)
            *destroyed = true;
        delete this;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestFrame, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_APP, &CTestFrame::OnApp)
ON_BN_CLICKED(100, &CTestFrame::OnButton)
ON_COMMAND_RANGE(200, 210, &CTestFrame::OnRange)
ON_NOTIFY(UDN_DELTAPOS, 300, &CTestFrame::OnDelta)
END_MESSAGE_MAP()

CTestFrame* MakeFrame(bool* destroyed = nullptr)
{
    // Made with new because PostNcDestroy deletes it. A failed creation is reported but does not
    // stop the test, and the object is still returned.
    auto* frame = new CTestFrame;
    frame->destroyed = destroyed;
    EXPECT_TRUE(
        frame->CreateEx(0, nullptr, "Frame", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    return frame;
}

TEST(Framework, MessageMapsAndCommandRouting)
{
    bool destroyed = false;
    CTestFrame* frame = MakeFrame(&destroyed);
    EXPECT_EQ(frame->trail, (std::vector<std::string>{"create", "size 300x200"}));
    EXPECT_EQ(CWnd::FromHandlePermanent(frame->m_hWnd), frame);
    EXPECT_EQ(frame->SendMessage(WM_APP, 41), 42);
    // Menus and accelerators (no control) and a range of ids reach ON_COMMAND entries.
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(205, 0), 0);
    // Id 211 is outside the range, and HIWORD 1 marks it as an accelerator, so the trail still
    // ends with "range 205".
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(211, 1), 0);
    EXPECT_EQ(frame->trail.back(), "range 205");
    HWND button = CreateWindowExA(0, WC_BUTTONA, "b", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame->m_hWnd,
                                  reinterpret_cast<HMENU>(uintptr_t(100)), nullptr, nullptr);
    // BM_CLICK makes the button send WM_COMMAND with BN_CLICKED and id 100 to its parent, which is
    // OnButton's entry.
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(frame->commands, 1);
    HWND updown = CreateWindowExA(0, UPDOWN_CLASSA, "", WS_CHILD | WS_VISIBLE, 20, 0, 16, 20, frame->m_hWnd,
                                  reinterpret_cast<HMENU>(uintptr_t(300)), nullptr, nullptr);
    SendMessageA(updown, UDM_SETRANGE32, 0, 100);
    // A click near the top of the up-down counts as a step up; OnDelta then turns that step into
    // 10.
    SendMessageA(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(updown, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(frame->notified, 1);
    EXPECT_EQ(SendMessageA(updown, UDM_GETPOS32, 0, 0), 10);
    // The window goes: the object learns it in PostNcDestroy, which frees it.
    ::DestroyWindow(frame->m_hWnd);
    // The flag is set within DestroyWindow. From here on, frame points to freed memory.
    EXPECT_TRUE(destroyed);
}

TEST(Framework, ReflectionLetsAControlHandleItsOwnNotification)
{
    CTestFrame* frame = MakeFrame();
    HWND window = CreateWindowExA(0, WC_BUTTONA, "b", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame->m_hWnd,
                                  reinterpret_cast<HMENU>(uintptr_t(100)), nullptr, nullptr);
    CSelfButton button;
    // Subclassing attaches the object to the window, so reflected notifications find CSelfButton's
    // map.
    ASSERT_TRUE(button.SubclassWindow(window));
    SendMessageA(window, BM_CLICK, 0, 0);
    EXPECT_EQ(button.clicks, 1);
    EXPECT_EQ(frame->commands, 0); // the control took it
    button.passOn = TRUE;
    SendMessageA(window, BM_CLICK, 0, 0);
    EXPECT_EQ(button.clicks, 2);
    EXPECT_EQ(frame->commands, 1); // reflected, and passed on
    // The subclassed control still behaves as a button underneath.
    EXPECT_EQ(SendMessageA(window, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON));
    // Detached before the frame goes, because destroying the frame destroys this child window
    // while the stack object is still alive.
    button.UnsubclassWindow();
    frame->DestroyWindow();
}

TEST(Framework, HandlerExceptionsBecomeAMessageBox)
{
    std::vector<SModalLoop> boxes;
    // Records every modal loop and answers IDOK. The previous hook is put back at the end.
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        boxes.push_back(loop);
        return IDOK;
    });
    CTestFrame* frame = MakeFrame();
    frame->throwOnApp = true;
    // The exception does not leave SendMessage. It becomes a box with an exclamation icon, and the
    // message answers 0.
    EXPECT_EQ(frame->SendMessage(WM_APP, 1), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, EModalKind::MessageBox);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    EXPECT_FALSE(boxes[0].text.empty());
    frame->DestroyWindow();
    SetModalLoopHook(previous);
}

// A user-interface thread of its own: its window, its loop, idle time, thread messages and
// PreTranslateMessage (an accelerator table of its main window).
class CAccelFrame : public CWnd
{
public:
    HACCEL accelerators = nullptr;
    int saves = 0;
    // TRUE means the table turned the key into a command, which keeps the message from normal
    // dispatch.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        return accelerators && ::TranslateAcceleratorA(m_hWnd, accelerators, msg);
    }

protected:
    afx_msg void OnSave() { ++saves; }
    afx_msg void OnClose() { DestroyWindow(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CAccelFrame, CWnd)
ON_COMMAND(57603, &CAccelFrame::OnSave)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class CTestThread : public CWinThread
{
public:
    // Owned by the thread object. CAccelFrame does not delete itself, unlike CTestFrame.
    CAccelFrame frame;
    // Atomic because the test thread polls it while the loop runs. threadMessages is only read
    // after the thread has ended.
    std::atomic<int> idles{0};
    int threadMessages = 0;
    // Set at the end of InitInstance, so the test reads frame.m_hWnd only once the window exists.
    CTestEvent ready;

    BOOL InitInstance() override
    {
        // Returning FALSE stops the thread before its loop, and ready is never set.
        if (!frame.CreateEx(0, nullptr, "Thread", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr))
            return FALSE;
        // Ctrl+S maps to command 57603, the id routed to OnSave.
        ACCEL table[] = {{FVIRTKEY | FCONTROL, 'S', 57603}};
        frame.accelerators = CreateAcceleratorTableA(table, 1);
        // As the main window, the frame's PreTranslateMessage sees the thread's messages, and its
        // destruction ends the loop.
        m_pMainWnd = &frame;
        ready.Set();
        return TRUE;
    }
    BOOL OnIdle(LONG count) override
    {
        // Count 0 is the first idle call after messages, so each idle period is counted once.
        if (count == 0)
            ++idles;
        return CWinThread::OnIdle(count);
    }
    int ExitInstance() override
    {
        DestroyAcceleratorTable(frame.accelerators);
        // 17 becomes the thread's exit code, which the test checks.
        return 17;
    }

protected:
    afx_msg void OnPing(WPARAM, LPARAM) { ++threadMessages; }
    // The key state belongs to the thread that reads the keys: Ctrl goes down there.
    afx_msg void OnHoldControl(WPARAM, LPARAM)
    {
        BYTE keys[256] = {};
        // The high bit marks a key as down; every other key stays up.
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestThread, CWinThread)
ON_THREAD_MESSAGE(WM_APP + 7, &CTestThread::OnPing)
ON_THREAD_MESSAGE(WM_APP + 8, &CTestThread::OnHoldControl)
END_MESSAGE_MAP()

TEST(Framework, UserInterfaceThreadLoop)
{
    CTestThread thread;
    // The object lives on the stack, so the thread must not delete it on exit, and the test reads
    // its members after the thread ends.
    thread.m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_TRUE(thread.ready.Wait());
    HWND frame = thread.frame.m_hWnd;
    // The loop goes idle once it has nothing to do.
    uint64_t start = GetTickCount64();
    // Waits up to 10 seconds for the first idle period; a timeout is caught by the idles check at
    // the end.
    while (thread.idles == 0 && GetTickCount64() - start < 10000)
        Sleep(1);
    // Posted in this order so that Ctrl is already held in the thread's key state when the S key
    // is read.
    PostThreadMessageA(thread.m_nThreadID, WM_APP + 7, 0, 0);
    PostThreadMessageA(thread.m_nThreadID, WM_APP + 8, 0, 0);
    PostMessageA(frame, WM_KEYDOWN, 'S', 1); // Ctrl+S: the main window's accelerator
    PostMessageA(frame, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(thread.m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.m_hThread, &code);
    EXPECT_EQ(code, 17u); // ExitInstance's answer, after the main window went
    EXPECT_EQ(thread.threadMessages, 1);
    EXPECT_EQ(thread.frame.saves, 1);
    EXPECT_GE(thread.idles, 1);
    EXPECT_FALSE(IsWindow(frame));
}

TEST(Framework, AcceleratorsTranslateKeysAndCharacters)
{
    ACCEL table[] = {
        {FVIRTKEY | FCONTROL, 'S', 1},
        {FVIRTKEY, VK_F5, 2},
        {FVIRTKEY | FSHIFT | FALT, VK_DELETE, 3},
        {0, 'a', 4},
    };
    HACCEL accelerators = CreateAcceleratorTableA(table, 4);
    std::vector<UINT> commands;
    HWND window = CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_COMMAND)
            commands.push_back(UINT(wParam));
        return std::nullopt;
    });
    struct SCase
    {
        UINT message;
        WPARAM key;
        BYTE modifiers; // FSHIFT, FCONTROL, FALT
        int command;    // 0: not translated
    };
    const SCase cases[] = {
        {WM_KEYDOWN, 'S', FCONTROL, 1},
        {WM_KEYDOWN, 'S', 0, 0},
        {WM_KEYDOWN, 'S', FCONTROL | FSHIFT, 0},
        {WM_KEYDOWN, VK_F5, 0, 2},
        {WM_SYSKEYDOWN, VK_DELETE, FSHIFT | FALT, 3},
        {WM_CHAR, 'a', 0, 4},
        {WM_CHAR, 'A', 0, 0},
        {WM_KEYUP, VK_F5, 0, 0},
    };
    // Each case sets only its modifiers, then translates directly. An entry needs its exact
    // modifiers: Ctrl+Shift+S does not match the Ctrl+S entry. The character entry 'a' is
    // case-sensitive, and key-up messages are not translated.
    for (const SCase& c : cases) {
        BYTE keys[256] = {};
        keys[VK_SHIFT] = (c.modifiers & FSHIFT) ? 0x80 : 0;
        keys[VK_CONTROL] = (c.modifiers & FCONTROL) ? 0x80 : 0;
        keys[VK_MENU] = (c.modifiers & FALT) ? 0x80 : 0;
        SetKeyboardState(keys);
        commands.clear();
        MSG msg{window, c.message, c.key, 0, 0, {}};
        EXPECT_EQ(TranslateAcceleratorA(window, accelerators, &msg), c.command ? 1 : 0) << c.key;
        // A translated command's wParam has 1 in its high word, marking it as coming from an
        // accelerator.
        EXPECT_EQ(commands,
                  c.command ? std::vector<UINT>{UINT(MAKEWPARAM(c.command, 1))} : std::vector<UINT>{})
            << c.key;
    }
    BYTE none[256] = {};
    // Clears the key state so that no modifier stays down for later tests.
    SetKeyboardState(none);
    ACCEL copy[4];
    // The copy returns all 4 entries in table order, so the third entry holds command 3.
    EXPECT_EQ(CopyAcceleratorTableA(accelerators, copy, 4), 4);
    EXPECT_EQ(copy[2].cmd, 3);
    EXPECT_TRUE(DestroyAcceleratorTable(accelerators));
    MSG msg{window, WM_KEYDOWN, VK_F5, 0, 0, {}};
    // The destroyed table no longer translates anything.
    EXPECT_EQ(TranslateAcceleratorA(window, accelerators, &msg), 0);
    DestroyWindow(window);
}

TEST(Framework, MenusAndTheirPopupLoop)
{
    SMenuTemplate menuTemplate;
    // File is a popup holding Open (id 10), a separator and grayed Exit (id 11). Help is a plain
    // item with id 12.
    menuTemplate.items = {{"&File",
                           0,
                           0,
                           {{"&Open\tCtrl+O", 10, 0, {}, false},
                            {"", 0, MF_SEPARATOR, {}, false},
                            {"E&xit", 11, MF_GRAYED, {}, false}},
                           true},
                          {"&Help", 12, 0, {}, false}};
    HMENU bar = LoadMenuIndirectA(&menuTemplate);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    HMENU file = GetSubMenu(bar, 0);
    EXPECT_EQ(GetMenuItemID(file, 0), 10u);
    // A popup item has no command id.
    EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));
    EXPECT_EQ(GetMenuState(bar, 11, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED)); // found in the submenu
    // CheckMenuItem and EnableMenuItem return the state before the change.
    EXPECT_EQ(CheckMenuItem(bar, 10, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(bar, 10, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(bar, 11, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    char text[32];
    // Returns the length without the terminator: "&Open\tCtrl+O" has 12 characters.
    EXPECT_EQ(GetMenuStringA(file, 0, text, sizeof text, MF_BYPOSITION), 12);
    EXPECT_STREQ(text, "&Open\tCtrl+O");

    std::vector<UINT> seen;
    HWND owner = CreateTestWindow(
        [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_INITMENUPOPUP || message == WM_COMMAND)
                seen.push_back(message == WM_COMMAND ? UINT(wParam) : message);
            return std::nullopt;
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    std::vector<SModalLoop> loops;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        loops.push_back(loop);
        // The hook's answer is taken as the chosen command.
        return 10;
    });
    // With TPM_RETURNCMD the id comes back as the result. Without it, TRUE is returned and
    // WM_COMMAND 10 is posted to the owner, so seen gets two WM_INITMENUPOPUP and one command.
    EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD, 5, 5, 0, owner, nullptr), 10);
    EXPECT_TRUE(TrackPopupMenu(file, 0, 5, 5, 0, owner, nullptr));
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].kind, EModalKind::Menu);
    EXPECT_EQ(loops[0].menu, file);
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_INITMENUPOPUP, WM_INITMENUPOPUP, 10}));
    // An answer of 0 means the menu was dismissed with nothing chosen.
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return 0; });
    EXPECT_FALSE(TrackPopupMenu(file, TPM_RETURNCMD, 5, 5, 0, owner, nullptr)); // cancelled
    SetModalLoopHook(previous);
    DestroyWindow(owner);
    // Destroying the bar destroys its submenus with it.
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
}

} // namespace
