// The sampling table: one row per sample time, latest first, one column per curve; a second
// sample of one curve at one time (the hour repeated when daylight saving ends) gets its own
// row; removing a curve moves the later columns' decimals with them and drops emptied rows.
#include "historylisttest.h"

#include "framework/listhelpers.h"
#include "history/historylistcommands.h"
#include "history/loggedtext.h"
#include "history/tableappearance.h"

#include "base/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Builds a sample time from a day number and forces its status, so a test can pass a null or
// invalid time that still carries a date; the tests use whole days 1 to 7 as distinct times.
COleDateTime Time(double date, COleDateTime::DateTimeStatus status = COleDateTime::valid)
{
    COleDateTime time(date);
    time.SetStatus(status);
    return time;
}

// One sample as the tests hand it to CurveAddValue: the zero-based curve index, the day number for
// Time, and the value.
struct SValue
{
    int curve;
    double time;
    double value;
};

// The value cells of every row, "|" between columns, "-" for an empty cell.
std::vector<std::string> Cells(const CChartTableAppearance& table)
{
    std::vector<std::string> rows;
    for (int r = 0; r < table.GetRowCount(); ++r) {
        std::string row;
        // Column 0 holds the time text, so the value columns run from 1 up to and including
        // GetCurveCount.
        for (int c = 1; c <= table.GetCurveCount(); ++c) {
            const std::string text(table.GetRowText(r, c));
            // An empty cell becomes "-" so that it still shows in the joined string; a table whose
            // only sample is curve 1 at 6 gives "-|6".
            row += (c > 1 ? "|" : "") + (text.empty() ? std::string("-") : text);
        }
        rows.push_back(row);
    }
    return rows;
}

// AddCurve answers the new curve's column, so the first curve gets column 1 next to the time
// column; the names c0, c1 reappear in the copied header.
void AddCurves(CChartTableAppearance& table, int count)
{
    for (int c = 0; c < count; ++c)
        EXPECT_EQ(table.AddCurve(1, ("c" + std::to_string(c)).c_str(), "", true), c + 1);
}

// Whenever a curve already has a cell at a time, its next value at that time opens a row of its
// own, listed just above the first row of that time, and the other curve's later value joins the
// newer row. The expected rows show this: "3|4" above "1|2", "5|-" above "3|4", "-|5" above "3|4".
// Curve indices 2 and -1 name no column, so those samples are dropped.
TEST(ChartTableAppearance, OneRowPerTimeLatestFirstAndNeverTwoValuesOfOneCurveInARow)
{
    struct SCase
    {
        const char* what;
        std::vector<SValue> values;
        std::vector<std::string> rows;
    };
    const SCase cases[] = {
        {"any order, latest first", {{0, 2, 2}, {0, 1, 1}, {0, 3, 3}}, {"3|-", "2|-", "1|-"}},
        {"two curves at one time share a row", {{0, 1, 1}, {1, 1, 5}, {1, 2, 6}}, {"-|6", "1|5"}},
        {"the hour repeated, record by record",
         {{0, 1, 1}, {1, 1, 2}, {0, 1, 3}, {1, 1, 4}}, {"3|4", "1|2"}},
        {"the hour repeated, curve by curve",
         {{0, 1, 1}, {0, 1, 3}, {1, 1, 2}, {1, 1, 4}}, {"3|4", "1|2"}},
        {"a value of a curve without a column", {{0, 1, 1}, {2, 2, 2}, {-1, 3, 3}}, {"1|-"}},
        // A download's order: each sample at an end of the rows, a repeated time there too.
        {"latest first", {{0, 2, 1}, {1, 2, 2}, {0, 1, 3}, {1, 1, 4}, {0, 1, 5}}, {"1|2", "5|-", "3|4"}},
        {"oldest first", {{0, 1, 1}, {1, 1, 2}, {0, 2, 3}, {1, 2, 4}, {1, 2, 5}}, {"-|5", "3|4", "1|2"}},
    };
    // Each case starts from a new table with two curves, so the cases' rows cannot mix.
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        CChartTableAppearance table;
        AddCurves(table, 2);
        for (const SValue& v : test.values)
            table.CurveAddValue(v.curve, Time(v.time), v.value);
        EXPECT_EQ(Cells(table), test.rows);
    }
}

