// CChartListAppearance: the rows of the list are the value list read from the head (or the
// filter series' own index of the same values); the list is an owner-data list and asks for the
// texts of the rows it shows. Adding a value therefore costs a search of the ordered store and a
// new row count, whatever the list's length.
#include "listappearance.h"

#include "framework/containerservices.h"
#include "framework/listhelpers.h"
#include "framework/modulehelpers.h"
#include "historylistcommands.h"
#include "loggedtext.h"

#include "archive/exceptions.h"
#include "bundleresources.h"
#include "ui/olectl.h"

#include <algorithm>
#include <utility>

namespace {

// String resource ids loaded through LoadResString for headings, titles and error texts.
enum : UINT
{
    IDS_SERIES_HEADING = 230,
    IDS_TIME_HEADING = 233,
    IDS_PRINT_TITLE = 283,
    IDS_ALL_SERIES = 287,
    IDS_VALUE_HEADING = 288,
    IDS_EXPORT_FILTER = 289,
    IDS_CANNOT_WRITE_PROPERTY = 65212,
    IDS_CANNOT_READ_PROPERTY = 65216,
};

// Layout in pixels: the gap around the controls and the side of each square button.
constexpr int kAppearanceMargin = 10;
constexpr int kAppearanceButtonSize = 24;

// Inserts where emplace would (after the values of an equal time, so that they stay in arrival
// order), at once when the value is older or newer than every other: a download brings its
// values in time order, so a search of the store is rarely needed.
CChartListValueIndex::iterator EmplaceInArrivalOrder(CChartListValueIndex& index, double key,
                                                     CChartListValue* value)
{
    // newerFirst is the index's own key ordering. !newerFirst(key, last) means the key sorts at or
    // after the last one, so an end hint puts it after any equal keys and keeps arrival order.
    const auto newerFirst = index.key_comp();
    if (index.empty() || !newerFirst(key, index.rbegin()->first))
        return index.emplace_hint(index.end(), key, value);
    // A key that sorts before the first one goes in front with a begin hint.
    if (newerFirst(key, index.begin()->first))
        return index.emplace_hint(index.begin(), key, value);
    // Otherwise a full emplace is used, which also places the value after equal keys.
    return index.emplace(key, value);
}

} // namespace

// ---- CChartListValueList

CChartListValue* CChartListValueList::Add(CChartListSerie* serie, const COleDateTime& time, double value)
{
    // The value stays owned by the unique pointer until both indexes hold it.
    auto owned = std::make_unique<CChartListValue>();
    owned->m_serie = serie;
    owned->m_time = time;
    owned->m_value = value;
    CChartListValue* added = owned.get();
    // Both indexes are keyed by LoggedTimeOrder of the time, so a series' values and all values
    // sort the same way.
    const double key = LoggedTimeOrder(time);
    // The series' index first: when it throws, the value belongs nowhere and is freed.
    auto inSerie = EmplaceInArrivalOrder(serie->m_values, key, added);
    try {
        EmplaceInArrivalOrder(m_all, key, added);
    } catch (...) {
        serie->m_values.erase(inSerie);
        throw;
    }
    owned.release();
    // Any change to the store drops the cached row cursor, since its iterator and row number may
    // no longer match.
    m_cursorRow = -1;
    return added;
}

void CChartListValueList::Erase(CChartListValueIndex::iterator entry)
{
    // Several values may share a time, so the series' entry is found by pointer within the equal
    // range. The value then leaves m_all and is freed.
    CChartListValue* value = entry->second;
    CChartListValueIndex& own = value->m_serie->m_values;
    const auto [first, last] = own.equal_range(entry->first);
    for (auto it = first; it != last; ++it) {
        if (it->second == value) {
            own.erase(it);
            break;
        }
    }
    m_all.erase(entry);
    delete value;
    m_cursorRow = -1;
}

bool CChartListValueList::Remove(CChartListSerie* serie, const COleDateTime& time, double value)
{
    // Only the first value matching series, time and value is removed; a duplicate stays for a
    // later call. Returns false when none matches.
    const auto [first, last] = m_all.equal_range(LoggedTimeOrder(time));
    for (auto it = first; it != last; ++it) {
        if (it->second->Equals(serie, time, value)) {
            Erase(it);
            return true;
        }
    }
    return false;
}

