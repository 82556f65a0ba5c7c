// The chart's tool bar: its places, pictures and states as a user sees them, and its commands.
#include "charttest.h"

#include "ui/qtwidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <cstdlib>
#include <functional>

using namespace charttest;

namespace {

QImage Grab(HWND window)
{
    UpdateWindow(window);
    QWidget* widget = WidgetFromHandle(window);
    return widget ? widget->grab().toImage() : QImage();
}

int DarkPixels(const QImage& image, const CRect& r)
{
    int n = 0;
    for (int y = std::max(0, int(r.top)); y < std::min(image.height(), int(r.bottom)); ++y)
        for (int x = std::max(0, int(r.left)); x < std::min(image.width(), int(r.right)); ++x)
            n += qGray(image.pixel(x, y)) < 64;
    return n;
}

// TRUE when column x of the image is a separator's line from `top` to `bottom`: the shadow's colour
// in its first and last three rows (a text drawn over the line hides its middle).
bool IsSeparatorLine(const QImage& image, int x, int top, int bottom)
{
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const QRgb line = QColor(GetRValue(shadow), GetGValue(shadow), GetBValue(shadow)).rgb() & 0xFFFFFF;
    if (bottom - top < 6)
        return false;
    for (int y : {top, top + 1, top + 2, bottom - 3, bottom - 2, bottom - 1})
        if ((image.pixel(x, y) & 0xFFFFFF) != line)
            return false;
    return true;
}

} // namespace

TEST_F(ChartTest, ToolBarPlacesPicturesAndStates)
{
    CToolBarChart* bar = chart.GetToolBar();
    ASSERT_NE(bar, nullptr);
    // The combo and the check box stand over their places (their widths: below).
    CRect combo = bar->GetButtonRect(ID_CHART_TRACKING);
    EXPECT_EQ(bar->GetButtonRect(32818).Width(), 0);
    CRect placed;
    bar->GetCombo().GetWindowRect(&placed);
    bar->ScreenToClient(&placed);
    EXPECT_EQ(placed.left, combo.left + 2);
    EXPECT_LE(placed.right, combo.right - 4);
    EXPECT_FALSE(bar->GetCombo().IsWindowEnabled());
    EXPECT_EQ(bar->GetCheck().GetCheck(), BST_UNCHECKED);
    chart.SetShowMSec(true);
    EXPECT_EQ(bar->GetCheck().GetCheck(), BST_CHECKED);

    QImage image = Grab(bar->m_hWnd);
    ASSERT_FALSE(image.isNull());
    if (const char* folder = std::getenv("QX_UI_SNAPSHOTS"))
        image.save(QString(folder) + "/chart-toolbar.png");
    // On a chart wide enough for the whole bar (within the test's parent), the places of the combo and the check box show them
    // with no separator's line through them (the line's shadow runs from 2 below the place's top
    // to 3 above its bottom); the separator before the check box keeps its line.
    chart.SetSizeAndPosition(0, 0, 680, height);
    const QImage wide = Grab(bar->m_hWnd);
    if (const char* folder = std::getenv("QX_UI_SNAPSHOTS"))
        wide.save(QString(folder) + "/chart-toolbar-wide.png");
    for (UINT id : {UINT(ID_CHART_TRACKING), UINT(ID_CHART_SHOW_MSEC)}) {
        const CRect place = bar->GetButtonRect(id);
        ASSERT_LE(place.right, wide.width()) << id;
        for (int x = place.left; x < place.right; ++x)
            EXPECT_FALSE(IsSeparatorLine(wide, x, place.top + 2, place.bottom - 3)) << id << " at " << x;
    }
    CRect before;
    bar->GetItemRect(bar->CommandToIndex(ID_CHART_SHOW_MSEC) - 1, &before);
    EXPECT_TRUE(IsSeparatorLine(wide, before.CenterPoint().x - 1, before.top + 2, before.bottom - 3));
    // Each picture button shows its picture; a pressed one its sunken frame.
    for (UINT id : {ID_CHART_LEGEND, ID_CHART_SCROLL_LEFT, ID_CHART_ZOOM_IN, ID_CHART_DATA_VIEW})
        EXPECT_GT(DarkPixels(image, bar->GetButtonRect(id)), 5) << id;
    EXPECT_TRUE(bar->IsPressed(ID_CHART_CURSORS_0));
    CRect pressed = bar->GetButtonRect(ID_CHART_CURSORS_0);
    EXPECT_EQ(image.pixel(pressed.left, pressed.top) & 0xFFFFFF,
              QColor(GetRValue(GetSysColor(COLOR_BTNSHADOW)), GetGValue(GetSysColor(COLOR_BTNSHADOW)),
                     GetBValue(GetSysColor(COLOR_BTNSHADOW)))
                      .rgb() &
                  0xFFFFFF);

    // A click on a button is the chart's command: one cursor, the combo enabled.
    CRect one = bar->GetButtonRect(ID_CHART_CURSORS_1);
    SendMessageA(bar->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(one.CenterPoint().x, one.CenterPoint().y));
    SendMessageA(bar->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(one.CenterPoint().x, one.CenterPoint().y));
    EXPECT_EQ(chart.GetCursorsState(), 1);
    EXPECT_TRUE(bar->IsPressed(ID_CHART_CURSORS_1));
    EXPECT_FALSE(bar->IsPressed(ID_CHART_CURSORS_0));
    EXPECT_TRUE(bar->GetCombo().IsWindowEnabled());
    // A press that leaves the button before its release is no click.
    CRect two = bar->GetButtonRect(ID_CHART_CURSORS_2);
    SendMessageA(bar->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(two.CenterPoint().x, two.CenterPoint().y));
    SendMessageA(bar->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(two.right + 40, two.CenterPoint().y));
    EXPECT_EQ(chart.GetCursorsState(), 1);
    // The check box's click reaches the chart as its command.
    bar->GetCheck().SetCheck(BST_UNCHECKED);
    chart.OnCommand(ID_CHART_SHOW_MSEC);
    EXPECT_FALSE(chart.GetShowMSec());
}

