// The data view's table and its exports: golden texts for all curves and for one, the order,
// repeats, blanks in analog values, file names and separators, the clipboard's two forms.
#include "chartdataviewdlg.h"
#include "charttest.h"

#include "ui/clipboard.h"
#include "ui/qtwidget.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using charttest::At;

class DataView : public charttest::ChartTest
{
protected:
    // Builds the fixed chart most tests read back: curve 0 is an analog flow curve in m3/h with
    // points at 10:00 and 10:01, and curve 1 is a digital pump curve in "x". The golden texts
    // below depend on these exact values, times and units.
    void Fill()
    {
        chart.AddSerie(7, "Flow", "Flow rate", true);
        chart.AddSerie(9, "Pump", "Pump run", false);
        chart.SetCurveUnits(0, "m3/h");
        chart.SetCurveUnits(1, "x");
        // 1234.5 is chosen because the chart shows it with a thousands blank, as "1 234.5". The
        // table and every export must carry the plain number instead.
        chart.AddValue(0, At(10, 0), 1234.5);
        chart.AddValue(0, At(10, 1), 2);
        // Pump's points are added newest first and Flow's oldest first. The table still lists
        // 10:01 before 10:00 for both, so row order comes from the times and not from the order
        // the points were added.
        chart.AddValue(1, At(10, 1), 1);
        chart.AddValue(1, At(10, 0), 0);
    }

