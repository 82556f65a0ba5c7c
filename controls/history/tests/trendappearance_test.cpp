// The chart control's trend appearance on a real chart window: what each operation leaves in
// the chart, the time window, the time axis colour across the chart's start, curves whose times
// arrive out of their declared order, removal of one point by time and value, the context menu,
// and a digital curve's steps as they are drawn.
#include "history/trendappearance.h"

#include "history/dynchartctrl.h"

#include "../../framework/tests/fakecontainer.h"

#include "../../../chart/tests/charttest.h"

#include "archive/exceptions.h"
#include "com/propbag.h"
#include "ui/menu.h"

#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {

using charttest::At;
using charttest::Date;

// Fixture: a chart in a test parent, driven through its CBaseChart part as the control drives it.
// The chart is 600 by 400 at (2, 2), and menus are recorded instead of shown.
class TrendAppearanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(charttest::CreateParent(parent));
        // As the control calls it: the window first, then the colours and the start.
        CREATESTRUCTA create{};
        create.style = WS_CHILD | WS_VISIBLE;
        ASSERT_EQ(appearance->Create(&create, &parent), 0);
        appearance->SetPanelColor(RGB(255, 255, 255));
        appearance->SetShowMSec(true);
        appearance->Initialize();
        const RECT area{2, 2, 602, 402};
        appearance->Resize(SIZE_RESTORED, &area);
        parent.ShowWindow(SW_SHOW);
        // RecordMenus answers the hook it replaced; TearDown puts that hook back.
        previousHook = charttest::RecordMenus(menus, menuAnswer);
    }
    void TearDown() override
    {
        SetModalLoopHook(previousHook);
        // The chart is freed only here, through its interface pointer, so a test that deletes it
        // itself would free it twice.
        delete appearance;
    }

    // Paints until the chart's staged layout is done.
    void Settle()
    {
        // Paints at least once, then stops as soon as the positioning state is 0, and after 8
        // paints at most.
        for (int i = 0; i < 8 && (chart->GetPositionningState() != 0 || i == 0); ++i) {
            chart->Repaint();
            UpdateWindow(chart->m_hWnd);
        }
    }

    // Each point of a curve's series as (time, value), in the series' own order. The ordering
    // tests compare against this.
    std::vector<std::pair<double, double>> Points(int curve) const
    {
        std::vector<std::pair<double, double>> points;
        CChartSeries* s = chart->GetCurve(curve)->GetSerie();
        for (int i = 0; i < s->Count(); ++i)
            points.emplace_back(s->XValue(i), s->YValue(i));
        return points;
    }

    charttest::CParent parent;
    // Created here and deleted in TearDown; appearance is the same object.
    CPellinXCharter* chart = new CPellinXCharter;
    // The control knows its appearance by this part only.
    CBaseChart* appearance = chart;
    ModalLoopHook previousHook;
    std::vector<std::vector<UINT>> menus;
    const INT_PTR menuAnswer = 0; // every menu dismissed
};

// A curve's text as the chart holds it.
CString CurveText(const CPellinXCharter& chart, void (CCharterGraph::*get)(int, CString*) const, int curve)
{
    // The getters named through get share this shape: curve index, then an out CString.
    CString text;
    (chart.*get)(curve, &text);
    return text;
}

// One setting, applied through the interface, and a check that reads it back from the chart
// itself.
struct SettingCase
{
    const char* what;
    std::function<void(CBaseChart&)> set;
    std::function<bool(CPellinXCharter&)> shown;
};

