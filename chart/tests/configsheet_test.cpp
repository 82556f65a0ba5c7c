// The configuration sheet on a live chart: what Cancel and OK leave behind, the series page's
// curve controls and its editors (the built-in one and a tag provider's page), the panel page's
// time range pickers, colours through the colour dialog, and the axis scale dialog.
#include "charttest.h"

#include "chartconfigsheet.h"

#include "ui/colordlg.h"
#include "ui/controls.h"
#include "ui/datetime.h"
#include "ui/listview.h"

#include <algorithm>
#include <functional>
#include <map>

using namespace charttest;

namespace {

std::string Text(HWND dialog, int id)
{
    char text[256];
    // At most 255 characters are read; the buffer holds the terminator.
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// As the user clicks: a check box or radio button changes its state first.
void Click(HWND dialog, int id)
{
    // BM_CLICK goes through the control itself, so the dialog gets the same notification a mouse
    // click sends.
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

class ConfigSheet : public ChartTest
{
protected:
    void SetUp() override
    {
        ChartTest::SetUp();
        // Tags are 1, 2 and 3; the size is read before each push_back, so only the third curve,
        // Valve, is digital.
        for (const char* name : {"Flow", "Level", "Valve"})
            curves.push_back(chart.AddSerie(DWORD(curves.size() + 1), name,
                                            (std::string(name) + " m").c_str(), curves.size() != 2));
        // One point on Flow tells the tests whether the chart was initialised again: it is gone
        // after that, kept otherwise.
        chart.AddValue(curves[0], At(10, 0), 5.0);
        // The layout places the axes as it paints: done before the sheet, as a user sees it.
        Settle();
        // Answers each modal loop by its caption: the sheet, colour dialogs, boxes.
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            // Message boxes are keyed "box" whatever their caption; any loop with no answer is
            // cancelled. This replaces the menu recorder, and TearDown still puts back the hook
            // from before the fixture.
            std::string key = loop.kind == EModalKind::MessageBox ? "box" : loop.caption;
            shown.push_back(key);
            auto it = answers.find(key);
            return it == answers.end() ? IDCANCEL : it->second(loop.window);
        });
    }

    // Valid only while the sheet runs; once Configuration returns, GetConfig answers nullptr.
    CConfig& Sheet() { return *chart.GetConfig(); }
    HWND Series() { return Sheet().GetSeriesPage().m_hWnd; }
    HWND Panel()
    {
        // The sheet opens on the series page, index 1, so the panel page is made active before its
        // controls are used.
        Sheet().SetActivePage(0);
        return Sheet().GetPanelPage().m_hWnd;
    }
    // Only for tests without a tag provider: with one, the built-in editor is nullptr.
    HWND Editor() { return Sheet().GetSeriesPage().GetBuiltInEditor()->m_hWnd; }
    void SelectRow(int row)
    {
        LVITEMA item{};
        // Focused and selected together, as a user's click leaves a row, so the page updates its
        // curve controls.
        item.stateMask = item.state = LVIS_FOCUSED | LVIS_SELECTED;
        SendDlgItemMessageA(Series(), IDC_CONFIG_SERIES_LIST, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
    }
    // Runs the sheet with `body` acting in it, then ends it with `end` (IDOK or IDCANCEL).
    void Run(const std::function<void(HWND)>& body, int end)
    {
        // Body and end are captured by reference; this holds because Configuration runs the whole
        // modal loop before Run returns.
        answers["Configuration"] = [&](HWND sheet) -> INT_PTR {
            body(sheet);
            Click(sheet, end);
            // The loop goes on; the click on OK or Cancel is what ends the sheet.
            return kModalContinue;
        };
        chart.Configuration();
        EXPECT_EQ(chart.GetConfig(), nullptr);
    }

    // The indexes AddSerie returned, in the order the curves were added.
    std::vector<int> curves;
    // The key of every modal loop answered, in order; tests count entries to see how many boxes
    // appeared.
    std::vector<std::string> shown;
    std::map<std::string, std::function<INT_PTR(HWND)>> answers;
};

// The colour dialog answering with a colour typed in.
std::function<INT_PTR(HWND)> TypeColor(int red, int green, int blue)
{
    // Captured by value: the function runs later, from the hook.
    return [=](HWND dialog) -> INT_PTR {
        SetDlgItemInt(dialog, COLOR_RED, UINT(red), FALSE);
        SetDlgItemInt(dialog, COLOR_GREEN, UINT(green), FALSE);
        SetDlgItemInt(dialog, COLOR_BLUE, UINT(blue), FALSE);
        Click(dialog, IDOK);
        return kModalContinue;
    };
}

TEST_F(ConfigSheet, CancelAfterAddingRestoresCurvesAndAxesAndInitialisesAgain)
{
    Run(
        [&](HWND) {
            EXPECT_EQ(Sheet().GetActiveIndex(), 1); // it opens on the series page
            Click(Series(), IDC_CONFIG_ADD);
            // Add makes a fourth curve and selects it at index 3, turning Remove on.
            EXPECT_EQ(chart.GetCurveCount(), 4);
            EXPECT_EQ(Sheet().GetSeriesPage().GetSelectedCurve(), 3);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Series(), IDC_CONFIG_REMOVE)));
        },
        IDCANCEL);
    // Cancel takes both the new curve and its vertical axis away again.
    EXPECT_EQ(chart.GetCurveCount(), 3);
    EXPECT_EQ(chart.GetAxes().GetVerticalAxisCount(), 3);
    EXPECT_EQ(chart.GetCurveValueCount(curves[0]), 0); // initialised again
    EXPECT_FALSE(chart.GetGlobalChange());
}

