// The legend window: its columns by cursor count and the user's choice, its caption, bold exact
// hits, the colours it draws in, and where it opens.
#include "charttest.h"

#include "chartlegend.h"

#include "ui/winthread.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace charttest;

namespace {

// Fixture that gives each legend test a chart with two analog curves, "flow" and "level", each
// with three points, the first and last at the ends of the bottom axis's range. It closes any
// legend left open, so the next test starts without one.
struct LegendFixture : ChartTest
{
    void SetUp() override
    {
        ChartTest::SetUp();
        // The bottom axis is set before the points are added, so the first and last points fall on
        // its ends.
        chart.SetBottomAxisMinMax(At(12, 0), At(12, 20));
        for (int n = 0; n < 2; ++n) {
            // n picks the names. Curve 0 gets tag 1, "flow" and "Inflow" and the values 10, 20 and
            // 30. Curve 1 gets tag 2, "level" and "Tank level" and the values 11, 21 and 31, so
            // the two rows never show the same texts.
            curves[n] = chart.AddSerie(DWORD(n + 1), n ? "level" : "flow", n ? "Tank level" : "Inflow", true);
            chart.AddValue(curves[n], At(12, 0), 10.0 + n);
            chart.AddValue(curves[n], At(12, 10), 20.0 + n);
            chart.AddValue(curves[n], At(12, 20), 30.0 + n);
        }
        Settle();
    }
    void TearDown() override
    {
        // Legend(0) closes the legend, and Settle lets the close finish before the base fixture
        // tears the chart down.
        if (chart.IsLegendOpen()) {
            chart.Legend(0);
            Settle();
        }
        ChartTest::TearDown();
    }
    // The frame is used without a null check, so the tests call this only after Legend(1) has
    // opened the legend.
    CExpDial& Dialog() { return chart.GetLegendFrame()->GetDialog(); }
    // Reads the list's column titles in order by asking for column 0, 1 and so on until GetColumn
    // fails. Each title is cut to the 64-character buffer, and a list with no columns gives an
    // empty vector.
    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        CListCtrl& list = Dialog().GetList();
        char text[64];
        for (int c = 0;; ++c) {
            LVCOLUMNA column{};
            column.mask = LVCF_TEXT;
            column.pszText = text;
            column.cchTextMax = sizeof text;
            if (!list.GetColumn(c, &column))
                break;
            titles.emplace_back(text);
        }
        return titles;
    }
    // Gives one cell text per column now shown. Titles() is read again on each pass, so the count
    // follows the list as it stands.
    std::vector<std::string> Row(int row)
    {
        std::vector<std::string> cells;
        for (size_t c = 0; c < Titles().size(); ++c)
            cells.emplace_back(Dialog().GetList().GetItemText(row, int(c)).GetString());
        return cells;
    }
    CString Caption()
    {
        CString text;
        chart.GetLegendFrame()->GetWindowText(text);
        return text;
    }
    // The indexes AddSerie returned for the two curves, -1 until SetUp fills them.
    int curves[2] = {-1, -1};
};

} // namespace