TEST_F(TrendAppearanceTest, EachOperationLeavesItsSettingInTheChart)
{
    // Curve 0 is analog and curve 1 is digital.
    ASSERT_EQ(appearance->AddCurve(1, "Flow", "Flow m3/h", true), 0);
    ASSERT_EQ(appearance->AddCurve(1, "Pump", "Pump running", false), 1);
    // The cases run in order on one chart, so each change stays. The getters checked after the
    // loop see the last value each setting got, for example milliseconds off although SetUp turned
    // them on.
    const SettingCase cases[] = {
        {"title", [](CBaseChart& a) { a.SetPanelTitle("Station 3"); },
         [](CPellinXCharter& c) {
             CString t;
             c.CCharterGraph::GetPanelTitle(&t);
             return t == "Station 3";
         }},
        {"panel colour", [](CBaseChart& a) { a.SetPanelColor(RGB(10, 20, 30)); },
         [](CPellinXCharter& c) { return COLORREF(c.GetPanelColor()) == RGB(10, 20, 30); }},
        {"zoom", [](CBaseChart& a) { a.SetAutomaticZoomState(FALSE); },
         [](CPellinXCharter& c) { return c.CCharterGraph::GetAutomaticZoomState() == 0; }},
        {"scroll", [](CBaseChart& a) { a.SetAutomaticScrollState(FALSE); },
         [](CPellinXCharter& c) { return c.CCharterGraph::GetAutomaticScrollState() == 0; }},
        {"vertical scroll", [](CBaseChart& a) { a.SetAutomaticVerticalScrollState(TRUE); },
         [](CPellinXCharter& c) { return c.CCharterGraph::GetAutomaticVerticalScrollState() == 1; }},
        {"cursors colour", [](CBaseChart& a) { a.SetCursorsColor(RGB(0, 128, 0)); },
         [](CPellinXCharter& c) { return COLORREF(c.GetCursorsColor()) == RGB(0, 128, 0); }},
        {"cursors", [](CBaseChart& a) { a.SetCursorsState(2); },
         [](CPellinXCharter& c) { return c.CCharterGraph::GetCursorsState() == 2; }},
        {"time axis automatic", [](CBaseChart& a) { a.SetBottomAxisAutoScale(FALSE); },
         [](CPellinXCharter& c) { return c.GetBottomAxisAutoScale() == 0; }},
        {"milliseconds", [](CBaseChart& a) { a.SetShowMSec(false); },
         [](CPellinXCharter& c) { return !c.CCharterGraph::GetShowMSec(); }},
        {"line colour", [](CBaseChart& a) { a.SetCurveLineColor(1, RGB(1, 2, 3)); },
         [](CPellinXCharter& c) { return COLORREF(c.GetCurveLineColor(1)) == RGB(1, 2, 3); }},
        {"points", [](CBaseChart& a) { a.SetCurvePointVisibility(0, TRUE); },
         [](CPellinXCharter& c) { return c.GetCurvePointVisibility(0) == 1; }},
        {"name", [](CBaseChart& a) { a.SetCurveName(1, "Pump 2"); },
         [](CPellinXCharter& c) { return CurveText(c, &CCharterGraph::GetCurveName, 1) == "Pump 2"; }},
        {"description", [](CBaseChart& a) { a.SetCurveDescription(0, "Outflow"); },
         [](CPellinXCharter& c) {
             return CurveText(c, &CCharterGraph::GetCurveDescription, 0) == "Outflow";
         }},
        {"one text", [](CBaseChart& a) { a.SetCurveValueOneText(1, "Running"); },
         [](CPellinXCharter& c) {
             return CurveText(c, &CCharterGraph::GetCurveValueOneText, 1) == "Running";
         }},
        {"zero text", [](CBaseChart& a) { a.SetCurveValueZeroText(1, "Stopped"); },
         [](CPellinXCharter& c) {
             return CurveText(c, &CCharterGraph::GetCurveValueZeroText, 1) == "Stopped";
         }},
        {"line width", [](CBaseChart& a) { a.SetCurveLineWidth(0, 3); },
         [](CPellinXCharter& c) { return c.GetCurveLineWidth(0) == 3; }},
        {"units", [](CBaseChart& a) { a.SetCurveUnits(0, "m3/h"); },
         [](CPellinXCharter& c) { return CurveText(c, &CCharterGraph::GetCurveUnits, 0) == "m3/h"; }},
        {"axis hidden", [](CBaseChart& a) { a.SetCurveAxisVisibility(0, FALSE); },
         [](CPellinXCharter& c) { return c.GetCurveAxisVisibility(0) == 0; }},
        {"axis on the right", [](CBaseChart& a) { a.SetCurveAxisRightSide(0, TRUE); },
         [](CPellinXCharter& c) { return c.GetCurveAxisRightSide(0) == 1; }},
        {"analog turns digital", [](CBaseChart& a) { a.SetCurveAnalog(0, FALSE); },
         [](CPellinXCharter& c) { return c.GetCurveDigital(0) == 1; }},
        {"digital turns analog", [](CBaseChart& a) { a.SetCurveAnalog(1, TRUE); },
         [](CPellinXCharter& c) { return c.GetCurveDigital(1) == 0; }},
        {"scale fixed", [](CBaseChart& a) { a.SetCurveAutoScale(0, FALSE); },
         [](CPellinXCharter& c) { return c.GetCurveAutoScale(0) == 0; }},
        {"scale", [](CBaseChart& a) { a.SetCurveMinMax(0, -5, 25); },
         [](CPellinXCharter& c) {
             double lo = 0, hi = 0;
             c.GetCurveMinMax(0, &lo, &hi);
             return lo == -5 && hi == 25;
         }},
        // A curve setter with an index that names no curve changes nothing and does not fail.
        {"no such curve", [](CBaseChart& a) { a.SetCurveName(7, "Ghost"); },
         [](CPellinXCharter& c) { return c.GetCurveCount() == 2; }},
    };
    for (const SettingCase& c : cases) {
        c.set(*appearance);
        EXPECT_TRUE(c.shown(*chart)) << c.what;
    }
    // And what the getters of the interface answer is what the chart holds.
    EXPECT_EQ(appearance->GetPanelTitle(), CString("Station 3"));
    EXPECT_FALSE(appearance->GetAutomaticZoomState());
    EXPECT_FALSE(appearance->GetAutomaticScrollState());
    EXPECT_TRUE(appearance->GetAutomaticVerticalScrollState());
    EXPECT_EQ(appearance->GetCursorsState(), 2);
    EXPECT_FALSE(appearance->GetShowMSec());
}

