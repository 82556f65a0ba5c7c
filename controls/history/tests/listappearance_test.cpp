// The chronology list: the order of its rows whatever order the values come in, the filter by
// series, the texts of values, what the appearance answers for a chronology control, and the
// list it shows, copies, exports and prints.
#include "historylisttest.h"

#include "framework/containerservices.h"
#include "framework/listhelpers.h"
#include "history/dynchartctrl.h"
#include "history/historylistcommands.h"
#include "history/listappearance.h"
#include "history/loggedtext.h"

#include "archive/exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The lists' download button must reach the control's own download command.
static_assert(ID_HISTORY_DOWNLOAD_NOW == kChartDownloadCommand);

namespace {

// Keeps the day number even when the status is changed, so Time(7, COleDateTime::null) is a null
// time whose m_dt is still 7; the cases below rely on that to show which parts of a time are
// compared.
COleDateTime Time(double date, COleDateTime::DateTimeStatus status = COleDateTime::valid)
{
    COleDateTime time(date);
    time.SetStatus(status);
    return time;
}

// Series "A" (analog) and "B" (digital), as the control adds them.
void AddSeries(CChartListAppearance& list)
{
    // Series A is index 0 (analog) and B is index 1 (digital); only B gets the ON/OFF texts, since
    // a digital value is written with them.
    list.AddCurve(1, "a", "A", true);
    list.AddCurve(1, "b", "B", false);
    list.SetCurveValueOneText(1, "ON");
    list.SetCurveValueZeroText(1, "OFF");
}

// The rows, each as "SERIES date value".
std::vector<std::string> Rows(const CChartListAppearance& list)
{
    // Rows are read in list order through GetRowValue; %g prints the date's m_dt, so Time(2) shows
    // as "2" and a NaN date as "nan".
    std::vector<std::string> rows;
    for (int r = 0; r < list.GetRowCount(); ++r) {
        const CChartListValue* value = list.GetRowValue(r);
        char text[96];
        std::snprintf(text, sizeof text, "%s %g %g", static_cast<const char*>(value->m_serie->m_description),
                      value->m_time.m_dt, value->m_value);
        rows.emplace_back(text);
    }
    return rows;
}

// One step of a case: a value added to series `serie` at `time`, or a change of the filter.
struct SStep
{
    int serie;  // -1: the step changes the filter (to `value`'s series, -1 for all)
    double time;
    double value;
};

// Each case starts from an empty list; e.g. "equal times below the listed ones" adds A(2,1),
// A(1,2), B(2,3), A(2,4) and expects A 2 1, B 2 3, A 2 4, A 1 2: a value whose time equals listed
// rows goes after them but above older times.
TEST(ChartListAppearance, RowsStandNewestFirstEqualTimesInArrivalOrderUnderAnyFilter)
{
    struct SCase
    {
        const char* what;
        std::vector<SStep> steps;
        std::vector<std::string> rows;
    };
    const SCase cases[] = {
        {"out of order", {{0, 2, 20}, {0, 1, 10}, {0, 3, 30}}, {"A 3 30", "A 2 20", "A 1 10"}},
        {"equal times below the listed ones",
         {{0, 2, 1}, {0, 1, 2}, {1, 2, 3}, {0, 2, 4}},
         {"A 2 1", "B 2 3", "A 2 4", "A 1 2"}},
        {"filter on: the other series stored, not listed",
         {{0, 1, 1}, {1, 2, 2}, {-1, 0, 1}, {0, 3, 3}, {1, 4, 4}},
         {"B 4 4", "B 2 2"}},
        {"filter off again: every value in time order",
         {{0, 1, 1}, {-1, 0, 1}, {1, 2, 2}, {0, 3, 3}, {-1, 0, -1}},
         {"A 3 3", "B 2 2", "A 1 1"}},
        {"a filtered insertion between hidden rows",
         {{0, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 4, 4}, {0, 5, 5}, {-1, 0, 0}, {0, 3, 6}},
         {"A 5 5", "A 3 6", "A 1 1"}},
        {"... and in its place among all",
         {{0, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 4, 4}, {0, 5, 5}, {-1, 0, 0}, {0, 3, 6}, {-1, 0, -1}},
         {"A 5 5", "B 4 4", "B 3 3", "A 3 6", "B 2 2", "A 1 1"}},
        {"a time that is not a number is the oldest",
         {{0, std::nan(""), 1}, {0, 1, 2}}, {"A 1 2", "A nan 1"}},
        // A download's order: each value at an end of the list, equal times there too.
        {"newest first",
         {{0, 3, 1}, {1, 3, 2}, {0, 2, 3}, {0, 2, 4}, {1, 1, 5}},
         {"A 3 1", "B 3 2", "A 2 3", "A 2 4", "B 1 5"}},
        {"oldest first",
         {{0, 1, 1}, {1, 1, 2}, {0, 2, 3}, {0, 2, 4}, {1, 3, 5}},
         {"B 3 5", "A 2 3", "A 2 4", "A 1 1", "B 1 2"}},
        {"oldest first, filter on",
         {{-1, 0, 0}, {0, 1, 1}, {1, 1, 2}, {0, 1, 3}, {0, 2, 4}},
         {"A 2 4", "A 1 1", "A 1 3"}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        CChartListAppearance list;
        AddSeries(list);
        for (const SStep& step : test.steps) {
            // A filter step passes GetSerie(int(value)); the cases that use -1 expect every series
            // listed again, and the filter holds only for values that come after it.
            if (step.serie < 0)
                list.SetFilter(list.GetSerie(int(step.value)));
            else
                list.CurveAddValue(step.serie, Time(step.time), step.value);
        }
        // The comparison is on the whole list, so a row in the wrong place or a hidden row shown
        // fails the case.
        EXPECT_EQ(Rows(list), test.rows);
    }
}

// Series A, B and C hold one value each; B is the filter when it is removed.
TEST(ChartListAppearance, RemovingTheFilteredSeriesListsAllAgainAndMovesTheLaterSeriesDown)
{
    CChartListAppearance list;
    AddSeries(list);
    list.AddCurve(1, "c", "C", true);
    list.CurveAddValue(0, Time(1), 1);
    list.CurveAddValue(1, Time(2), 2);
    list.CurveAddValue(2, Time(3), 3);
    list.SetFilter(list.GetSerie(1));
    list.RemoveCurve(1);
    // Removing the series that is the filter clears the filter, so C and A are both listed.
    EXPECT_EQ(list.GetFilter(), nullptr);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"C 3 3", "A 1 1"}));
    list.CurveAddValue(1, Time(4), 4); // index 1 is C now
    EXPECT_EQ(Rows(list).front(), "C 4 4");
    // After the removal only two series remain, so index 2 is past the end; -1 is refused as well.
    EXPECT_THROW(list.RemoveCurve(2), CInvalidArgException);
    EXPECT_THROW(list.CurveAddValue(2, Time(1), 1), CInvalidArgException);
    EXPECT_THROW(list.SetCurveUnits(-1, "m"), CInvalidArgException);
}

