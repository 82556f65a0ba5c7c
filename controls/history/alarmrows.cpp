// The alarm list's rows and the plain view that shows them (alarmrows.h).
#include "history/alarmrows.h"

#include "framework/modulehelpers.h"

#include "bundleresources.h"

#include "ui/winuser.h"

#include <algorithm>
#include <cstring>

namespace {

// Heading string and width of each column, alert layout then table layout.
struct SColumn
{
    // String resource id loaded with LoadResString for the column's header text; width is the
    // initial column width passed to InsertColumn.
    UINT heading;
    int width;
};
// Entry n describes column n of the enum, so the alert layout's six entries stop before the end
// time column. The table layout adds that seventh column and differs from the alert layout only in
// the heading at position 2 and the width at position 5.
constexpr SColumn kAlertColumns[] = {{230, 200}, {241, 25}, {233, 150}, {231, 25}, {232, 70}, {234, 70}};
constexpr SColumn kTableColumns[] = {{230, 200}, {241, 25},  {299, 150}, {231, 25},
                                     {232, 70},  {234, 150}, {296, 150}};
// Display order for SetColumnOrderArray, read as column numbers. The alert layout shows state,
// time, message, index, addressee, status; the table layout puts end time after time: state, time,
// end time, message, index, addressee, status.
constexpr int kAlertOrder[] = {1, 2, 0, 3, 4, 5};
constexpr int kTableOrder[] = {1, 2, 6, 0, 3, 4, 5};

// Needs only operator<; gives -1, 0 or 1 (for example 3 against 5 gives -1, 5 against 5 gives 0).
template <class T> int Compare(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int CompareAlarmsByColumn(const CAlarm& a, const CAlarm& b, int column, const CString& statusA,
                          const CString& statusB)
{
    // The status column compares the texts the caller passes, not a field of either alarm; the
    // state column falls to the default, so a stable sort on it leaves rows as they were.
    switch (column) {
    case -1:
    case kAlarmColumnTime:
        return Compare(a.m_timeStamp, b.m_timeStamp);
    case kAlarmColumnMessage:
        return a.m_message.CompareNoCase(b.m_message);
    case kAlarmColumnIndex:
        return Compare(a.m_index, b.m_index);
    case kAlarmColumnAddressee:
        return a.m_addresseeText.CompareNoCase(b.m_addresseeText);
    case kAlarmColumnStatus:
        return statusA.CompareNoCase(statusB);
    case kAlarmColumnEndTime:
        return Compare(a.m_endTimeStamp, b.m_endTimeStamp);
    default:
        return 0;
    }
}

// ---- Rows

int CAlarmRows::Find(LONG index) const
{
    // The hash set answers the common miss without walking the rows; only a known index pays for
    // the linear scan.
    if (!Contains(index))
        return -1;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].index == index)
            return int(row);
    }
    return -1;
}

int CAlarmRows::Append(LONG index, const CString& text)
{
    // The new row keeps the default images and empty cells apart from the message cell.
    SAlarmRow row;
    row.index = index;
    row.cells[kAlarmColumnMessage] = text;
    m_rows.push_back(std::move(row));
    // Contains and Find rely on the set holding exactly the indexes of m_rows, so every change to
    // the rows updates both.
    m_indexes.insert(index);
    return int(m_rows.size()) - 1;
}

void CAlarmRows::Delete(int row)
{
    // The row must be in range (nothing checks it); its index is read for the set before the row
    // is erased.
    m_indexes.erase(m_rows[size_t(row)].index);
    m_rows.erase(m_rows.begin() + row);
}

void CAlarmRows::Clear()
{
    // Both containers are emptied together so Contains gives false for every index afterwards.
    m_rows.clear();
    m_indexes.clear();
}

std::vector<LONG> CAlarmRows::GetIndexes() const
{
    std::vector<LONG> indexes;
    indexes.reserve(m_rows.size());
    for (const SAlarmRow& row : m_rows)
        indexes.push_back(row.index);
    return indexes;
}

// ---- The view

BOOL CAlarmListView::Attach(CWnd* dialog)
{
    // When the dialog has no such item, the list stays unattached and every later call that tests
    // IsCreated does nothing.
    if (!m_list.SubclassDlgItem(kAlarmListId, dialog))
        return FALSE;
    // Header drag and drop lets the user reorder columns; subitem images are needed for the state
    // column's image set in Show.
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_SUBITEMIMAGES);
    // The state images: not acknowledged, acknowledged, automatically, the row's own.
    if (m_images.GetImageCount() == 0 && m_images.Create(16, 16)) {
        // The strip is built only once, on the first Attach; magenta pixels become transparent,
        // and the bitmap can be deleted afterwards because the image list holds its own copy.
        if (HBITMAP strip = ::LoadBitmapA(GetModuleResources(), MAKEINTRESOURCEA(kAlarmImagesBitmap))) {
            m_images.Add(strip, RGB(255, 0, 255));
            ::DeleteObject(strip);
        }
    }
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    // Forced, so a freshly subclassed window gets columns even when the flags say the alert layout
    // is already built.
    SetupColumns(true, true);
    return TRUE;
}

void CAlarmListView::Destroy()
{
    if (IsCreated())
        m_list.DestroyWindow();
    // Cleared so the next SetupColumns builds columns on a new window even without force.
    m_columnsBuilt = false;
}