// The first argument is 1, 0 and 7 here. The curve is digital exactly when the analog flag is
// false, so in these cases the kind has no effect on it.
TEST_F(TrendAppearanceTest, AddCurveTakesItsKindFromTheAnalogFlagAndNamesIt)
{
    struct
    {
        int kind;
        bool analog;
        int digital;
    } const cases[] = {{1, true, 0}, {1, false, 1}, {0, true, 0}, {7, false, 1}};
    int expected = 0;
    for (const auto& c : cases) {
        int index = appearance->AddCurve(c.kind, "Tag", "Tag text", c.analog);
        // Curves are numbered from 0 in the order they are added.
        ASSERT_EQ(index, expected++);
        EXPECT_EQ(chart->GetCurveDigital(index), c.digital) << index;
        CString name, description;
        chart->GetCurveName(index, &name);
        chart->GetCurveDescription(index, &description);
        EXPECT_EQ(name, CString("Tag"));
        EXPECT_EQ(description, CString("Tag text"));
    }
    // Removal renumbers the curves after it, as the control's collection does.
    appearance->SetCurveName(2, "Third");
    appearance->RemoveCurve(1);
    ASSERT_EQ(chart->GetCurveCount(), 3);
    CString name;
    chart->GetCurveName(1, &name);
    EXPECT_EQ(name, CString("Third"));
}

TEST_F(TrendAppearanceTest, TimeScaleSizeShowsTheSpanEndingNow)
{
    // Local now as a chart time: whole seconds go through TimeLongToDouble, and the rest is added
    // as a fraction of the 86 400 000 milliseconds in a day.
    auto localNow = [] {
        using namespace std::chrono;
        auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        return CCharterGraph::TimeLongToDouble(ms / 1000) + double(ms % 1000) / 86400000.0;
    };
    const double tolerance = 1.0 / 86400000.0; // a millisecond
    // Spans are in days: 0.25 is six hours and 7.0 a week. The axis maximum must fall between the
    // two reads of now, give or take a millisecond, and the axis must be exactly the span wide.
    for (double span : {1.0, 0.25, 7.0}) {
        const double before = localNow();
        appearance->SetTimeScaleSize(span);
        const double after = localNow();
        double minimum = 0, maximum = 0;
        chart->GetBottomAxisMinMax(&minimum, &maximum);
        EXPECT_GE(maximum, before - tolerance) << span;
        EXPECT_LE(maximum, after + tolerance) << span;
        EXPECT_NEAR(maximum - minimum, span, 1e-9) << span;
    }
}

