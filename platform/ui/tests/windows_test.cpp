// Windows: creation and destruction order, the tree, frames and rectangles, showing and
// enabling, focus and capture, invalidation and WM_PAINT, text in both character sets.
#include "uitest.h"

#include "ui/qtwidget.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "gdi/wingdi.h"

#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

using namespace uitest;

namespace {

// Maps the life-cycle messages to their labels; nullptr for every other message, so CLifeRecorder
// leaves those out of the trail.
const char* Name(UINT message)
{
    switch (message) {
    case WM_NCCREATE:
        return "NCCREATE";
    case WM_CREATE:
        return "CREATE";
    case WM_DESTROY:
        return "DESTROY";
    case WM_NCDESTROY:
        return "NCDESTROY";
    case WM_PARENTNOTIFY:
        return "PARENTNOTIFY";
    default:
        return nullptr;
    }
}

// Records the life-cycle messages of every window made through it, as "name:MESSAGE".
struct CLifeRecorder
{
    std::vector<std::string> trail;
    std::map<HWND, std::string> names;
    // The default -1 never equals Make's default index of -2, so windows made without an index
    // never refuse creation.
    int failCreateOf = -1; // the index of the window whose WM_CREATE answers -1

    HWND Make(const std::string& name, HWND parent, int index = -2)
    {
        return CreateTestWindow(
            [this, name, index](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (const char* text = Name(message))
                    trail.push_back(name + ":" + text);
                // A WM_CREATE answer of -1 makes the creating call fail and return no handle.
                if (message == WM_CREATE && index == failCreateOf)
                    return -1;
                return std::nullopt;
            },
            parent);
    }
};

TEST(Windows, CreationAndDestructionOrder)
{
    CLifeRecorder recorder;
    HWND top = recorder.Make("top", nullptr);
    HWND a = recorder.Make("a", top);
    HWND a1 = recorder.Make("a1", a);
    HWND b = recorder.Make("b", top);
    ASSERT_TRUE(top && a && a1 && b);
    // Each window gets NCCREATE then CREATE, and then every ancestor is told, nearest first: a1's
    // creation reaches a and then top.
    EXPECT_EQ(recorder.trail,
              (std::vector<std::string>{"top:NCCREATE", "top:CREATE", "a:NCCREATE", "a:CREATE",
                                        "top:PARENTNOTIFY", "a1:NCCREATE", "a1:CREATE", "a:PARENTNOTIFY",
                                        "top:PARENTNOTIFY", "b:NCCREATE", "b:CREATE", "top:PARENTNOTIFY"}));
    recorder.trail.clear();
    // Destroying top takes its whole tree with it.
    ASSERT_TRUE(DestroyWindow(top));
    // WM_DESTROY from the top down, WM_NCDESTROY from the bottom up.
    EXPECT_EQ(recorder.trail,
              (std::vector<std::string>{"top:DESTROY", "a:DESTROY", "a1:DESTROY", "b:DESTROY", "a1:NCDESTROY",
                                        "a:NCDESTROY", "b:NCDESTROY", "top:NCDESTROY"}));
    for (HWND window : {top, a, a1, b})
        EXPECT_FALSE(IsWindow(window));
}

TEST(Windows, CreateRefused)
{
    CLifeRecorder recorder;
    // Only the window made with index 1 refuses; top is made with index 0.
    recorder.failCreateOf = 1;
    HWND top = recorder.Make("top", nullptr, 0);
    recorder.trail.clear();
    SetLastError(0);
    EXPECT_EQ(recorder.Make("refused", top, 1), nullptr);
    // The refused window still gets DESTROY and NCDESTROY, and its parent is notified between the
    // refused CREATE and the DESTROY.
    EXPECT_EQ(recorder.trail,
              (std::vector<std::string>{"refused:NCCREATE", "refused:CREATE", "top:PARENTNOTIFY",
                                        "refused:DESTROY", "refused:NCDESTROY"}));
    // The refused window is not left among top's children.
    EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
    DestroyWindow(top);

    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
    // A WS_CHILD window with no parent is refused with ERROR_TLW_WITH_WSCHILD.
    EXPECT_EQ(CreateWindowExA(0, TestClass(), "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TLW_WITH_WSCHILD));
}

TEST(Windows, TreeAndIds)
{
    HWND top = CreateTestWindow(nullptr);
    // The last argument is the control id that GetDlgItem and GetDlgCtrlID look up.
    HWND first = CreateTestWindow(nullptr, top, 0, {0, 0, 10, 10}, 101);
    HWND second = CreateTestWindow(nullptr, top, 0, {0, 0, 10, 10}, 102);
    // first is passed as the parent, but a WS_POPUP window cannot have a child as its owner.
    HWND popup = CreateWindowExA(0, TestClass(), "", WS_POPUP, 0, 0, 5, 5, first, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDlgItem(top, 102), second);
    EXPECT_EQ(GetDlgItem(top, 999), nullptr);
    EXPECT_EQ(GetDlgCtrlID(first), 101);
    EXPECT_EQ(GetParent(first), top);
    // A popup made with a child as its parent is owned by that child's top-level window.
    EXPECT_EQ(GetParent(popup), top);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
    // GetParent reports the owner for a popup, while its real parent is the desktop.
    EXPECT_EQ(GetAncestor(popup, GA_PARENT), GetDesktopWindow());
    // Children stack in the order they were made, the first on top.
    EXPECT_EQ(GetWindow(top, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
    // SWP_NOMOVE and SWP_NOSIZE leave only the restacking, which brings second above first.
    ASSERT_TRUE(SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(top, GW_CHILD), second);
    EXPECT_TRUE(IsChild(top, first));
    // The popup is owned, not a child, so it is not in top's tree.
    EXPECT_FALSE(IsChild(top, popup));
    EXPECT_EQ(GetAncestor(first, GA_ROOT), top);
    // Owned windows go with their owner.
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(popup));
}

// The frame a style gives: client rectangle, and where the client area sits on the screen.
TEST(Windows, FramesByStyle)
{
    struct SCase
    {
        DWORD style;
        DWORD exStyle;
        int left, top, right, bottom; // frame widths around the client area
    };
    // Worked widths: a border is 1; a dialog frame is 3; a caption adds 19 to the top;
    // WS_OVERLAPPEDWINDOW has a 4-pixel frame; a client edge adds 2 to the border's 1; a static
    // edge is 1, and each scroll bar adds 16.
    const SCase cases[] = {
        {WS_POPUP, 0, 0, 0, 0, 0},
        {WS_POPUP | WS_BORDER, 0, 1, 1, 1, 1},
        {WS_POPUP | WS_DLGFRAME, 0, 3, 3, 3, 3},
        {WS_POPUP | WS_CAPTION, 0, 3, 3 + 19, 3, 3},
        {WS_OVERLAPPEDWINDOW, 0, 4, 4 + 19, 4, 4},
        {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE, 3, 3, 3, 3},
        {WS_POPUP | WS_VSCROLL | WS_HSCROLL, WS_EX_STATICEDGE, 1, 1, 1 + 16, 1 + 16},
    };
    for (const SCase& c : cases) {
        // The window is placed at (50, 60) and is 200 by 100, so the bottom of its outer rectangle
        // is 160.
        HWND window = CreateWindowExA(c.exStyle, TestClass(), "", c.style, 50, 60, 200, 100, nullptr, nullptr,
                                      nullptr, nullptr);
        RECT outer, client;
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        EXPECT_EQ(outer.left, 50);
        EXPECT_EQ(outer.bottom, 160);
        // For WS_POPUP | WS_CAPTION, the client origin is (53, 82), 3 and 22 from the corner, and
        // the client area is 194 by 75.
        EXPECT_EQ(origin.x - outer.left, c.left) << std::hex << c.style;
        EXPECT_EQ(origin.y - outer.top, c.top) << std::hex << c.style;
        EXPECT_EQ(client.right, 200 - c.left - c.right) << std::hex << c.style;
        EXPECT_EQ(client.bottom, 100 - c.top - c.bottom) << std::hex << c.style;
        RECT adjusted = {0, 0, client.right, client.bottom};
        // AdjustWindowRectEx does not count scroll bars, so the round trip is checked only for
        // styles without them.
        if (!(c.style & (WS_VSCROLL | WS_HSCROLL))) {
            AdjustWindowRectEx(&adjusted, c.style, FALSE, c.exStyle);
            EXPECT_EQ(adjusted.right - adjusted.left, 200);
            EXPECT_EQ(adjusted.bottom - adjusted.top, 100);
        }
        DestroyWindow(window);
    }
}

TEST(Windows, ChildRectanglesFollowTheParentsClientArea)
{
    // With a 3-pixel frame and a 19-pixel caption, the client origin is at (103, 122) on the
    // screen.
    HWND top = CreateWindowExA(0, TestClass(), "", WS_POPUP | WS_CAPTION, 100, 100, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
    // The rectangle is left, top, right, bottom in top's client coordinates, so the child is 50 by
    // 30 at (10, 20).
    HWND child = CreateTestWindow(nullptr, top, WS_BORDER | WS_VISIBLE, {10, 20, 60, 50});
    RECT rect;
    GetWindowRect(child, &rect);
    EXPECT_EQ(rect.left, 100 + 3 + 10);
    EXPECT_EQ(rect.top, 100 + 3 + 19 + 20);
    POINT point{5, 5};
    // Mapping goes from the child's client area, which sits inside its 1-pixel border, so (5, 5)
    // becomes (16, 26) in top.
    MapWindowPoints(child, top, &point, 1);
    EXPECT_EQ(point.x, 10 + 1 + 5);
    EXPECT_EQ(point.y, 20 + 1 + 5);
    // The widget stands where the window does, in its parent's widget.
    QWidget* widget = WidgetFromHandle(child);
    ASSERT_NE(widget, nullptr);
    // The widget's geometry is the child's outer window rectangle, border included, in the
    // parent's client coordinates.
    EXPECT_EQ(widget->geometry(), QRect(10, 20, 50, 30));
    // MoveWindow takes a width and a height, not a right and bottom edge.
    MoveWindow(child, 30, 40, 20, 10, TRUE);
    EXPECT_EQ(widget->geometry(), QRect(30, 40, 20, 10));
    DestroyWindow(top);
}

TEST(Windows, ShowEnableAndTheirMessages)
{
    std::vector<std::pair<UINT, WPARAM>> seen;
    auto record = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_SHOWWINDOW || message == WM_ENABLE)
            seen.emplace_back(message, wParam);
        return std::nullopt;
    };
    HWND top = CreateTestWindow(record);
    // WS_VISIBLE is set, but the top-level window was made hidden, so the child is not yet
    // visible.
    HWND child = CreateTestWindow(record, top, WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(child)); // its parent is hidden
    // Only the messages sent by the calls below are kept.
    seen.clear();
    // ShowWindow returns the previous visibility, FALSE here; top alone receives WM_SHOWWINDOW,
    // because seen ends with exactly one.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW)); // was visible: no message
    // EnableWindow returns TRUE only if the window was disabled before.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, FALSE)); // was disabled already
    EXPECT_FALSE(IsWindowEnabled(child));
    // Neither the repeated ShowWindow nor the repeated EnableWindow added a message.
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_SHOWWINDOW, TRUE}, {WM_ENABLE, FALSE}}));
    // The enabled and visible states also reach the child's widget.
    EXPECT_FALSE(WidgetFromHandle(child)->isEnabled());
    EXPECT_TRUE(WidgetFromHandle(child)->isVisible());
    DestroyWindow(top);
}