    // Reads the file in binary mode so that the \r\n pairs stay as they were written. The
    // comparison with the golden strings is then byte for byte.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Golden text for the all-curves layout (selection 0). It has four tab-separated columns. Rows run
// newest time first, and within one time curves run in index order. Lines end in \r\n, but the
// last row has no line break after it.
const char* const kAllCurves = "Time\tDescription\tValue\tUnits\r\n"
                               "03/01/24 10:01:00\tFlow rate\t2\tm3/h\r\n"
                               "03/01/24 10:01:00\tPump run\t1\tx\r\n"
                               "03/01/24 10:00:00\tFlow rate\t1234.5\tm3/h\r\n"
                               "03/01/24 10:00:00\tPump run\t0\tx";

TEST_F(DataView, FilesHoldEveryPointOnceInTheFormatTheirNameSays)
{
    Fill();
    CString shown;
    // Reads the value as the chart displays it. The assertion proves the display form holds a
    // blank, so the file cases below show that the blank does not reach the export.
    chart.GetCurveXYValueText(0, 0, nullptr, &shown);
    ASSERT_EQ(shown, "1 234.5"); // the blank the list removes

    // Each case's name is appended straight to this directory.
    const std::string dir = ::testing::TempDir();
    // The CSV separator is whatever DataViewListSeparator returns, so the expected CSV text is
    // built from it rather than from a fixed comma.
    const std::string sep = DataViewListSeparator().Str();
    // Selection 0 means all curves, and selection n means curve n-1 alone. Only the last extension
    // of the name picks the format, and it is matched without regard to case. So "data.CSV" uses
    // the list separator, while "data.csv.bak" falls back to tab-separated text. A single-curve
    // header is "Time" plus the description and units.
    struct Case
    {
        const char* name;
        int selection;
        std::string expected;
    } cases[] = {
        {"all.txt", 0, kAllCurves},
        {"flow.txt", 1, "Time\tFlow rate m3/h\r\n03/01/24 10:01:00\t2\r\n03/01/24 10:00:00\t1234.5"},
        // A digital curve's title has no units; headers are trimmed.
        {"pump.txt", 2, "Time\tPump run\r\n03/01/24 10:01:00\t1\r\n03/01/24 10:00:00\t0"},
        {"data.CSV", 1,
         "Time" + sep + "Flow rate m3/h\r\n03/01/24 10:01:00" + sep + "2\r\n03/01/24 10:00:00" + sep +
             "1234.5"},
        {"data.csv.bak", 1, "Time\tFlow rate m3/h\r\n03/01/24 10:01:00\t2\r\n03/01/24 10:00:00\t1234.5"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + c.name;
        // The table is rebuilt for each case from the same chart. This shows that the selection
        // alone decides between the four-column and the two-column layout.
        ASSERT_TRUE(ExportDataViewFile(BuildDataViewTable(chart, c.selection), path.c_str())) << c.name;
        EXPECT_EQ(Read(path), c.expected) << c.name;
        // The file is removed so that a later run or case cannot pass by reading a stale file.
        std::remove(path.c_str());
    }
    // Export does not create missing directories. Failing to open the path is reported as false.
    EXPECT_FALSE(ExportDataViewFile(BuildDataViewTable(chart, 0), (dir + "missing/dir/x.txt").c_str()));
}

// A chart with a curve but no points still yields the four-column header. Here the header is
// followed by the line ending, unlike the golden texts, where the last line has none.
TEST_F(DataView, AChartWithoutPointsGivesTheHeaderLine)
{
    chart.AddSerie(7, "Flow", "Flow rate", true);
    EXPECT_EQ(DataViewText(BuildDataViewTable(chart, 0), "\t", "\r\n"),
              "Time\tDescription\tValue\tUnits\r\n");
    // Selection 5 is past the only curve, yet it produces the same all-curves header. An
    // out-of-range selection therefore does not fail.
    EXPECT_EQ(DataViewText(BuildDataViewTable(chart, 5), "\t", "\r\n"),
              "Time\tDescription\tValue\tUnits\r\n");
}

// Five values share one curve and one time: 0, 0, 5, 5, 6. Only exact repeats collapse, which
// leaves 0, 5 and 6. A 0 is treated like any other value. The 5 on curve B at the same time is
// kept, because a repeat needs both the same curve and the same value.
TEST_F(DataView, OnlyATrueRepeatIsListedOnce)
{
    chart.AddSerie(7, "A", "A", true);
    chart.AddSerie(8, "B", "B", true);
    // Same curve and time: equal values (0 included) show once, different ones both.
    for (double v : {0.0, 0.0, 5.0, 5.0, 6.0})
        chart.AddValue(0, At(9, 0), v);
    chart.AddValue(1, At(9, 0), 5);
    std::vector<std::string> values;
    const DataViewTable table = BuildDataViewTable(chart, 0);
    for (size_t row = 0; row < table.rows.size(); ++row)
        values.push_back(std::to_string(table.rows[row].curve) + ":" + table.Cell(row, 2));
    EXPECT_EQ(values, (std::vector<std::string>{"0:0", "0:5", "0:6", "1:5"}));
}

TEST_F(DataView, ClipboardGetsTabTextAndCsv)
{
    Fill();
    ASSERT_TRUE(CopyDataViewToClipboard(BuildDataViewTable(chart, 0), chart.m_hWnd));
    ASSERT_TRUE(OpenClipboard(nullptr));
    // A missing format gives "(none)" rather than a null pointer, so a failed expectation prints
    // something readable.
    auto text = [](UINT format) {
        HANDLE h = GetClipboardData(format);
        return h ? std::string(static_cast<const char*>(GlobalLock(h))) : std::string("(none)");
    };
    const std::string plain = text(CF_TEXT);
    // The "Csv" form is looked up by its registered name.
    const std::string csv = text(RegisterClipboardFormatA("Csv"));
    // Both forms are read before the clipboard is closed, and the expectations run afterwards on
    // the copies.
    CloseClipboard();
    // The CF_TEXT form is the tab text with \r\n, the same as the .txt export.
    EXPECT_EQ(plain, kAllCurves);
    const std::string sep = DataViewListSeparator().Str();
    // The CSV form uses the list separator and bare \n. A header and four rows joined this way
    // hold exactly four \n and no \r, which is what the next two checks prove.
    const std::string header = "Time" + sep + "Description" + sep + "Value" + sep + "Units\n";
    EXPECT_EQ(csv.substr(0, header.size()), header);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_EQ(csv.find('\r'), std::string::npos);
}

} // namespace

namespace {

// The hook runs inside the dialog's modal loop, so it can drive the controls while the window is
// up. Any other kind of modal loop is cancelled at once.
TEST_F(DataView, TheWindowListsTheSelectionAndCopies)
{
    Fill();
    std::vector<std::string> seen;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        HWND list = GetDlgItem(loop.window, IDC_DATA_VIEW_LIST);
        HWND combo = GetDlgItem(loop.window, IDC_DATA_VIEW_SERIES);
        seen.push_back(std::to_string(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) + " rows, " +
                       std::to_string(SendMessageA(combo, CB_GETCOUNT, 0, 0)) + " choices");
        // CB_SETCURSEL sends no notification of its own. The test therefore sends the CBN_CLOSEUP
        // command itself, and that is the message the dialog refills the list from.
        SendMessageA(combo, CB_SETCURSEL, 2, 0);
        SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDC_DATA_VIEW_SERIES, CBN_CLOSEUP), LPARAM(combo));
        seen.push_back(std::to_string(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) + " rows");
        // Copy writes what is listed now, which is Pump alone. It does not write the table the
        // dialog opened with.
        SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDC_DATA_VIEW_COPY, BN_CLICKED), 0);
        return IDCANCEL;
    });
    // Opens the data view. The call returns once the hook has answered IDCANCEL.
    chart.OnCommand(ID_CHART_DATA_VIEW);
    EXPECT_EQ(seen, (std::vector<std::string>{"4 rows, 3 choices", "2 rows"}));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(CF_TEXT);
    std::string text = h ? static_cast<const char*>(GlobalLock(h)) : "";
    CloseClipboard();
    // The copied text is the two-column Pump layout, the same as the pump.txt export.
    EXPECT_EQ(text, "Time\tPump run\r\n03/01/24 10:01:00\t1\r\n03/01/24 10:00:00\t0");
}