TEST_F(TrendAppearanceTest, TimeScaleColourIsTheTimeAxisPenAndOutlivesTheStart)
{
    // The colour is held by the bottom axis pen, so the getter and the axis agree.
    appearance->SetTimeScaleColor(RGB(200, 0, 100));
    EXPECT_EQ(appearance->GetTimeScaleColor(), RGB(200, 0, 100));
    EXPECT_EQ(chart->BottomAxis().GetPenColor(), RGB(200, 0, 100));

    // The control applies a loaded colour before it starts the chart as well.
    CPellinXCharter fresh;
    CBaseChart& other = fresh;
    CREATESTRUCTA create{};
    create.style = WS_CHILD | WS_VISIBLE;
    ASSERT_EQ(other.Create(&create, &parent), 0);
    other.SetTimeScaleColor(RGB(0, 90, 180));
    other.Initialize();
    EXPECT_EQ(other.GetTimeScaleColor(), RGB(0, 90, 180));

    // The axis line is drawn in it.
    appearance->SetBottomAxisAutoScale(FALSE);
    chart->SetBottomAxisMinMax(Date(2024, 3, 1, 8), Date(2024, 3, 1, 11));
    Settle();
    const QImage shown = charttest::Shown(chart->m_hWnd);
    const CRect plot = chart->GetPlotRect();
    // A strip 3 pixels tall around the plot's bottom edge, 10 pixels in from each end. More than
    // half the plot width must be drawn in the time scale colour.
    const RECT axisLine{plot.left + 10, plot.bottom - 1, plot.right - 10, plot.bottom + 2};
    EXPECT_GT(charttest::InkPixels(shown, axisLine, RGB(200, 0, 100)), plot.Width() / 2);
}

// Style 2 keeps the points newest first, and two points at one time keep their arrival order:
// 11:00's 2 stays before its 4. Style 1 keeps them oldest first. Style 0 keeps them in arrival
// order. The three cases add curves 0, 1 and 2.
TEST_F(TrendAppearanceTest, ValuesArrivingOutOfTheDeclaredOrderTakeTheirPlaces)
{
    struct
    {
        int style;
        std::vector<std::pair<COleDateTime, double>> arriving;
        std::vector<std::pair<double, double>> held;
    } const cases[] = {
        // Newest first, whatever the order the records came in; a time seen twice keeps the
        // order the records came in.
        {2,
         {{At(9, 0), 1}, {At(11, 0), 2}, {At(10, 0), 3}, {At(11, 0), 4}, {At(8, 0), 5}},
         {{At(11, 0), 2}, {At(11, 0), 4}, {At(10, 0), 3}, {At(9, 0), 1}, {At(8, 0), 5}}},
        {1,
         {{At(9, 0), 1}, {At(11, 0), 2}, {At(10, 0), 3}, {At(8, 0), 5}},
         {{At(8, 0), 5}, {At(9, 0), 1}, {At(10, 0), 3}, {At(11, 0), 2}}},
        // Without an order they stay as they came.
        {0, {{At(9, 0), 1}, {At(11, 0), 2}, {At(8, 0), 5}}, {{At(9, 0), 1}, {At(11, 0), 2}, {At(8, 0), 5}}},
    };
    for (const auto& c : cases) {
        int index = appearance->AddCurve(1, "T", "T", true);
        appearance->SetCurveStyle(index, c.style);
        for (const auto& [time, value] : c.arriving)
            appearance->CurveAddValue(index, time, value);
        EXPECT_EQ(Points(index), c.held) << "style " << c.style;
    }
    // A style set after values came orders what is there.
    appearance->SetCurveStyle(2, 2);
    EXPECT_EQ(Points(2),
              (std::vector<std::pair<double, double>>{{At(11, 0), 2}, {At(9, 0), 1}, {At(8, 0), 5}}));
}