// Before the delete the rows are A 3 5, A 2 5, A 2 6, A 2 5, B 2 5, A 0 1; e.g. deleting A(2,5)
// removes the upper of the two A 2 5 rows and leaves the later one.
TEST(ChartListAppearance, DeletingTakesTheFirstEqualValueFromTheNewest)
{
    struct SCase
    {
        const char* what;
        int serie;
        COleDateTime time;
        double value;
        std::vector<std::string> rows;
    };
    // Its date is 7 while the stored null time holds 0, so a match between them shows that null
    // times are compared by status alone.
    const COleDateTime nullTime = Time(7, COleDateTime::null);
    const SCase cases[] = {
        {"the first of two equal ones", 0, Time(2), 5, {"A 3 5", "A 2 6", "A 2 5", "B 2 5", "A 0 1"}},
        {"another value at that time: nothing", 0, Time(2), 9, {"A 3 5", "A 2 5", "A 2 6", "A 2 5", "B 2 5", "A 0 1"}},
        {"another series: its own", 1, Time(2), 5, {"A 3 5", "A 2 5", "A 2 6", "A 2 5", "A 0 1"}},
        {"null times are equal whatever their dates", 0, nullTime, 1, {"A 3 5", "A 2 5", "A 2 6", "A 2 5", "B 2 5"}},
        {"an invalid time equals none", 0, Time(3, COleDateTime::invalid), 5,
         {"A 3 5", "A 2 5", "A 2 6", "A 2 5", "B 2 5", "A 0 1"}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        CChartListAppearance list;
        AddSeries(list);
        list.CurveAddValue(0, Time(2), 5);
        list.CurveAddValue(0, Time(3), 5);
        list.CurveAddValue(0, Time(2), 6);
        list.CurveAddValue(0, Time(2), 5);
        list.CurveAddValue(1, Time(2), 5);
        // The null time sorts last, below the row at time 0 that it would otherwise tie with.
        list.CurveAddValue(0, Time(0, COleDateTime::null), 1);
        // One delete per case on a fresh list, so each case sees the same six rows.
        list.CurveDeleteValue(test.serie, test.time, test.value);
        EXPECT_EQ(Rows(list), test.rows);
    }
}

// Columns hold the time at 0, the value text at 1 and the description at 2;
// FormatLoggedNumber(5.0, 0) writes a whole number with no decimals.
TEST(ChartListAppearance, ValueTexts)
{
    EXPECT_EQ(std::string(FormatLoggedNumber(5.0, 0)), "5");
    // Zero counts as fractional: it is written with the user's fractional digits, as 0.5 is.
    EXPECT_EQ(std::string(FormatLoggedNumber(0.0, 0)).size(), std::string(FormatLoggedNumber(0.5, 0)).size());
    EXPECT_GT(std::string(FormatLoggedNumber(0.0, 0)).size(), 1u);

    // `format` goes to SetCurveFormat and `text` is the expected value column.
    struct SCase
    {
        bool analog;
        const char* units;
        int format;
        double value;
        std::string text;
    };
    // A digital value is the zero text only when it is 0 or -0.0, so even 1e-300 reads "ON"; an
    // analog value is followed by two spaces and the units, and by one trailing space when the
    // units are empty.
    const SCase cases[] = {
        {false, "", 0, 0.5, "ON"},
        {false, "", 0, 1.0, "ON"},
        {false, "", 0, 0.0, "OFF"},
        {false, "", 0, -0.0, "OFF"},
        {false, "", 0, 1e-300, "ON"},
        {true, "m3", 0, 12.0, "12  m3"},
        {true, "", 0, 12.0, "12 "},
        {true, "bar", 0, -3.0, "-3  bar"},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.text);
        CChartListAppearance list;
        list.AddCurve(1, "t", "T", test.analog);
        list.SetCurveValueOneText(0, "ON");
        list.SetCurveValueZeroText(0, "OFF");
        list.SetCurveUnits(0, test.units);
        list.SetCurveFormat(0, test.format);
        list.CurveAddValue(0, Time(1), test.value);
        // The value text depends on whether the series is analog, its units and its one/zero
        // texts; column 2 always shows the description "T".
        EXPECT_EQ(std::string(list.GetRowText(0, 1)), test.text);
        EXPECT_EQ(std::string(list.GetRowText(0, 2)), "T");
    }
}

