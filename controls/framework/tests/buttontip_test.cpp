// The pages' button with a tooltip of its own: the tip carries the button's text (or the text it
// was given), shows when the mouse rests on the button and goes when the button is pressed.
#include "framework/pagehelpers.h"

#include "ui/commctrl.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Serves the thread's messages until done answers true or five seconds passed.
bool PumpUntil(const std::function<bool()>& done)
{
    // The deadline is checked only after done answered false, so a condition met on the last round
    // still returns true. Each round drains every queued message of the thread and then lets Qt
    // run for up to 20 ms.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 5000)
            return false;
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The text the tip holds for the button.
std::string TipText(CButtonTip& button)
{
    char text[80] = {};
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.hwnd = button.GetParent()->m_hWnd;
    // The tool is looked up under the parent's window with the button's own handle as its id, so
    // this finds it only if the button registered itself on its tip that way.
    info.uId = UINT_PTR(button.m_hWnd);
    info.lpszText = text;
    // sizeof text caps the copy at 80 characters, terminator included.
    button.GetToolTip().SendMessage(TTM_GETTEXTA, sizeof text, LPARAM(&info));
    return text;
}

class PellinxButtonTip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                    nullptr, nullptr));
    }
    void TearDown() override { m_page.DestroyWindow(); }

    CWnd m_page;
};

TEST_F(PellinxButtonTip, TheTipCarriesTheButtonsTextOrTheTextGiven)
{
    struct Case
    {
        const char* given;
        const char* expected;
    };
    // An empty given text falls back to the button's caption, so the first case expects
    // "Browse..."; a non-empty one is used as it stands.
    const Case cases[] = {{"", "Browse..."}, {"Choose the station file", "Choose the station file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Made by the button itself.
        CButtonTip created;
        // The text is set before Create and read right after it with no further call, so the test
        // expects the tip to take it while the button is made.
        created.m_tipText = c.given;
        ASSERT_TRUE(created.Create("Browse...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 110, 40),
                                   &m_page, 100));
        ASSERT_NE(created.GetToolTip().m_hWnd, nullptr);
        // Exactly one tool: the button registers itself once on its own tip.
        EXPECT_EQ(created.GetToolTip().SendMessage(TTM_GETTOOLCOUNT), 1);
        EXPECT_EQ(TipText(created), c.expected);
        created.DestroyWindow();

        // A dialog's button taken over.
        HWND window =
            ::CreateWindowExA(0, "Button", "Browse...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 50, 100,
                              30, m_page.m_hWnd, reinterpret_cast<HMENU>(101), nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        CButtonTip subclassed;
        subclassed.m_tipText = c.given;
        // Taking over an existing window has to build the tip too, with the same single tool and
        // the same text as Create.
        ASSERT_TRUE(subclassed.SubclassWindow(window));
        EXPECT_EQ(subclassed.GetToolTip().SendMessage(TTM_GETTOOLCOUNT), 1);
        EXPECT_EQ(TipText(subclassed), c.expected);
        subclassed.DestroyWindow();
    }
}

TEST_F(PellinxButtonTip, TheTipShowsWhenTheMouseRestsAndGoesWhenTheButtonIsPressed)
{
    CButtonTip button;
    ASSERT_TRUE(
        button.Create("Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 110, 40), &m_page, 100));
    CToolTipCtrl& tip = button.GetToolTip();
    ASSERT_FALSE(tip.IsWindowVisible());

    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // Messages are pumped until the tip turns visible, allowing for any delay before it shows;
    // (5,5) lies inside the 100 by 30 button.
    ASSERT_TRUE(PumpUntil([&] { return tip.IsWindowVisible() != FALSE; }));
    char shown[32] = {};
    tip.GetWindowText(shown, sizeof shown);
    EXPECT_STREQ(shown, "Apply");

    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Hiding is checked here with no pumping, so it has to happen while WM_LBUTTONDOWN is handled;
    // the release that follows must not bring the tip back.
    EXPECT_FALSE(tip.IsWindowVisible());
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(tip.IsWindowVisible());
    button.DestroyWindow();
}

} // namespace