TEST_F(ConfigSheet, CancelAfterColoursTitleAndNamesRestoresThemInPlace)
{
    long panel = chart.GetPanelColor();
    answers["Color"] = TypeColor(1, 2, 3);
    Run(
        [&](HWND) {
            SelectRow(1);
            SetDlgItemTextA(Editor(), IDC_CONFIG_NAME, "renamed");
            Click(Series(), IDC_CONFIG_COLOR);
            // The colour reaches the chart while the sheet is still open, so Cancel must undo it.
            EXPECT_EQ(chart.GetCurveLineColor(curves[1]), long(RGB(1, 2, 3)));
            CString name;
            chart.GetCurveName(curves[1], &name);
            EXPECT_EQ(name, CString("renamed"));
            EXPECT_EQ(Text(Series(), IDC_CONFIG_SERIES_LIST), ""); // the list's own text is none
            HWND page = Panel();
            SetDlgItemTextA(page, IDC_CONFIG_TITLE, "Boiler");
            Click(page, IDC_CONFIG_PANEL_COLOR);
            EXPECT_EQ(chart.GetPanelColor(), long(RGB(1, 2, 3)));
        },
        IDCANCEL);
    CString name, title;
    chart.GetCurveName(curves[1], &name);
    chart.GetPanelTitle(&title);
    EXPECT_EQ(name, CString("Level"));
    // SetUp gave no title, so Cancel brings back the empty one.
    EXPECT_EQ(title, CString(""));
    EXPECT_EQ(chart.GetPanelColor(), panel);
    EXPECT_NE(chart.GetCurveLineColor(curves[1]), long(RGB(1, 2, 3)));
    EXPECT_EQ(chart.GetCurveValueCount(curves[0]), 1); // not initialised again
}

TEST_F(ConfigSheet, OkKeepsTheGlobalFlagUnlessSomethingChanged)
{
    // An OK with no edit must leave the global flag false; the second run changes the title and
    // sets it.
    Run([](HWND) {}, IDOK);
    EXPECT_FALSE(chart.GetGlobalChange());
    Run([&](HWND) { SetDlgItemTextA(Panel(), IDC_CONFIG_TITLE, "Boiler"); }, IDOK);
    EXPECT_TRUE(chart.GetGlobalChange());
    CString title;
    chart.GetPanelTitle(&title);
    EXPECT_EQ(title, CString("Boiler"));
}