// Whole numbers inside the 32-bit int range count as integral; zero, numbers near zero, numbers
// outside that range and values more than about 1e-9 off a whole number count as fractional
// (3.0000000001 is integral, 3.00000001 is not).
TEST(ChartListAppearance, FractionalValues)
{
    const std::pair<double, BOOL> cases[] = {
        {0.0, TRUE},           {5e-9, TRUE},          {-5e-9, TRUE},         {1.0, FALSE},
        {-7.0, FALSE},         {2.5, TRUE},           {3.0000000001, FALSE}, {3.00000001, TRUE},
        {2147483647.0, FALSE}, {2147483648.0, TRUE},  {-2147483648.0, FALSE}, {-2147483649.0, TRUE},
    };
    for (const auto& [value, fractional] : cases)
        EXPECT_EQ(IsFractionalValue(value), fractional) << value;
}

// A chronology list ignores the chart's zoom, scroll, cursor and title setters: afterwards the
// getters answer TRUE, TRUE, TRUE, 0 and an empty title whatever was written.
TEST(ChartListAppearance, WhatAChronologyControlAnswers)
{
    CChartListAppearance list;
    list.SetAutomaticZoomState(FALSE);
    list.SetAutomaticScrollState(FALSE);
    list.SetAutomaticVerticalScrollState(FALSE);
    list.SetCursorsState(2);
    list.SetPanelTitle("Trend");
    EXPECT_TRUE(list.GetAutomaticZoomState());
    EXPECT_TRUE(list.GetAutomaticScrollState());
    EXPECT_TRUE(list.GetAutomaticVerticalScrollState());
    EXPECT_EQ(list.GetCursorsState(), 0);
    EXPECT_TRUE(list.GetPanelTitle().IsEmpty());
    // The time scale colour can be neither written nor read; each try throws
    // CPellinxDispatchException, with different codes for the write and the read.
    try {
        list.SetTimeScaleColor(0xFF);
        ADD_FAILURE() << "written";
    } catch (const CPellinxDispatchException& e) {
        EXPECT_EQ(e.m_wCode, 383);
    }
    try {
        list.GetTimeScaleColor();
        ADD_FAILURE() << "read";
    } catch (const CPellinxDispatchException& e) {
        EXPECT_EQ(e.m_wCode, 394);
    }
}