// The check box shows its whole text on a chart down to some 630 pixels (it was cut below 710):
// the combo gives up width first, down to its narrowest, and takes its whole width back when the
// chart widens.
TEST_F(ChartTest, TheToolBarKeepsTheCheckBoxWholeOnANarrowChart)
{
    struct SCase
    {
        int width;
        bool wideCombo;
    };
    const SCase cases[] = {{900, true}, {720, true}, {700, false}, {660, false}, {640, false}, {800, true}};
    CToolBarChart* bar = chart.GetToolBar();
    ASSERT_NE(bar, nullptr);
    auto* check = qobject_cast<QCheckBox*>(WidgetFromHandle(bar->GetCheck().m_hWnd));
    ASSERT_NE(check, nullptr);
    for (const SCase& c : cases) {
        chart.SetSizeAndPosition(0, 0, c.width, height);
        CRect client;
        bar->GetClientRect(&client);
        ASSERT_EQ(client.Width(), c.width);
        CRect placed;
        bar->GetCheck().GetWindowRect(&placed);
        bar->ScreenToClient(&placed);
        // In the check box's own font and style.
        EXPECT_GE(placed.Width(), check->sizeHint().width()) << c.width;
        EXPECT_LE(placed.right, client.right) << c.width << ": the check box runs past the bar";
        const CRect combo = bar->GetButtonRect(ID_CHART_TRACKING);
        EXPECT_EQ(combo.Width() == 150, c.wideCombo) << c.width << ": the combo is " << combo.Width();
        EXPECT_GE(combo.Width(), 70) << c.width;
        CRect list;
        bar->GetCombo().GetWindowRect(&list);
        bar->ScreenToClient(&list);
        EXPECT_EQ(list.left, combo.left + 2) << c.width;
        EXPECT_EQ(list.right, combo.right - 4) << c.width;
        EXPECT_LE(list.right, placed.left) << c.width;
    }
}

TEST_F(ChartTest, TrackingComboFollowsTheCurves)
{
    chart.AddSerie(1, "one", "", true);
    chart.AddSerie(2, "two", "", true);
    CComboBox& combo = chart.GetToolBar()->GetCombo();
    ASSERT_EQ(combo.GetCount(), 3);
    CString text;
    combo.GetLBText(0, text);
    EXPECT_EQ(text, CString("( No Tracking  )"));
    combo.GetLBText(2, text);
    EXPECT_EQ(text, CString("two"));
    combo.SetCurSel(2);
    chart.OnCommand(MAKEWPARAM(ID_CHART_TRACKING, CBN_CLOSEUP));
    EXPECT_EQ(chart.GetTrackingSerieIndex(), 1);
    EXPECT_EQ(chart.GetCurvePointVisibility(1), 1);
    // The tracked curve goes: no tracking, the combo back on its first item.
    chart.RemoveCurve(1);
    EXPECT_EQ(chart.GetTrackingSerieIndex(), -1);
    EXPECT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(combo.GetCurSel(), 0);
}