TEST(Windows, FocusMessagesAndDisabling)
{
    std::vector<std::string> trail;
    auto record = [&](const std::string& name) {
        return [&trail, name](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_SETFOCUS)
                trail.push_back(name + ":SETFOCUS");
            if (message == WM_KILLFOCUS)
                trail.push_back(name + ":KILLFOCUS");
            // WM_ACTIVATE is answered here rather than by the default handling, which would move
            // the focus to the activated top-level window, so the trail holds only what SetFocus
            // causes.
            return message == WM_ACTIVATE ? std::optional<LRESULT>(0) : std::nullopt;
        };
    };
    HWND top = CreateTestWindow(record("top"), nullptr, WS_VISIBLE);
    HWND a = CreateTestWindow(record("a"), top, WS_VISIBLE);
    HWND b = CreateTestWindow(record("b"), top, WS_VISIBLE);
    // The focus first goes to a, and the trail is then cleared so that only the switch from a to b
    // is checked.
    SetFocus(a);
    trail.clear();
    // SetFocus returns the window that held the focus before.
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(trail, (std::vector<std::string>{"a:KILLFOCUS", "b:SETFOCUS"}));
    // A window that is disabled loses the focus.
    EnableWindow(b, FALSE);
    EXPECT_EQ(GetFocus(), nullptr);
    // So does one that is destroyed.
    SetFocus(a);
    DestroyWindow(a);
    EXPECT_EQ(GetFocus(), nullptr);
    DestroyWindow(top);
}