TEST_F(TrendAppearanceTest, CurveStyleOfAMissingCurveThrowsInvalidArgument)
{
    appearance->AddCurve(1, "T", "T", false);
    // With one curve, index 1 and index -1 both name no curve.
    EXPECT_THROW(appearance->SetCurveStyle(1, 2), CInvalidArgException);
    EXPECT_THROW(appearance->SetCurveStyle(-1, 2), CInvalidArgException);
    EXPECT_NO_THROW(appearance->SetCurveStyle(0, 2));
}

// Base points for every case: 10:00 5, 11:00 5, 9:00 NaN, 10:00 5, 10:00 7. With style 2 they are
// held as 11:00 5, 10:00 5, 10:00 5, 10:00 7, 9:00 NaN. A delete removes one point matching both
// time and value, and a NaN matches the NaN point.
TEST_F(TrendAppearanceTest, DeleteValueRemovesOnePointOfThatTimeAndValue)
{
    const double nan = std::nan("");
    struct
    {
        const char* what;
        COleDateTime time;
        double value;
        std::vector<std::pair<double, double>> left;
    } const cases[] = {
        {"the kept record of the same time stays",
         At(10, 0),
         7,
         {{At(11, 0), 5}, {At(10, 0), 5}, {At(10, 0), 5}, {At(9, 0), nan}}},
        {"a twin goes one at a time",
         At(10, 0),
         5,
         {{At(11, 0), 5}, {At(10, 0), 5}, {At(10, 0), 7}, {At(9, 0), nan}}},
        {"another value of that time is no match",
         At(10, 0),
         6,
         {{At(11, 0), 5}, {At(10, 0), 5}, {At(10, 0), 5}, {At(10, 0), 7}, {At(9, 0), nan}}},
        {"another time is no match",
         At(10, 30),
         5,
         {{At(11, 0), 5}, {At(10, 0), 5}, {At(10, 0), 5}, {At(10, 0), 7}, {At(9, 0), nan}}},
        {"a value that is no number",
         At(9, 0),
         nan,
         {{At(11, 0), 5}, {At(10, 0), 5}, {At(10, 0), 5}, {At(10, 0), 7}}},
    };
    // Compares point lists and counts two NaN values as equal, which == alone would not do.
    auto same = [](const std::vector<std::pair<double, double>>& a,
                   const std::vector<std::pair<double, double>>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].first != b[i].first ||
                !(a[i].second == b[i].second || (std::isnan(a[i].second) && std::isnan(b[i].second))))
                return false;
        return true;
    };
    for (int order : {2, 0}) {
        for (const auto& c : cases) {
            // Clearing the values keeps the curve, so it is added only on the first pass and every
            // case reuses curve 0.
            appearance->CurveDeleteAllValues();
            if (chart->GetCurveCount() == 0)
                appearance->AddCurve(1, "T", "T", true);
            appearance->SetCurveStyle(0, order);
            for (auto [time, value] : std::vector<std::pair<COleDateTime, double>>{
                     {At(10, 0), 5}, {At(11, 0), 5}, {At(9, 0), nan}, {At(10, 0), 5}, {At(10, 0), 7}})
                appearance->CurveAddValue(0, time, value);
            appearance->CurveDeleteValue(0, c.time, c.value);
            std::vector<std::pair<double, double>> left = c.left;
            // In arrival order the expected list cannot be matched position by position. Both
            // lists are sorted newest first and then by value before they are compared.
            if (order == 0) {
                // Unordered, the points stay as they came: compare as sets of the same sort.
                auto held = Points(0);
                std::stable_sort(held.begin(), held.end(),
                                 [](auto& a, auto& b) { return a.first > b.first; });
                std::stable_sort(left.begin(), left.end(),
                                 [](auto& a, auto& b) { return a.first > b.first; });
                auto byValue = [](auto& a, auto& b) {
                    return a.first > b.first || (a.first == b.first && a.second < b.second);
                };
                std::sort(held.begin(), held.end(), byValue);
                std::sort(left.begin(), left.end(), byValue);
                EXPECT_TRUE(same(held, left)) << c.what << " (no order)";
            } else {
                EXPECT_TRUE(same(Points(0), left)) << c.what;
            }
        }
    }
}

