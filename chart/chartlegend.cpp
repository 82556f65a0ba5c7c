// The legend window.
#include "chartlegend.h"

#include "charter.h"
#include "vistrelmodule.h"

#include "ui/menu.h"
#include "ui/winthread.h"

#include <algorithm>

namespace {

// The texts of the value columns (2 to 6) of a curve.
CString ValueColumnText(SerieCursorsData& data, int column)
{
    // Columns 0 and 1 are the name and description. Any column other than 2 to 5 gets the
    // difference text.
    switch (column) {
    case 2:
        return data.valueText[0];
    case 3:
        return data.valueText[1];
    case 4:
        return data.minText;
    case 5:
        return data.maxText;
    default:
        return data.diffText;
    }
}

} // namespace

// ---- the dialog

CExpDial::CExpDial(CCharter& chart) : CDialog(IDD_CHART_LEGEND, nullptr), m_chart(chart)
{
    SetResourceModule(GetVistrelResources());
}

BOOL CExpDial::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Binds the template's list control to m_list. Report style with a single selection.
    m_list.SubclassDlgItem(IDC_LEGEND_LIST, this);
    m_list.ModifyStyle(0, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    CurveChange();
    return TRUE;
}

bool CExpDial::Displayed(int column) const
{
    const LegendSubItemConf& conf = m_chart.GetLegendSubItemConf();
    // A column is displayed only when it is both shown and enabled. Indices outside 0 to 6 are
    // never displayed.
    return column >= 0 && column < 7 && conf.shown[column] && conf.enabled[column];
}

void CExpDial::ConfigSubItem()
{
    if (!m_list.m_hWnd)
        return;
    // Deletes the first column until DeleteColumn fails, which happens once none are left.
    while (m_list.DeleteColumn(0)) {
    }
    const LegendSubItemConf& conf = m_chart.GetLegendSubItemConf();
    int position = 0;
    // Hidden columns take no position, so positions are packed. For example, if columns 0, 1 and 3
    // are displayed, column 3 lands at position 2. A negative stored width is clamped to 0.
    for (int c = 0; c < 7; ++c) {
        if (Displayed(c))
            m_list.InsertColumn(position++, conf.title[c], LVCFMT_LEFT, std::max(0, conf.width[c]));
    }
}

void CExpDial::DisplaySerieList()
{
    if (!m_list.m_hWnd)
        return;
    m_list.DeleteAllItems();
    for (int n = 0; n < m_chart.GetCurveCount(); ++n) {
        const CCharterSerie* curve = m_chart.GetCurve(n);
        const int row = m_list.InsertItem(n, curve->GetName());
        m_list.SetItemText(row, 1, curve->GetDescription());
        // The item data keeps the curve index, which CustomDraw reads back to colour the row.
        m_list.SetItemData(row, DWORD_PTR(n));
    }
}

void CExpDial::CurveListRefreshCursors()
{
    if (!m_list.m_hWnd)
        return;
    // Refreshes only the rows that exist in both the list and the chart.
    const int rows = std::min(m_list.GetItemCount(), m_chart.GetCurveCount());
    for (int n = 0; n < rows; ++n) {
        SerieCursorsData* data = m_chart.GetCurveCursorsData(n);
        if (!data)
            continue;
        // Value texts fill positions from 2 upward in column order. If cursor 1 (column 2) is
        // hidden, cursor 2's text goes to position 2.
        int position = 2;
        for (int c = 2; c < 7; ++c) {
            if (Displayed(c))
                m_list.SetItemText(n, position++, ValueColumnText(*data, c));
        }
    }
}

void CExpDial::CurveChange()
{
    ConfigSubItem();
    if (m_list.m_hWnd)
        m_list.SetBkColor(COLORREF(m_chart.GetPanelColor()));
    DisplaySerieList();
    CurveListRefreshCursors();
}