// The list window is made under a COwnerWindow and gets A(1,3), B(2,1) and A(2,4); B comes before
// A(2,4) because equal times keep arrival order, so the rows are B 2 ON, A 2 "4  m", A 1 "3  m".
class ChartListWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_owner.Make());
        // Create answers 0 on success.
        ASSERT_EQ(m_list.Create(nullptr, &m_owner), 0);
        const RECT area{0, 0, 480, 380};
        m_list.Resize(0, &area);
        AddSeries(m_list);
        m_list.SetCurveUnits(0, "m");
        m_list.CurveAddValue(0, Time(1), 3);
        m_list.CurveAddValue(1, Time(2), 1);
        m_list.CurveAddValue(0, Time(2), 4);
    }
    void TearDown() override
    {
        // Clears the print output path that the copy and print test sets.
        SetHistoryPrintOutput(CString());
        m_owner.DestroyWindow();
    }
    // One row's three columns joined by tabs, as the copied and exported text writes them.
    std::string Line(int row)
    {
        return std::string(m_list.GetRowText(row, 0)) + "\t" + std::string(m_list.GetRowText(row, 1)) + "\t" +
               std::string(m_list.GetRowText(row, 2));
    }
    std::string Expected()
    {
        // A header line and then each row, each starting with CRLF, so the text has no CRLF at its
        // end; the exported file adds one.
        std::string text = "Time\tValue\tMessage";
        for (int r = 0; r < m_list.GetRowCount(); ++r)
            text += "\r\n" + Line(r);
        return text;
    }

    COwnerWindow m_owner;
    CChartListAppearance m_list;
};

// The filter box has an entry for all series followed by one per series; entry 0 (all) is chosen
// at first.
TEST_F(ChartListWindow, TheListShowsTheRowsAndTheFilterBoxTheSeries)
{
    CListCtrl& shown = m_list.GetDialog().m_list;
    CComboBox& box = m_list.GetDialog().m_filterBox;
    ASSERT_EQ(shown.GetItemCount(), 3);
    EXPECT_EQ(std::string(shown.GetItemText(0, 2)), "B");
    EXPECT_EQ(std::string(shown.GetItemText(0, 1)), "ON");
    EXPECT_EQ(std::string(shown.GetItemText(1, 1)), "4  m");
    EXPECT_EQ(std::string(shown.GetItemText(2, 1)), "3  m");
    EXPECT_FALSE(std::string(shown.GetItemText(2, 0)).empty());
    ASSERT_EQ(box.GetCount(), 3);
    EXPECT_EQ(box.GetCurSel(), 0);
    // Saves a picture of the owner window and expects its 500 by 400 size.
    EXPECT_EQ(SaveShown(m_owner.m_hWnd, "chronologylist.png"), QSize(500, 400));

    // The user picks series A; its description changes while it is the filter.
    box.SetCurSel(1);
    // Called directly because CB_SETCURSEL sends no selection-change notification.
    m_list.GetDialog().OnFilterChange();
    EXPECT_EQ(shown.GetItemCount(), 2);
    // Renaming the filtered series renames its box entry and its listed rows while keeping the
    // entry chosen.
    m_list.SetCurveDescription(0, "Level");
    EXPECT_EQ(box.GetCurSel(), 1) << "the entry stays chosen";
    CString entry;
    box.GetLBText(1, entry);
    EXPECT_EQ(std::string(entry), "Level");
    EXPECT_EQ(std::string(shown.GetItemText(0, 2)), "Level");

    // Removing the filtered series drops its entry and returns the box to "all", leaving only B's
    // row.
    m_list.RemoveCurve(0);
    EXPECT_EQ(box.GetCount(), 2);
    EXPECT_EQ(box.GetCurSel(), 0);
    EXPECT_EQ(shown.GetItemCount(), 1);
}