// The trend ignores a decimals setting and an export: the value format and the points stay as they
// were.
TEST_F(TrendAppearanceTest, ExportAndCurveFormatChangeNothing)
{
    appearance->AddCurve(1, "T", "T", true);
    appearance->CurveAddValue(0, At(10, 0), 1.5);
    const auto points = Points(0);
    CString format = chart->GetCurve(0)->GetValueFormat();
    appearance->SetCurveFormat(0, 9);
    appearance->Export();
    EXPECT_EQ(chart->GetCurve(0)->GetValueFormat(), format);
    EXPECT_EQ(Points(0), points);
}

TEST_F(TrendAppearanceTest, ContextMenuOffersNoConfigurationAndTheControlsDownloadFirst)
{
    // The language chooser is stubbed for the menu's construction and reset at the end.
    SetLanguageChooserForTesting([](LCID) { return TRUE; });
    auto* trend = new CPellinXCharter;
    auto* control = new CDynChartCtrl(trend); // owns it from now on
    CBaseChart& owned = *trend;
    ASSERT_EQ(owned.Create(nullptr, &parent), 0);
    owned.Initialize();
    // The menu is recorded and dismissed with answer 0, so no command runs.
    trend->OnContextMenu(CPoint(100, 100));
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_FALSE(menus[0].empty());
    // The download command is the first item. There is no configuration item, and legend and data
    // view appear once each.
    EXPECT_EQ(menus[0][0], kChartDownloadCommand);
    EXPECT_EQ(std::count(menus[0].begin(), menus[0].end(), CPellinXCharter::kConfigurationCommand), 0);
    EXPECT_EQ(std::count(menus[0].begin(), menus[0].end(), UINT(ID_MENU_LEGEND)), 1);
    EXPECT_EQ(std::count(menus[0].begin(), menus[0].end(), UINT(ID_MENU_DATA_VIEW)), 1);
    // Releasing the control frees the trend it owns.
    control->InternalRelease();
    SetLanguageChooserForTesting(nullptr);
}

TEST_F(TrendAppearanceTest, CreateFailsWithoutAParentAndDestroyingThroughTheInterfaceClosesTheWindow)
{
    CBaseChart* orphan = new CPellinXCharter;
    // Create without a parent answers -1.
    EXPECT_EQ(orphan->Create(nullptr, nullptr), -1);
    delete orphan;

    CBaseChart* owned = new CPellinXCharter;
    ASSERT_EQ(owned->Create(nullptr, &parent), 0);
    HWND window = static_cast<CPellinXCharter*>(owned)->m_hWnd;
    ASSERT_TRUE(IsWindow(window));
    // Deleting through the CBaseChart pointer destroys the chart's window.
    delete owned;
    EXPECT_FALSE(IsWindow(window));
}