// Mouse input from Qt arrives as queued messages, at the capture window while one is set.
TEST(Windows, MouseInputAndCapture)
{
    // Each entry holds the window's name, the message and the client coordinates unpacked from
    // lParam.
    std::vector<std::tuple<std::string, UINT, int, int>> got;
    auto record = [&](const std::string& name) {
        return [&got, name](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
                got.emplace_back(name, message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return std::nullopt;
        };
    };
    HWND top = CreateTestWindow(record("top"), nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    HWND left = CreateTestWindow(record("left"), top, WS_VISIBLE, {0, 0, 100, 100});
    HWND right = CreateTestWindow(record("right"), top, WS_VISIBLE, {100, 0, 200, 100});
    // The press carries LeftButton as its buttons, and the release carries NoButton; the point is
    // local to the window's widget.
    auto click = [](HWND window, QEvent::Type type, int x, int y) {
        QWidget* widget = WidgetFromHandle(window);
        QPointF local(x, y);
        QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    click(left, QEvent::MouseButtonPress, 10, 20);
    // The message is queued rather than sent, so the test pumps until the procedure has received
    // it.
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got.back(), std::make_tuple(std::string("left"), UINT(WM_LBUTTONDOWN), 10, 20));
    // SetCapture returns the previous capture window, and none was set.
    EXPECT_EQ(SetCapture(left), nullptr);
    click(right, QEvent::MouseButtonRelease, 5, 6);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
    // The release over right at (5, 6) goes to the capturing left window in left's coordinates;
    // right starts at x = 100, so x becomes 105.
    EXPECT_EQ(got.back(), std::make_tuple(std::string("left"), UINT(WM_LBUTTONUP), 105, 6));
    ReleaseCapture();
    click(right, QEvent::MouseButtonRelease, 5, 6);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 3; }));
    // Without capture, the message goes to the window under the point again.
    EXPECT_EQ(got.back(), std::make_tuple(std::string("right"), UINT(WM_LBUTTONUP), 5, 6));
    DestroyWindow(top);
}