// Null times are equal whatever their date: day 1 and day 5 share the row "1|2". Invalid times
// match nothing, not even each other, so 3 and 4 get separate rows. The valid day-1 sample 5 is
// listed first and the null row last.
TEST(ChartTableAppearance, TimesOfOneRowAreEqualByTheirStatus)
{
    CChartTableAppearance table;
    AddCurves(table, 2);
    table.CurveAddValue(0, Time(1, COleDateTime::null), 1);
    table.CurveAddValue(1, Time(5, COleDateTime::null), 2); // null times are equal
    table.CurveAddValue(0, Time(1, COleDateTime::invalid), 3);
    table.CurveAddValue(1, Time(1, COleDateTime::invalid), 4); // invalid ones never are
    table.CurveAddValue(1, Time(1), 5);
    EXPECT_EQ(Cells(table), (std::vector<std::string>{"-|5", "-|4", "3|-", "1|2"}));
    // Row 0 is the valid time, so it has a time text.
    EXPECT_TRUE(table.GetRowText(0, 0).GetLength() > 0);
    EXPECT_TRUE(table.GetRowText(3, 0).IsEmpty()) << "a null time has no text";
}

// Each case starts from the same five samples: rows "-|7" (the repeated day 2 of curve 1), "2|6"
// and "1|5".
TEST(ChartTableAppearance, DeletingEmptiesTheCellAndRemovesARowLeftEmpty)
{
    struct SCase
    {
        const char* what;
        SValue deleted;
        std::vector<std::string> rows;
    };
    // Only the curve and the time pick the cell: deleting curve 1 at day 1 with the value 99 still
    // empties the 5. With two cells of curve 1 at day 2, deleting the 7 removes the emptied "-|7"
    // row and keeps "2|6".
    const SCase cases[] = {
        {"the only value of a row", {1, 3, 9}, {"-|7", "2|6", "1|5"}},
        {"one of two", {0, 2, 9}, {"-|7", "-|6", "1|5"}},
        {"the repeated hour's own value", {1, 2, 7}, {"2|6", "1|5"}},
        {"the value is not compared", {1, 1, 99}, {"-|7", "2|6", "1|-"}},
        {"a time without a row", {0, 4, 1}, {"-|7", "2|6", "1|5"}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        CChartTableAppearance table;
        AddCurves(table, 2);
        for (const SValue& v : std::vector<SValue>{{0, 1, 1}, {1, 1, 5}, {0, 2, 2}, {1, 2, 6}, {1, 2, 7}})
            table.CurveAddValue(v.curve, Time(v.time), v.value);
        // The first case needs a day-3 row holding one value; it is added only there so the other
        // cases keep the base rows.
        if (test.deleted.time == 3)
            table.CurveAddValue(1, Time(3), 9);
        table.CurveDeleteValue(test.deleted.curve, Time(test.deleted.time), test.deleted.value);
        EXPECT_EQ(Cells(table), test.rows);
    }
}

// Curve 0 shows 1 decimal and curve 2 shows 3. Curve 1 is the only one with a value at day 2, so
// removing it empties that row and drops it. Curve 2 then moves into column 2 and keeps its 3
// decimals.
TEST(ChartTableAppearance, RemovingACurveMovesTheLaterDecimalsAndDropsEmptiedRows)
{
    CChartTableAppearance table;
    AddCurves(table, 3);
    table.SetCurveFormat(0, 1);
    table.SetCurveFormat(2, 3);
    table.CurveAddValue(0, Time(1), 1.5);
    table.CurveAddValue(1, Time(2), 2);
    table.CurveAddValue(2, Time(1), 3.25);
    table.RemoveCurve(1);
    ASSERT_EQ(table.GetCurveCount(), 2);
    EXPECT_EQ(Cells(table), (std::vector<std::string>{std::string(FormatLoggedNumber(1.5, 1)) + "|" +
                                        std::string(FormatLoggedNumber(3.25, 3))}));
    // This makes the check above meaningful: 3.25 with 3 decimals must read differently from 3.25
    // with 0, so a column that lost its format would fail.
    EXPECT_NE(std::string(FormatLoggedNumber(3.25, 3)), std::string(FormatLoggedNumber(3.25, 0))) << "the decimals show";
    table.RemoveCurve(5); // no such curve: nothing
    EXPECT_EQ(table.GetRowCount(), 1);
}

// The table ignores these chart settings. Whatever was set, it answers automatic zoom and scroll
// on, no cursors, colour 0 and an empty title.
TEST(ChartTableAppearance, WhatASamplingControlAnswers)
{
    CChartTableAppearance table;
    table.SetAutomaticZoomState(FALSE);
    table.SetAutomaticScrollState(FALSE);
    table.SetAutomaticVerticalScrollState(FALSE);
    table.SetCursorsState(2);
    table.SetTimeScaleColor(0xFF);
    EXPECT_TRUE(table.GetAutomaticZoomState());
    EXPECT_TRUE(table.GetAutomaticScrollState());
    EXPECT_TRUE(table.GetAutomaticVerticalScrollState());
    EXPECT_EQ(table.GetCursorsState(), 0);
    EXPECT_EQ(table.GetTimeScaleColor(), COLORREF(0));
    EXPECT_TRUE(table.GetPanelTitle().IsEmpty());
}

// Collects the beep types the handler installed in SetUp receives; SetUp clears it so each test
// counts only its own beeps.
std::vector<UINT> g_beeps;

class ChartTableWindow : public testing::Test
{
protected:
    // Fixture rows after SetUp: day 2 is "4|1" and day 1 is "3|-". The beep handler is swapped in
    // last, and TearDown puts the previous one back.
    void SetUp() override
    {
        ASSERT_TRUE(m_owner.Make());
        ASSERT_EQ(m_table.Create(nullptr, &m_owner), 0);
        const RECT area{0, 0, 480, 380};
        m_table.Resize(0, &area);
        AddCurves(m_table, 2);
        m_table.CurveAddValue(0, Time(1), 3);
        m_table.CurveAddValue(1, Time(2), 1);
        m_table.CurveAddValue(0, Time(2), 4);
        g_beeps.clear();
        m_oldBeep = SetMessageBeepHandler([](UINT type) { g_beeps.push_back(type); });
    }
    void TearDown() override
    {
        SetMessageBeepHandler(m_oldBeep);
        // The print output goes back to an empty path, so a path set by one test does not carry
        // into the next.
        SetHistoryPrintOutput(CString());
        m_owner.DestroyWindow();
    }
    // The text that copying and exporting should give: a header naming the time and each curve,
    // then each row's time and cells, tab-separated, with CRLF between lines and none after the
    // last.
    std::string Expected()
    {
        std::string text = "Time\tc0\tc1";
        for (int r = 0; r < m_table.GetRowCount(); ++r)
            text += "\r\n" + std::string(m_table.GetRowText(r, 0)) + "\t" + std::string(m_table.GetRowText(r, 1)) +
                    "\t" + std::string(m_table.GetRowText(r, 2));
        return text;
    }

    COwnerWindow m_owner;
    CChartTableAppearance m_table;
    MessageBeepHandler m_oldBeep = nullptr;
};

// The list holds the same two rows, newest first, with an empty text for curve 1 at day 1.
TEST_F(ChartTableWindow, TheListShowsTheRowsAndItsColumnsFollowTheCurves)
{
    ASSERT_EQ(m_table.m_list.GetItemCount(), 2);
    EXPECT_EQ(std::string(m_table.m_list.GetItemText(0, 1)), "4");
    EXPECT_EQ(std::string(m_table.m_list.GetItemText(0, 2)), "1");
    EXPECT_EQ(std::string(m_table.m_list.GetItemText(1, 1)), "3");
    EXPECT_EQ(std::string(m_table.m_list.GetItemText(1, 2)), "");
    EXPECT_EQ(SaveShown(m_owner.m_hWnd, "samplingtable.png"), QSize(500, 400));
    // Removing curve 0 drops its column and also the day-1 row, which only curve 0 filled, so one
    // row with curve 1's "1" is left.
    m_table.RemoveCurve(0);
    EXPECT_EQ(std::string(ListCtrlToText(m_table.m_list, "\t", "\r\n")),
              "Time\tc1\r\n" + std::string(m_table.GetRowText(0, 0)) + "\t1");
}

// A download's block of samples is listed once, at the block's end: every row of it.
TEST_F(ChartTableWindow, ABlockOfSamplesIsListedWholeAtItsEnd)
{
    {
        // Blocks nest: the list is rebuilt only when the outer block ends. The inner block's end
        // alone shows nothing.
        const CChartValueBlock block(&m_table);
        {
            const CChartValueBlock inner(&m_table);
            m_table.CurveAddValue(0, Time(3), 5);
        }
        m_table.CurveAddValue(1, Time(4), 6);
        // Day 1 held only curve 0's 3, so its row goes. The list ends as day 4 "-|6", day 3 "5|-",
        // day 2 "4|1".
        m_table.CurveDeleteValue(0, Time(1), 3);
    }
    ASSERT_EQ(m_table.m_list.GetItemCount(), 3);
    EXPECT_EQ(std::string(m_table.m_list.GetItemText(0, 2)), "6");
    EXPECT_EQ(std::string(m_table.m_list.GetItemText(1, 1)), "5");
    EXPECT_EQ(std::string(m_table.m_list.GetItemText(2, 1)), "4");
    m_table.CurveAddValue(0, Time(7), 7);
    EXPECT_EQ(m_table.m_list.GetItemCount(), 4) << "a sample outside a block is listed at once";
}

// The tool bar is the bundle's tool-bar resource 290: its four buttons in its order, the
// pictures 16 by 15 of bitmap 290.
TEST_F(ChartTableWindow, TheToolBarIsTheBundlesToolBarResource)
{
    // The button IDs must match both the built tool bar and the bundle's resource, in the same
    // order.
    ASSERT_EQ(m_table.m_toolBar.GetCount(), 4);
    const UINT expected[] = {CChartTableAppearance::ID_PRINT, CChartTableAppearance::ID_COPY,
                             CChartTableAppearance::ID_EXPORT, CChartTableAppearance::ID_DOWNLOAD};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_table.m_toolBar.GetItemID(i), expected[i]) << i;
    // Each button is 7 pixels wider and 6 taller than its 16 by 15 picture.
    EXPECT_EQ(m_table.m_toolBar.GetButtonSize(), CSize(23, 21));
    SToolBarResource resource;
    ASSERT_TRUE(FindModuleToolBar(CChartTableAppearance::IDR_TOOLBAR, resource));
    EXPECT_EQ(resource.buttons, (std::vector<UINT>(std::begin(expected), std::end(expected))));
}