// The user's way to a tracked curve: a press on the combo (its focus told to the chart through
// the bar), a choice from the dropped list, the keys back on the chart once it closes.
TEST_F(ChartTest, TrackingComboChosenAsAUserDoes)
{
    chart.AddSerie(1, "one", "", true);
    chart.AddSerie(2, "two", "", true);
    CComboBox& combo = chart.GetToolBar()->GetCombo();
    auto* widget = qobject_cast<QComboBox*>(WidgetFromHandle(combo.m_hWnd));
    ASSERT_NE(widget, nullptr);
    const auto keyDown = [](UINT key) { SendMessageA(::GetFocus(), WM_KEYDOWN, key, 1); };
    const struct
    {
        const char* what;
        int cursors;
        std::function<void()> choose;
        int tracked;
    } cases[] = {
        {"two steps down, F4 closes", 2,
         [&] {
             keyDown(VK_DOWN);
             keyDown(VK_DOWN);
             keyDown(VK_F4);
         },
         1},
        {"an item of the dropped list picked", 1,
         [&] {
             // Return on the list's item, as the list takes a pick.
             widget->view()->setCurrentIndex(widget->model()->index(1, 0));
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(widget->view(), &press);
         },
         0},
        {"back to no tracking", 1,
         [&] {
             keyDown(VK_HOME);
             keyDown(VK_F4);
         },
         -1},
    };
    chart.SetFocus();
    for (const auto& c : cases) {
        chart.SetCursorsState(c.cursors);
        SendMessageA(combo.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
        SendMessageA(combo.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 5));
        // The press leaves the combo the focus and its list dropped.
        EXPECT_EQ(::GetFocus(), combo.m_hWnd) << c.what;
        EXPECT_TRUE(combo.GetDroppedState()) << c.what;
        c.choose();
        EXPECT_FALSE(combo.GetDroppedState()) << c.what;
        EXPECT_EQ(chart.GetTrackingSerieIndex(), c.tracked) << c.what;
        EXPECT_EQ(combo.GetCurSel(), c.tracked + 1) << c.what;
        EXPECT_EQ(::GetFocus(), chart.m_hWnd) << c.what << ": the keys go to the chart again";
    }
}

TEST_F(ChartTest, CurvesMenuItemsAreDrawnInTheCurvesColours)
{
    chart.AddSerie(1, "Flow", "", true);  // red
    chart.AddSerie(2, "Level", "", true); // green
    chart.SetCurvePointVisibility(1, 1);
    QImage shown;
    SetModalLoopHook([&](const SModalLoop&) -> INT_PTR {
        if (QWidget* popup = QApplication::activePopupWidget())
            shown = popup->grab().toImage();
        return 0;
    });
    chart.OnCommand(ID_CHART_POINTS_MENU);
    ASSERT_FALSE(shown.isNull());
    // Two items of 140 x 20 on the panel's colour, each with text in its curve's colour.
    int panel = 0, red = 0, green = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            QRgb p = shown.pixel(x, y) & 0xFFFFFF;
            panel += p == (qRgb(GetRValue(chart.GetPanelColor()), GetGValue(chart.GetPanelColor()),
                                GetBValue(chart.GetPanelColor())) &
                           0xFFFFFF);
            red += p == 0xFF0000;
            green += p == 0x008000;
        }
    EXPECT_GT(panel, 140 * 20);
    EXPECT_GT(red, 5);
    EXPECT_GT(green, 5);
    EXPECT_FALSE(chart.GetToolBar()->IsPressed(ID_CHART_POINTS_MENU));
}

TEST_F(ChartTest, TrackingComboItemsAreDrawnInTheCurvesColours)
{
    chart.AddSerie(1, "Flow", "", true);  // red
    chart.AddSerie(2, "Level", "", true); // green
    chart.SetCursorsState(1);
    QComboBox* widget = qobject_cast<QComboBox*>(WidgetFromHandle(chart.GetToolBar()->GetCombo().m_hWnd));
    ASSERT_NE(widget, nullptr);
    // The list's items as its delegate paints them (the list itself shows only when dropped).
    QAbstractItemView* view = widget->view();
    QImage list(144, 60, QImage::Format_RGB32);
    list.fill(Qt::white);
    {
        QPainter painter(&list);
        for (int row = 0; row < 3; ++row) {
            QStyleOptionViewItem option;
            option.rect = QRect(0, row * 20, 144, 20);
            view->itemDelegate()->paint(&painter, option, widget->model()->index(row, 0));
        }
    }
    int red = 0, green = 0;
    for (int y = 0; y < list.height(); ++y)
        for (int x = 0; x < list.width(); ++x) {
            QRgb p = list.pixel(x, y) & 0xFFFFFF;
            red += p == 0xFF0000;
            green += p == 0x008000;
        }
    EXPECT_GT(red, 5);
    EXPECT_GT(green, 5);
}
