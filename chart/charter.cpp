// The chart window: creation over the component, the subclassed window procedure, commands,
// keys, the context menu and the curves menu, and the configuration run's rules.
#include "charter.h"
#include "chartconfigsheet.h"
#include "chartdataviewdlg.h"
#include "chartlegend.h"

#include "bundleresources.h"
#include "operatornumber.h"
#include "resstring.h"
#include "textutil.h"
#include "vistrelmodule.h"

#include "ui/menu.h"

#include "base/sysmessage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// VERSIONABLE_SCHEMA with schema 1 lets serialisation accept objects stored under other schema
// numbers and lets the chart ask which one it got.
IMPLEMENT_SERIAL(CCharter, CCharterGraph, VERSIONABLE_SCHEMA | 1)

// The third is a dark yellow (ochre): pure yellow cannot be read on the light grey panel.
const UINT CCharter::kColours[8] = {0x0000FF, 0x008000, 0x0070A0, 0x800000,
                                    0xFF00FF, 0xFFFF00, 0xFFFFFF, 0x000000};

CCharter::CCharter()
{
    m_owner = this;
    // The seven legend column titles come from strings 8007 to 8013, in order.
    for (int i = 0; i < 7; ++i)
        m_legendConf.title[i] = MakeVistrelString(8007 + UINT(i));
}

CCharter::~CCharter()
{
    // The legend and the tool bar go first. The original window procedure is restored before
    // DestroyWindow, so the destroy messages no longer pass through ProcessWindowMessage of an
    // object being torn down.
    if (m_legend)
        m_legend->DestroyWindow();
    m_toolBar.reset();
    if (m_hWnd && m_previousProc) {
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, LONG_PTR(m_previousProc));
        m_previousProc = nullptr;
    }
    if (m_hWnd)
        DestroyWindow();
}

BOOL CCharter::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id, CCreateContext* context)
{
    if (!CVistrel::Create(className, windowName, style, rect, parent, id, context))
        return FALSE;
    // The chart's handling of the component's events is bound to its child id.
    if (id == kChartId)
        SetEventSink(this);
    TitleClear();
    // The component gets the user's date, time and number formats as UserChartLocale reads them.
    SetLocale(UserChartLocale());
    HINSTANCE resources = GetVistrelResources();
    m_zoomCursors[0] = ::LoadCursorA(resources, MAKEINTRESOURCE(8010));
    m_zoomCursors[1] = ::LoadCursorA(resources, MAKEINTRESOURCE(8011));
    ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, LONG_PTR(this));
    // GWLP_USERDATA is set first because SubclassProc finds the chart there. Until m_previousProc
    // holds the old procedure, SubclassProc sends messages to DefWindowProc.
    m_previousProc =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, LONG_PTR(SubclassProc)));
    m_toolBar = std::make_unique<CToolBarChart>(this);
    // A tool bar that cannot be created fails the whole Create.
    if (!m_toolBar->Create(this)) {
        m_toolBar.reset();
        return FALSE;
    }
    // The check box starts in the state m_showMSec holds.
    m_toolBar->GetCheck().SetCheck(m_showMSec ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

ChartLocale CCharter::UserChartLocale()
{
    // The component cannot reach the user's settings: its labels read as the cursors' do.
    ChartLocale locale;
    auto take = [](std::string& to, LCTYPE type) {
        // Each field keeps its default when the locale gives an empty text.
        CString text = GetLocaleText(type);
        if (!text.IsEmpty())
            to = text.GetString();
    };
    take(locale.shortDate, LOCALE_SSHORTDATE);
    take(locale.longTime, LOCALE_STIMEFORMAT);
    take(locale.dateSeparator, LOCALE_SDATE);
    take(locale.timeSeparator, LOCALE_STIME);
    // Values in the sign the value dialogs read, whatever the user's store sets.
    locale.decimal = OperatorDecimalSign();
    take(locale.group, LOCALE_STHOUSAND);
    return locale;
}

LRESULT CALLBACK CCharter::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* chart = reinterpret_cast<CCharter*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages to a window with no chart, or arriving before the old procedure is known, get
    // default handling.
    if (!chart || !chart->m_previousProc)
        return ::DefWindowProcA(window, message, wParam, lParam);
    return chart->ProcessWindowMessage(window, message, wParam, lParam);
}