TEST_F(ConfigSheet, SeriesControlsActOnTheSelectedCurve)
{
    // Remove asks before it acts; answering OK lets it go ahead.
    answers["box"] = [](HWND) -> INT_PTR { return IDOK; };
    Run(
        [&](HWND) {
            HWND page = Series();
            // Without a selection the curve's controls are off.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_CONFIG_WIDTH)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Editor(), IDC_CONFIG_NAME)));
            SelectRow(2);
            // A digital curve: no axis side, its texts instead of units and scale.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_CONFIG_AXIS_LEFT)));
            EXPECT_FALSE(IsDlgButtonChecked(page, IDC_CONFIG_AXIS_RIGHT));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Editor(), IDC_CONFIG_TEXT0)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Editor(), IDC_CONFIG_SCALE)));
            // Width: 15 is held to 10, and shown so.
            SetDlgItemTextA(page, IDC_CONFIG_WIDTH, "15");
            // 15 is above the limit, so both the curve and the edit box hold 10.
            EXPECT_EQ(chart.GetCurveLineWidth(curves[2]), 10);
            EXPECT_EQ(Text(page, IDC_CONFIG_WIDTH), "10");
            // An emptied name left: the curve is named after its index.
            HWND name = GetDlgItem(Editor(), IDC_CONFIG_NAME);
            SetWindowTextA(name, "");
            // No focus moves in the test, so the kill-focus notice is sent by hand to commit the
            // empty name; curve index 2 becomes "Serie 2".
            SendMessageA(Editor(), WM_COMMAND, MAKEWPARAM(IDC_CONFIG_NAME, EN_KILLFOCUS), LPARAM(name));
            CString text;
            chart.GetCurveName(curves[2], &text);
            EXPECT_EQ(text, CString("Serie 2"));
            // Analog again: the axis radios come back, "Left" or "Right" by its side.
            Click(Editor(), IDC_CONFIG_ANALOG);
            EXPECT_EQ(chart.GetCurveDigital(curves[2]), 0);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_CONFIG_AXIS_NONE)));
            Click(page, IDC_CONFIG_AXIS_NONE);
            EXPECT_EQ(chart.GetCurveAxisVisibility(curves[2]), 0);
            Click(page, IDC_CONFIG_AXIS_RIGHT);
            EXPECT_EQ(chart.GetCurveAxisVisibility(curves[2]), 1);
            EXPECT_EQ(chart.GetCurveAxisRightSide(curves[2]), 1);
            // Remove asks first; its row goes and nothing is selected.
            Click(page, IDC_CONFIG_REMOVE);
            EXPECT_EQ(chart.GetCurveCount(), 2);
            EXPECT_EQ(SendDlgItemMessageA(page, IDC_CONFIG_SERIES_LIST, LVM_GETITEMCOUNT, 0, 0), 2);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_CONFIG_REMOVE)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Editor(), IDC_CONFIG_NAME)));
        },
        IDOK);
    // Exactly one box appeared: the one Remove asked.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "box"), 1);
    EXPECT_TRUE(chart.GetGlobalChange());
}

TEST_F(ConfigSheet, AxisScaleDialogSetsTheCurvesRange)
{
    answers["Axis Scale"] = [&](HWND dialog) -> INT_PTR {
        EXPECT_TRUE(IsDlgButtonChecked(dialog, IDC_CONFIG_TIME_AUTO));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_AXIS_MAXIMUM)));
        // Automatic scaling is on at first, so the maximum is greyed until this click turns it
        // off.
        Click(dialog, IDC_CONFIG_TIME_AUTO); // the click turns it off
        SetDlgItemTextA(dialog, IDC_AXIS_MINIMUM, "-5");
        SetDlgItemTextA(dialog, IDC_AXIS_MAXIMUM, "12.5");
        Click(dialog, IDC_AXIS_CLOSE);
        return kModalContinue;
    };
    Run(
        [&](HWND) {
            SelectRow(1);
            Click(Editor(), IDC_CONFIG_SCALE);
        },
        IDOK);
    double minimum = 0, maximum = 0;
    chart.GetCurveMinMax(curves[1], &minimum, &maximum);
    EXPECT_EQ(minimum, -5);
    EXPECT_EQ(maximum, 12.5);
    // Typing a range also leaves the curve off automatic scaling.
    EXPECT_EQ(chart.GetCurveAutoScale(curves[1]), 0);
}