// Rows in their curves' colours on the panel colour: all curves, then one curve's rows in its own.
TEST_F(DataView, RowsAreDrawnInTheirCurvesColours)
{
    Fill();
    // A dark panel colour makes the curves' inks stand out. The list's background must take this
    // colour.
    const COLORREF panel = RGB(0, 0, 80);
    chart.SetPanelColor(long(panel));
    // Each entry counts the pixels of curve 0's colour and of curve 1's colour within one row.
    std::vector<std::vector<int>> inks; // per row: pixels of curve 0's colour, of curve 1's
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        HWND list = GetDlgItem(loop.window, IDC_DATA_VIEW_LIST);
        HWND combo = GetDlgItem(loop.window, IDC_DATA_VIEW_SERIES);
        // Selection 0 gives four rows, and selection 2 gives Pump's two rows. Together they append
        // six entries to inks.
        for (int selection : {0, 2}) {
            SendMessageA(combo, CB_SETCURSEL, WPARAM(selection), 0);
            SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDC_DATA_VIEW_SERIES, CBN_CLOSEUP),
                         LPARAM(combo));
            EXPECT_EQ(COLORREF(SendMessageA(list, LVM_GETBKCOLOR, 0, 0)), panel);
            const QImage shown = charttest::Shown(list);
            for (int row = 0; row < int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); ++row) {
                RECT r{};
                SendMessageA(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
                // Counting is clipped to the first 100 pixels, the time column, so each row's ink
                // is judged on the same cell.
                r.right = std::min<LONG>(r.right, 100); // the time column
                inks.push_back({charttest::InkPixels(shown, r, COLORREF(chart.GetCurve(0)->GetLineColor())),
                                charttest::InkPixels(shown, r, COLORREF(chart.GetCurve(1)->GetLineColor()))});
            }
        }
        return IDCANCEL;
    });
    chart.OnCommand(ID_CHART_DATA_VIEW);
    // All curves: Flow, Pump, Flow, Pump; then Pump's two rows.
    const std::vector<int> owner = {0, 1, 0, 1, 1, 1};
    ASSERT_EQ(inks.size(), owner.size());
    for (size_t row = 0; row < owner.size(); ++row) {
        EXPECT_GT(inks[row][size_t(owner[row])], 10) << "row " << row;
        EXPECT_EQ(inks[row][size_t(1 - owner[row])], 0) << "row " << row;
    }
}