LRESULT CCharter::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        // The tool bar is invalidated along with the chart, and the paint still goes on to the
        // original procedure.
        if (m_toolBar && m_toolBar->m_hWnd)
            m_toolBar->Invalidate(FALSE);
        break;
    case WM_MEASUREITEM:
        // wParam 0 marks a menu item. Such items are handled only while the points menu is up, and
        // each is 140 by 20 pixels.
        if (wParam == 0 && m_pointsMenuOpen) {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            item->itemWidth = 140;
            item->itemHeight = 20;
            return 0;
        }
        break;
    case WM_DRAWITEM:
        if (wParam == 0 && m_pointsMenuOpen) {
            DrawPointsMenuItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return 0;
        }
        break;
    case WM_KEYDOWN:
        // The low word of lParam is the key's repeat count. Key presses never reach the original
        // procedure.
        OnKeyDown(UINT(wParam), UINT(lParam & 0xFFFF));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_CHART_POINTS_MENU:
        case ID_CHART_PRINT:
        case ID_CHART_COPY:
        case ID_CHART_DATA_VIEW:
            // The tool bar's button that sent it is left behind before the wait begins.
            if (::PostMessageA(window, WM_CHART_WAIT, wParam, 0))
                return 0;
            // If the post fails, the command runs at once through OnCommand below.
            break;
        default:
            break;
        }
        OnCommand(UINT(wParam));
        return 0;
    case WM_CHART_WAIT:
        // wParam 0 carries a context-menu point from RequestContextMenu, packed in lParam. Any
        // other value is a command posted above.
        if (wParam == 0)
            OnContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        else
            OnCommand(UINT(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        // The wheel delta is signed: zero or less scrolls down and more scrolls up. Wheel messages
        // never reach the original procedure.
        if (short(HIWORD(wParam)) <= 0)
            ManualVerticalScrollDown();
        else
            ManualVerticalScrollUp();
        return 0;
    default:
        break;
    }
    return ::CallWindowProcA(m_previousProc, window, message, wParam, lParam);
}

void CCharter::SetSizeAndPosition(int x, int y, int cx, int cy)
{
    // The tool bar spans the new width at the top and is kHeight pixels tall.
    MoveWindow(x, y, cx, cy);
    if (m_toolBar && m_toolBar->m_hWnd)
        m_toolBar->MoveWindow(0, 0, cx, CToolBarChart::kHeight);
}

void CCharter::Initialize()
{
    // The analog count restarts, so axis sides alternate from the left again for the next curves.
    m_analogCount = 0;
    CCharterGraph::Initialize();
    m_initialized = TRUE;
}

void CCharter::GainFocus()
{
    if (m_hWnd)
        SetFocus();
}

void CCharter::RedrawWindows()
{
    if (m_toolBar && m_toolBar->m_hWnd)
        m_toolBar->Invalidate(FALSE);
    Repaint();
}

void CCharter::SetShowMSec(bool show)
{
    CCharterGraph::SetShowMSec(show);
    if (m_toolBar && m_toolBar->m_hWnd)
        m_toolBar->GetCheck().SetCheck(show ? BST_CHECKED : BST_UNCHECKED);
}

void CCharter::AddValue(int n, COleDateTime time, double value)
{
    // Points are refused before Initialize and for a curve index out of range.
    if (!m_initialized || n < 0 || n >= GetCurveCount())
        return;
    CurveAddValue(n, time, value);
    CCharterSerie* s = GetCurve(n);
    if (s->GetDigital() || std::isnan(value))
        return; // a gap is a point, but no range comes from it
    long count = s->GetValueCount();
    CCharterVerticalAxis* axis = GetAxes().GetVerticalAxis(n);
    // A first analog point gives no range, so the axis is fixed around it with autoscale off:
    // value 5 gives 4 to 6. The second point turns autoscale on, and later points leave the axis
    // setting alone.
    if (count == 1) {
        axis->SetAutoScale(0);
        axis->SetMinMax(value - 1, value + 1);
    } else if (count == 2) {
        axis->SetAutoScale(1);
    }
}

