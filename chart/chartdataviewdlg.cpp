// The data view window.
#include "chartdataviewdlg.h"

#include "charter.h"
#include "vistrelmodule.h"

#include "ui/filedialog.h"
#include "ui/frame.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

// The dialog template is looked up in the module that GetVistrelResources returns.
CDialogDataView::CDialogDataView(CCharterGraph& chart, CWnd* parent)
    : CResizableDialog(IDD_CHART_DATA_VIEW, parent), m_chart(chart)
{
    SetResourceModule(GetVistrelResources());
}

BOOL CDialogDataView::OnInitDialog()
{
    CResizableDialog::OnInitDialog();
    // Anchors are added before the controls are subclassed. FillSeries runs before Fill so the
    // combo already shows m_selection when its rows appear.
    AddAnchor(IDC_DATA_VIEW_LIST, ANCHOR_ALL);
    AddAnchor(IDC_DATA_VIEW_EXPORT, ANCHOR_BOTTOMLEFT);
    AddAnchor(IDC_DATA_VIEW_COPY, ANCHOR_BOTTOMLEFT);
    AddAnchor(IDCANCEL, ANCHOR_BOTTOMRIGHT);
    m_list.SubclassDlgItem(IDC_DATA_VIEW_LIST, this);
    m_series.SubclassDlgItem(IDC_DATA_VIEW_SERIES, this);
    // Report style gives the list the columns that Fill inserts.
    m_list.ModifyStyle(0, LVS_REPORT);
    FillSeries();
    Fill();
    return TRUE;
}

void CDialogDataView::FillSeries()
{
    // Entry 0 stands for all curves and entry n for curve n - 1, so a combo index is a selection
    // in the form BuildDataViewTable reads.
    m_series.ResetContent();
    m_series.AddString(MakeVistrelString(8023));
    for (int n = 0; n < m_chart.GetCurveCount(); ++n)
        m_series.AddString(m_chart.GetCurve(n)->GetName());
    m_series.SetCurSel(m_selection);
}

void CDialogDataView::CurveChange()
{
    // Before the window exists there is nothing to rebuild.
    if (!m_hWnd)
        return;
    // The choice and the rows name curves by index, and a curve added or removed moves the later
    // ones: both are made again from the chart as it stands, the curve shown alone still shown
    // when it is still there, else all of them. m_shown is compared, never followed.
    int selection = 0;
    // Example: curve 2 is shown alone (selection 3) and curve 0 is removed. The same object is
    // found at index 1, so the selection becomes 2.
    for (int n = 0; m_shown && n < m_chart.GetCurveCount(); ++n) {
        if (m_chart.GetCurve(n) == m_shown)
            selection = n + 1;
    }
    m_selection = selection;
    FillSeries();
    Fill();
}

void CDialogDataView::Fill()
{
    CWaitCursor wait;
    // Redraw is off while columns and rows are rebuilt, and is turned back on with a full
    // invalidate at the end.
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    m_list.DeleteAllItems();
    // DeleteColumn(0) succeeds while a column remains, so the loop empties the header.
    while (m_list.DeleteColumn(0)) {
    }
    m_list.SetBkColor(COLORREF(m_chart.GetPanelColor()));
    m_table = BuildDataViewTable(m_chart, m_selection);
    // This is the same range test BuildDataViewTable uses for one curve. m_shown is taken again so
    // CurveChange can find the curve after indices move.
    const bool alone = m_selection > 0 && m_selection <= m_chart.GetCurveCount();
    m_shown = alone ? m_chart.GetCurve(m_selection - 1) : nullptr;
    for (size_t c = 0; c < m_table.headers.size(); ++c)
        m_list.InsertColumn(int(c), m_table.headers[c]);
    // The rows a block at a time: a chart's 10^5 points would otherwise cost a few messages
    // each, and a block's pointers stay in the cache.
    constexpr size_t kBlock = 1024;
    const size_t cells = m_table.headers.size();
    // The pointer and curve buffers are allocated once and reused for every block.
    std::vector<LPCSTR> texts(kBlock * cells);
    std::vector<LPARAM> curves(kBlock);
    // The count is capped at INT_MAX because the control takes an int.
    m_list.SetItemCount(int(std::min<size_t>(m_table.rows.size(), INT_MAX)));
    for (size_t first = 0; first < m_table.rows.size(); first += kBlock) {
        // Example: 2500 rows go in blocks of 1024, 1024 and 452.
        const size_t count = std::min(kBlock, m_table.rows.size() - first);
        for (size_t r = 0; r < count; ++r) {
            for (size_t c = 0; c < cells; ++c)
                texts[r * cells + c] = m_table.Cell(first + r, c);
            // Each row's item data is its curve index, which OnNotify reads back as lItemlParam.
            curves[r] = LPARAM(m_table.rows[first + r].curve);
        }
        LVQXROWSA rows{};
        rows.rows = int(count);
        rows.cells = int(cells);
        rows.texts = texts.data();
        rows.data = curves.data();
        m_list.AppendRows(rows);
    }
    for (size_t c = 0; c < m_table.headers.size(); ++c) {
        m_list.SetColumnWidth(int(c), LVSCW_AUTOSIZE_USEHEADER);
        // A column narrower than 10 pixels after autosizing is widened to 10.
        if (m_list.GetColumnWidth(int(c)) < 10)
            m_list.SetColumnWidth(int(c), 10);
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_list.Invalidate();
}

BOOL CDialogDataView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only custom-draw notifications from the data list are handled here; everything else goes to
    // the base class.
    if (!header || header->idFrom != IDC_DATA_VIEW_LIST || header->code != NM_CUSTOMDRAW)
        return CResizableDialog::OnNotify(wParam, lParam, result);
    auto& draw = *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
    *result = CDRF_DODEFAULT;
    // At prepaint the list is asked for one notification per item, where that item's colours are
    // set. The background is always the panel colour.
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
    } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        // The row keeps its curve: one curve's colour for every row of a single curve's list.
        const int curve = m_selection > 0 ? m_selection - 1 : int(draw.nmcd.lItemlParam);
        // A curve index outside the chart leaves the text colour as the list chose it.
        if (const CCharterSerie* serie =
                curve >= 0 && curve < m_chart.GetCurveCount() ? m_chart.GetCurve(curve) : nullptr)
            draw.clrText = COLORREF(serie->GetLineColor());
        draw.clrTextBk = COLORREF(m_chart.GetPanelColor());
    }
    return TRUE;
}