void CChartListValueList::RemoveSerie(CChartListSerie* serie)
{
    // Every stored value is scanned and those of the series are freed. The series' own index is
    // cleared afterwards, since its pointers are freed by then.
    for (auto it = m_all.begin(); it != m_all.end();) {
        if (it->second->m_serie == serie) {
            delete it->second;
            it = m_all.erase(it);
        } else {
            ++it;
        }
    }
    serie->m_values.clear();
    m_cursorRow = -1;
}

void CChartListValueList::RemoveAll()
{
    // Each series' index is cleared before its values are freed; clearing the same series again
    // does nothing.
    for (auto& [key, value] : m_all) {
        value->m_serie->m_values.clear();
        delete value;
    }
    m_all.clear();
    m_cursorRow = -1;
}

void CChartListValueList::TakeAll(CChartListDiscardedValues& into,
                                  const std::vector<std::unique_ptr<CChartListSerie>>& series)
{
    // into's earlier values are freed first. Then m_all and each series' index are swapped with
    // empty ones, so into.m_series[i] holds the index of series[i] and the store is left empty
    // without anything being freed.
    into.Free();
    into.m_series.reserve(series.size());
    into.m_all.swap(m_all);
    for (const auto& serie : series) {
        into.m_series.emplace_back();
        into.m_series.back().swap(serie->m_values);
    }
    m_cursorRow = -1;
}

void CChartListDiscardedValues::Free()
{
    // Frees through m_all only, which holds each discarded value once. The per-series indexes hold
    // the same pointers and are just dropped.
    for (auto& [key, value] : m_all)
        delete value;
    m_all.clear();
    m_series.clear();
}

int CChartListValueList::GetCount(const CChartListSerie* filter) const
{
    // The list counts rows in int, so the size is capped at INT32_MAX.
    return int(std::min<size_t>(Rows(filter).size(), size_t(INT32_MAX)));
}

const CChartListValue* CChartListValueList::GetAt(const CChartListSerie* filter, int row) const
{
    const CChartListValueIndex& rows = Rows(filter);
    const int count = GetCount(filter);
    // Returns null for a row outside 0 to count-1.
    if (row < 0 || row >= count)
        return nullptr;
    // The cursor and its row are kept between calls. Switching to another row set, such as after a
    // filter change, resets the row to -1 so the old cursor is not used on it.
    if (m_cursorRows != &rows)
        m_cursorRow = -1;
    m_cursorRows = &rows;
    MoveRowCursor(rows.begin(), rows.end(), count, row, m_cursor, m_cursorRow);
    return m_cursor->second;
}

// ---- CDialogDbList

BEGIN_MESSAGE_MAP(CDialogDbList, CDialog)
    ON_WM_SIZE()
    ON_NOTIFY(LVN_GETDISPINFOA, CDialogDbList::IDC_LIST, &CDialogDbList::OnGetDispInfo)
    ON_CBN_SELCHANGE(CDialogDbList::IDC_FILTER, &CDialogDbList::OnFilterChange)
    ON_BN_CLICKED(CDialogDbList::IDC_PRINT, &CDialogDbList::OnPrint)
    ON_BN_CLICKED(CDialogDbList::IDC_COPY, &CDialogDbList::OnCopy)
    ON_BN_CLICKED(CDialogDbList::IDC_EXPORT, &CDialogDbList::OnExport)
    ON_BN_CLICKED(CDialogDbList::IDC_DOWNLOAD, &CDialogDbList::OnDownload)
    ON_MESSAGE(WM_LISTED_FREEDISCARDED, &CDialogDbList::OnFreeDiscarded)
END_MESSAGE_MAP()

LRESULT CDialogDbList::OnFreeDiscarded(WPARAM, LPARAM)
{
    // Frees the values set aside when a download began, once the posted message is handled.
    m_appearance.FreeDiscarded();
    return 0;
}