void CCharter::AddValue(int n, int64_t time, double value)
{
    if (!m_initialized || n < 0 || n >= GetCurveCount())
        return;
    // The 64-bit time is converted to the date form and handed to the overload above, which
    // repeats the checks.
    AddValue(n, COleDateTime(TimeLongToDouble(time)), value);
}

int CCharter::AddSerie(DWORD tag, LPCSTR name, LPCSTR description, bool analog)
{
    // Returns -1 before Initialize.
    if (!m_initialized)
        return -1;
    int before = GetCurveCount();
    int n = -1;
    AddCurve(&n, analog ? 1 : 0, 0, 0, false);
    SetCurveTag(n, tag);
    GetCurve(n)->SetName(name ? name : "");
    SetCurveDescription(n, description ? description : "");
    // The colour is chosen by the count before the add. Curves 0 to 7 take kColours in order, and
    // the ninth and later curves take the first colour again.
    SetCurveLineColor(n, long(kColours[before < 8 ? before : 0]));
    if (analog) {
        // Analog curves alternate sides: the first goes left (0), the second right, and so on.
        // Digital curves do not advance the count.
        SetCurveAxisRightSide(n, m_analogCount & 1);
        ++m_analogCount;
    }
    // The listening windows and the tool bar combo are rebuilt to include the new curve.
    CurveChange();
    return n;
}

// ---- commands and keys

void CCharter::OnCommand(UINT wParam)
{
    if (!m_initialized)
        return;
    UINT id = LOWORD(wParam);
    // After the command the focus returns to the chart, unless the command's case clears focus.
    bool focus = true;
    switch (id) {
    case ID_CHART_VSCROLL_UP:
        ManualVerticalScrollUp();
        break;
    case ID_CHART_VSCROLL_DOWN:
        ManualVerticalScrollDown();
        break;
    case ID_CHART_SCROLL_LEFT:
        ManualHorizontalScrollLeft();
        break;
    case ID_CHART_SCROLL_RIGHT:
        ManualHorizontalScrollRight();
        break;
    case ID_CHART_LONG_SCROLL_LEFT:
        ManualHorizontalLongScrollLeft();
        break;
    case ID_CHART_LONG_SCROLL_RIGHT:
        ManualHorizontalLongScrollRight();
        break;
    case ID_CHART_ZOOM_IN:
        ManualZoomPlus();
        break;
    case ID_CHART_ZOOM_OUT:
        ManualZoomMoins();
        break;
    case ID_CHART_LEGEND:
        Legend(0);
        focus = false;
        break;
    case ID_CHART_CURSORS_0:
    case ID_CHART_CURSORS_1:
    case ID_CHART_CURSORS_2:
        SetCursorsState(int(id - ID_CHART_CURSORS_0));
        break;
    case ID_CHART_TRACKING:
        // The curve is chosen as the list closes; the keys then go to the chart's cursors. The
        // combo's other notifications (its focus among them) leave the focus where it is: taking it
        // back as the combo gains it took the combo from the user at each click.
        if (HIWORD(wParam) == CBN_CLOSEUP)
            SetTrackingSerieIndex();
        else
            focus = false;
        break;
    case ID_CHART_POINTS_MENU: {
        // The button shows pressed while the menu is up. If the chart was deleted inside the
        // menu's loop, nothing of it is touched afterwards.
        const CChartWait wait(*this);
        if (m_toolBar)
            m_toolBar->SetPressed(ID_CHART_POINTS_MENU, true);
        SeriePointsContextMenu();
        if (!wait.Alive())
            return;
        if (m_toolBar)
            m_toolBar->SetPressed(ID_CHART_POINTS_MENU, false);
        break;
    }
    case ID_CHART_PRINT:
        Print();
        focus = false;
        break;
    case ID_CHART_COPY:
        Copy();
        focus = false;
        break;
    case ID_CHART_DATA_VIEW:
        DataView();
        focus = false;
        break;
    case ID_CHART_SHOW_MSEC:
        // The setting follows the check box as it stands after the click.
        if (m_toolBar)
            SetShowMSec(m_toolBar->GetCheck().GetCheck() == BST_CHECKED);
        focus = false;
        break;
    default:
        focus = false;
        break;
    }
    if (focus)
        GainFocus();
}

