// Window surfaces and rectangles under sizes and places that outside input decides: a
// top-level window starts no larger than it may be tracked to, a child keeps pixels only for
// what its parents let be seen, and rectangles near the integer limits saturate.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/resources.h"

#include "gdi/wingdi.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace uitest;

namespace {

// The growth of the process's resident memory while it is alive, peaks included (VmHWM after a
// reset of the high-water mark; without the reset, the resident size at the end).
class CMemoryWatch
{
public:
    CMemoryWatch()
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        m_peakReset = bool(reset);
        m_start = Status("VmRSS:");
    }
    size_t Growth() const
    {
        size_t now = m_peakReset ? Status("VmHWM:") : Status("VmRSS:");
        return now > m_start ? now - m_start : 0;
    }

private:
    static size_t Status(const std::string& key)
    {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word) {
            if (word == key) {
                size_t kib = 0;
                status >> kib;
                return kib * 1024;
            }
        }
        return 0;
    }
    bool m_peakReset = false;
    size_t m_start = 0;
};

// Far more than a screenful of surfaces and widgets takes, far less than one surface of a
// window as large as asked.
constexpr size_t kMemoryBound = size_t(256) << 20;

SIZE LargestTrackSize()
{
    return SIZE{GetSystemMetrics(SM_CXVIRTUALSCREEN) + 2 * GetSystemMetrics(SM_CXFRAME),
                GetSystemMetrics(SM_CYVIRTUALSCREEN) + 2 * GetSystemMetrics(SM_CYFRAME)};
}

SIZE WindowSize(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

QColor Shown(HWND window, int x, int y)
{
    QApplication::processEvents();
    return QColor(WidgetFromHandle(window)->grab().toImage().pixel(x, y));
}

// A window that paints its client area red left of `split` and blue from there on (client
// coordinates) and notes every rcPaint it was given.
struct CStriped
{
    int split = 0;
    std::vector<RECT> painted;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));

    ~CStriped()
    {
        DeleteObject(red);
        DeleteObject(blue);
    }
    Handler Procedure()
    {
        return [this](HWND handle, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(handle, &ps);
            painted.push_back(ps.rcPaint);
            RECT client;
            GetClientRect(handle, &client);
            RECT left{0, 0, split, client.bottom}, right{split, 0, client.right, client.bottom};
            FillRect(dc, &left, red);
            FillRect(dc, &right, blue);
            EndPaint(handle, &ps);
            return 0;
        };
    }
};

// Creation holds a top-level window to its largest tracking size; a window that can be sized
// is asked first (WM_GETMINMAXINFO, before WM_NCCREATE) and its answer is kept. Children are
// as large as asked.
TEST(Surfaces, TopLevelWindowsStartWithinTheirTrackingSize)
{
    const SIZE track = LargestTrackSize();
    struct SCase
    {
        const char* name;
        DWORD style;
        bool child;
        int cx, cy;
        POINT answer; // ptMaxTrackSize the procedure gives, {0, 0}: none
        bool asked;
        SIZE expected;
    };
    const SCase cases[] = {
        {"popup", WS_POPUP, false, 100000, 100000, {0, 0}, false, track},
        {"popup, small", WS_POPUP | WS_CAPTION, false, 300, 200, {0, 0}, false, {300, 200}},
        {"overlapped", WS_OVERLAPPED, false, INT_MAX, 500, {0, 0}, true, {track.cx, 500}},
        {"sizing popup, its own limit",
         WS_POPUP | WS_THICKFRAME,
         false,
         5000,
         5000,
         {400, 300},
         true,
         {400, 300}},
        {"child", WS_CHILD, true, 100000, 70000, {0, 0}, false, {100000, 70000}},
    };
    HWND parent = CreateTestWindow(nullptr, nullptr, WS_POPUP, {0, 0, 200, 100});
    for (const SCase& c : cases) {
        std::vector<UINT> first;
        HWND window = CreateTestWindow(
            [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                if (first.size() < 2)
                    first.push_back(message);
                if (message == WM_GETMINMAXINFO && c.answer.x) {
                    reinterpret_cast<MINMAXINFO*>(lParam)->ptMaxTrackSize = c.answer;
                    return 0;
                }
                return std::nullopt;
            },
            c.child ? parent : nullptr, c.style, {0, 0, c.cx, c.cy});
        ASSERT_NE(window, nullptr) << c.name;
        SIZE size = WindowSize(window);
        EXPECT_EQ(size.cx, c.expected.cx) << c.name;
        EXPECT_EQ(size.cy, c.expected.cy) << c.name;
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0] == WM_GETMINMAXINFO, c.asked) << c.name;
        if (c.asked) {
            EXPECT_EQ(first[1], UINT(WM_NCCREATE)) << c.name;
        }
        DestroyWindow(window);
    }
    DestroyWindow(parent);
}