TEST_F(ConfigSheet, FromIsTheMinimumToTheMaximum)
{
    chart.SetBottomAxisMinMax(Date(2024, 3, 1, 8, 0), Date(2024, 3, 2, 20, 30));
    // With automatic scaling off, the pickers show and edit the range.
    chart.SetBottomAxisAutoScale(0);
    Run(
        [&](HWND) {
            HWND page = Panel();
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_CONFIG_FROM_DATE)));
            EXPECT_EQ(Text(page, IDC_CONFIG_FROM_DATE), "2024-03-01");
            EXPECT_EQ(Text(page, IDC_CONFIG_FROM_TIME), "08:00:00");
            EXPECT_EQ(Text(page, IDC_CONFIG_TO_DATE), "2024-03-02");
            EXPECT_EQ(Text(page, IDC_CONFIG_TO_TIME), "20:30:00");
            // The user steps the From hour: only the minimum moves.
            SendDlgItemMessageA(page, IDC_CONFIG_FROM_TIME, WM_KEYDOWN, VK_UP, 0);
            double minimum = 0, maximum = 0;
            chart.GetBottomAxisMinMax(&minimum, &maximum);
            EXPECT_DOUBLE_EQ(minimum, Date(2024, 3, 1, 9, 0));
            EXPECT_DOUBLE_EQ(maximum, Date(2024, 3, 2, 20, 30));
            // Automatic: the pickers are off.
            Click(page, IDC_CONFIG_TIME_AUTO);
            EXPECT_EQ(chart.GetBottomAxisAutoScale(), 1);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_CONFIG_TO_TIME)));
        },
        IDOK);
}

TEST_F(ConfigSheet, TagProviderPageIsTheEditor)
{
    struct CTagPage : CTagEditorSubDialog
    {
        explicit CTagPage(std::vector<std::string>& log) : CTagEditorSubDialog(0, nullptr), log(log) {}
        // Each tag set is logged as "tag", the number and the name, and kept as the held tag.
        BOOL SetTag(DWORD tag, const CString& name) override
        {
            log.push_back("tag " + std::to_string(tag) + " " + name.GetString());
            held = tag;
            return TRUE;
        }
        BOOL GetTag(DWORD* tag) override
        {
            *tag = held;
            // A held tag of 0 counts as no tag.
            return held != 0;
        }
        BOOL SetEmpty() override
        {
            log.push_back("empty");
            held = 0;
            return TRUE;
        }
        std::vector<std::string>& log;
        DWORD held = 0;
    };
    struct CProvider : CTagInfoProvider
    {
        CTagEditorSubDialog* CreateTagEditorSubDialog(CDialog* parent, DWORD) override
        {
            auto* page = new CTagPage(log);
            pageTemplate.style = WS_CHILD | DS_CONTROL;
            pageTemplate.cx = 100;
            // A child control page 100 by 40 dialog units, placed in the series page it is given.
            pageTemplate.cy = 40;
            page->CreateIndirect(&pageTemplate, parent);
            return page;
        }
        BOOL GetTagInfo(DWORD tag, CTagInfo& info) override
        {
            info.tag = tag;
            info.name = ("Tag " + std::to_string(tag)).c_str();
            info.analog = TRUE;
            // Every tag is analog and named "Tag" followed by its number.
            return 1;
        }
        std::vector<std::string> log;
        SDialogTemplate pageTemplate;
    } provider;
    chart.InitializeTagInfoProvider(&provider);
    Run(
        [&](HWND) {
            CConfigSeries& page = Sheet().GetSeriesPage();
            EXPECT_EQ(page.GetBuiltInEditor(), nullptr);
            ASSERT_TRUE(page.GetTagEditor());
            EXPECT_TRUE(IsWindowVisible(page.GetTagEditor()->m_hWnd));
            int index = -1;
            DWORD tag = 0;
            // With no row selected it answers 0 and reports nothing.
            EXPECT_EQ(Sheet().GetSerieIndexAndTag(&index, &tag), 0); // nothing selected
            SelectRow(1);
            EXPECT_EQ(Sheet().GetSerieIndexAndTag(&index, &tag), 1);
            EXPECT_EQ(index, 1);
            // Row 1 is Level, added with tag 2.
            EXPECT_EQ(tag, 2u);
            static_cast<CTagPage*>(page.GetTagEditor())->held = 9;
            // With the editor now holding 9, the curve takes the provider's name for that tag.
            chart.TagInfoChange();
            CString name;
            chart.GetCurveName(curves[1], &name);
            EXPECT_EQ(name, CString("Tag 9"));
            // Adding a curve empties the editor for the new, tagless curve, so "empty" is the last
            // entry logged.
            Click(Series(), IDC_CONFIG_ADD);
        },
        IDOK);
    ASSERT_GE(provider.log.size(), 2u);
    EXPECT_EQ(provider.log.front(), "tag 2 Tag 2");
    EXPECT_EQ(provider.log.back(), "empty");
    // The provider is a local object, so it is taken off the chart before it goes out of scope.
    chart.InitializeTagInfoProvider(nullptr);
}

} // namespace