void CCharter::OnKeyDown(UINT key, UINT repeat)
{
    if (!m_initialized)
        return;
    // GetKeyState sets the sign bit while the key is down.
    bool shift = ::GetKeyState(VK_SHIFT) < 0, ctrl = ::GetKeyState(VK_CONTROL) < 0;
    int r = int(repeat);
    switch (key) {
    case VK_ESCAPE:
        ManualUndo();
        break;
    case VK_PRIOR:
        if (!shift && !ctrl)
            ManualHorizontalLongScrollLeft();
        break;
    case VK_NEXT:
        if (!shift && !ctrl)
            ManualHorizontalLongScrollRight();
        break;
    case VK_LEFT:
        // Shift with Ctrl moves the second cursor (index 1) and Shift alone the first. Ctrl alone
        // zooms horizontally, and no modifier scrolls. The repeat count is passed through.
        if (shift && ctrl)
            ManualCursorLeftDeplacement(1, r);
        else if (shift)
            ManualCursorLeftDeplacement(0, r);
        else if (ctrl)
            ManualHorizontalZoomMoins();
        else
            ManualHorizontalScrollLeft();
        break;
    case VK_RIGHT:
        if (shift && ctrl)
            ManualCursorRightDeplacement(1, r);
        else if (shift)
            ManualCursorRightDeplacement(0, r);
        else if (ctrl)
            ManualHorizontalZoomPlus();
        else
            ManualHorizontalScrollRight();
        break;
    case VK_UP:
        // Shift alone, or Shift with Ctrl, does nothing on the vertical keys.
        if (!shift && !ctrl)
            ManualVerticalScrollUp();
        else if (ctrl && !shift)
            ManualVerticalZoomPlus();
        break;
    case VK_DOWN:
        if (!shift && !ctrl)
            ManualVerticalScrollDown();
        else if (ctrl && !shift)
            ManualVerticalZoomMoins();
        break;
    case VK_ADD:
        ManualZoomPlus();
        break;
    case VK_SUBTRACT:
        ManualZoomMoins();
        break;
    default:
        break;
    }
}

void CCharter::SetCursorsState(int count)
{
    // The legend's visible columns change only for counts 0 to 2. The tool bar shows whatever
    // count the base class left in m_cursorCount.
    if (count >= 0 && count <= 2)
        LegendSetActiveSubItem(count);
    CCharterGraph::SetCursorsState(count);
    if (m_toolBar && m_toolBar->m_hWnd)
        m_toolBar->SetCursorButtons(m_cursorCount);
}

// ---- menus

void CCharter::OnExtContextMenu(CMenu*, CWnd** target)
{
    // By default no window is named, so unknown choices go to the chart's parent.
    if (target)
        *target = nullptr;
}

void CCharter::RequestContextMenu(CPoint point)
{
    // The menu is shown from a posted WM_CHART_WAIT. With no window, or if the post fails, it is
    // shown at once.
    if (!m_hWnd || !::PostMessageA(m_hWnd, WM_CHART_WAIT, 0, MAKELPARAM(point.x, point.y)))
        OnContextMenu(point);
}

