// The mini frame: a floating popup owned by its parent, with the framework's styles taken off.
#include "uitest.h"

#include "ui/miniframe.h"

#include <gtest/gtest.h>

using namespace uitest;

// The window is asked for as a child carrying the mini frame's own MFS_ bits; the checks below
// show it is created as an owned popup with a thick frame and caption instead, and that the MFS_
// bits never reach the real window style.
TEST(MiniFrame, FloatsOwnedByItsParentWithTheFrameworksStylesTakenOff)
{
    // The owner handles nothing itself: its procedure returns an empty optional for every message.
    HWND owner = CreateTestWindow([](HWND, UINT, WPARAM, LPARAM) { return std::optional<LRESULT>(); },
                                  nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 300});
    CWnd parent;
    // The raw owner window is wrapped in a CWnd only so it can be passed as the parent; it is
    // detached again before the handle is destroyed at the end.
    parent.Attach(owner);
    auto* frame = new CMiniFrameWnd;
    ASSERT_TRUE(frame->CreateEx(0, nullptr, "Legend",
                                WS_CHILD | WS_CAPTION | WS_SYSMENU | MFS_THICKFRAME | MFS_SYNCACTIVE,
                                CRect(300, 200, 420, 280), &parent, 31));
    // The handle is kept now because the frame object is gone once its window is destroyed, so
    // frame->m_hWnd cannot be read after that.
    const HWND shown = frame->m_hWnd;
    const DWORD style = DWORD(GetWindowLongA(shown, GWL_STYLE));
    // Only these four bits are compared: the WS_CHILD that was asked for must be gone and WS_POPUP
    // present, while WS_SYSMENU is left unchecked.
    EXPECT_EQ(style & (WS_POPUP | WS_CHILD | WS_THICKFRAME | WS_CAPTION),
              DWORD(WS_POPUP | WS_THICKFRAME | WS_CAPTION));
    EXPECT_EQ(style & (MFS_SYNCACTIVE | MFS_THICKFRAME), 0u);
    EXPECT_TRUE(GetWindowLongA(shown, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // GW_OWNER returns the owner, so this shows the popup belongs to the parent's window even
    // though it is not its child.
    EXPECT_EQ(GetWindow(shown, GW_OWNER), owner);
    CRect rect;
    frame->GetWindowRect(&rect);
    // The rectangle given to CreateEx comes back as the window's screen rectangle, unchanged.
    EXPECT_EQ(rect, CRect(300, 200, 420, 280));
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_STREQ(caption, "Legend");
    // The frame deletes itself with its window.
    frame->DestroyWindow();
    // The saved handle is tested with IsWindow because the frame object cannot be used after
    // DestroyWindow.
    EXPECT_FALSE(IsWindow(shown));
    parent.Detach();
    DestroyWindow(owner);
}

// A tool window's caption is the small one and its close button closes it; a normal window keeps
// the full caption.
TEST(MiniFrame, ToolWindowHasTheSmallCaptionAndItsCloseButton)
{
    // Each case pairs an extended style with the caption height that style must produce.
    struct Case
    {
        DWORD exStyle;
        int caption;
    };
    // SM_CXFRAME is used as the border thickness for the vertical sums below as well.
    const int frame = GetSystemMetrics(SM_CXFRAME);
    for (const Case& c : {Case{WS_EX_TOOLWINDOW, GetSystemMetrics(SM_CYSMCAPTION)},
                          Case{0, GetSystemMetrics(SM_CYCAPTION)}}) {
        SCOPED_TRACE(c.exStyle);
        bool closed = false;
        HWND shown = CreateTestWindow(
            [&closed](HWND, UINT message, WPARAM, LPARAM) {
                if (message == WM_CLOSE)
                    closed = true;
                // WM_CLOSE is answered with 0 so the window survives the close click, letting the
                // loop destroy it itself at the end of each case.
                return message == WM_CLOSE ? std::optional<LRESULT>(0) : std::optional<LRESULT>();
            },
            nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, {100, 50, 300, 150}, 0,
            c.exStyle);
        POINT origin{0, 0};
        ClientToScreen(shown, &origin);
        // The client origin lies below the border and the caption; with a border of 4 and a
        // caption of 15, for example, it is 50 + 4 + 15 = 69.
        EXPECT_EQ(origin.y, 50 + frame + c.caption);
        RECT adjusted{0, 0, 10, 10};
        AdjustWindowRectEx(&adjusted, WS_CAPTION | WS_THICKFRAME, FALSE, c.exStyle);
        // AdjustWindowRectEx reaches the same sum from the other side: the client top is 0, so the
        // window top is -(frame + caption).
        EXPECT_EQ(adjusted.top, -frame - c.caption);
        const auto hit = [shown](int x, int y) {
            return SendMessageA(shown, WM_NCHITTEST, 0, MAKELPARAM(x, y));
        };
        // captionTop is the first row of the caption, and right is the first column of the right
        // border, so right - 1 is the last column inside the frame.
        const int captionTop = 50 + frame, right = 300 - frame;
        // The close button: a square of the caption's height at its right end.
        EXPECT_EQ(hit(right - 1, captionTop), HTCLOSE);
        // This is the bottom-left pixel of the close square, which is caption pixels wide and
        // caption pixels high.
        EXPECT_EQ(hit(right - c.caption, captionTop + c.caption - 1), HTCLOSE);
        // One column left of the square the caption begins again.
        EXPECT_EQ(hit(right - c.caption - 1, captionTop + 2), HTCAPTION);
        // x = right falls in the border, outside the button.
        EXPECT_NE(hit(right, captionTop + 2), HTCLOSE);
        EXPECT_EQ(hit(150, captionTop + c.caption - 1), HTCAPTION);
        EXPECT_EQ(hit(150, captionTop + c.caption), HTCLIENT);
        // The row just below the caption is client area, even in the column of the button.
        EXPECT_EQ(hit(right - 1, captionTop + c.caption), HTCLIENT);
        // Pressing on the caption must not close the window; only the press on HTCLOSE below
        // produces the WM_CLOSE that sets closed.
        SendMessageA(shown, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(150, captionTop));
        EXPECT_FALSE(closed);
        SendMessageA(shown, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(right - 1, captionTop));
        EXPECT_TRUE(closed);
        DestroyWindow(shown);
    }
}