BOOL CDialogDbList::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Buttons are made at a nominal size and placed by Layout. They are disabled when the owner is
    // not in user mode and are visible only with m_buttonsShown.
    const BOOL enabled = m_appearance.OwnerUserMode();
    struct Button
    {
        CButtonTip& button;
        UINT id;
        const char* text; // the button's tip, and its face when the bundle lacks the icon
        UINT icon;
    } buttons[] = {
        {m_export, IDC_EXPORT, "Export", 233},
        {m_print, IDC_PRINT, "Print", 202},
        {m_copy, IDC_COPY, "Copy", 232},
        {m_download, IDC_DOWNLOAD, "Download", 234},
    };
    const RECT none{0, 0, kAppearanceButtonSize, kAppearanceButtonSize};
    for (Button& b : buttons) {
        const DWORD style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | BS_ICON |
                            (m_buttonsShown ? WS_VISIBLE : 0) | (enabled ? 0 : WS_DISABLED);
        if (!b.button.Create(b.text, style, none, this, b.id))
            return FALSE;
        b.button.m_tipText = b.text;
        // A shared icon of the module: the button shows it, nobody destroys it.
        if (HICON icon = ::LoadIconA(GetModuleResources(), MAKEINTRESOURCEA(b.icon)))
            b.button.SetIcon(icon);
    }
    if (!m_filterBox.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                            RECT{0, 0, 100, 200}, this, IDC_FILTER) ||
        !m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                           LVS_SHOWSELALWAYS,
                       RECT{0, 0, 100, 100}, this, IDC_LIST))
        return FALSE;
    m_list.InsertColumn(0, LoadResString(IDS_TIME_HEADING), LVCFMT_LEFT, 150);
    m_list.InsertColumn(1, LoadResString(IDS_VALUE_HEADING), LVCFMT_LEFT, 100);
    m_list.InsertColumn(2, LoadResString(IDS_SERIES_HEADING), LVCFMT_LEFT, 150);
    // Entry 0 stands for all series, with item data 0 that OnFilterChange turns into a null
    // filter. Every other entry carries its series' pointer.
    m_filterBox.SetItemData(m_filterBox.AddString(LoadResString(IDS_ALL_SERIES)), 0);
    for (int i = 0; i < m_appearance.GetSerieCount(); ++i) {
        CChartListSerie* serie = m_appearance.GetSerie(i);
        m_filterBox.SetItemData(m_filterBox.AddString(serie->m_description), DWORD_PTR(serie));
    }
    SelectFilterEntry(m_appearance.GetFilter());
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    ShowRows();
    return TRUE;
}

void CDialogDbList::Layout(int cx, int cy)
{
    if (!m_list.GetSafeHwnd())
        return;
    // The buttons sit in a row at the top left, the filter box to their right, and the list below
    // fills the rest. With buttons shown, the four buttons run from 10 to 106, the box starts at
    // 116 and the list's top is 44. No width or height goes below 0.
    int top = kAppearanceMargin;
    int left = kAppearanceMargin;
    if (m_buttonsShown) {
        for (CButtonTip* button : {&m_export, &m_print, &m_copy, &m_download}) {
            button->MoveWindow(left, kAppearanceMargin, kAppearanceButtonSize, kAppearanceButtonSize, TRUE);
            left += kAppearanceButtonSize;
        }
        left += kAppearanceMargin;
        top = kAppearanceMargin + kAppearanceButtonSize + kAppearanceMargin;
    }
    m_filterBox.MoveWindow(left, kAppearanceMargin, std::max(0, cx - kAppearanceMargin - left), 200, TRUE);
    if (!m_buttonsShown) {
        // The box is as high as its selection field: the list starts below it.
        CRect box;
        m_filterBox.GetWindowRect(&box);
        top = kAppearanceMargin + box.Height() + kAppearanceMargin;
    }
    m_list.MoveWindow(kAppearanceMargin, top, std::max(0, cx - 2 * kAppearanceMargin), std::max(0, cy - kAppearanceMargin - top), TRUE);
}

void CDialogDbList::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    Layout(cx, cy);
}

void CDialogDbList::ShowRows()
{
    // The owner-data list keeps no rows of its own, so setting the count is all a refill needs.
    if (m_list.GetSafeHwnd())
        m_list.SetItemCount(m_appearance.GetRowCount());
}

void CDialogDbList::SelectFilterEntry(const CChartListSerie* filter)
{
    if (!m_filterBox.GetSafeHwnd())
        return;
    // Selects the entry whose item data is the filter's pointer; with no match, the selection
    // stays as it was.
    for (int i = 0; i < m_filterBox.GetCount(); ++i) {
        if (m_filterBox.GetItemData(i) == DWORD_PTR(filter)) {
            m_filterBox.SetCurSel(i);
            return;
        }
    }
}