// A digital curve whose records run newest first holds each value from its own time until the
// next record's: drawn with the step at the newer point's time.
TEST_F(TrendAppearanceTest, DigitalCurveNewestFirstIsDrawnWithInvertedStairs)
{
    const COLORREF ink = RGB(0, 0, 255);
    int index = appearance->AddCurve(1, "Pump", "Pump running", false);
    appearance->SetCurveStyle(index, 2);
    // Automatic repaint stays off while the digital curve's colour, width and kind are set, and
    // goes back on before painting.
    appearance->SetAutoRepaint(FALSE);
    appearance->SetCurveLineColor(index, ink);
    appearance->SetCurveLineWidth(index, 2);
    appearance->SetCurveAnalog(index, FALSE); // the control applies the flag again
    appearance->SetAutoRepaint(TRUE);
    // The analog curve is drawn in green, so its pixels never count as the digital curve's blue
    // ink.
    int analog = appearance->AddCurve(1, "Flow", "Flow m3/h", true);
    appearance->SetCurveStyle(analog, 2);
    appearance->SetCurveLineColor(analog, RGB(0, 160, 0));
    appearance->SetBottomAxisAutoScale(FALSE);
    chart->SetBottomAxisMinMax(Date(2024, 3, 1, 7), Date(2024, 3, 1, 12));
    // Off at 8:00, on at 10:00, off at 11:00; the download delivers them out of order.
    appearance->CurveAddValue(index, At(10, 0), 1);
    appearance->CurveAddValue(index, At(8, 0), 0);
    appearance->CurveAddValue(index, At(11, 0), 0);
    // The analog values cycle 11, 12, 10 from 7:00 to 12:00, since 10 + h % 3.
    for (int h = 7; h <= 12; ++h)
        appearance->CurveAddValue(analog, At(h, 0), 10 + (h % 3));
    appearance->SetPanelTitle("Pump station");
    Settle();
    const QImage shown = charttest::Shown(chart->m_hWnd);
    // To be looked at: with QX_UI_SNAPSHOTS=<folder>, saved there (never into the working folder).
    if (const char* folder = std::getenv("QX_UI_SNAPSHOTS"))
        shown.save(QString::fromUtf8(folder) + "/trendappearance.png");

    // Style 2 puts the three points newest first: index 0 is 11:00, index 1 is 10:00, index 2 is
    // 8:00.
    CChartSeries* s = chart->GetCurve(index)->GetSerie();
    ASSERT_EQ(s->Count(), 3);
    ASSERT_TRUE(s->GetInvertedStairs());
    // Points newest first: 11:00 off, 10:00 on, 8:00 off.
    const int x11 = s->CalcXPos(0), x10 = s->CalcXPos(1), x8 = s->CalcXPos(2);
    const int yOn = s->CalcYPos(1), yOff = s->CalcYPos(0);
    ASSERT_LT(x8, x10);
    ASSERT_LT(x10, x11);
    // On is drawn higher than off, with more than 6 pixels between them. So the 5-pixel-tall probe
    // of inkAt cannot touch both levels at once.
    ASSERT_LT(yOn + 6, yOff);
    // Looks for blue in a 3 by 5 pixel box centred on (x, y).
    auto inkAt = [&](int x, int y) {
        return charttest::InkPixels(shown, RECT{x - 1, y - 2, x + 2, y + 3}, ink) > 0;
    };
    // Between 8:00 and 10:00 the pump was off, between 10:00 and 11:00 on.
    const int offColumn = (x8 + x10) / 2, onColumn = (x10 + x11) / 2;
    EXPECT_TRUE(inkAt(offColumn, yOff));
    EXPECT_FALSE(inkAt(offColumn, yOn));
    EXPECT_TRUE(inkAt(onColumn, yOn));
    EXPECT_FALSE(inkAt(onColumn, yOff));
    // The rises stand at the records' own times.
    EXPECT_TRUE(inkAt(x10, (yOn + yOff) / 2));
    EXPECT_TRUE(inkAt(x11, (yOn + yOff) / 2));
    EXPECT_FALSE(inkAt((x10 + x11) / 2, (yOn + yOff) / 2));
}

