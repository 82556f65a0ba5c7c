// Keys, commands, menus, zoom and scroll steps, the data stream and the configuration run.
#include "charttest.h"

#include "datastream.h"
#include "registry.h"

#include <cstdlib>
#include <filesystem>

using namespace charttest;

namespace {

// Fixture showing one hour, 10:00 to 11:00, on the bottom axis, with one curve on tag 1 whose
// value axis runs from 0 to 100.
struct InputFixture : ChartTest
{
    void SetUp() override
    {
        ChartTest::SetUp();
        chart.SetBottomAxisMinMax(At(10, 0), At(11, 0));
        curve = chart.AddSerie(1, "a", "", true);
        chart.SetCurveMinMax(curve, 0, 100);
        Settle();
    }
    // Sets the keyboard state so that the key handler sees the requested Shift and Ctrl. It then
    // clears the state again so that later keys and tests start with no modifiers. The repeat
    // count goes in the low word of lParam.
    void Key(UINT key, bool shift, bool ctrl, UINT repeat = 1)
    {
        BYTE state[256] = {};
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(state);
        SendMessageA(chart.m_hWnd, WM_KEYDOWN, key, LPARAM(repeat));
        BYTE none[256] = {};
        SetKeyboardState(none);
    }
    std::pair<double, double> Bottom()
    {
        return {chart.BottomAxis().GetMinimum(), chart.BottomAxis().GetMaximum()};
    }
    std::pair<double, double> Value()
    {
        return {chart.CustomAxis(curve)->GetMinimum(), chart.CustomAxis(curve)->GetMaximum()};
    }
    int curve = -1;
};

// Records each pull and answers with what it was told to.
struct RecordingStream : CCharterDataStream
{
    int Request(int64_t start, int64_t end) override
    {
        pulls.emplace_back(start, end);
        if (m_loadedStart == 0 && m_loadedEnd == 0) {
            m_loadedStart = start;
            m_loadedEnd = end;
        }
        m_loadedStart = std::min(m_loadedStart, start);
        m_loadedEnd = std::max(m_loadedEnd, end);
        return answer;
    }
    std::vector<std::pair<int64_t, int64_t>> pulls;
    int answer = 1;
};

// The seconds value that TimeLongToDouble turns into the same time as At(10, 0).
constexpr int64_t kTen = 1709287200; // 2024-03-01 10:00 UTC

} // namespace

TEST_F(InputFixture, KeyTable)
{
    // One hour in the axis' day units, the span shown before each key.
    const double day = 1.0 / 24; // the hour shown
    const double t0 = At(10, 0).m_dt;
    struct Case
    {
        UINT key;
        bool shift, ctrl;
        double bottomMin, bottomMax; // relative to 10:00, in hours of the span
        double valueMin, valueMax;
    } cases[] = {
        {VK_RIGHT, false, false, 0.05, 1.05, 0, 100},
        {VK_LEFT, false, false, -0.05, 0.95, 0, 100},
        {VK_NEXT, false, false, 0.75, 1.75, 0, 100},
        {VK_PRIOR, false, false, -0.75, 0.25, 0, 100},
        {VK_NEXT, true, false, 0, 1, 0, 100},
        {VK_PRIOR, false, true, 0, 1, 0, 100},
        {VK_RIGHT, false, true, 0.05, 0.95, 0, 100},
        {VK_LEFT, false, true, -0.05, 1.05, 0, 100},
        {VK_UP, false, false, 0, 1, 5, 105},
        {VK_DOWN, false, false, 0, 1, -5, 95},
        {VK_UP, false, true, 0, 1, 5, 95},
        {VK_DOWN, false, true, 0, 1, -5, 105},
        {VK_UP, true, false, 0, 1, 0, 100},
        {VK_DOWN, true, true, 0, 1, 0, 100},
        {VK_ADD, false, false, 0.05, 0.95, 5, 95},
        {VK_SUBTRACT, true, true, -0.05, 1.05, -5, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.shift ? " shift" : "") + (c.ctrl ? " ctrl" : ""));
        // Both ranges are reset before each key, so every case starts from the same hour and the
        // same 0 to 100.
        chart.BottomAxis().SetMinMax(t0, t0 + day);
        chart.CustomAxis(curve)->SetMinMax(0, 100);
        Key(c.key, c.shift, c.ctrl);
        EXPECT_NEAR(Bottom().first, t0 + c.bottomMin * day, 1e-9);
        EXPECT_NEAR(Bottom().second, t0 + c.bottomMax * day, 1e-9);
        EXPECT_NEAR(Value().first, c.valueMin, 1e-9);
        EXPECT_NEAR(Value().second, c.valueMax, 1e-9);
    }
    // Escape goes back to the stored ranges.
    Key(VK_ESCAPE, false, false);
    EXPECT_NEAR(Bottom().first, t0, 1e-9);
}