// The const_cast is needed because GetCurveCursorsData is called through the const chart
// reference. A row outside the curve count never draws bold.
bool CExpDial::BoldSubItemText(int row, int column) const
{
    SerieCursorsData* data = row >= 0 && row < m_chart.GetCurveCount()
                                 ? const_cast<CCharter&>(m_chart).GetCurveCursorsData(row)
                                 : nullptr;
    if (!data)
        return false;
    // Position 2 shows the cursor 1 value, or the cursor 2 value when that one is not shown;
    // position 3 the cursor 2 value only after the cursor 1 value. The flags of a cursor whose
    // column is not displayed are stale: they never make a cell bold.
    if (column == 2) {
        if (Displayed(2))
            return data->exact[0] != 0;
        return Displayed(3) && data->exact[1] != 0;
    }
    if (column == 3)
        return Displayed(2) && Displayed(3) && data->exact[1] != 0;
    // Minimum, maximum, difference, name and description are never bold.
    return false;
}

// Reads widths back by the same packed positions ConfigSubItem used. It must therefore run while
// the column layout that built the list is still current.
void CExpDial::StoreWidths()
{
    if (!m_list.m_hWnd)
        return;
    LegendSubItemConf& conf = m_chart.GetLegendSubItemConf();
    int position = 0;
    for (int c = 0; c < 7; ++c) {
        if (Displayed(c))
            conf.width[c] = m_list.GetColumnWidth(position++);
    }
}

void CExpDial::ColumnMenu(CPoint screen)
{
    CMenu menu;
    // If the menu resource cannot be loaded or has no first popup, nothing is shown.
    if (!menu.Attach(::LoadMenuA(GetVistrelResources(), MAKEINTRESOURCE(IDR_LEGEND_COLUMNS))))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    const LegendSubItemConf& conf = m_chart.GetLegendSubItemConf();
    const int cursors = m_chart.GetCursorsState();
    // Menu IDs map onto columns 2 to 6. For example, ID_LEGEND_CURSOR1 + 2 maps to column 4, the
    // minimum. Each item's check mark mirrors that column's enabled flag.
    for (UINT id = ID_LEGEND_CURSOR1; id <= ID_LEGEND_DIFFERENCE; ++id) {
        const int column = int(id - ID_LEGEND_CURSOR1) + 2;
        popup->CheckMenuItem(id, MF_BYCOMMAND | (conf.enabled[column] ? MF_CHECKED : MF_UNCHECKED));
        // With two cursors every item is usable. With one, only cursor 1 is. With any other count,
        // all items are grayed.
        const bool usable = cursors == 2 || (cursors == 1 && id == ID_LEGEND_CURSOR1);
        popup->EnableMenuItem(id, MF_BYCOMMAND | (usable ? MF_ENABLED : MF_GRAYED));
    }
    // The legend goes with its chart, which the menu's loop may end with its form.
    const CChartWait wait(m_chart);
    // The handle is copied before the menu runs, so IsWindow can test it afterwards without using
    // the object.
    const HWND window = m_hWnd;
    const UINT choice =
        UINT(popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
    if (!wait.Stands() || !::IsWindow(window))
        return;
    // TPM_RETURNCMD gives 0 when the menu is dismissed. That value, like any ID outside the range,
    // changes nothing.
    if (choice < ID_LEGEND_CURSOR1 || choice > ID_LEGEND_DIFFERENCE)
        return;
    // Widths are saved before the toggle, while positions still map to the old set of displayed
    // columns.
    StoreWidths();
    int& enabled = m_chart.GetLegendSubItemConf().enabled[choice - ID_LEGEND_CURSOR1 + 2];
    // Flips the column's enabled flag, then CurveChange rebuilds the columns and values with the
    // new choice.
    enabled = enabled ? 0 : 1;
    CurveChange();
}

// Prepaint asks for per-item notifications. Each item then asks for per-subitem ones, and a bold
// cell asks for a postpaint to undo its font.
LRESULT CExpDial::CustomDraw(NMLVCUSTOMDRAW& draw)
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const int curve = int(draw.nmcd.lItemlParam);
        // lItemlParam is the curve index stored by DisplaySerieList. A stale index leaves the
        // default text colour.
        if (const CCharterSerie* serie =
                curve >= 0 && curve < m_chart.GetCurveCount() ? m_chart.GetCurve(curve) : nullptr)
            draw.clrText = COLORREF(serie->GetLineColor());
        draw.clrTextBk = COLORREF(m_chart.GetPanelColor());
        return CDRF_NOTIFYSUBITEMDRAW;
    }
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        // dwItemSpec is the row and iSubItem the column position, which is what BoldSubItemText
        // expects.
        if (!BoldSubItemText(int(draw.nmcd.dwItemSpec), draw.iSubItem))
            return CDRF_DODEFAULT;
        // Builds a bold, underlined copy of the font currently selected in the DC.
        LOGFONTA log{};
        HGDIOBJ font = GetCurrentObject(draw.nmcd.hdc, OBJ_FONT);
        if (!font || !GetObjectA(font, sizeof log, &log))
            return CDRF_DODEFAULT;
        log.lfWeight = FW_BOLD;
        log.lfUnderline = TRUE;
        // Any font left from an earlier cell is deleted first, so at most one bold font is held.
        if (m_bold)
            DeleteObject(m_bold);
        m_bold = CreateFontIndirectA(&log);
        if (!m_bold)
            return CDRF_DODEFAULT;
        SelectObject(draw.nmcd.hdc, m_bold);
        // CDRF_NEWFONT tells the list the font changed. The postpaint notification restores the
        // font afterwards.
        return CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT;
    }
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
        // The stock font is selected before m_bold is deleted, so the DC never holds the deleted
        // font.
        SelectObject(draw.nmcd.hdc, GetStockObject(DEFAULT_GUI_FONT));
        if (m_bold) {
            DeleteObject(m_bold);
            m_bold = nullptr;
        }
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