// Each case starts with every column flag set, clears at most one, and checks the titles shown. No
// cursor shows only the name and description, one cursor adds its value, and two add the second
// value with "Min.", "Max." and "Dif.". A flag's index counts in title order, so flag 2 is "C 1
// Value" and flag 4 is "Min.". A flag for a column that the cursor count already hides changes
// nothing, as in the cases {1, 2} and {0, 3}.
TEST_F(LegendFixture, ColumnsFollowTheCursorCountAndTheUsersChoice)
{
    struct Case
    {
        int cursors;
        int disabled; // a column the user took away, -1 for none
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases = {
        {0, -1, {"Serie", "Description"}},
        {1, -1, {"Serie", "Description", "C 1 Value"}},
        {2, -1, {"Serie", "Description", "C 1 Value", "C2 Value", "Min.", "Max.", "Dif."}},
        {2, 4, {"Serie", "Description", "C 1 Value", "C2 Value", "Max.", "Dif."}},
        {2, 2, {"Serie", "Description", "C2 Value", "Min.", "Max.", "Dif."}},
        {1, 2, {"Serie", "Description"}},
        {0, 3, {"Serie", "Description"}},
    };
    chart.Legend(1);
    ASSERT_TRUE(chart.IsLegendOpen());
    for (const Case& c : cases) {
        // Every flag goes back to 1, so a column taken away in one case does not carry into the
        // next.
        for (int& enabled : chart.GetLegendSubItemConf().enabled)
            enabled = 1;
        if (c.disabled >= 0)
            chart.GetLegendSubItemConf().enabled[c.disabled] = 0;
        chart.SetCursorsState(c.cursors);
        Settle();
        EXPECT_EQ(Titles(), c.titles) << c.cursors << " cursors, without " << c.disabled;
        // Each row: the curve's name and description, then its texts under their titles.
        SerieCursorsData& data = *chart.GetCurveCursorsData(curves[1]);
        // Row 1 is curve "level", the second curve added.
        const std::vector<std::string> row = Row(1);
        ASSERT_EQ(row.size(), c.titles.size());
        EXPECT_EQ(row[0], "level");
        EXPECT_EQ(row[1], "Tank level");
        for (size_t i = 2; i < row.size(); ++i) {
            // Maps each title to the text the chart keeps for that column in the curve's cursor
            // data, so the check holds however the values are formatted.
            const CString expected = c.titles[i] == "C 1 Value"  ? data.valueText[0]
                                     : c.titles[i] == "C2 Value" ? data.valueText[1]
                                     : c.titles[i] == "Min."     ? data.minText
                                     : c.titles[i] == "Max."     ? data.maxText
                                                                 : data.diffText;
            EXPECT_EQ(row[i], expected.GetString()) << c.titles[i];
            EXPECT_FALSE(row[i].empty()) << c.titles[i];
        }
    }
}

// The caption is "Legend" and four spaces, then each shown cursor's label, with two spaces between
// labels.
TEST_F(LegendFixture, CaptionShowsTheCursorsLabels)
{
    chart.Legend(1);
    ASSERT_TRUE(chart.IsLegendOpen());
    EXPECT_STREQ(Caption(), "Legend    ");
    chart.SetCursorsState(1);
    Settle();
    EXPECT_STREQ(Caption(), "Legend    " + chart.CursorLabel(0));
    // "Legend" has six characters and four spaces follow, so the first label starts at index 10.
    EXPECT_EQ(Caption().Find("C1 : "), 10);
    chart.SetCursorsState(2);
    Settle();
    EXPECT_STREQ(Caption(), "Legend    " + chart.CursorLabel(0) + "  " + chart.CursorLabel(1));
    chart.SetCursorsState(0);
    Settle();
    EXPECT_STREQ(Caption(), "Legend    ");
}

// BoldSubItemText(row, position) is true only where the column at that position holds a cursor's
// value and that cursor's exact flag is set. With both value flags on, positions 2 and 3 are
// cursor 1 and cursor 2. With cursor 1's flag off, position 2 holds cursor 2's value and position
// 3 holds "Min.". With cursor 2's flag off, position 3 is "Min." again.
TEST_F(LegendFixture, ExactHitsAreBoldOnlyWhereTheirCursorsValueStands)
{
    chart.Legend(1);
    ASSERT_TRUE(chart.IsLegendOpen());
    chart.SetCursorsState(2);
    Settle();
    struct Case
    {
        int enabled1, enabled2; // the cursor value columns' flags
        int exact1, exact2;
        bool bold2, bold3; // column positions 2 and 3
    };
    const Case cases[] = {
        {1, 1, 1, 0, true, false},  {1, 1, 0, 1, false, true},  {1, 1, 1, 1, true, true},
        {0, 1, 0, 1, true, false},  {0, 1, 1, 0, false, false}, {1, 0, 0, 1, false, false},
        {0, 0, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        // No Settle runs between cases, so the answer follows the flags as they were just set.
        chart.GetLegendSubItemConf().enabled[2] = c.enabled1;
        chart.GetLegendSubItemConf().enabled[3] = c.enabled2;
        SerieCursorsData& data = *chart.GetCurveCursorsData(curves[0]);
        data.exact[0] = c.exact1;
        data.exact[1] = c.exact2;
        EXPECT_EQ(Dialog().BoldSubItemText(0, 2), c.bold2)
            << c.enabled1 << c.enabled2 << c.exact1 << c.exact2;
        EXPECT_EQ(Dialog().BoldSubItemText(0, 3), c.bold3)
            << c.enabled1 << c.enabled2 << c.exact1 << c.exact2;
        EXPECT_FALSE(Dialog().BoldSubItemText(0, 4));
        EXPECT_FALSE(Dialog().BoldSubItemText(5, 2)) << "no such curve";
    }
    // With one cursor the second cursor's old flag makes nothing bold.
    chart.SetCursorsState(1);
    // With one cursor and its value column off, position 2 holds no cursor value, so cursor 2's
    // leftover exact flag must not count.
    chart.GetLegendSubItemConf().enabled[2] = 0;
    chart.GetCurveCursorsData(curves[0])->exact[1] = 1;
    EXPECT_FALSE(Dialog().BoldSubItemText(0, 2));
}

TEST_F(LegendFixture, RowsAreDrawnInTheirCurvesColoursOnThePanelColour)
{
    // The panel colour is set before the legend opens, and the list takes it as its background.
    const COLORREF panel = RGB(0, 0, 96);
    chart.SetPanelColor(long(panel));
    chart.Legend(1);
    ASSERT_TRUE(chart.IsLegendOpen());
    CListCtrl& list = Dialog().GetList();
    EXPECT_EQ(list.GetBkColor(), panel);
    const QImage shown = Shown(list.m_hWnd);
    for (int n = 0; n < 2; ++n) {
        RECT row{};
        // A zeroed rect asks for LVIR_BOUNDS, which gives the whole row.
        ASSERT_TRUE(list.SendMessage(LVM_GETITEMRECT, WPARAM(n), LPARAM(&row)));
        const COLORREF ink = COLORREF(chart.GetCurve(curves[n])->GetLineColor());
        const COLORREF other = COLORREF(chart.GetCurve(curves[1 - n])->GetLineColor());
        // In each row there must be more than 10 pixels of its own curve's colour, none of the
        // other curve's colour, and panel colour over more than half of its area.
        EXPECT_GT(InkPixels(shown, row, ink), 10) << "row " << n;
        EXPECT_EQ(InkPixels(shown, row, other), 0) << "row " << n;
        EXPECT_GT(InkPixels(shown, row, panel), (row.right - row.left) * (row.bottom - row.top) / 2)
            << "row " << n;
    }
}

TEST_F(LegendFixture, ColumnMenuEnablingAndWidthsKeptAcrossAChoice)
{
    chart.Legend(1);
    ASSERT_TRUE(chart.IsLegendOpen());
    struct Case
    {
        int cursors;
        std::vector<UINT> enabled; // the items not greyed
    };
    const Case cases[] = {{0, {}}, {1, {ID_LEGEND_CURSOR1}}, {2, {32825, 32826, 32827, 32828, 32829}}};
    std::vector<UINT> grantedNow;
    std::vector<UINT> checkedNow;
    // The hook stands in for the column menu's modal loop. It records the items that are not
    // greyed and those that are checked, and it returns menuAnswer as the chosen command. The
    // previous hook is put back at the end.
    ModalLoopHook hook = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        grantedNow.clear();
        checkedNow.clear();
        for (int i = 0; i < ::GetMenuItemCount(loop.menu); ++i) {
            const UINT id = ::GetMenuItemID(loop.menu, i);
            const UINT state = ::GetMenuState(loop.menu, id, MF_BYCOMMAND);
            if (!(state & (MF_GRAYED | MF_DISABLED)))
                grantedNow.push_back(id);
            if (state & MF_CHECKED)
                checkedNow.push_back(id);
        }
        return menuAnswer;
    });
    // An answer of 0 picks nothing, so the first menus change no flag. All five column items stay
    // checked because every flag is 1.
    menuAnswer = 0;
    for (const Case& c : cases) {
        chart.SetCursorsState(c.cursors);
        Dialog().ColumnMenu(CPoint(10, 10));
        EXPECT_EQ(grantedNow, c.enabled) << c.cursors;
        EXPECT_EQ(checkedNow, (std::vector<UINT>{32825, 32826, 32827, 32828, 32829})) << c.cursors;
    }
    // A width the user gave a column survives taking "Minimum" away, and the right click on the
    // list opens the same menu, once the list's notification has returned.
    CListCtrl& list = Dialog().GetList();
    ASSERT_EQ(Titles().size(), 7u);
    // Widths are set by hand on "Description" and on position 5, "Max.", before "Min." is taken
    // away.
    list.SetColumnWidth(1, 133);
    list.SetColumnWidth(5, 47);
    // Item 32827 stands for "Min." here: after it is chosen, flag 4 is 0.
    menuAnswer = 32827;
    checkedNow.clear();
    list.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(20, 30));
    // checkedNow is still empty right after the click, which shows the menu opens only after the
    // list's handling returns. Settle then runs it.
    EXPECT_TRUE(checkedNow.empty()) << "not inside the notification";
    Settle();
    EXPECT_EQ(chart.GetLegendSubItemConf().enabled[4], 0);
    EXPECT_EQ(Titles(),
              (std::vector<std::string>{"Serie", "Description", "C 1 Value", "C2 Value", "Max.", "Dif."}));
    EXPECT_EQ(list.GetColumnWidth(1), 133);
    // "Max." moved from position 5 to position 4 and kept its width of 47.
    EXPECT_EQ(list.GetColumnWidth(4), 47) << "Max. kept its width";
    EXPECT_EQ(checkedNow, (std::vector<UINT>{32825, 32826, 32827, 32828, 32829}));
    Dialog().ColumnMenu(CPoint(10, 10));
    // The second menu shows "Min." unchecked. It answers 32827 again, which turns flag 4 back on.
    EXPECT_EQ(checkedNow, (std::vector<UINT>{32825, 32826, 32828, 32829}));
    EXPECT_EQ(chart.GetLegendSubItemConf().enabled[4], 1) << "chosen again: back";
    SetModalLoopHook(hook);
}