// The window sizes: the list follows every edge, the buttons the bottom, Close the bottom right,
// and it never gets smaller than it opened.
TEST_F(DataView, ResizingKeepsTheAnchorsAndTheSmallestSize)
{
    Fill();
    struct Placed
    {
        RECT list, exportButton, close;
    };
    std::vector<Placed> placed;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        // Turns a control's screen rectangle into dialog client coordinates. MapWindowPoints maps
        // both corners as two POINTs.
        const auto rectOf = [&](int id) {
            RECT r{};
            HWND item = GetDlgItem(loop.window, id);
            GetWindowRect(item, &r);
            MapWindowPoints(nullptr, loop.window, reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        const auto place = [&] {
            placed.push_back({rectOf(IDC_DATA_VIEW_LIST), rectOf(IDC_DATA_VIEW_EXPORT), rectOf(IDCANCEL)});
        };
        RECT opened{};
        GetWindowRect(loop.window, &opened);
        place();
        // Grows the window by 60 wide and 40 high and keeps its position. The comparisons below
        // rely on these same two numbers.
        SetWindowPos(loop.window, nullptr, 0, 0, opened.right - opened.left + 60,
                     opened.bottom - opened.top + 40, SWP_NOMOVE | SWP_NOZORDER);
        place();
        MINMAXINFO info{};
        // The message is sent directly with a zeroed MINMAXINFO. The dialog's handler must set the
        // smallest track size to the size it opened with.
        SendMessageA(loop.window, WM_GETMINMAXINFO, 0, LPARAM(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, opened.right - opened.left);
        EXPECT_EQ(info.ptMinTrackSize.y, opened.bottom - opened.top);
        return IDCANCEL;
    });
    chart.OnCommand(ID_CHART_DATA_VIEW);
    ASSERT_EQ(placed.size(), 2u);
    const Placed& a = placed[0];
    const Placed& b = placed[1];
    // The list keeps its top-left corner and grows by the full 60 and 40. The export button keeps
    // its left edge and width and drops by 40. Close moves 60 right and 40 down.
    EXPECT_EQ(b.list.left, a.list.left);
    EXPECT_EQ(b.list.top, a.list.top);
    EXPECT_EQ(b.list.right, a.list.right + 60);
    EXPECT_EQ(b.list.bottom, a.list.bottom + 40);
    EXPECT_EQ(b.exportButton.left, a.exportButton.left);
    EXPECT_EQ(b.exportButton.top, a.exportButton.top + 40);
    EXPECT_EQ(b.exportButton.right - b.exportButton.left, a.exportButton.right - a.exportButton.left);
    EXPECT_EQ(b.close.left, a.close.left + 60);
    EXPECT_EQ(b.close.top, a.close.top + 40);
}

// The curve choice shows each curve's colour beside its name; "all curves" has none.
TEST_F(DataView, TheCurveChoiceDrawsEachCurvesColour)
{
    Fill();
    std::vector<std::vector<int>> inks; // per item: pixels of curve 0's colour, of curve 1's
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        // The combo's handle maps back to a Qt combo box. If it does not, the hook returns without
        // painting and the size assertion below fails.
        auto* widget =
            qobject_cast<QComboBox*>(WidgetFromHandle(GetDlgItem(loop.window, IDC_DATA_VIEW_SERIES)));
        if (!widget)
            return IDCANCEL;
        // The items as the dropped list's delegate paints them.
        QAbstractItemView* view = widget->view();
        const int rows = widget->count();
        // Each item is painted by the dropped list's own delegate into a 160 by 20 strip on white.
        // The pixel counts then come only from what the delegate draws.
        QImage list(160, 20 * rows, QImage::Format_RGB32);
        list.fill(Qt::white);
        {
            QPainter painter(&list);
            for (int row = 0; row < rows; ++row) {
                QStyleOptionViewItem option;
                option.rect = QRect(0, row * 20, 160, 20);
                view->itemDelegate()->paint(&painter, option, widget->model()->index(row, 0));
            }
        }
        for (int row = 0; row < rows; ++row) {
            const RECT r{0, row * 20, 160, row * 20 + 20};
            inks.push_back({charttest::InkPixels(list, r, COLORREF(chart.GetCurve(0)->GetLineColor())),
                            charttest::InkPixels(list, r, COLORREF(chart.GetCurve(1)->GetLineColor()))});
        }
        return IDCANCEL;
    });
    chart.OnCommand(ID_CHART_DATA_VIEW);
    ASSERT_EQ(inks.size(), 3u);
    // Item 0, all curves, shows neither curve's colour. Items 1 and 2 each show more than 50
    // pixels of their own curve's colour and none of the other's.
    EXPECT_EQ(inks[0], (std::vector<int>{0, 0}));
    EXPECT_GT(inks[1][0], 50);
    EXPECT_EQ(inks[1][1], 0);
    EXPECT_EQ(inks[2][0], 0);
    EXPECT_GT(inks[2][1], 50);
}

} // namespace