BOOL CExpDial::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only notifications from the legend's list are handled here.
    if (!header || header->idFrom != IDC_LEGEND_LIST)
        return CDialog::OnNotify(wParam, lParam, result);
    switch (header->code) {
    case NM_CUSTOMDRAW:
        *result = CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        return TRUE;
    case NM_RCLICK: {
        CPoint at = reinterpret_cast<NMITEMACTIVATE*>(lParam)->ptAction;
        m_list.ClientToScreen(&at);
        // The menu's loop may end the chart and the legend with it: the list that told of the
        // click is left behind first.
        if (!PostMessage(WM_LEGEND_COLUMNMENU, 0, MAKELPARAM(at.x, at.y)))
            ColumnMenu(at);
        *result = 0;
        return TRUE;
    }
    case NM_SETFOCUS:
        // lParam 0 is what the frame requires before it acts on ID_LEGEND_FOCUS_FRAME.
        if (CWnd* frame = GetParent())
            frame->PostMessage(WM_COMMAND, ID_LEGEND_FOCUS_FRAME, 0);
        *result = 0;
        return TRUE;
    case LVN_KEYDOWN:
        if (reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey == VK_ESCAPE)
            OnCancel();
        *result = 0;
        return TRUE;
    default:
        return CDialog::OnNotify(wParam, lParam, result);
    }
}

// Empty, so Enter does not end the embedded dialog.
void CExpDial::OnOK() {}

void CExpDial::OnCancel()
{
    // Closing is left to the frame, whose WM_CLOSE returns focus to the chart and destroys the
    // whole window.
    if (CWnd* frame = GetParent())
        frame->PostMessage(WM_CLOSE, 0, 0);
}