void CCharter::OnContextMenu(CPoint point)
{
    CMenu menu;
    if (!menu.Attach(::LoadMenuA(GetVistrelResources(), MAKEINTRESOURCE(8002))))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // The legend item is checked while the legend is open, and exactly one of the three cursor
    // items matches the current count.
    popup->CheckMenuItem(ID_MENU_LEGEND, MF_BYCOMMAND | (m_legend ? MF_CHECKED : MF_UNCHECKED));
    for (int k = 0; k < 3; ++k)
        popup->CheckMenuItem(ID_MENU_CURSORS_0 + UINT(k),
                             MF_BYCOMMAND | (k == m_cursorCount ? MF_CHECKED : MF_UNCHECKED));
    CWnd* target = nullptr;
    OnExtContextMenu(popup, &target);
    // The target's handle is read before the menu's loop, so the CWnd is not touched after it.
    const HWND targetWindow = target ? target->m_hWnd : nullptr;
    CPoint screen = point;
    ClientToScreen(&screen);
    const CChartWait wait(*this);
    // TPM_RETURNCMD makes the choice the return value instead of a WM_COMMAND message.
    UINT choice = UINT(popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
    // The chart's form may have ended in the menu's loop: then the choice goes nowhere.
    if (!wait.Stands())
        return;
    switch (choice) {
    case ID_MENU_CONFIGURATION:
        if (m_initialized)
            Configuration();
        break;
    case ID_MENU_LEGEND:
        Legend(0);
        break;
    case ID_MENU_CURSORS_0:
    case ID_MENU_CURSORS_1:
    case ID_MENU_CURSORS_2:
        SetCursorsState(int(choice - ID_MENU_CURSORS_0));
        break;
    case ID_MENU_DATA_VIEW:
        DataView();
        break;
    default: {
        // Another item (0 for a dismissed menu) is the client's, by the window it named.
        HWND to = target ? targetWindow : ::GetParent(m_hWnd);
        // The window is checked again before posting, since it may have closed during the menu.
        if (to && ::IsWindow(to))
            ::PostMessageA(to, WM_COMMAND, WPARAM(choice), 0);
        break;
    }
    }
}

void CCharter::SeriePointsContextMenu()
{
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    // With no curves, a single owner-drawn item with id 0 stands in, and choosing it selects
    // nothing below.
    if (GetCurveCount() == 0) {
        menu.AppendMenu(MF_OWNERDRAW, 0, nullptr);
    } else {
        for (int i = 0; i < GetCurveCount(); ++i)
            menu.AppendMenu(MF_OWNERDRAW | (GetCurvePointVisibility(i) ? MF_CHECKED : 0), UINT_PTR(i + 1),
                            nullptr);
    }
    CPoint at(0, 0);
    // The menu opens under the tool bar's points button, at the button's left edge and the bar's
    // bottom. Without a tool bar it opens at the screen origin.
    if (m_toolBar && m_toolBar->m_hWnd) {
        CRect button = m_toolBar->GetButtonRect(ID_CHART_POINTS_MENU);
        CRect bar;
        m_toolBar->GetWindowRect(&bar);
        CPoint corner(button.left, 0);
        m_toolBar->ClientToScreen(&corner);
        at = CPoint(corner.x, bar.bottom);
    }
    const CChartWait wait(*this);
    // While this flag is set, ProcessWindowMessage sends the menu's measure and draw messages to
    // DrawPointsMenuItem.
    m_pointsMenuOpen = true;
    UINT choice = UINT(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this));
    if (!wait.Alive())
        return;
    m_pointsMenuOpen = false;
    // The items are the curves as the menu was made: a curve added or removed meanwhile leaves
    // the choice naming none.
    if (!wait.CurvesAsBefore())
        return;
    if (choice >= 1 && int(choice) <= GetCurveCount()) {
        int n = int(choice) - 1;
        // Toggles the curve's points. For the tracked curve the saved visibility is updated too,
        // so the toggled state is the one kept.
        SetCurvePointVisibility(n, GetCurvePointVisibility(n) ? 0 : 1);
        if (n == m_trackedSerie)
            m_savedPointVisibility = GetCurvePointVisibility(n);
    }
}

