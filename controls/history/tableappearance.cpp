// CChartTableAppearance: the rows live in a map ordered by time and arrival; the list is an
// owner-data list whose row r is the map's (count - 1 - r)th entry, read by walking from the
// last row read.
#include "tableappearance.h"

#include "framework/listhelpers.h"
#include "framework/modulehelpers.h"
#include "historylistcommands.h"
#include "loggedtext.h"

#include "archive/exceptions.h"
#include "bundleresources.h"
#include "base/trace.h"
#include "ui/olectl.h"

#include <algorithm>
#include <limits>

namespace {

enum : UINT
{
    IDS_TABLE_EXPORT_FILTER = 289,
    IDS_TABLE_TIME_HEADING = 361,
    IDS_TABLE_PRINT_TITLE = 362,
};

constexpr int kToolBarHeight = 22;

} // namespace

BEGIN_MESSAGE_MAP(CChartTableAppearance, CDialog)
    ON_COMMAND(CChartTableAppearance::ID_PRINT, &CChartTableAppearance::OnPrint)
    ON_COMMAND(CChartTableAppearance::ID_COPY, &CChartTableAppearance::OnCopy)
    ON_COMMAND(CChartTableAppearance::ID_EXPORT, &CChartTableAppearance::OnExport)
    ON_COMMAND(CChartTableAppearance::ID_DOWNLOAD, &CChartTableAppearance::OnDownload)
    ON_NOTIFY(LVN_GETDISPINFOA, CChartTableAppearance::IDC_LIST, &CChartTableAppearance::OnGetDispInfo)
    ON_MESSAGE(WM_LISTED_FREEDISCARDED, &CChartTableAppearance::OnFreeDiscarded)
END_MESSAGE_MAP()

CChartTableAppearance::CChartTableAppearance() = default;

CChartTableAppearance::~CChartTableAppearance()
{
    if (GetSafeHwnd())
        DestroyWindow();
}

int CChartTableAppearance::Create(LPCREATESTRUCT, CWnd* parent)
{
    SetResourceModule(GetModuleResources());
    if (!CDialog::Create(IDD, parent))
        return -1;
    // The tool bar's buttons and their order come from tool-bar resource 290, its pictures
    // from the bitmap of the same id.
    SToolBarResource fromBundle;
    const bool found = FindModuleToolBar(IDR_TOOLBAR, fromBundle);
    const SToolBarResource resource = ChooseTableToolBar(found ? &fromBundle : nullptr);
    if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE))
        return -1;
    m_toolBar.SetSizes(SIZE{resource.width + 7, resource.height + 6}, SIZE{resource.width, resource.height});
    if (!m_toolBar.SetButtons(resource.buttons.data(), int(resource.buttons.size())))
        return -1;
    if (HBITMAP strip = ::LoadBitmap(GetModuleResources(), MAKEINTRESOURCE(IDR_TOOLBAR)))
        m_toolBar.SetBitmap(strip);
    if (!m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA |
                           LVS_SHOWSELALWAYS,
                       RECT{0, kToolBarHeight, 100, 100}, this, IDC_LIST) ||
        m_list.InsertColumn(0, LoadResString(IDS_TABLE_TIME_HEADING), LVCFMT_LEFT, 144) != 0)
        return -1;
    for (size_t c = 0; c < m_curveNames.size(); ++c)
        m_list.InsertColumn(int(c) + 1, m_curveNames[c], LVCFMT_LEFT, 100, int(c) + 1);
    ShowRows();
    return 0;
}

SToolBarResource ChooseTableToolBar(const SToolBarResource* fromBundle)
{
    if (fromBundle && !fromBundle->buttons.empty())
        return *fromBundle;
    Trace("pellinx", "sampling table: tool bar %u %s; the built-in one is used",
          unsigned(CChartTableAppearance::IDR_TOOLBAR), fromBundle ? "has no button" : "not in the bundle");
    SToolBarResource builtIn;
    builtIn.buttons = {CChartTableAppearance::ID_PRINT, CChartTableAppearance::ID_COPY,
                       CChartTableAppearance::ID_EXPORT, CChartTableAppearance::ID_DOWNLOAD};
    return builtIn;
}