LRESULT CExpDial::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LEGEND_COLUMNMENU) {
        // GET_X_LPARAM and GET_Y_LPARAM keep the sign, so points left of or above the primary
        // monitor survive the round trip.
        ColumnMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    }
    if (message == WM_DESTROY) {
        // Column widths are stored while the list still exists, and any bold font is released.
        StoreWidths();
        if (m_bold) {
            DeleteObject(m_bold);
            m_bold = nullptr;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// ---- the frame

CExpFrame::CExpFrame(CCharter& chart) : m_chart(chart), m_dialog(chart) {}

BOOL CExpFrame::Open()
{
    if (!m_dialog.Create(IDD_CHART_LEGEND, this))
        return FALSE;
    const LegendSubItemConf& conf = m_chart.GetLegendSubItemConf();
    // The width is 12 plus the widths of the enabled columns. For example, widths 100 and 150 give
    // 262.
    int width = 12;
    for (int c = 0; c < 7; ++c)
        width += conf.enabled[c] ? std::max(0, conf.width[c]) : 0;
    int rowHeight = 0;
    CRect row;
    // The row height stays 0 when the list is empty or the rectangle query fails, which leaves a
    // height of just 60.
    if (m_dialog.GetList().GetItemCount() > 0 &&
        m_dialog.GetList().SendMessage(LVM_GETITEMRECT, 0, LPARAM(&row)))
        rowHeight = row.Height();
    const int height = m_chart.GetCurveCount() * rowHeight + 60;
    CRect frame(0, 0, width, height);
    ::AdjustWindowRectEx(&frame, GetStyle(), FALSE, GetExStyle());
    CWinApp* app = AfxGetApp();
    const int x = app ? int(app->GetProfileInt("", LEGEND_PROFILE_X, 0)) : 0;
    const int y = app ? int(app->GetProfileInt("", LEGEND_PROFILE_Y, 0)) : 0;
    SetWindowPos(nullptr, x, y, frame.Width(), frame.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    // A stored (0, 0), like a missing entry, means no saved place, so the frame is centred.
    if (x == 0 && y == 0)
        CenterWindow();
    FitDialog();
    return TRUE;
}

void CExpFrame::FitDialog()
{
    if (!m_dialog.m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    // The dialog and its list both fill the frame's whole client area.
    m_dialog.MoveWindow(0, 0, client.Width(), client.Height());
    if (m_dialog.GetList().m_hWnd)
        m_dialog.GetList().MoveWindow(0, 0, client.Width(), client.Height());
}

void CExpFrame::CursorsPosition(const CString& text)
{
    SetWindowText(MakeVistrelString(8006) + "    " + text);
}

LRESULT CExpFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Focus goes back to the chart before the frame is destroyed. Returning 0 keeps default
        // close handling from running.
        m_chart.GainFocus();
        DestroyWindow();
        return 0;
    case WM_DESTROY: {
        CRect rect;
        GetWindowRect(&rect);
        // The frame's rectangle goes to the chart and its top-left corner to the profile, which
        // Open reads next time.
        m_chart.MemRectLegendFrameSize(rect);
        if (CWinApp* app = AfxGetApp()) {
            app->WriteProfileInt("", LEGEND_PROFILE_X, rect.left);
            app->WriteProfileInt("", LEGEND_PROFILE_Y, rect.top);
        }
        break;
    }
    case WM_SIZE: {
        // The base class runs first so the client rectangle is current when the dialog is fitted.
        LRESULT result = CMiniFrameWnd::WindowProc(message, wParam, lParam);
        FitDialog();
        return result;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            PostMessage(WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_KILLFOCUS:
        // The chart keeps the keys unless the legend's own list took them.
        if (HWND(wParam) != m_dialog.GetList().m_hWnd)
            PostMessage(WM_COMMAND, ID_LEGEND_FOCUS_CHART, 0);
        break;
    case WM_COMMAND:
        // lParam 0 marks the command as posted by the legend itself, not sent by a control.
        if (LOWORD(wParam) == ID_LEGEND_FOCUS_CHART && lParam == 0) {
            // Only from the legend itself: a window the focus went to meanwhile (a dialog the
            // chart opened, another program's) keeps it.
            const HWND focus = ::GetFocus();
            if (!focus || focus == m_hWnd || ::IsChild(m_hWnd, focus))
                m_chart.GainFocus();
            return 0;
        }
        if (LOWORD(wParam) == ID_LEGEND_FOCUS_FRAME && lParam == 0) {
            SetFocus();
            return 0;
        }
        break;
    default:
        break;
    }
    return CMiniFrameWnd::WindowProc(message, wParam, lParam);
}

void CExpFrame::PostNcDestroy()
{
    // The chart is told that the legend is gone before the base class finishes the teardown.
    m_chart.LegendClosed();
    CMiniFrameWnd::PostNcDestroy();
}