void CAlarmListView::MoveTo(const CRect& rect)
{
    if (IsCreated())
        m_list.MoveWindow(&rect, TRUE);
}

void CAlarmListView::SetupColumns(bool alertLayout, bool force)
{
    // Unforced calls that change nothing skip the costly rebuild of the header.
    if (!force && m_columnsBuilt && alertLayout == m_alertLayout)
        return;
    // The layout is recorded even without a window, so Show picks the matching number of cells
    // later.
    m_alertLayout = alertLayout;
    if (!IsCreated())
        return;
    // DeleteColumn(0) fails once no column is left, which ends the loop.
    while (m_list.DeleteColumn(0)) {
    }
    const SColumn* columns = alertLayout ? kAlertColumns : kTableColumns;
    const int count = alertLayout ? int(std::size(kAlertColumns)) : int(std::size(kTableColumns));
    // The subitem number equals the column number, so a cell's enum position matches its subitem
    // in the list.
    for (int column = 0; column < count; ++column)
        m_list.InsertColumn(column, LoadResString(columns[column].heading).GetString(), LVCFMT_LEFT,
                            columns[column].width, column);
    if (alertLayout)
        m_list.SetColumnOrderArray(int(std::size(kAlertOrder)), kAlertOrder);
    else
        m_list.SetColumnOrderArray(int(std::size(kTableOrder)), kTableOrder);
    m_columnsBuilt = true;
}

void CAlarmListView::Show(const CAlarmRows& rows)
{
    if (!IsCreated())
        return;
    // Read before the items are deleted; restoring goes by alarm index, not by row position, so a
    // resort keeps the selection.
    const std::vector<LONG> selected = GetSelectedIndexes();
    m_list.DeleteAllItems();
    // The alert layout passes cells 0 to 5 (kAlarmColumnEndTime is 6), the table layout all 7;
    // with 3 rows in the alert layout that is 18 texts.
    const int cells = m_alertLayout ? kAlarmColumnEndTime : kAlarmColumnCount;
    // The texts are row-major pointers into the rows' own strings, valid only while rows is
    // unchanged during this call.
    std::vector<LPCSTR> texts;
    std::vector<LPARAM> data;
    texts.reserve(size_t(rows.GetCount()) * size_t(cells));
    data.reserve(size_t(rows.GetCount()));
    for (int row = 0; row < rows.GetCount(); ++row) {
        const SAlarmRow& shown = rows.GetAt(row);
        for (int column = 0; column < cells; ++column)
            texts.push_back(shown.cells[size_t(column)].GetString());
        data.push_back(LPARAM(shown.index));
    }
    // With no rows nothing is appended, so empty vectors are never passed.
    if (rows.GetCount() > 0) {
        // Fields in order: row count, cells per row, the flat text array, and each row's item data
        // (its alarm index, which the selection methods read back).
        LVQXROWSA add{rows.GetCount(), cells, texts.data(), data.data()};
        m_list.AppendRows(add);
        for (int row = 0; row < rows.GetCount(); ++row) {
            const SAlarmRow& shown = rows.GetAt(row);
            // One LVITEMA is reused: first the item image of column 0, then the same struct with
            // the state column as subitem for the state image.
            LVITEMA image{};
            image.mask = LVIF_IMAGE;
            image.iItem = row;
            image.iImage = shown.image;
            m_list.SendMessage(LVM_SETITEMA, 0, LPARAM(&image));
            image.iSubItem = kAlarmColumnState;
            image.iImage = shown.stateImage;
            m_list.SendMessage(LVM_SETITEMA, 0, LPARAM(&image));
        }
    }
    // Select touches every item, so it runs only when something was selected before.
    if (!selected.empty())
        Select(selected);
    m_list.Invalidate();
}

void CAlarmListView::SetEmptyTextId(int id)
{
    if (IsCreated())
        m_list.SetEmptyTextId(id);
}

std::vector<LONG> CAlarmListView::GetSelectedIndexes() const
{
    std::vector<LONG> indexes;
    if (!IsCreated())
        return indexes;
    // Starting from -1 makes GetNextItem search from the first item; it returns -1 after the last
    // selected one.
    for (int item = m_list.GetNextItem(-1, LVNI_SELECTED); item >= 0;
         item = m_list.GetNextItem(item, LVNI_SELECTED))
        indexes.push_back(LONG(m_list.GetItemData(item)));
    return indexes;
}

std::vector<LONG> CAlarmListView::GetIndexes() const
{
    std::vector<LONG> indexes;
    if (!IsCreated())
        return indexes;
    const int count = m_list.GetItemCount();
    indexes.reserve(size_t(count));
    for (int item = 0; item < count; ++item)
        indexes.push_back(LONG(m_list.GetItemData(item)));
    return indexes;
}

void CAlarmListView::Select(const std::vector<LONG>& indexes)
{
    if (!IsCreated())
        return;
    // Every item is set explicitly, so items whose index is absent from the list are deselected;
    // the cost is items times indexes.
    for (int item = 0; item < m_list.GetItemCount(); ++item) {
        const LONG index = LONG(m_list.GetItemData(item));
        const bool on = std::find(indexes.begin(), indexes.end(), index) != indexes.end();
        m_list.SetItemState(item, on ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
}