void CChartTableAppearance::Redraw(CDC*, const RECT&, const RECT&)
{
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CChartTableAppearance::Resize(UINT, const RECT* area)
{
    if (!GetSafeHwnd() || !area)
        return;
    MoveWindow(area, TRUE);
    const int width = int(area->right - area->left);
    const int height = int(area->bottom - area->top);
    m_toolBar.MoveWindow(0, 0, width, kToolBarHeight, TRUE);
    m_list.MoveWindow(0, kToolBarHeight, width, std::max(0, height - 24), TRUE);
}

BOOL CChartTableAppearance::Print()
{
    return m_list.GetSafeHwnd() ? PrintHistoryList(m_list, this, IDS_TABLE_PRINT_TITLE) : FALSE;
}

void CChartTableAppearance::Copy()
{
    if (m_list.GetSafeHwnd())
        OnCopy();
}

void CChartTableAppearance::Export()
{
    if (m_list.GetSafeHwnd())
        OnExport();
}

void CChartTableAppearance::CurveDeleteAllValues()
{
    // Before a download's requests are queued: the rows are freed after (OnBeginDownload).
    m_discardedRows.clear();
    m_discardedRows.swap(m_rows);
    m_timeFormat.reset();
    RowsChanged();
    ShowRows();
}

int CChartTableAppearance::AddCurve(int, const char* name, const char*, bool)
{
    const int column = int(m_curveNames.size()) + 1;
    if (m_list.GetSafeHwnd() && m_list.InsertColumn(column, name ? name : "", LVCFMT_LEFT, 100, column) != column)
        AfxThrowResourceException();
    m_curveNames.emplace_back(name ? name : "");
    return column;
}

void CChartTableAppearance::RemoveCurve(int index)
{
    if (index < 0 || size_t(index) >= m_curveNames.size())
        return;
    m_curveNames.erase(m_curveNames.begin() + index);
    if (m_list.GetSafeHwnd() && m_list.DeleteColumn(index + 1))
        NumberCurveColumns();
    // The later curves move down one place, and their decimals with them.
    std::map<int, int> formats;
    for (const auto& [curve, format] : m_formats) {
        if (curve != index)
            formats.emplace(curve > index ? curve - 1 : curve, format);
    }
    m_formats.swap(formats);
    // A row that held only the removed curve's value shows nothing any more.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        std::vector<SCell>& cells = it->second.cells;
        if (size_t(index) < cells.size())
            cells.erase(cells.begin() + index);
        const bool empty = std::none_of(cells.begin(), cells.end(), [](const SCell& cell) { return cell.filled; });
        it = empty ? m_rows.erase(it) : std::next(it);
    }
    RowsChanged();
    ShowRows();
}

void CChartTableAppearance::NumberCurveColumns()
{
    // A column keeps the sub-item it was made with when an earlier one goes, and the list asks
    // for the texts by sub-item: each curve's column is given its curve's place again.
    LVCOLUMNA column{};
    column.mask = LVCF_SUBITEM;
    for (int c = 1; c <= int(m_curveNames.size()); ++c) {
        column.iSubItem = c;
        m_list.SetColumn(c, &column);
    }
}

void CChartTableAppearance::SetAutoRepaint(BOOL repaint)
{
    if (GetSafeHwnd())
        SendMessage(WM_SETREDRAW, WPARAM(repaint ? TRUE : FALSE), 0);
}

void CChartTableAppearance::SetCurveFormat(int index, int format)
{
    m_formats[index] = format;
    if (m_list.GetSafeHwnd())
        m_list.Invalidate(FALSE);
}

int CChartTableAppearance::FormatOf(int curve) const
{
    const auto found = m_formats.find(curve);
    return found == m_formats.end() ? 0 : found->second;
}

CChartTableAppearance::Rows::iterator CChartTableAppearance::FindRowFor(int curve, const COleDateTime& time)
{
    const double key = LoggedTimeOrder(time);
    // A download brings its samples in time order: a time past either end of the rows has none.
    if (m_rows.empty() || key > m_rows.rbegin()->first.first || key < m_rows.begin()->first.first)
        return m_rows.end();
    auto it = m_rows.lower_bound(RowKey(key, 0));
    const auto end = m_rows.upper_bound(RowKey(key, std::numeric_limits<uint64_t>::max()));
    for (; it != end; ++it) {
        const std::vector<SCell>& cells = it->second.cells;
        if (it->second.time == time && (size_t(curve) >= cells.size() || !cells[size_t(curve)].filled))
            return it;
    }
    return m_rows.end();
}

CChartTableAppearance::Rows::iterator CChartTableAppearance::FindFilledRow(int curve, const COleDateTime& time,
                                                                           double value)
{
    const double key = LoggedTimeOrder(time);
    const auto first = m_rows.lower_bound(RowKey(key, 0));
    const auto end = m_rows.upper_bound(RowKey(key, std::numeric_limits<uint64_t>::max()));
    auto found = m_rows.end();
    // The row holding this very value, else the first row of the time that has one.
    for (auto it = first; it != end; ++it) {
        if (it->second.time != time || size_t(curve) >= it->second.cells.size())
            continue;
        const SCell& cell = it->second.cells[size_t(curve)];
        if (!cell.filled)
            continue;
        if (cell.value == value)
            return it;
        if (found == m_rows.end())
            found = it;
    }
    return found;
}