// A bundle's tool bar decides the buttons and their order; one without buttons, or none, leaves
// the built-in tool bar.
TEST(ChartTableToolBar, TheBundlesWhenItHasButtonsElseTheBuiltInOne)
{
    // The order the table uses when the bundle gives no buttons.
    const std::vector<UINT> builtIn{CChartTableAppearance::ID_PRINT, CChartTableAppearance::ID_COPY,
                                    CChartTableAppearance::ID_EXPORT, CChartTableAppearance::ID_DOWNLOAD};
    SToolBarResource reordered;
    reordered.width = 24;
    reordered.height = 22;
    // A 0 between buttons is kept in the chosen list just as it stands.
    reordered.buttons = {CChartTableAppearance::ID_DOWNLOAD, 0, CChartTableAppearance::ID_PRINT};
    // The empty resource has a width but no buttons. The "no button" case shows its width of 24 is
    // not used either: the built-in 16 comes back.
    SToolBarResource empty;
    empty.width = 24;
    struct SCase
    {
        const char* what;
        const SToolBarResource* bundle;
        std::vector<UINT> buttons;
        int width;
    };
    const SCase cases[] = {
        {"reordered", &reordered, reordered.buttons, 24},
        {"no button", &empty, builtIn, 16},
        {"none", nullptr, builtIn, 16},
    };
    for (const SCase& c : cases) {
        const SToolBarResource chosen = ChooseTableToolBar(c.bundle);
        EXPECT_EQ(chosen.buttons, c.buttons) << c.what;
        EXPECT_EQ(chosen.width, c.width) << c.what;
    }
}