// The largest dialog a bundle can describe (32767 x 32767 dialog units), with a static as
// large inside it, is created, shown and painted at the cost of a screenful.
TEST(Surfaces, LargestBundleDialogCostsAScreenful)
{
    SDialogTemplate dialog;
    dialog.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    dialog.caption = "Huge";
    dialog.fontName = "MS Sans Serif";
    dialog.cx = 32767;
    dialog.cy = 32767;
    dialog.items = {
        {"Static", "A static as large as the dialog", -1, WS_VISIBLE | SS_LEFT, 0, 0, 0, 32767, 32767},
        {"Button", "OK", IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 200, 200, 50, 14},
    };
    CMemoryWatch memory;
    HWND window = CreateDialogIndirectParamA(nullptr, &dialog, nullptr, nullptr, 0);
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    QApplication::processEvents();
    SIZE size = WindowSize(window);
    EXPECT_EQ(size.cx, LargestTrackSize().cx);
    EXPECT_EQ(size.cy, LargestTrackSize().cy);
    // What the dialog shows is painted: the static's text in its corner.
    QImage shown = WidgetFromHandle(window)->grab().toImage();
    EXPECT_LE(shown.width(), LargestTrackSize().cx);
    bool text = false;
    for (int y = 0; y < std::min(shown.height(), 16) && !text; ++y) {
        for (int x = 0; x < std::min(shown.width(), 300) && !text; ++x)
            text = qGray(shown.pixel(x, y)) < 100;
    }
    EXPECT_TRUE(text);
    EXPECT_LT(memory.Growth(), kMemoryBound);
    DestroyWindow(window);
}

// A small dialog holding one huge self-drawn child: the child's surface covers what the dialog
// lets be seen, and that part is painted right.
TEST(Surfaces, HugeChildKeepsPixelsOnlyForItsVisiblePart)
{
    CMemoryWatch memory;
    HWND parent = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    CStriped striped;
    striped.split = 50000;
    HWND child = CreateTestWindow(striped.Procedure(), parent, WS_VISIBLE, {0, 0, 100000, 100000});
    ASSERT_NE(child, nullptr);
    UpdateWindow(parent);
    ASSERT_FALSE(striped.painted.empty());
    // Only the visible part is ever invalid.
    EXPECT_LE(striped.painted.back().right, 200);
    EXPECT_LE(striped.painted.back().bottom, 100);
    EXPECT_EQ(Shown(parent, 10, 10), QColor(255, 0, 0));
    EXPECT_EQ(Shown(parent, 190, 90), QColor(255, 0, 0));

    // Moved so that the split comes into view: the part now seen is painted, and only that.
    striped.painted.clear();
    ASSERT_TRUE(SetWindowPos(child, nullptr, -49950, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    UpdateWindow(parent);
    ASSERT_FALSE(striped.painted.empty());
    for (const RECT& r : striped.painted) {
        EXPECT_GE(r.left, 49950);
        EXPECT_LE(r.right, 49950 + 200);
    }
    EXPECT_EQ(Shown(parent, 10, 10), QColor(255, 0, 0));
    EXPECT_EQ(Shown(parent, 60, 10), QColor(0, 0, 255));

    // A DC from GetDC draws on the same pixels; what falls outside the seen part goes nowhere.
    HDC dc = GetDC(child);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    RECT all{0, 0, 100000, 100000};
    FillRect(dc, &all, green);
    DeleteObject(green);
    ReleaseDC(child, dc);
    EXPECT_EQ(Shown(parent, 100, 50), QColor(0, 255, 0));
    EXPECT_LT(memory.Growth(), kMemoryBound);
    DestroyWindow(parent);
}

// A window whose procedure lets it grow past the screen (it answers WM_WINDOWPOSCHANGING
// itself) still keeps no more than the largest tracking size of pixels.
TEST(Surfaces, WindowGrownPastTheScreenKeepsAScreenful)
{
    CMemoryWatch memory;
    CStriped striped;
    striped.split = 10;
    Handler paint = striped.Procedure();
    HWND window = CreateTestWindow(
        [&](HWND handle, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_WINDOWPOSCHANGING)
                return 0;
            return paint(handle, message, wParam, lParam);
        },
        nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 60000, 60000, SWP_NOZORDER | SWP_NOMOVE));
    EXPECT_EQ(WindowSize(window).cx, 60000);
    UpdateWindow(window);
    QApplication::processEvents();
    EXPECT_LE(WidgetFromHandle(window)->width(), LargestTrackSize().cx);
    EXPECT_EQ(Shown(window, 5, 5), QColor(255, 0, 0));
    EXPECT_EQ(Shown(window, 20, 5), QColor(0, 0, 255));
    // The widget held to a screenful does not shrink the window it shows.
    EXPECT_EQ(WindowSize(window).cx, 60000);
    EXPECT_EQ(WindowSize(window).cy, 60000);
    EXPECT_LT(memory.Growth(), kMemoryBound);
    DestroyWindow(window);
}