TEST_F(InputFixture, ShiftRightMovesTheCursorThenStops)
{
    chart.SetCursorsState(2);
    Settle();
    CRect plot = chart.GetPlotRect();
    int x = chart.GetCursorPosition(0);
    // With two cursors, the first starts a quarter of the plot's width in from its left edge.
    EXPECT_EQ(x, plot.left + (plot.right - plot.left) / 4);
    Key(VK_RIGHT, true, false, 1);
    EXPECT_EQ(chart.GetCursorPosition(0), x + 1);
    // A repeat count of 1 moves one pixel, and 2 moves ten. After 200 presses with a count of 3,
    // the cursor stops exactly at the plot's right edge.
    Key(VK_RIGHT, true, false, 2);
    EXPECT_EQ(chart.GetCursorPosition(0), x + 11);
    for (int i = 0; i < 200; ++i)
        Key(VK_RIGHT, true, false, 3);
    EXPECT_EQ(chart.GetCursorPosition(0), plot.right);
    // Shift+Ctrl moves the second cursor, to the left edge at most.
    for (int i = 0; i < 200; ++i)
        Key(VK_LEFT, true, true, 3);
    EXPECT_EQ(chart.GetCursorPosition(1), plot.left);
    // On a tracked curve the cursor jumps from point to point.
    for (int m = 0; m <= 60; m += 15)
        chart.AddValue(curve, At(10, m), double(m));
    chart.SetTrackingSerie(curve);
    // Tracking a curve turns its points visible.
    EXPECT_EQ(chart.GetCurvePointVisibility(curve), 1);
    chart.SetCursorPosition(0, chart.BottomAxis().CalcPosValue(At(10, 5).m_dt));
    Key(VK_RIGHT, true, false, 1);
    EXPECT_EQ(chart.GetCursorPosition(0), chart.BottomAxis().CalcPosValue(At(10, 15).m_dt));
    Key(VK_RIGHT, true, false, 5);
    EXPECT_EQ(chart.GetCursorPosition(0), chart.BottomAxis().CalcPosValue(At(10, 30).m_dt));
    Key(VK_LEFT, true, false, 1);
    EXPECT_EQ(chart.GetCursorPosition(0), chart.BottomAxis().CalcPosValue(At(10, 15).m_dt));
    // Untracking gives the points back their visibility.
    chart.SetTrackingSerie(-1);
    EXPECT_EQ(chart.GetCurvePointVisibility(curve), 0);
}

TEST_F(InputFixture, ContextMenuByRightClick)
{
    Settle();
    CRect plot = chart.GetPlotRect();
    int x = plot.CenterPoint().x, y = plot.CenterPoint().y;
    // A click without moving: the menu (from a message of its own, once the release has
    // returned), and a dismissed menu posts command 0 to the parent.
    SendMessageA(chart.m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    SendMessageA(chart.m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(x, y));
    EXPECT_TRUE(menus.empty()) << "not inside the release";
    Settle();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<UINT>{32772, 32771, 32823, UINT(-1)}));
    Settle();
    EXPECT_EQ(parent.commands, (std::vector<WPARAM>{0}));
    // A drag that scrolled opens none.
    SendMessageA(chart.m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    // A 40-pixel move with the right button held scrolls the chart. The release then opens no
    // menu, so menus keeps one entry.
    SendMessageA(chart.m_hWnd, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(x + 40, y));
    SendMessageA(chart.m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(x + 40, y));
    Settle();
    EXPECT_EQ(menus.size(), 1u);
    // Choosing "2 Cursors" sets them and the tool bar shows it.
    menuAnswer = ID_MENU_CURSORS_2;
    // Choosing two cursors also presses that tool-bar button, releases the one for none and
    // enables the tool bar's combo.
    chart.OnContextMenu(CPoint(x, y));
    EXPECT_EQ(chart.GetCursorsState(), 2);
    EXPECT_TRUE(chart.GetToolBar()->IsPressed(ID_CHART_CURSORS_2));
    EXPECT_FALSE(chart.GetToolBar()->IsPressed(ID_CHART_CURSORS_0));
    EXPECT_TRUE(chart.GetToolBar()->GetCombo().IsWindowEnabled());
    menuAnswer = ID_MENU_LEGEND;
    chart.OnContextMenu(CPoint(x, y));
    EXPECT_TRUE(chart.IsLegendOpen());
    // Another item goes to the parent as it is.
    menuAnswer = 40001;
    // An item the chart does not handle itself reaches the parent unchanged, after command 0 from
    // the first menu.
    chart.OnContextMenu(CPoint(x, y));
    Settle();
    EXPECT_EQ(parent.commands, (std::vector<WPARAM>{0, 40001}));
}