// A curve that turns digital after its style was set steps on the side its order asks for, and
// one that turns analog draws no steps.
TEST_F(TrendAppearanceTest, StairsFollowTheCurveKindAfterTheStyle)
{
    // The kind at AddCurve does not decide the outcome; only the final kind and the style do. A
    // digital curve with style 2 gets inverted stairs, with style 0 or 1 plain stairs, and an
    // analog curve gets neither.
    struct
    {
        bool analogAtAdd;
        int style;
        BOOL analogAfter;
        bool stairs, inverted;
    } const cases[] = {
        {true, 2, FALSE, false, true},  {true, 1, FALSE, true, false},  {false, 2, TRUE, false, false},
        {false, 2, FALSE, false, true}, {false, 0, FALSE, true, false}, {false, 1, FALSE, true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(appearance->AddCurve(1, "T", "T", c.analogAtAdd), index);
        appearance->SetCurveStyle(index, c.style);
        appearance->SetCurveAnalog(index, c.analogAfter);
        CChartSeries* s = chart->GetCurve(index)->GetSerie();
        EXPECT_EQ(s->GetStairs(), c.stairs) << index;
        EXPECT_EQ(s->GetInvertedStairs(), c.inverted) << index;
        ++index;
    }
}

// A chart control given no appearance shows a trend: the chart window is the control's child
// 31110 above the status bar, whose progress pane shows a percentage.
TEST(TrendInChartControl, ControlWithoutAppearanceShowsTheTrendAboveItsStatusBar)
{
    SetLanguageChooserForTesting([](LCID) { return TRUE; });
    CWnd page;
    ASSERT_TRUE(charttest::CreateParent(page));
    // The fake site offers neither a document nor a property, and an empty property bag is loaded.
    // The control then keeps its own defaults.
    CComPtr<fakecontainer::CFakeSite> site{new fakecontainer::CFakeSite};
    site->offerDocument = false;
    site->offerProperty = false;
    auto* control = new CDynChartCtrl;
    auto* trend = dynamic_cast<CPellinXCharter*>(control->GetChartAppearance());
    ASSERT_NE(trend, nullptr);
    {
        CComPtr<IOleObject> object = fakecontainer::QueryOf<IOleObject>(*control);
        ASSERT_EQ(object->SetClientSite(site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = fakecontainer::QueryOf<IPersistPropertyBag>(*control);
        IPropertyBag* bag = CreatePropertyBag({});
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        CRect rect(0, 0, 400, 300);
        // In-place activation at 400 by 300 inside the page creates the control's windows, and the
        // chart window among them.
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, page.m_hWnd, &rect), S_OK);

        ASSERT_TRUE(IsWindow(trend->m_hWnd));
        EXPECT_EQ(::GetParent(trend->m_hWnd), control->m_hWnd);
        // The chart is the control's child with the chart window ID.
        EXPECT_EQ(::GetDlgCtrlID(trend->m_hWnd), int(CPellinXCharter::kWindowId));
        HWND bar = ::GetDlgItem(control->m_hWnd, int(kChartStatusBarId));
        ASSERT_NE(bar, nullptr);
        // Inside the control's 2-pixel border, over the height the bar leaves.
        RECT chartRect{}, controlRect{};
        ::GetWindowRect(trend->m_hWnd, &chartRect);
        ::GetWindowRect(control->m_hWnd, &controlRect);
        // The chart sits 2 pixels inside the control's left, top and right edges, and keeps more
        // than 200 pixels of the 300 in height.
        EXPECT_EQ(chartRect.left - controlRect.left, 2);
        EXPECT_EQ(chartRect.top - controlRect.top, 2);
        EXPECT_EQ(controlRect.right - chartRect.right, 2);
        EXPECT_GT(chartRect.bottom - chartRect.top, 200);
        // The bar where the control put it, inside the border at the bottom, not where a bar
        // would go by itself; the chart reaches no further than the layout's two pixels into it.
        RECT barRect{};
        ::GetWindowRect(bar, &barRect);
        EXPECT_EQ(controlRect.bottom - barRect.bottom, 2);
        EXPECT_EQ(barRect.left - controlRect.left, 2);
        EXPECT_LE(chartRect.bottom - barRect.top, 2);
        // The status bar's progress pane is a QProgressBar that shows its text, "0%" before any
        // download.
        auto* pane =
            qobject_cast<QProgressBar*>(WidgetFromHandle(::GetDlgItem(bar, int(kChartProgressPaneId))));
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(pane->isTextVisible());
        EXPECT_EQ(pane->text().toStdString(), "0%");

        // The control is closed and its site released before its last reference goes.
        object->Close(0);
        object->SetClientSite(nullptr);
    }
    control->InternalRelease();
    page.DestroyWindow();
    SetLanguageChooserForTesting(nullptr);
}

} // namespace