namespace {

// The list shows the table's cells where they belong, for all curves and for one: each row's
// time (shared by the curves sampled together), its curve's description and units, its value.
TEST_F(DataView, TheListShowsEachRowsCellsInTheirColumns)
{
    Fill();
    // The long unit shows that a column's text is read whole and not cut to the column width. It
    // still fits the 128-byte buffer used below.
    chart.SetCurveUnits(1, "a unit longer than a short text");
    using Rows = std::vector<std::vector<std::string>>;
    auto listed = [](HWND list) {
        Rows rows;
        const int count = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        // The column count comes from the list's header control. This lets the same reader handle
        // the four-column and the two-column layouts.
        const int columns =
            int(SendMessageA(HWND(SendMessageA(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            std::vector<std::string>& cells = rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                char buffer[128] = "";
                LVITEMA item{};
                item.iSubItem = c;
                item.pszText = buffer;
                item.cchTextMax = int(sizeof buffer);
                SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&item));
                cells.emplace_back(buffer);
            }
        }
        return rows;
    };
    std::vector<Rows> seen;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        HWND list = GetDlgItem(loop.window, IDC_DATA_VIEW_LIST);
        HWND combo = GetDlgItem(loop.window, IDC_DATA_VIEW_SERIES);
        seen.push_back(listed(list));
        for (int choice : {1, 2}) {
            SendMessageA(combo, CB_SETCURSEL, WPARAM(choice), 0);
            SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDC_DATA_VIEW_SERIES, CBN_CLOSEUP),
                         LPARAM(combo));
            seen.push_back(listed(list));
        }
        return IDCANCEL;
    });
    chart.OnCommand(ID_CHART_DATA_VIEW);
    // The first block is the all-curves list. The next two are curves 0 and 1 alone, each with
    // just the time and value columns.
    const std::vector<Rows> expected = {
        {{"03/01/24 10:01:00", "Flow rate", "2", "m3/h"},
         {"03/01/24 10:01:00", "Pump run", "1", "a unit longer than a short text"},
         {"03/01/24 10:00:00", "Flow rate", "1234.5", "m3/h"},
         {"03/01/24 10:00:00", "Pump run", "0", "a unit longer than a short text"}},
        {{"03/01/24 10:01:00", "2"}, {"03/01/24 10:00:00", "1234.5"}},
        {{"03/01/24 10:01:00", "1"}, {"03/01/24 10:00:00", "0"}},
    };
    EXPECT_EQ(seen, expected);
    const DataViewTable table = BuildDataViewTable(chart, 0);
    // Cell returns an empty string, not an error, past the last of the four rows or the four
    // columns.
    EXPECT_STREQ(table.Cell(4, 0), "") << "a row past the last";
    EXPECT_STREQ(table.Cell(0, 4), "") << "a column past the last";
}

} // namespace