TEST_F(InputFixture, CurvesMenuTogglesPoints)
{
    menuAnswer = 1;
    chart.OnCommand(ID_CHART_POINTS_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<UINT>{1}));
    // Answering item 1 turns on point visibility for curve 0.
    EXPECT_EQ(chart.GetCurvePointVisibility(curve), 1);
    chart.RemoveCurve(curve);
    menuAnswer = 0;
    // With no curves left, the menu still holds one item, with id 0.
    chart.OnCommand(ID_CHART_POINTS_MENU);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], (std::vector<UINT>{0}));
}

TEST_F(InputFixture, LegendOpensAndCloses)
{
    struct Case
    {
        bool open;
        int show;
        bool after;
    } cases[] = {{true, 1, true}, {true, 0, false}, {false, 1, true}, {false, 0, true}};
    for (const Case& c : cases) {
        if (chart.IsLegendOpen() != c.open) {
            chart.Legend(0);
            Settle();
        }
        ASSERT_EQ(bool(chart.IsLegendOpen()), c.open);
        chart.Legend(c.show);
        Settle(); // a close is posted to the legend
        EXPECT_EQ(bool(chart.IsLegendOpen()), c.after);
        EXPECT_EQ(chart.GetToolBar()->IsPressed(ID_CHART_LEGEND), c.after);
    }
}

TEST_F(InputFixture, DataStreamPullWindows)
{
    RecordingStream stream;
    // Initialising pulls at once. With the default delta of 0.25 on a one-hour span, it asks for
    // 900 extra seconds on each side. It registers one series for tag 1 and turns off the time
    // axis' autoscale.
    chart.InitializeDataStream(&stream, kTen, kTen + 3600);
    ASSERT_EQ(stream.pulls.size(), 1u);
    EXPECT_EQ(stream.pulls[0], std::make_pair(kTen - 900, kTen + 3600 + 900));
    EXPECT_EQ(stream.m_series.size(), 1u);
    EXPECT_EQ(stream.m_series[0].m_tag, 1u);
    EXPECT_EQ(chart.GetBottomAxisAutoScale(), 0);
    // The visible range near the loaded start: one span earlier is pulled.
    stream.pulls.clear();
    stream.m_loadedStart = kTen - 3600;
    stream.m_loadedEnd = kTen + 3 * 3600;
    // A visible range well inside the loaded one pulls nothing. Moved nearer the loaded start, it
    // pulls one visible span of 1200 seconds that ends where the loaded range begins.
    chart.BottomAxis().SetMinMax(At(9, 10).m_dt, At(9, 30).m_dt);
    chart.RequestDataStream();
    EXPECT_TRUE(stream.pulls.empty());
    chart.BottomAxis().SetMinMax(At(9, 4).m_dt, At(9, 24).m_dt);
    chart.RequestDataStream();
    ASSERT_EQ(stream.pulls.size(), 1u);
    EXPECT_EQ(stream.pulls[0], std::make_pair(kTen - 3600 - 1200, kTen - 3600));
    // Points come in with the curve's offset, as single values do.
    chart.GetCurve(curve)->SetOffset(10);
    stream.m_series[0].m_points = {{At(10, 0).m_dt, 1.0}, {At(10, 1).m_dt, 2.0}};
    stream.pulls.clear();
    stream.m_loadedStart = kTen;
    chart.BottomAxis().SetMinMax(At(10, 0).m_dt, At(10, 20).m_dt);
    chart.RequestDataStream();
    EXPECT_EQ(stream.pulls.size(), 1u);
    ASSERT_EQ(chart.GetCurveValueCount(curve), 2);
    EXPECT_EQ(chart.Series(curve)->YValue(0), 11);
    // A pull answered 0 adds nothing.
    stream.answer = 0;
    chart.BottomAxis().SetMinMax(At(9, 0).m_dt, At(9, 30).m_dt);
    chart.RequestDataStream();
    EXPECT_EQ(chart.GetCurveValueCount(curve), 2);
}