// WM_PAINT: only for visible windows, after posted messages and before timers, until the
// window validates; UpdateWindow paints at once.
TEST(Windows, PaintComesWhenDueAndStopsWhenValidated)
{
    int paints = 0;
    RECT painted{};
    HWND window = CreateTestWindow([&](HWND handle, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        ++paints;
        PAINTSTRUCT ps;
        BeginPaint(handle, &ps);
        painted = ps.rcPaint;
        EndPaint(handle, &ps);
        return 0;
    });
    MSG msg;
    InvalidateRect(window, nullptr, TRUE);
    // A hidden window gets no WM_PAINT, even when it is invalid.
    EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE)); // hidden
    ShowWindow(window, SW_SHOWNA);
    // The 10 ms timer is due after the 20 ms sleep, and WM_APP is posted afterwards, yet WM_APP
    // still comes first and WM_TIMER last.
    SetTimer(window, 1, 10, nullptr);
    Sleep(20);
    PostMessageA(window, WM_APP, 0, 0);
    std::vector<UINT> order;
    // At most three messages are taken, so the repeating timer cannot keep the loop going.
    for (int i = 0; i < 3 && PeekMessageA(&msg, window, 0, 0, PM_REMOVE); ++i) {
        order.push_back(msg.message);
        DispatchMessageA(&msg);
    }
    KillTimer(window, 1);
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP, WM_PAINT, WM_TIMER}));
    EXPECT_EQ(paints, 1);
    // The first paint covers the whole client area, whose right edge is 100.
    EXPECT_EQ(painted.right, 100);
    RECT part{10, 10, 20, 30};
    InvalidateRect(window, &part, FALSE);
    RECT update;
    // The update rectangle is the invalidated part, {10, 10, 20, 30}.
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.bottom, 30);
    // UpdateWindow sends WM_PAINT at once, without a message loop.
    UpdateWindow(window);
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(painted.top, 10);
    // BeginPaint and EndPaint validated the area, so no update rectangle or queued WM_PAINT
    // remains.
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyWindow(window);
}