void CDialogDbList::OnGetDispInfo(NMHDR* notice, LRESULT* result)
{
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(notice);
    *result = 0;
    // The list asks for one cell's text at a time. Requests without a text buffer are ignored, and
    // the text is copied into the list's buffer of cchTextMax characters.
    if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0)
        return;
    const CString text = m_appearance.GetRowText(info->item.iItem, info->item.iSubItem);
    CopyTextToBuffer(text, info->item.pszText, info->item.cchTextMax);
}

void CDialogDbList::OnFilterChange()
{
    const int selected = m_filterBox.GetCurSel();
    // No selection counts as all series.
    m_appearance.SetFilter(selected < 0 ? nullptr
                                        : reinterpret_cast<CChartListSerie*>(m_filterBox.GetItemData(selected)));
}

void CDialogDbList::OnPrint()
{
    PrintList();
}

BOOL CDialogDbList::PrintList()
{
    return PrintHistoryList(m_list, this, IDS_PRINT_TITLE);
}

void CDialogDbList::OnCopy()
{
    CopyListToClipboard(m_list);
}

void CDialogDbList::OnExport()
{
    AskExportFileName(m_list, IDS_EXPORT_FILTER);
}

void CDialogDbList::OnDownload()
{
    AskOwnerToDownload(m_owner);
}

// ---- CChartListAppearance

CChartListAppearance::CChartListAppearance() : m_dialog(*this) {}

CChartListAppearance::~CChartListAppearance()
{
    // The dialog is destroyed before the values are freed, so the owner-data list can no longer
    // ask for texts of freed values.
    if (m_dialog.GetSafeHwnd())
        m_dialog.DestroyWindow();
    m_values.RemoveAll();
}

int CChartListAppearance::Create(LPCREATESTRUCT, CWnd* parent)
{
    // Returns 0 when the dialog is created as a child of parent and -1 otherwise. parent is also
    // the owner asked about user mode and downloads.
    m_dialog.m_owner = parent;
    m_dialog.SetResourceModule(GetModuleResources());
    return m_dialog.Create(CDialogDbList::IDD, parent) ? 0 : -1;
}

void CChartListAppearance::Redraw(CDC*, const RECT&, const RECT&)
{
    if (m_dialog.GetSafeHwnd())
        m_dialog.Invalidate(TRUE);
}

void CChartListAppearance::Resize(UINT, const RECT* area)
{
    if (m_dialog.GetSafeHwnd() && area)
        m_dialog.MoveWindow(area, TRUE);
}

BOOL CChartListAppearance::Print()
{
    return m_dialog.m_list.GetSafeHwnd() ? m_dialog.PrintList() : FALSE;
}

void CChartListAppearance::Copy()
{
    if (m_dialog.m_list.GetSafeHwnd())
        m_dialog.OnCopy();
}

void CChartListAppearance::Export()
{
    if (m_dialog.m_list.GetSafeHwnd())
        m_dialog.OnExport();
}

void CChartListAppearance::CurveDeleteAllValues()
{
    // Before a download's requests are queued: the values are freed after (OnBeginDownload).
    m_values.TakeAll(m_discarded, m_series);
    m_timeFormat.reset();
    ShowRows();
}

int CChartListAppearance::AddCurve(int kind, const char* name, const char* description, bool analog)
{
    // A null name or description counts as empty. The series joins the filter box when it exists,
    // and its index is its position in m_series.
    auto serie = std::make_unique<CChartListSerie>();
    serie->m_kind = kind;
    serie->m_name = name ? name : "";
    serie->m_description = description ? description : "";
    serie->m_analog = analog ? TRUE : FALSE;
    CChartListSerie* added = serie.get();
    m_series.push_back(std::move(serie));
    if (m_dialog.m_filterBox.GetSafeHwnd())
        m_dialog.m_filterBox.SetItemData(m_dialog.m_filterBox.AddString(added->m_description), DWORD_PTR(added));
    return int(m_series.size()) - 1;
}

CChartListSerie& CChartListAppearance::SerieAt(int index) const
{
    // SerieAt throws an invalid-argument exception for an index out of range, where GetSerie
    // returns null instead.
    if (index < 0 || size_t(index) >= m_series.size())
        AfxThrowInvalidArgException();
    return *m_series[size_t(index)];
}

