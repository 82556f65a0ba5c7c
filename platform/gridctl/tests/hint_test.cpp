// Hints: the cell under the mouse asked for its text, shown by the thread's tooltip over it.
#include "gridtest.h"

using namespace gridtest;

namespace {

std::string TipText(HWND tip)
{
    char text[128] = {};
    ::GetWindowTextA(tip, text, sizeof text);
    return text;
}

TEST_F(GridTest, HintsShowTheCellsTextAsATooltip)
{
    grid.EnableHints(TRUE);
    HWND tip = GetThreadToolTip();
    ASSERT_NE(tip, nullptr);
    // One question per move over a cell or heading, none elsewhere.
    auto move = [&](POINT at, int asked = 1) {
        grid.hintsAsked = 0;
        grid.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        EXPECT_EQ(grid.hintsAsked, asked);
    };

    // Over a cell with a hint, then over another: each shows its own text.
    struct Case
    {
        int col;
        long row;
        const char* text;
    };
    const Case cells[] = {{1, 2, "cell 1 2"}, {0, 0, "cell 0 0"}, {2, 4, "cell 2 4"}};
    for (const Case& c : cells) {
        SCOPED_TRACE(c.text);
        move(Middle(c.col, c.row));
        EXPECT_EQ(grid.GetHintText(), c.text);
        EXPECT_EQ(::SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
        ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(tip) && TipText(tip) == c.text; }))
            << TipText(tip);
    }

    // Where no hint is given (a cell without one, a heading, the scroll bar) no tip stays.
    struct Place
    {
        POINT at;
        int asked;
    };
    const Place none[] = {{Middle(3, 1), 1}, {POINT{85, 10}, 1}, {POINT{10, 45}, 1}, {POINT{235, 50}, 0}};
    for (const Place& p : none) {
        SCOPED_TRACE(std::to_string(p.at.x) + "," + std::to_string(p.at.y));
        move(Middle(1, 1));
        move(p.at, p.asked);
        EXPECT_EQ(grid.GetHintText(), "");
        EXPECT_EQ(::SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
        EXPECT_FALSE(::IsWindowVisible(tip));
    }

    // Hints off: nothing asked, nothing kept, no tip.
    grid.EnableHints(FALSE);
    grid.hintsAsked = 0;
    grid.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(Middle(1, 2).x, Middle(1, 2).y));
    EXPECT_EQ(grid.hintsAsked, 0);
    EXPECT_EQ(grid.GetHintText(), "");
    EXPECT_EQ(::SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

TEST_F(GridTest, HintsEnabledBeforeTheWindowShowOnceItIsMade)
{
    RecordingGrid early;
    early.EnableHints(TRUE);
    early.SetDefRowHeight(20);
    early.SetTopHeadingHeight(20);
    early.SetSideHeadingWidth(30);
    RECT place{0, 0, kWidth, kHeight};
    ASSERT_TRUE(early.CreateGrid(WS_VISIBLE, place, CWnd::FromHandle(m_parent), 2));
    early.SetNumberCols(4);
    early.SetNumberRows(10);
    for (int c = 0; c < 4; ++c)
        early.SetColWidth(c, 50);
    early.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(Middle(1, 3).x, Middle(1, 3).y));
    EXPECT_EQ(early.hintsAsked, 1);
    HWND tip = GetThreadToolTip();
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(tip) && TipText(tip) == "cell 1 3"; }))
        << TipText(tip);
    early.DestroyWindow();
    EXPECT_EQ(::SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 0) << "the tool goes with its window";
}

} // namespace