LRESULT WideProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        // The procedure of a W class gets UTF-16 text.
        WCHAR buffer[32];
        // The buffer size is 32 WCHARs, and the returned length counts UTF-16 units.
        SendMessageW(window, WM_GETTEXT, 32, LPARAM(buffer));
        return LRESULT(lstrlenW(buffer));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Windows, TextInBothCharacterSets)
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = WideProc;
    cls.lpszClassName = u"QxWideWindow";
    ASSERT_NE(RegisterClassW(&cls), 0);
    // A second registration of the same name fails with ERROR_CLASS_ALREADY_EXISTS.
    EXPECT_EQ(RegisterClassW(&cls), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    HWND window = CreateWindowExW(0, u"QxWideWindow", u"Température", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    char utf8[32];
    // The A functions return UTF-8 here: "é" takes two bytes, so 11 characters come to 12 bytes.
    EXPECT_EQ(GetWindowTextA(window, utf8, 32), 12);
    EXPECT_STREQ(utf8, "Température");
    EXPECT_EQ(GetWindowTextLengthW(window), 11);
    // The message is sent through the A function, but WideProc reads the text through the W
    // functions: 11 UTF-16 units.
    EXPECT_EQ(SendMessageA(window, WM_APP, 0, 0), 11);
    SetWindowTextA(window, "Débit");
    WCHAR wide[8];
    // Eight WCHARs hold the five characters and the terminator.
    EXPECT_EQ(GetWindowTextW(window, wide, 8), 5);
    EXPECT_EQ(std::u16string(wide), u"Débit");
    // A short buffer is cut on a character, never inside one.
    char small[3];
    // A 3-byte buffer leaves 2 bytes for text: "D" fits, but the two-byte "é" does not, so 1 byte
    // is returned.
    EXPECT_EQ(GetWindowTextA(window, small, 3), 1);
    EXPECT_STREQ(small, "D");
    // A class cannot be unregistered while a window of that class exists; after DestroyWindow, it
    // can.
    EXPECT_FALSE(UnregisterClassW(u"QxWideWindow", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassW(u"QxWideWindow", nullptr));
}

// Holds the procedure that the filter replaced, so that the filter can pass every message on to
// it.
WNDPROC g_previous = nullptr;
LRESULT UpperCaseFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT && lParam) {
        // The caller's string is copied and the copy is upper-cased, and the copy's pointer is
        // forwarded for the duration of the call.
        std::string text = reinterpret_cast<LPCSTR>(lParam);
        for (char& c : text)
            c = char(toupper(c));
        return CallWindowProcA(g_previous, window, message, wParam, LPARAM(text.c_str()));
    }
    return CallWindowProcA(g_previous, window, message, wParam, lParam);
}

