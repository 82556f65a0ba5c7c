// The mini frame: a floating popup owned by its parent, with the framework's styles taken off.
#include "uitest.h"

#include "ui/miniframe.h"

#include <gtest/gtest.h>

using namespace uitest;

TEST(MiniFrame, FloatsOwnedByItsParentWithTheFrameworksStylesTakenOff)
{
    HWND owner = CreateTestWindow([](HWND, UINT, WPARAM, LPARAM) { return std::optional<LRESULT>(); },
                                  nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 300});
    CWnd parent;
    parent.Attach(owner);
    auto* frame = new CMiniFrameWnd;
    ASSERT_TRUE(frame->CreateEx(0, nullptr, "Legend",
                                WS_CHILD | WS_CAPTION | WS_SYSMENU | MFS_THICKFRAME | MFS_SYNCACTIVE,
                                CRect(300, 200, 420, 280), &parent, 31));
    const HWND shown = frame->m_hWnd;
    const DWORD style = DWORD(GetWindowLongA(shown, GWL_STYLE));
    EXPECT_EQ(style & (WS_POPUP | WS_CHILD | WS_THICKFRAME | WS_CAPTION),
              DWORD(WS_POPUP | WS_THICKFRAME | WS_CAPTION));
    EXPECT_EQ(style & (MFS_SYNCACTIVE | MFS_THICKFRAME), 0u);
    EXPECT_TRUE(GetWindowLongA(shown, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindow(shown, GW_OWNER), owner);
    CRect rect;
    frame->GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(300, 200, 420, 280));
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_STREQ(caption, "Legend");
    // The frame deletes itself with its window.
    frame->DestroyWindow();
    EXPECT_FALSE(IsWindow(shown));
    parent.Detach();
    DestroyWindow(owner);
}