CChartListSerie* CChartListAppearance::GetSerie(int index) const
{
    return index >= 0 && size_t(index) < m_series.size() ? m_series[size_t(index)].get() : nullptr;
}

void CChartListAppearance::RemoveCurve(int index)
{
    // The series' filter entries are removed, and the filter falls back to entry 0 when it was
    // this series. Its values are freed and it is erased, so each later series' index drops by
    // one.
    CChartListSerie* serie = &SerieAt(index);
    CComboBox& box = m_dialog.m_filterBox;
    if (box.GetSafeHwnd()) {
        for (int i = box.GetCount() - 1; i >= 0; --i) {
            if (box.GetItemData(i) == DWORD_PTR(serie))
                box.DeleteString(UINT(i));
        }
    }
    if (m_filter == serie) {
        m_filter = nullptr;
        if (box.GetSafeHwnd())
            box.SetCurSel(0);
    }
    m_values.RemoveSerie(serie);
    m_series.erase(m_series.begin() + index);
    ShowRows();
}

void CChartListAppearance::SetAutoRepaint(BOOL repaint)
{
    // WM_SETREDRAW turns the dialog's painting off or on.
    if (m_dialog.GetSafeHwnd())
        m_dialog.SendMessage(WM_SETREDRAW, WPARAM(repaint ? TRUE : FALSE), 0);
}

void CChartListAppearance::RefreshFilterEntry(int index)
{
    CComboBox& box = m_dialog.m_filterBox;
    CChartListSerie* serie = GetSerie(index);
    if (!box.GetSafeHwnd() || !serie)
        return;
    // The entry is replaced at the same position with the new description, and it stays selected
    // if it was.
    for (int i = 0; i < box.GetCount(); ++i) {
        if (box.GetItemData(i) != DWORD_PTR(serie))
            continue;
        const bool selected = box.GetCurSel() == i;
        box.DeleteString(UINT(i));
        box.SetItemData(box.InsertString(i, serie->m_description), DWORD_PTR(serie));
        if (selected)
            box.SetCurSel(i);
        break;
    }
    // The rows show the series' texts: those on view are written again.
    if (m_dialog.m_list.GetSafeHwnd())
        m_dialog.m_list.Invalidate(FALSE);
}

template <class T> void CChartListAppearance::SetSerieField(int index, T CChartListSerie::*field, T value)
{
    // Every curve setter stores through this, so the filter entry and the visible rows are
    // refreshed after any field change.
    SerieAt(index).*field = std::move(value);
    RefreshFilterEntry(index);
}

void CChartListAppearance::SetCurveName(int index, const char* name)
{
    SetSerieField(index, &CChartListSerie::m_name, CString(name ? name : ""));
}

void CChartListAppearance::SetCurveDescription(int index, const char* description)
{
    SetSerieField(index, &CChartListSerie::m_description, CString(description ? description : ""));
}

void CChartListAppearance::SetCurveValueOneText(int index, const char* text)
{
    SetSerieField(index, &CChartListSerie::m_oneText, CString(text ? text : ""));
}

void CChartListAppearance::SetCurveValueZeroText(int index, const char* text)
{
    SetSerieField(index, &CChartListSerie::m_zeroText, CString(text ? text : ""));
}

void CChartListAppearance::SetCurveUnits(int index, const char* units)
{
    SetSerieField(index, &CChartListSerie::m_units, CString(units ? units : ""));
}

void CChartListAppearance::SetCurveFormat(int index, int format)
{
    SetSerieField(index, &CChartListSerie::m_format, format);
}

void CChartListAppearance::SetCurveAnalog(int index, BOOL analog)
{
    SetSerieField(index, &CChartListSerie::m_analog, BOOL(analog ? TRUE : FALSE));
}

void CChartListAppearance::CurveAddValue(int index, COleDateTime time, double value)
{
    CChartListSerie& serie = SerieAt(index);
    m_values.Add(&serie, time, value);
    // The row count changes only when the value is on view: with no filter, or with this series as
    // the filter.
    if (!m_filter || m_filter == &serie)
        ShowRows();
}

void CChartListAppearance::CurveDeleteValue(int index, COleDateTime time, double value)
{
    CChartListSerie& serie = SerieAt(index);
    // Nothing is refreshed when no value matched.
    if (m_values.Remove(&serie, time, value) && (!m_filter || m_filter == &serie))
        ShowRows();
}