void CChartTableAppearance::CurveAddValue(int index, COleDateTime time, double value)
{
    // A value of a curve without a column has nowhere to show.
    if (index < 0 || size_t(index) >= m_curveNames.size())
        return;
    auto row = FindRowFor(index, time);
    if (row == m_rows.end()) {
        SRow added;
        added.time = time;
        added.cells.resize(m_curveNames.size());
        const RowKey key(LoggedTimeOrder(time), ++m_arrivals);
        // The usual places, the end or the start, without a search (the keys are all distinct).
        if (m_rows.empty() || m_rows.rbegin()->first < key)
            row = m_rows.emplace_hint(m_rows.end(), key, std::move(added));
        else if (key < m_rows.begin()->first)
            row = m_rows.emplace_hint(m_rows.begin(), key, std::move(added));
        else
            row = m_rows.emplace(key, std::move(added)).first;
    }
    // A curve added after the row was made.
    if (row->second.cells.size() <= size_t(index))
        row->second.cells.resize(m_curveNames.size());
    SCell& cell = row->second.cells[size_t(index)];
    cell.value = value;
    cell.filled = true;
    RowsChanged();
    ShowRows();
}

void CChartTableAppearance::CurveDeleteValue(int index, COleDateTime time, double value)
{
    if (index < 0 || size_t(index) >= m_curveNames.size())
        return;
    auto row = FindFilledRow(index, time, value);
    if (row == m_rows.end())
        return;
    std::vector<SCell>& cells = row->second.cells;
    cells[size_t(index)].filled = false;
    if (std::none_of(cells.begin(), cells.end(), [](const SCell& cell) { return cell.filled; }))
        m_rows.erase(row);
    RowsChanged();
    ShowRows();
}

void CChartTableAppearance::OnBeginDownload()
{
    m_downloading = TRUE;
    if (!m_rows.empty()) {
        // Rows that came after the curves were emptied: they go with the last download's, now.
        CurveDeleteAllValues();
        m_discardedRows.clear();
    } else {
        m_timeFormat.reset();
        RowsChanged();
        ShowRows();
    }
    // Freed after the control's answer to the engine (WM_LISTED_FREEDISCARDED).
    if (!GetSafeHwnd() || !::PostMessageA(GetSafeHwnd(), WM_LISTED_FREEDISCARDED, 0, 0))
        m_discardedRows.clear();
}

LRESULT CChartTableAppearance::OnFreeDiscarded(WPARAM, LPARAM)
{
    m_discardedRows.clear();
    return 0;
}

void CChartTableAppearance::OnEndDownload()
{
    m_downloading = FALSE;
    m_discardedRows.clear();
}

void CChartTableAppearance::SetShowMSec(bool show)
{
    m_showMSec = show;
    if (m_list.GetSafeHwnd())
        m_list.Invalidate(FALSE);
}

void CChartTableAppearance::ShowRows()
{
    if (m_valueBlocks > 0) {
        m_rowsPending = true;
        return;
    }
    m_rowsPending = false;
    if (m_list.GetSafeHwnd())
        m_list.SetItemCount(GetRowCount());
}

void CChartTableAppearance::EndValueBlock()
{
    if (m_valueBlocks > 0 && --m_valueBlocks == 0 && m_rowsPending) {
        try {
            ShowRows();
        } catch (...) {
            // The list keeps its old count until the next one; the rows are stored.
        }
    }
}

const CChartTableAppearance::SRow* CChartTableAppearance::RowAt(int row) const
{
    const int count = GetRowCount();
    if (row < 0 || row >= count)
        return nullptr;
    // Row 0 is the latest: the map's last entry.
    const int position = count - 1 - row;
    MoveRowCursor(m_rows.cbegin(), m_rows.cend(), count, position, m_cursor, m_cursorRow);
    return &m_cursor->second;
}

CString CChartTableAppearance::GetRowText(int row, int column) const
{
    const SRow* shown = RowAt(row);
    if (!shown || column < 0)
        return CString();
    if (column == 0) {
        if (!m_timeFormat)
            m_timeFormat = std::make_unique<CTimeFormatInfo>();
        return FormatLoggedTime(shown->time, m_showMSec, *m_timeFormat);
    }
    const size_t curve = size_t(column) - 1;
    if (curve >= shown->cells.size() || !shown->cells[curve].filled)
        return CString();
    return FormatLoggedNumber(shown->cells[curve].value, FormatOf(int(curve)));
}

void CChartTableAppearance::OnGetDispInfo(NMHDR* notice, LRESULT* result)
{
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(notice);
    *result = 0;
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0)
        CopyTextToBuffer(GetRowText(info->item.iItem, info->item.iSubItem), info->item.pszText,
                         info->item.cchTextMax);
}

void CChartTableAppearance::OnPrint()
{
    PrintHistoryList(m_list, this, IDS_TABLE_PRINT_TITLE);
}

void CChartTableAppearance::OnCopy()
{
    CopyListToClipboard(m_list);
}

void CChartTableAppearance::OnExport()
{
    AskExportFileName(m_list, IDS_TABLE_EXPORT_FILTER);
}

void CChartTableAppearance::OnDownload()
{
    const auto* control = dynamic_cast<const COleControl*>(GetParent());
    const BOOL userMode = control ? control->AmbientUserMode() : TRUE;
    if (!userMode || m_downloading) {
        ::MessageBeep(0xFFFFFFFFu);
        return;
    }
    AskOwnerToDownload(GetParent());
}