TEST(Windows, SubclassingThroughTheWindowProcedure)
{
    HWND window = CreateTestWindow(nullptr);
    // SetWindowLongPtrA with GWLP_WNDPROC returns the old procedure, which must be kept before the
    // first message reaches the filter.
    g_previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(UpperCaseFilter)));
    EXPECT_EQ(g_previous, TestWindowProc);
    SetWindowTextA(window, "abc");
    char text[8];
    GetWindowTextA(window, text, 8);
    EXPECT_STREQ(text, "ABC");
    // 64 is not an index that this window provides, so the call returns 0 with
    // ERROR_INVALID_INDEX.
    EXPECT_EQ(GetWindowLongPtrA(window, 64), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
    DestroyWindow(window);
}

} // namespace

namespace {

// What a window draws in WM_PAINT (through the drawing layer) is what its widget shows, and a
// DC from GetDC outside WM_PAINT draws on the same pixels.
TEST(Windows, PaintedPixelsReachTheWidget)
{
    HWND window = CreateTestWindow(
        [](HWND handle, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(handle, &ps);
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            RECT all{0, 0, 100, 50};
            // The fill is larger than the client area and is clipped to it.
            FillRect(dc, &all, red);
            DeleteObject(red);
            EndPaint(handle, &ps);
            return 0;
        },
        nullptr, WS_POPUP | WS_BORDER | WS_VISIBLE, {0, 0, 40, 30});
    // Paints at once, so the grab below sees the red.
    UpdateWindow(window);
    QImage shown = WidgetFromHandle(window)->grab().toImage();
    // The widget of a top-level window shows its client area; the border is the frame's.
    EXPECT_EQ(shown.size(), QSize(38, 28));
    // (0, 0) and (37, 27) are the opposite corners of the 38 by 28 image.
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shown.pixel(37, 27)), QColor(255, 0, 0));
    HDC dc = GetDC(window);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT corner{0, 0, 5, 5};
    // A 5 by 5 square in the corner: (2, 2) falls inside it, and (6, 6) keeps the red from
    // WM_PAINT.
    FillRect(dc, &corner, blue);
    DeleteObject(blue);
    ReleaseDC(window, dc);
    shown = WidgetFromHandle(window)->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shown.pixel(6, 6)), QColor(255, 0, 0));
    DestroyWindow(window);
}