// The clipboard and the exported file get the same text as Expected. The export ends with one more
// CRLF.
TEST_F(ChartTableWindow, CopyExportAndPrintTakeTheRowsAsShown)
{
    m_table.Copy();
    EXPECT_EQ(ClipboardText(CF_TEXT), Expected());
    const std::string dir = testing::TempDir() + "/sampling-table";
    std::filesystem::create_directories(dir);
    ExportListToFile(m_table.m_list, (dir + "/rows.txt").c_str());
    EXPECT_EQ(FileBytes(dir + "/rows.txt"), Expected() + "\r\n");
    // Printing goes to the file set by SetHistoryPrintOutput. The file must start with the PDF
    // header.
    SetHistoryPrintOutput((dir + "/rows.pdf").c_str());
    EXPECT_TRUE(m_table.Print());
    EXPECT_EQ(FileBytes(dir + "/rows.pdf").substr(0, 5), "%PDF-");
    // A folder that does not exist makes Print answer false.
    SetHistoryPrintOutput((dir + "/missing/rows.pdf").c_str());
    EXPECT_FALSE(m_table.Print());
    std::filesystem::remove_all(dir);
}

// OnBeginDownload empties the list at once.
TEST_F(ChartTableWindow, TheDownloadButtonBeepsWhileADownloadRuns)
{
    m_table.OnBeginDownload();
    EXPECT_EQ(m_table.m_list.GetItemCount(), 0) << "the download's values replace the rows";
    // While the download runs, the button's command does not reach the owner and gives one beep
    // instead. After OnEndDownload it reaches the owner as ID_HISTORY_DOWNLOAD_NOW.
    m_table.SendMessage(WM_COMMAND, CChartTableAppearance::ID_DOWNLOAD, 0);
    EXPECT_TRUE(m_owner.m_commands.empty());
    EXPECT_EQ(g_beeps.size(), 1u);
    m_table.OnEndDownload();
    m_table.SendMessage(WM_COMMAND, CChartTableAppearance::ID_DOWNLOAD, 0);
    EXPECT_EQ(m_owner.m_commands, (std::vector<UINT>{ID_HISTORY_DOWNLOAD_NOW}));
}

} // namespace