void CDialogDataView::ExportToFile()
{
    const CString separator = DataViewListSeparator();
    std::string filter = MakeVistrelString(8029).Str();
    // The filter resource holds a %s that takes the list separator; only the first one is
    // replaced.
    const size_t at = filter.find("%s");
    if (at != std::string::npos)
        filter.replace(at, 2, separator.Str());
    // "txt" is appended when the user types no extension, and the user is asked before an existing
    // file is replaced.
    CFileDialog dialog(FALSE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), this);
    CString caption;
    GetWindowText(caption);
    dialog.m_ofn.lpstrTitle = caption;
    if (dialog.DoModal() != IDOK)
        return;
    CWaitCursor wait;
    if (!ExportDataViewFile(m_table, dialog.GetPathName()))
        ::MessageBoxA(m_hWnd, MakeVistrelString(8028), caption, MB_OK | MB_ICONEXCLAMATION);
}

LRESULT CDialogDataView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_DRAWITEM for the curve combo is handled here instead of going to the base class.
    if (message == WM_DRAWITEM && wParam == IDC_DATA_VIEW_SERIES && lParam) {
        DrawSeriesItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_MEASUREITEM && wParam == IDC_DATA_VIEW_SERIES)
        return TRUE; // the list's own height
    return CResizableDialog::WindowProc(message, wParam, lParam);
}

void CDialogDataView::DrawSeriesItem(const DRAWITEMSTRUCT& item)
{
    CDC* dc = CDC::FromHandle(item.hDC);
    if (!dc)
        return;
    CRect r(item.rcItem);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    // The background is filled before the index test, so an empty item (itemID -1) is still
    // cleared.
    dc->FillSolidRect(&r, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int index = int(item.itemID);
    if (index < 0 || index >= m_series.GetCount())
        return;
    // Item 0 is all curves: no colour of its own; the others show their curve's line colour in a
    // square as high as the row.
    const int swatch = std::max(0, r.Height() - 4);
    // Example: a 20-pixel row gives a 16-pixel square at 2, 2, and the name starts 22 pixels in.
    if (index >= 1 && index <= m_chart.GetCurveCount()) {
        CRect square(r.left + 2, r.top + 2, r.left + 2 + swatch, r.top + 2 + swatch);
        dc->FillSolidRect(&square, COLORREF(m_chart.GetCurve(index - 1)->GetLineColor()));
    }
    CString label;
    m_series.GetLBText(index, label);
    CRect text(r.left + swatch + 6, r.top, r.right, r.bottom);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    dc->DrawText(label, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

BOOL CDialogDataView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // CBN_CLOSEUP and CBN_SELCHANGE can both arrive for one choice. The comparison with
    // m_selection makes the second one do nothing, and -1 (no selection) is ignored.
    if (id == IDC_DATA_VIEW_SERIES && (code == CBN_CLOSEUP || code == CBN_SELCHANGE)) {
        const int selection = m_series.GetCurSel();
        if (selection >= 0 && selection != m_selection) {
            m_selection = selection;
            Fill();
        }
        return TRUE;
    }
    if (id == IDC_DATA_VIEW_EXPORT && code == BN_CLICKED) {
        ExportToFile();
        return TRUE;
    }
    if (id == IDC_DATA_VIEW_COPY && code == BN_CLICKED) {
        CWaitCursor wait;
        CopyDataViewToClipboard(m_table, m_hWnd);
        return TRUE;
    }
    return CResizableDialog::OnCommand(wParam, lParam);
}

void CCharter::DataView()
{
    CDialogDataView dialog(*this, this);
    // The view pointer the chart held before this one is kept and put back when the view closes.
    CDialogDataView* const before = m_dataView;
    // The chart may be deleted inside the view's loop: it is told nothing after that.
    const CChartWait wait(*this);
    m_dataView = &dialog;
    dialog.DoModal();
    // Alive reports whether the chart outlived the dialog's loop; only then is its member written.
    if (wait.Alive())
        m_dataView = before;
}