void CChartListAppearance::OnBeginDownload()
{
    // Unlike CurveDeleteAllValues, this frees the stored values at once. What m_discarded holds
    // waits for the posted message, or is freed here when the dialog has no window or the post
    // fails.
    if (m_dialog.m_download.GetSafeHwnd())
        m_dialog.m_download.EnableWindow(FALSE);
    // The rows stand for the values: the download's values replace both.
    m_values.RemoveAll();
    m_timeFormat.reset();
    ShowRows();
    // Freed after the control's answer to the engine (WM_LISTED_FREEDISCARDED).
    if (!m_dialog.GetSafeHwnd() || !::PostMessageA(m_dialog.GetSafeHwnd(), WM_LISTED_FREEDISCARDED, 0, 0))
        m_discarded.Free();
}

void CChartListAppearance::OnEndDownload()
{
    // Whatever is still discarded is freed; the download button comes back only in user mode.
    m_discarded.Free();
    if (m_dialog.m_download.GetSafeHwnd() && OwnerUserMode())
        m_dialog.m_download.EnableWindow(TRUE);
}

void CChartListAppearance::SetTimeScaleColor(COLORREF)
{
    // The time scale color is neither written nor read here: both accessors throw a dispatch
    // exception with the cannot-write or cannot-read text.
    ThrowPellinxDispatchException(383, LoadResString(IDS_CANNOT_WRITE_PROPERTY));
}

COLORREF CChartListAppearance::GetTimeScaleColor()
{
    ThrowPellinxDispatchException(394, LoadResString(IDS_CANNOT_READ_PROPERTY));
}

void CChartListAppearance::SetShowMSec(bool show)
{
    m_showMSec = show;
    if (m_dialog.m_list.GetSafeHwnd())
        m_dialog.m_list.Invalidate(FALSE);
}

void CChartListAppearance::SetFilter(CChartListSerie* filter)
{
    // Sets the filter, shows it in the box and gives the list the new row count.
    m_filter = filter;
    m_dialog.SelectFilterEntry(filter);
    ShowRows();
}

void CChartListAppearance::ShowRows()
{
    // While m_valueBlocks is above 0, the count is only marked pending; EndValueBlock applies it
    // once the last block closes.
    if (m_valueBlocks > 0) {
        m_rowsPending = true;
        return;
    }
    m_rowsPending = false;
    m_dialog.ShowRows();
}

void CChartListAppearance::EndValueBlock()
{
    // Blocks nest, so only the close that brings the count to 0 shows pending rows. A close
    // without an open block does nothing.
    if (m_valueBlocks > 0 && --m_valueBlocks == 0 && m_rowsPending) {
        try {
            ShowRows();
        } catch (...) {
            // The list keeps its old count until the next one; the values are stored.
        }
    }
}

BOOL CChartListAppearance::OwnerUserMode() const
{
    const auto* control = dynamic_cast<const COleControl*>(m_dialog.m_owner);
    // An owner that is not a COleControl counts as user mode.
    return control ? control->AmbientUserMode() : TRUE;
}

CString CChartListAppearance::ValueText(const CChartListValue& value) const
{
    const CChartListSerie& serie = *value.m_serie;
    // A digital series shows its zero text for exactly 0.0 and its one text for any other value,
    // so 2.0 reads as the one text. An analog value is formatted with the series' format and
    // followed by its units when it has any.
    if (!serie.m_analog)
        return value.m_value == 0.0 ? serie.m_zeroText : serie.m_oneText;
    CString text = FormatLoggedNumber(value.m_value, serie.m_format);
    text += " ";
    if (!serie.m_units.IsEmpty())
        text += " " + serie.m_units;
    return text;
}

CString CChartListAppearance::GetRowText(int row, int column) const
{
    // Column 0 is the time, 1 the value and 2 the series' description; other columns and rows
    // without a value are empty.
    const CChartListValue* value = GetRowValue(row);
    if (!value)
        return CString();
    switch (column) {
    case 0:
        // The time format info is made on first use and reset whenever the values are replaced.
        if (!m_timeFormat)
            m_timeFormat = std::make_unique<CTimeFormatInfo>();
        return FormatLoggedTime(value->m_time, m_showMSec, *m_timeFormat);
    case 1:
        return ValueText(*value);
    case 2:
        return value->m_serie->m_description;
    default:
        return CString();
    }
}