// A child made or shown while its parent was hidden is painted, its background erased first,
// once the parent is shown: the parent's clipping of its children or not, the child visible from
// its creation or shown afterwards, a child's own child as well.
TEST(Windows, ChildrenShownUnderAHiddenParentAreErasedWhenItIsShown)
{
    struct SCase
    {
        const char* name;
        DWORD parentStyle;
        bool visibleAtCreation;
    };
    // The four combinations of parent clipping and when the children become visible.
    const SCase cases[] = {
        {"clipping, visible at creation", WS_CLIPCHILDREN, true},
        {"clipping, shown afterwards", WS_CLIPCHILDREN, false},
        {"not clipping, visible at creation", 0, true},
        {"not clipping, shown afterwards", 0, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        struct SSeen
        {
            int erases = 0;
            int paints = 0;
        };
        SSeen child, grandChild;
        // Erases green, paints nothing: what shows is what the erase left.
        auto erasing = [](SSeen& seen) {
            // The procedure keeps a reference to a counter declared in this iteration, which
            // outlives the windows that are destroyed at its end.
            return [&seen](HWND handle, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message == WM_ERASEBKGND) {
                    ++seen.erases;
                    RECT client;
                    GetClientRect(handle, &client);
                    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
                    // The DC comes in wParam, and returning 1 reports the background as erased.
                    FillRect(reinterpret_cast<HDC>(wParam), &client, green);
                    DeleteObject(green);
                    return 1;
                }
                if (message == WM_PAINT) {
                    ++seen.paints;
                    PAINTSTRUCT ps;
                    BeginPaint(handle, &ps);
                    EndPaint(handle, &ps);
                    return 0;
                }
                return std::nullopt;
            };
        };
        // The parent is made without WS_VISIBLE.
        HWND parent =
            CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_CLIPSIBLINGS | c.parentStyle, {0, 0, 120, 80});
        const DWORD childStyle = WS_CLIPCHILDREN | (c.visibleAtCreation ? WS_VISIBLE : 0);
        HWND made = CreateTestWindow(erasing(child), parent, childStyle, {10, 10, 110, 70});
        // The grandchild sits at {5, 5, 45, 35} in made's client area, and both children clip
        // their own children.
        HWND inner = CreateTestWindow(erasing(grandChild), made, childStyle, {5, 5, 45, 35});
        ASSERT_TRUE(made && inner);
        if (!c.visibleAtCreation) {
            // The inner window is shown first, and both are shown while the parent is still
            // hidden.
            ShowWindow(inner, SW_SHOW);
            ShowWindow(made, SW_SHOW);
        }
        // Updating the hidden parent must paint neither child.
        UpdateWindow(parent);
        EXPECT_EQ(child.paints, 0); // nothing is seen yet
        // SW_SHOWNA shows the parent without activating it.
        ShowWindow(parent, SW_SHOWNA);
        UpdateWindow(parent);
        // Showing the parent brings exactly one erase and one paint to each descendant.
        EXPECT_EQ(child.erases, 1);
        EXPECT_EQ(child.paints, 1);
        EXPECT_EQ(grandChild.erases, 1);
        EXPECT_EQ(grandChild.paints, 1);
        for (HWND window : {made, inner}) {
            QImage shown = WidgetFromHandle(window)->grab().toImage();
            ASSERT_FALSE(shown.isNull());
            // Both corners must hold the erase colour, because WM_PAINT draws nothing.
            EXPECT_EQ(QColor(shown.pixel(1, 1)), QColor(0, 160, 0));
            EXPECT_EQ(QColor(shown.pixel(shown.width() - 1, shown.height() - 1)), QColor(0, 160, 0));
        }
        DestroyWindow(parent);
    }
}

} // namespace

#include <QScrollBar>

namespace {

// A window's own scroll bars: the window keeps their state, the user's moves are told to the
// window, which decides the position.
TEST(Windows, WindowScrollBars)
{
    std::vector<std::pair<UINT, UINT>> scrolls;
    HWND window = CreateTestWindow(
        [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_VSCROLL)
                scrolls.emplace_back(message, LOWORD(wParam));
            return std::nullopt;
        },
        nullptr, WS_POPUP | WS_VSCROLL | WS_VISIBLE, {0, 0, 200, 100});
    // The fields are cbSize, fMask, nMin 0, nMax 100, nPage 10, nPos 30 and nTrackPos; the call
    // returns the position, 30.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 30, 0};
    EXPECT_EQ(SetScrollInfo(window, SB_VERT, &info, TRUE), 30);
    // The position stops where the last page begins.
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 500, TRUE), 30);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 91);
    RECT client;
    GetClientRect(window, &client);
    // The vertical bar takes 16 pixels from the client width.
    EXPECT_EQ(client.right, 200 - 16);
    auto bars = WidgetFromHandle(window)->findChildren<QScrollBar*>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->value(), 91);
    // The bar takes the right 16 of the 200 pixels over the full 100-pixel height, so it starts at
    // x = 184.
    EXPECT_EQ(bars[0]->geometry(), QRect(184, 0, 16, 100));
    // A page up on the bar is only reported as WM_VSCROLL with SB_PAGEUP; the position stays at 91
    // because the window does not set it.
    bars[0]->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(scrolls, (std::vector<std::pair<UINT, UINT>>{{WM_VSCROLL, SB_PAGEUP}}));
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 91);
    DestroyWindow(window);
}

} // namespace