TEST_F(InputFixture, DataStreamPeriodDelta)
{
    struct Case
    {
        float delta;
        int64_t margin;
    } cases[] = {{0.10f, 360}, {1.00f, 3600}, {0.25f, 900}};
    for (const Case& c : cases) {
        SetDataStreamPeriodDelta(c.delta);
        RecordingStream stream;
        chart.InitializeDataStream(&stream, kTen, kTen + 3600);
        ASSERT_EQ(stream.pulls.size(), 1u);
        EXPECT_EQ(stream.pulls[0], std::make_pair(kTen - c.margin, kTen + 3600 + c.margin));
    }
    // Detaches the stream so the chart keeps no pointer to the loop's local stream once it is
    // gone.
    chart.InitializeDataStream(nullptr, 0, 0);
}

TEST(TimeConversion, SecondsAndDates)
{
    EXPECT_DOUBLE_EQ(CCharterGraph::TimeLongToDouble(kTen), Date(2024, 3, 1, 10));
    EXPECT_EQ(CCharterGraph::TimeDoubleToLong(COleDateTime(Date(2024, 3, 1, 10))), kTen);
    // A date before the range the conversion accepts, or NaN, throws rather than returning a
    // number.
    EXPECT_THROW(CCharterGraph::TimeDoubleToLong(COleDateTime(Date(1850, 1, 1))), CException);
    EXPECT_THROW(CCharterGraph::TimeDoubleToLong(COleDateTime(std::nan(""))), CException);
}

TEST_F(InputFixture, ConfigurationRunRules)
{
    chart.SetCurveLineColor(curve, 0x123456);
    // Cancel after only changing colours: restored in place.
    {
        // The copy taken before the changes is the backup that ConfigurationDone compares against
        // and restores from.
        CCharterGraph backup(chart);
        EXPECT_TRUE(chart.SettingsEqual(backup));
        chart.SetCurveLineColor(curve, 0xABCDEF);
        chart.SetPanelColor(0x00FF00);
        EXPECT_FALSE(chart.SettingsEqual(backup));
        chart.AddValue(curve, At(10, 0), 5.0);
        // Cancelling after only colour changes restores the line and panel colours in place. The
        // point added after the backup survives, so the curves were not set up again.
        chart.ConfigurationDone(backup, IDCANCEL);
        EXPECT_EQ(chart.GetCurveLineColor(curve), 0x123456);
        EXPECT_EQ(chart.Series(curve)->GetColor(), COLORREF(0x123456));
        EXPECT_EQ(chart.GetPanelColor(), long(backup.GetPanelColor()));
        EXPECT_EQ(chart.GetCurveValueCount(curve), 1); // not initialised again
    }
    // Cancel after adding a curve: the old curves and axes come back, initialised again.
    {
        CCharterGraph backup(chart);
        chart.AddSerie(7, "new", "", true);
        // Cancelling after adding a curve brings back one curve, one series and one axis, all set
        // up again. That empties curve 0's points but keeps its backed-up colour.
        chart.ConfigurationDone(backup, IDCANCEL);
        EXPECT_EQ(chart.GetCurveCount(), 1);
        EXPECT_EQ(chart.SeriesCount(), 1);
        EXPECT_EQ(chart.CustomAxisCount(), 1);
        EXPECT_EQ(chart.GetCurveValueCount(curve), 0);
        EXPECT_EQ(chart.Series(curve)->GetColor(), COLORREF(0x123456));
    }
    // OK without a change keeps the global change flag; with one it sets it.
    {
        CCharterGraph backup(chart);
        // Taking OK with the settings unchanged leaves the global change flag clear. Renaming the
        // curve first makes the second OK set it.
        chart.ConfigurationDone(backup, IDOK);
        EXPECT_FALSE(chart.GetGlobalChange());
        chart.SetCurveName(curve, "renamed");
        chart.ConfigurationDone(backup, IDOK);
        EXPECT_TRUE(chart.GetGlobalChange());
    }
}