namespace {

// Curves the host adds or removes while the data view is up (a page's script runs inside its
// modal loop): the choice names the chart's curves as they stand, each in its own colour, the
// curve listed alone stays listed while it is there, and every row is drawn in its own curve's
// colour. The choice and the rows named curves by index, so after a remove they named the next.
TEST_F(DataView, CurvesChangedWhileUpAreChosenAndDrawnAsTheyStand)
{
    // Holds what the hook reads once the chart has been changed under the open dialog.
    struct SSeen
    {
        std::vector<std::string> choices;
        int choice = -1;
        std::vector<std::string> values; // column 2 of all curves' rows, column 1 of one's
        int foreignInk = 0;              // pixels of rows drawn in another curve's colour
    };
    // choose is the combo item picked before the change, where 0 is all curves and n is curve n-1.
    // choices, choice and values are what must be shown afterwards. After removing Pump while it
    // is listed alone, the choice falls back to all curves. After adding Speed while Level is
    // chosen, Level stays chosen at item 3.
    const struct
    {
        const char* what;
        int choose; // before the change
        std::function<void(CCharter&)> change;
        std::vector<std::string> choices;
        int choice;
        std::vector<std::string> values;
    } cases[] = {
        {"the first removed, the second listed alone", 2, [](auto& c) { c.RemoveCurve(0); },
         {"Pump", "Level"}, 1, {"1", "0"}},
        {"the first removed, all listed", 0, [](auto& c) { c.RemoveCurve(0); },
         {"Pump", "Level"}, 0, {"1", "0", "50"}},
        {"the one listed alone removed", 2, [](auto& c) { c.RemoveCurve(1); },
         {"Flow", "Level"}, 0, {"2", "1234.5", "50"}},
        {"one added, the last listed alone", 3,
         [](auto& c) {
             c.AddSerie(11, "Speed", "Speed", true);
             c.SetCurveLineColor(3, 0x00C0C0);
             c.AddValue(3, At(9, 0), 7);
         },
         {"Flow", "Pump", "Level", "Speed"}, 3, {"50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one chart, so each case empties it and rebuilds it. That gives Flow,
        // Pump and Level, where Level has one point, 50, at 9:30, older than the others.
        while (chart.GetCurveCount() > 0)
            chart.RemoveCurve(0);
        Fill();
        chart.AddSerie(10, "Level", "Level", true);
        chart.AddValue(2, At(9, 30), 50);
        // Distinct line colours let the ink count tell any two curves apart.
        const long colours[] = {0x0000C0, 0x00A000, 0xC00000};
        for (int n = 0; n < 3; ++n)
            chart.SetCurveLineColor(n, colours[n]);
        SSeen seen;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::Dialog)
                return IDCANCEL;
            HWND list = GetDlgItem(loop.window, IDC_DATA_VIEW_LIST);
            HWND combo = GetDlgItem(loop.window, IDC_DATA_VIEW_SERIES);
            SendMessageA(combo, CB_SETCURSEL, WPARAM(c.choose), 0);
            SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDC_DATA_VIEW_SERIES, CBN_CLOSEUP),
                         LPARAM(combo));
            c.change(chart);
            const int count = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
            // Item 0 is the all-curves entry, so only the curve names from item 1 on are
            // collected.
            for (int item = 1; item < count; ++item) {
                char text[64] = "";
                SendMessageA(combo, CB_GETLBTEXT, WPARAM(item), LPARAM(text));
                seen.choices.emplace_back(text);
            }
            seen.choice = int(SendMessageA(combo, CB_GETCURSEL, 0, 0));
            const bool all = seen.choice == 0;
            const QImage shown = charttest::Shown(list);
            for (int row = 0; row < int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); ++row) {
                seen.values.push_back(ListViewItemText(list, row, all ? 2 : 1));
                // The row's curve by its description (all curves) or the one listed.
                int owner = all ? -1 : seen.choice - 1;
                for (int n = 0; all && n < chart.GetCurveCount(); ++n) {
                    if (ListViewItemText(list, row, 1) == chart.GetCurve(n)->GetDescription().Str())
                        owner = n;
                }
                RECT r{};
                SendMessageA(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
                r.right = std::min<LONG>(r.right, 100); // the time column
                // Every curve but the owner adds its ink in the time cell to foreignInk. That
                // total must stay 0.
                for (int n = 0; n < chart.GetCurveCount(); ++n) {
                    const COLORREF ink = COLORREF(chart.GetCurve(n)->GetLineColor());
                    if (n != owner)
                        seen.foreignInk += charttest::InkPixels(shown, r, ink);
                }
            }
            return IDCANCEL;
        });
        chart.OnCommand(ID_CHART_DATA_VIEW);
        EXPECT_EQ(seen.choices, c.choices);
        EXPECT_EQ(seen.choice, c.choice);
        EXPECT_EQ(seen.values, c.values);
        EXPECT_EQ(seen.foreignInk, 0);
    }
}

} // namespace