TEST_F(LegendFixture, OpensWhereItWasClosedOrCentredWhenNeverMoved)
{
    // A fresh temporary directory serves as the profile store through QX_REGISTRY_DIR. It is
    // removed at the end, so no saved position outlives the test.
    char pattern[] = "/tmp/qxchart-legend-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    setenv("QX_REGISTRY_DIR", (dir + "/store").c_str(), 1);
    {
        // The saved legend position is written under ChartLegendX and ChartLegendY while this
        // application object exists.
        CWinApp app("QxLegendTest");
        // Never moved: centred on the window that owns it.
        chart.Legend(1);
        ASSERT_TRUE(chart.IsLegendOpen());
        CRect frame, owner;
        chart.GetLegendFrame()->GetWindowRect(&frame);
        parent.GetWindowRect(&owner);
        EXPECT_LE(std::abs(frame.CenterPoint().x - owner.CenterPoint().x), 1);
        EXPECT_LE(std::abs(frame.CenterPoint().y - owner.CenterPoint().y), 1);
        // Width: 12 and the enabled columns' widths, whatever the cursors show.
        CRect client;
        chart.GetLegendFrame()->GetClientRect(&client);
        // All seven flags are set, so the width is 12 plus seven columns of 80, even though no
        // cursor is shown.
        EXPECT_EQ(client.Width(), 12 + 7 * 80);
        chart.GetLegendFrame()->SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        chart.Legend(0);
        Settle();
        ASSERT_FALSE(chart.IsLegendOpen());
        EXPECT_FALSE(chart.GetToolBar()->IsPressed(ID_CHART_LEGEND));
        // On closing, the chart keeps the frame's last top-left corner and saves it to the
        // profile.
        EXPECT_EQ(chart.GetLegendRect().TopLeft(), CPoint(300, 200));
        EXPECT_EQ(app.GetProfileInt("", "ChartLegendX", 0), 300u);
        EXPECT_EQ(app.GetProfileInt("", "ChartLegendY", 0), 200u);

        // A new chart of the same application opens its legend there.
        CCharter other;
        ASSERT_TRUE(
            other.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &parent, CVistrel::kChartId));
        other.SetSizeAndPosition(0, 0, 300, 200);
        other.Initialize();
        // The second chart finds the saved corner in the profile and opens its legend at 300, 200,
        // with its tool bar button pressed.
        other.Legend(1);
        ASSERT_TRUE(other.IsLegendOpen());
        EXPECT_TRUE(other.GetToolBar()->IsPressed(ID_CHART_LEGEND));
        other.GetLegendFrame()->GetWindowRect(&frame);
        EXPECT_EQ(frame.TopLeft(), CPoint(300, 200));
        // Esc in the list closes it.
        other.GetLegendFrame()->GetDialog().GetList().SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
        Settle();
        EXPECT_FALSE(other.IsLegendOpen());
    }
    unsetenv("QX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
}