TEST_F(ChartListWindow, TheButtonsShowTheBundlesIcons)
{
    struct SCase
    {
        CButtonTip* button;
        int icon;
    };
    CDialogDbList& dialog = m_list.GetDialog();
    const SCase cases[] = {
        {&dialog.m_print, 202}, {&dialog.m_copy, 232}, {&dialog.m_export, 233}, {&dialog.m_download, 234}};
    // LoadIcon answers the same shared handle for the same resource, so the handle compare proves
    // the button shows that icon.
    for (const SCase& c : cases) {
        HICON icon = ::LoadIconA(GetModuleResources(), MAKEINTRESOURCEA(c.icon));
        ASSERT_NE(icon, nullptr) << c.icon;
        EXPECT_EQ(c.button->GetIcon(), icon) << c.icon;
        EXPECT_NE(c.button->GetStyle() & BS_ICON, 0u) << c.icon;
    }
}

// Copy, export and print all take the rows as the list control shows them; e.g. the clipboard text
// equals Expected() exactly.
TEST_F(ChartListWindow, CopyExportAndPrintTakeTheRowsAsShown)
{
    CListCtrl& shown = m_list.GetDialog().m_list;
    EXPECT_EQ(std::string(ListCtrlToText(shown, "\t", "\r\n")), Expected());

    m_list.Copy();
    EXPECT_EQ(ClipboardText(CF_TEXT), Expected());

    const std::string dir = testing::TempDir() + "/chronology-list";
    std::filesystem::create_directories(dir);
    ExportListToFile(shown, (dir + "/rows.txt").c_str());
    // The exported file ends with CRLF after the last row.
    EXPECT_EQ(FileBytes(dir + "/rows.txt"), Expected() + "\r\n");

    SetHistoryPrintOutput((dir + "/rows.pdf").c_str());
    EXPECT_TRUE(m_list.Print());
    EXPECT_EQ(FileBytes(dir + "/rows.pdf").substr(0, 5), "%PDF-");
    // A print that cannot happen says so to whoever asked (a page's script).
    SetHistoryPrintOutput((dir + "/missing/rows.pdf").c_str());
    EXPECT_FALSE(m_list.Print());
    std::filesystem::remove_all(dir);
}

// A download's block of values is listed once, at the block's end: every value of it, also
// when a value of the block fails.
TEST_F(ChartListWindow, ABlockOfValuesIsListedWholeAtItsEnd)
{
    CListCtrl& shown = m_list.GetDialog().m_list;
    {
        // The inner block ends first, yet the rows are checked only after the outer block ends.
        const CChartValueBlock block(&m_list);
        {
            const CChartValueBlock inner(&m_list);
            m_list.CurveAddValue(0, Time(3), 5);
        }
        m_list.CurveAddValue(1, Time(4), 0);
        // Index 7 names no series, so the add throws while the block is open; the values before
        // and after it are still listed.
        EXPECT_THROW(m_list.CurveAddValue(7, Time(5), 1), CInvalidArgException);
        m_list.CurveDeleteValue(0, Time(1), 3);
    }
    // Trace: A(1,3) deleted, B(4,0) and A(3,5) added, giving B 4 OFF, A 3 "5  m", B 2 ON, A 2 "4
    // m".
    ASSERT_EQ(shown.GetItemCount(), 4);
    EXPECT_EQ(std::string(shown.GetItemText(0, 1)), "OFF");
    EXPECT_EQ(std::string(shown.GetItemText(1, 1)), "5  m");
    EXPECT_EQ(std::string(shown.GetItemText(3, 1)), "4  m");
    m_list.CurveAddValue(0, Time(6), 6);
    EXPECT_EQ(shown.GetItemCount(), 5) << "a value outside a block is listed at once";
}

// OnBeginDownload empties the list and disables the download button until OnEndDownload; a value
// added in between is the only row left.
TEST_F(ChartListWindow, ADownloadEmptiesTheListAndTheDownloadButtonAsksTheOwner)
{
    m_list.OnBeginDownload();
    EXPECT_EQ(m_list.GetDialog().m_list.GetItemCount(), 0);
    EXPECT_FALSE(m_list.GetDialog().m_download.IsWindowEnabled());
    m_list.CurveAddValue(0, Time(5), 1);
    m_list.OnEndDownload();
    EXPECT_TRUE(m_list.GetDialog().m_download.IsWindowEnabled());
    EXPECT_EQ(m_list.GetDialog().m_list.GetItemCount(), 1);
    // The download button sends ID_HISTORY_DOWNLOAD_NOW to the owner, which records it in
    // m_commands.
    m_list.GetDialog().OnDownload();
    EXPECT_EQ(m_owner.m_commands, (std::vector<UINT>{ID_HISTORY_DOWNLOAD_NOW}));
}

} // namespace