void CCharter::DrawPointsMenuItem(const DRAWITEMSTRUCT& item)
{
    CDC* dc = CDC::FromHandle(item.hDC);
    CRect r(item.rcItem);
    CString text;
    COLORREF back = 0, fore = 0;
    // The item id minus one is the curve index.
    CCharterSerie* s = GetCurve(int(item.itemID) - 1);
    if (s) {
        // A curve in its colour on the panel's, its points' state in front of its name.
        back = m_panelColor;
        fore = COLORREF(s->GetLineColor());
        text = (s->GetPointVisibility() ? CString(" * ") : CString("    ")) + s->GetName();
    } else {
        back = ::GetSysColor(COLOR_MENU);
        fore = ::GetSysColor(COLOR_MENUTEXT);
        text = MakeVistrelString(8022);
    }
    dc->FillSolidRect(&r, back);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(fore);
    dc->DrawText(text, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // A selected or focused item gets a focus rectangle drawn over its colours.
    if (item.itemState & (ODS_SELECTED | ODS_FOCUS))
        dc->DrawFocusRect(&r);
}

void CCharter::SetTrackingSerieIndex()
{
    if (!m_toolBar || !m_toolBar->m_hWnd)
        return;
    // Combo entry 0 means no curve and maps to -1; entry n maps to curve n - 1.
    SetTrackingSerie(m_toolBar->GetCombo().GetCurSel() - 1);
}

void CCharter::CurveChange()
{
    // A tracked index past the last curve is dropped.
    if (m_trackedSerie >= GetCurveCount())
        m_trackedSerie = -1;
    // Open windows that list curves by index are rebuilt: the configuration sheet, the legend and
    // the data view.
    if (m_config)
        m_config->CurveChange();
    if (m_legend)
        m_legend->GetDialog().CurveChange();
    if (m_dataView)
        m_dataView->CurveChange();
    if (!m_toolBar || !m_toolBar->m_hWnd)
        return;
    CComboBox& combo = m_toolBar->GetCombo();
    int selection = combo.GetCurSel();
    combo.ResetContent();
    combo.AddString(MakeVistrelString(8021));
    for (int i = 0; i < GetCurveCount(); ++i)
        combo.AddString(GetCurve(i)->GetName());
    // The combo is refilled, and its previous entry is kept if it still exists, else entry 0 is
    // chosen. Example: with two curves, a selection of 3 becomes 0.
    combo.SetCurSel(selection >= 0 && selection <= GetCurveCount() ? selection : 0);
}

// ---- the other windows

void CCharter::Legend(int show)
{
    if (m_legend) {
        // An open legend is closed unless show is 1. A closed legend is opened for any value of
        // show.
        if (show != 1)
            m_legend->PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    if (!m_hWnd)
        return;
    auto* frame = new CExpFrame(*this);
    // A frame that cannot be created is deleted here. Once created, it is recorded in m_legend
    // before Open runs.
    if (!frame->CreateEx(0, nullptr, MakeVistrelString(8006),
                         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, m_legendRect, this)) {
        delete frame;
        return;
    }
    m_legend = frame;
    if (!frame->Open()) {
        frame->DestroyWindow();
        return;
    }
    if (m_toolBar)
        m_toolBar->SetPressed(ID_CHART_LEGEND, true);
    LegendRefresh();
    frame->ShowWindow(SW_SHOW);
    frame->SetFocus();
}

void CCharter::LegendClosed()
{
    m_legend = nullptr;
    if (m_toolBar && m_toolBar->m_hWnd)
        m_toolBar->SetPressed(ID_CHART_LEGEND, false);
}

void CCharter::LegendSetActiveSubItem(int cursors)
{
    // There is one row per cursor count: 0 cursors show the first two of the seven legend columns,
    // 1 shows three, and 2 shows all seven. The count is clamped to 0..2.
    static const int kShown[3][7] = {{1, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}};
    const int count = std::clamp(cursors, 0, 2);
    std::copy(std::begin(kShown[count]), std::end(kShown[count]), m_legendConf.shown);
    if (m_legend)
        m_legend->GetDialog().CurveChange();
}

void CCharter::LegendCursorsPosition(const CString& text)
{
    if (m_legend)
        m_legend->CursorsPosition(text);
}

void CCharter::LegendCurveListRefreshCursors()
{
    if (m_legend)
        m_legend->GetDialog().CurveListRefreshCursors();
}

void CCharter::LegendRefresh()
{
    if (!m_legend)
        return;
    CString caption;
    // The caption holds the first cursor's label when there is at least one cursor, and both
    // labels, two blanks apart, when there are two.
    if (m_cursorCount >= 1)
        caption = CursorLabel(0);
    if (m_cursorCount == 2)
        caption += "  " + CursorLabel(1);
    LegendCursorsPosition(caption);
    LegendCurveListRefreshCursors();
}

void CCharter::Configuration()
{
    // A second configuration is not opened while one is up.
    if (m_config)
        return;
    // The pages change the live chart; Cancel goes back to this copy.
    CCharterGraph backup(*this);
    INT_PTR result = -1;
    const CChartWait wait(*this);
    {
        CConfig sheet(*this);
        m_config = &sheet;
        result = sheet.DoModal();
        // If the chart died inside the sheet's loop it is not touched, so m_config is cleared only
        // on a live chart.
        if (!wait.Alive())
            return;
        m_config = nullptr;
    }
    // The chart's form ended under the sheet: there is nothing left to configure.
    if (!wait.Stands())
        return;
    ConfigurationDone(backup, result);
}

void CCharter::TagInfoChange()
{
    int index = -1;
    DWORD tag = 0;
    // Tag info is requested only when a sheet is running, a provider exists, the tag is non-zero
    // and the curve index is in range. It is applied only when the provider returns 1.
    if (!m_config || !m_provider || !m_config->GetSerieIndexAndTag(&index, &tag) || !tag || index < 0 ||
        index >= GetCurveCount())
        return;
    CTagInfoProvider::CTagInfo info;
    info.version = 1;
    if (m_provider->GetTagInfo(tag, info) == 1)
        SetTagInfo(index, info);
}

BOOL CCharter::Print()
{
    std::string where;
    const CChartWait printing(*this);
    bool refused = false;
    DWORD error = 0;
    // The last failure text is cleared at each print, so it describes only this one.
    m_printFailure.clear();
    {
        CWaitCursor wait;
        // On success this returns at once. On failure GetLastError is read inside the block,
        // before the wait cursor's destructor runs.
        if (CChartControl::Print(nullptr, &where))
            return TRUE;
        error = ::GetLastError();
        refused = error == ERROR_OPERATION_ABORTED;
    }
    // A print refused (the script that asked for it is past its boxes) failed nobody: nothing to
    // tell.
    if (refused || !printing.Stands())
        return FALSE;
    // The operator asked for paper: a print that did not happen is said, with where it was to go.
    const char* reason = error ? SystemMessageText(error) : nullptr;
    // An empty where means no printer was found. Otherwise the failure text names the printer and
    // gives the system's message, or a fixed reason when there is none.
    m_printFailure = where.empty() ? std::string("there is no printer")
                                   : "cannot print on " + where + ": " +
                                         (reason && *reason ? reason : "the page could not be written");
    // String 8031 is used when there is no printer; 8032 is used otherwise, with the printer's
    // name put at its %s.
    std::string text = MakeVistrelString(where.empty() ? 8031 : 8032).Str();
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, where);
    ::MessageBoxA(m_hWnd, text.c_str(), MakeVistrelString(8033), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

void CCharter::ConfigurationDone(const CCharterGraph& backup, INT_PTR result)
{
    bool sameCount = GetCurveCount() == backup.GetCurveCount();
    if (result == IDOK) {
        // On OK, a change in curve count or in the bottom axis restarts the chart and its data
        // stream, and any other settings change sets m_globalChange.
        if (!sameCount || BottomAxisDifferent(backup)) {
            CCharterGraph::Initialize();
            ResetDataStream();
        }
        if (!SettingsEqual(backup))
            m_globalChange = TRUE;
    } else if (result == IDCANCEL || result == 3) {
        // On cancel the backup's settings come back. If curves were added or removed, the backup's
        // curves and axes replace the live ones and the listening windows are rebuilt.
        if (sameCount) {
            ApplySettings(backup);
        } else {
            ReplaceCurvesAndAxes(backup);
            CCharterGraph::Initialize();
            ResetDataStream();
            CurveChange();
        }
    }
    // Any other result changes nothing, and in every case the focus returns to the chart.
    GainFocus();
}