// Rectangles near the integer limits saturate instead of wrapping, and every call that maps,
// invalidates or paints them stays defined.
TEST(Surfaces, RectanglesNearTheIntegerLimitsSaturate)
{
    struct SCase
    {
        const char* name;
        bool child;
        int x, y, cx, cy;
        RECT expected; // in the parent's client coordinates (the screen's for a top-level window)
    };
    const SCase cases[] = {
        {"top-level past the right", false, INT_MAX - 10, 0, 100, 50, {INT_MAX - 10, 0, INT_MAX, 50}},
        {"top-level past the bottom", false, 0, INT_MAX - 5, 100, 50, {0, INT_MAX - 5, 100, INT_MAX}},
        {"top-level at the far left",
         false,
         INT_MIN,
         INT_MIN,
         100,
         50,
         {INT_MIN, INT_MIN, INT_MIN + 100, INT_MIN + 50}},
        {"child as wide as an int", true, -5, 0, INT_MAX, 10, {-5, 0, INT_MAX - 5, 10}},
        {"child past both limits",
         true,
         INT_MAX - 1,
         INT_MIN,
         INT_MAX,
         INT_MAX,
         {INT_MAX - 1, INT_MIN, INT_MAX, -1}},
    };
    HWND parent = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {100, 100, 300, 200});
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    for (const SCase& c : cases) {
        HWND window = CreateTestWindow(
            [&](HWND handle, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_PAINT)
                    return std::nullopt;
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(handle, &ps);
                RECT client;
                GetClientRect(handle, &client);
                FillRect(dc, &client, black);
                EndPaint(handle, &ps);
                return 0;
            },
            c.child ? parent : nullptr, WS_VISIBLE | (c.child ? 0 : WS_POPUP), {0, 0, 10, 10});
        ASSERT_NE(window, nullptr) << c.name;
        ASSERT_TRUE(SetWindowPos(window, nullptr, c.x, c.y, c.cx, c.cy, SWP_NOZORDER | SWP_NOACTIVATE));
        // The size is what is left between the corner and the limit.
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.right, int64_t(c.expected.right) - c.expected.left) << c.name;
        EXPECT_EQ(client.bottom, int64_t(c.expected.bottom) - c.expected.top) << c.name;
        RECT rect;
        GetWindowRect(window, &rect);
        if (!c.child) {
            EXPECT_EQ(rect.left, c.expected.left) << c.name;
            EXPECT_EQ(rect.top, c.expected.top) << c.name;
            EXPECT_EQ(rect.right, c.expected.right) << c.name;
            EXPECT_EQ(rect.bottom, c.expected.bottom) << c.name;
        }
        EXPECT_LE(rect.left, rect.right) << c.name;
        EXPECT_LE(rect.top, rect.bottom) << c.name;
        // Mapping saturates at the limits as well.
        POINT corner{client.right, client.bottom};
        ClientToScreen(window, &corner);
        EXPECT_GE(corner.x, rect.left) << c.name;
        EXPECT_GE(corner.y, rect.top) << c.name;
        ScreenToClient(window, &corner);
        POINT mapped{INT_MAX, INT_MIN};
        MapWindowPoints(window, parent, &mapped, 1);
        RECT part{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
        InvalidateRect(window, &part, TRUE);
        ValidateRect(window, &part);
        RedrawWindow(window, &part, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        InvalidateRect(parent, nullptr, TRUE);
        UpdateWindow(parent);
        HDC dc = GetWindowDC(window);
        FillRect(dc, &part, black);
        ReleaseDC(window, dc);
        WindowFromPoint(POINT{INT_MAX, INT_MAX});
        ChildWindowFromPoint(parent, POINT{INT_MAX - 1, INT_MIN});
        QApplication::processEvents();
        DestroyWindow(window);
    }
    RECT adjusted{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    ASSERT_TRUE(AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_CLIENTEDGE));
    EXPECT_EQ(adjusted.left, INT_MIN);
    EXPECT_EQ(adjusted.top, INT_MIN);
    EXPECT_EQ(adjusted.right, INT_MAX);
    EXPECT_EQ(adjusted.bottom, INT_MAX);
    DestroyWindow(parent);
}

} // namespace