TEST(DataStreamDelta, ReadFromTheUsersSettings)
{
    char pattern[] = "/tmp/qxchart-delta-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    // The registry store is redirected to a fresh temporary directory, so the test neither reads
    // nor writes the user's real settings.
    setenv("QX_REGISTRY_DIR", (dir + "/store").c_str(), 1);
    // No key: the default.
    EXPECT_FLOAT_EQ(ReadDataStreamPeriodDelta(), 0.25f);
    CRegistry registry;
    ASSERT_TRUE(registry.Create("Software\\Brannoc\\Vistrel"));
    struct Case
    {
        DWORD value;
        float delta;
    } cases[] = {{5, 0.25f},   {9, 0.25f},   {10, 0.10f},        {40, 0.40f},
                 {100, 1.00f}, {101, 0.25f}, {0xFFFFFFFF, 0.25f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(registry.SetDWordValue("DataStreamPeriodDelta", c.value));
        EXPECT_FLOAT_EQ(ReadDataStreamPeriodDelta(), c.delta) << c.value;
    }
    // Text read as a number is out of the range.
    ASSERT_TRUE(registry.SetStringValue("DataStreamPeriodDelta", "50"));
    EXPECT_FLOAT_EQ(ReadDataStreamPeriodDelta(), 0.25f);
    registry.Close();
    unsetenv("QX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
}

TEST_F(InputFixture, TagDescriptionsSetCurvesUp)
{
    struct Provider : CTagInfoProvider
    {
        BOOL GetTagInfo(DWORD tag, CTagInfo& info) override
        {
            // Records the version field each request arrives with. Both curves are asked, so two
            // 1s are expected.
            asked.push_back(info.version);
            if (tag != 1)
                return 0;
            info.tag = 1;
            info.name = "Pump";
            info.description = "Pump 3";
            info.units = "";
            info.analog = 0;
            info.zeroText = "Stopped";
            info.oneText = "Running";
            info.minimum = 0;
            info.maximum = 1;
            info.autoScale = 0;
            return 1;
        }
        std::vector<int> asked;
    } provider;
    // Tag 2 is unknown to the provider, so this curve keeps its settings.
    int other = chart.AddSerie(2, "other", "", true);
    chart.InitializeTagInfoProvider(&provider);
    EXPECT_EQ(provider.asked, (std::vector<int>{1, 1}));
    // The tag the provider knows: a digital curve with its texts, its axis in the right-hand bands.
    EXPECT_EQ(chart.GetCurveDigital(curve), 1);
    EXPECT_EQ(chart.GetCurveAxisRightSide(curve), 1);
    // The axis of the now-digital curve starts at position 0. It moves into the right-hand band
    // only when PlaceDigitalSeriesAxis runs.
    EXPECT_EQ(chart.GetAxes().GetVerticalAxis(curve)->GetStartPosition(), 0);
    chart.PlaceDigitalSeriesAxis();
    EXPECT_EQ(chart.GetAxes().GetVerticalAxis(curve)->GetStartPosition(), 79);
    CString text;
    chart.GetCurveName(curve, &text);
    EXPECT_EQ(text, CString("Pump"));
    EXPECT_EQ(chart.GetCurve(curve)->ValueText(1), CString("Running"));
    // The axis name is the tag's description followed by one blank.
    EXPECT_EQ(chart.GetAxes().GetVerticalAxis(curve)->GetName(), CString("Pump 3 "));
    // The other is left as it was.
    EXPECT_EQ(chart.GetCurveDigital(other), 0);
    // Given a null parent, CreateTagSubDialog returns null.
    EXPECT_EQ(chart.CreateTagSubDialog(nullptr), nullptr);
}
