// The tool bar: button places with separators and windows' places, pressed and checked states,
// clicks as commands to the parent, pictures cut from the strip.
#include "uitest.h"

#include "ui/toolbar.h"

#include "gdi/dc.h"
#include "gdi/gdiobj.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A strip of two 4 x 4 pictures on a magenta background: black, then blue.
HBITMAP TwoPictures()
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = -4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inner = y >= 1 && y <= 2 && (x % 4 == 1 || x % 4 == 2);
            pixels[y * 8 + x] = !inner ? 0xFF00FF : (x < 4 ? 0x000000 : 0x0000FF);
        }
    return strip;
}

} // namespace

TEST(ToolBar, PlacesStatesAndCommands)
{
    std::vector<WPARAM> commands;
    HWND parent = CreateTestWindow(
        [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_COMMAND)
                commands.push_back(wParam);
            return std::nullopt;
        },
        nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 100});
    ASSERT_TRUE(parent);
    CToolBar bar;
    bar.SetSizes(CSize(12, 10), CSize(4, 4));
    ASSERT_TRUE(bar.CreateEx(CWnd::FromHandle(parent)));
    EXPECT_EQ(bar.GetDlgCtrlID(), AFX_IDW_TOOLBAR);
    const UINT ids[] = {101, ID_SEPARATOR, 102, 103};
    ASSERT_TRUE(bar.SetButtons(ids, 4));
    bar.SetBitmap(TwoPictures());
    struct Place
    {
        int index;
        int left, right;
    } places[] = {{0, 0, 12}, {1, 12, 20}, {2, 20, 32}, {3, 32, 44}};
    for (const Place& p : places) {
        CRect r;
        bar.GetItemRect(p.index, &r);
        EXPECT_EQ(r.left, p.left) << p.index;
        EXPECT_EQ(r.right, p.right) << p.index;
    }
    EXPECT_EQ(bar.CommandToIndex(103), 3);
    EXPECT_EQ(bar.CommandToIndex(999), -1);
    // A button turned into a place for a window: the buttons after it move.
    bar.SetButtonInfo(2, 102, TBBS_SEPARATOR, 50);
    CRect r;
    bar.GetItemRect(3, &r);
    EXPECT_EQ(r.left, 70);

    // Pictures: button 0 shows the strip's first, and its background is not drawn.
    InvalidateRect(bar.m_hWnd, nullptr, TRUE);
    UpdateWindow(bar.m_hWnd);
    QImage image = WidgetFromHandle(bar.m_hWnd)->grab().toImage();
    CRect first;
    bar.GetItemRect(0, &first);
    QPoint centre(first.left + 6, first.top + 5);
    EXPECT_EQ(image.pixel(centre) & 0xFFFFFF, 0x000000u);
    EXPECT_NE(image.pixel(first.left + 1, first.top + 1) & 0xFFFFFF, 0xFF00FFu);
    Snapshot(bar.m_hWnd, "toolbar");

    // Clicks: a command to the parent; a check box toggles; a disabled button is silent.
    auto click = [&](int index, int dx = 0) {
        CRect b;
        bar.GetItemRect(index, &b);
        SendMessageA(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON,
                     MAKELPARAM(b.CenterPoint().x, b.CenterPoint().y));
        SendMessageA(bar.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(b.CenterPoint().x + dx, b.CenterPoint().y));
    };
    click(0);
    EXPECT_EQ(commands, (std::vector<WPARAM>{101}));
    bar.SetButtonStyle(3, TBBS_CHECKBOX);
    click(3);
    EXPECT_EQ(bar.GetButtonStyle(3) & TBBS_CHECKED, TBBS_CHECKED);
    click(3);
    EXPECT_EQ(bar.GetButtonStyle(3) & TBBS_CHECKED, 0u);
    bar.SetButtonStyle(0, TBBS_DISABLED);
    click(0);
    click(1);      // a separator
    click(3, 200); // released off the button
    EXPECT_EQ(commands, (std::vector<WPARAM>{101, 103, 103}));
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(parent);
}