// The keys stay with the chart: the legend's list hands the focus to the frame, the frame hands
// it to the chart when it goes anywhere else, and closing gives it to the chart.
TEST_F(LegendFixture, FocusGoesBackToTheChart)
{
    chart.Legend(1);
    ASSERT_TRUE(chart.IsLegendOpen());
    CExpFrame* frame = chart.GetLegendFrame();
    Settle();
    // As soon as it opens, the legend frame holds the focus.
    EXPECT_EQ(::GetFocus(), frame->m_hWnd);
    ::SetFocus(Dialog().GetList().m_hWnd);
    Settle();
    EXPECT_EQ(::GetFocus(), frame->m_hWnd) << "the list hands it to the frame";
    ::SetFocus(Dialog().m_hWnd);
    Settle();
    EXPECT_EQ(::GetFocus(), chart.m_hWnd) << "anywhere but the list: the chart";
    // A window of its own that took the focus from the legend keeps it.
    HWND other = ::CreateWindowExA(0, "QxTrendTestParent", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                   nullptr, nullptr, nullptr, nullptr);
    // The focus is put on the frame first, so the next SetFocus takes it away from the legend.
    frame->SetFocus();
    Settle();
    ::SetFocus(other);
    Settle();
    EXPECT_EQ(::GetFocus(), other);
    ::DestroyWindow(other);
    frame->SetFocus();
    // Esc sent to the frame closes the legend, and the focus goes back to the chart.
    frame->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    Settle();
    EXPECT_FALSE(chart.IsLegendOpen());
    EXPECT_EQ(::GetFocus(), chart.m_hWnd);
}
