// The rows of the alarm list apart from any window: what each column of a row shows, kept by
// the control's merge, sorted as the list's header says; and the list of the alarm list's
// window (alarmlistdlg.h) that shows them.
#ifndef QX_PELLINX_ALARMROWS_H
#define QX_PELLINX_ALARMROWS_H

#include "framework/sortlist.h"
#include "history/alarm.h"

#include "archive/cstring.h"
#include "ui/imagelist.h"

#include <array>
#include <unordered_set>
#include <vector>

// Columns, numbered by insertion.
enum : int {
    kAlarmColumnMessage = 0,
    kAlarmColumnState = 1,
    kAlarmColumnTime = 2,
    kAlarmColumnIndex = 3,
    kAlarmColumnAddressee = 4,
    kAlarmColumnStatus = 5,
    kAlarmColumnEndTime = 6,
    kAlarmColumnCount = 7,
};
// Images of the state column.
enum : int {
    kAlarmImageNotAcknowledged = 0,
    kAlarmImageAcknowledged = 1,
    kAlarmImageAutoAcknowledged = 2,
    kAlarmImageOwn = 3,
};
constexpr UINT kAlarmListId = 202;
constexpr UINT kAlarmImagesBitmap = 203;

struct SAlarmRow
{
    LONG index = 0;
    int image = kAlarmImageOwn; // the row's own image
    int stateImage = kAlarmImageNotAcknowledged;
    std::array<CString, kAlarmColumnCount> cells;
};

// Order of two alarms by a column of the list (-1: none, as the time column): negative, 0 or
// positive; the state column and unknown columns keep the order.
int CompareAlarmsByColumn(const CAlarm& a, const CAlarm& b, int column, const CString& statusA,
                          const CString& statusB);

class CAlarmRows
{
public:
    int GetCount() const { return int(m_rows.size()); }
    const SAlarmRow& GetAt(int row) const { return m_rows[size_t(row)]; }
    SAlarmRow& At(int row) { return m_rows[size_t(row)]; }
    bool Contains(LONG index) const { return m_indexes.count(index) != 0; }
    // The row position of an index, -1 when none shows it.
    int Find(LONG index) const;
    // A row at the end with the text in column 0; its position.
    int Append(LONG index, const CString& text);
    void Delete(int row);
    void Clear();
    // Stable, so that equal rows keep their order; `less` compares two rows.
    template <class Less> void Sort(Less less) { std::stable_sort(m_rows.begin(), m_rows.end(), less); }
    // The indexes of the rows, in row order.
    std::vector<LONG> GetIndexes() const;

private:
    std::vector<SAlarmRow> m_rows;
    std::unordered_set<LONG> m_indexes;
};

// The list control that shows the rows (dialog item 202): columns by unit kind, rows mirrored
// after each change, the selection read back by index.
class CAlarmListView
{
public:
    explicit CAlarmListView(int emptyTextId) : m_list(emptyTextId, 0xFFFF) {}

    // Takes the dialog's item 202 as the list: its styles, state images and columns.
    BOOL Attach(CWnd* dialog);
    void Destroy();
    BOOL IsCreated() const { return m_list.GetSafeHwnd() != nullptr; }
    CSortListCtrl& GetList() { return m_list; }
    const CSortListCtrl& GetList() const { return m_list; }
    void MoveTo(const CRect& rect);
    // Builds the columns of the layout (none when it is the current one, unless forced).
    void SetupColumns(bool alertLayout, bool force);
    bool IsAlertLayout() const { return m_alertLayout; }
    // The list shows the rows now, the selection kept by index.
    void Show(const CAlarmRows& rows);
    void SetEmptyTextId(int id);
    // The indexes of the selected rows, in list order.
    std::vector<LONG> GetSelectedIndexes() const;
    // The indexes of every row, in list order.
    std::vector<LONG> GetIndexes() const;
    // Selects the rows of the indexes (tools and tests, as the user's clicks would).
    void Select(const std::vector<LONG>& indexes);

private:
    CSortListCtrl m_list;
    CImageList m_images;
    bool m_alertLayout = true;
    bool m_columnsBuilt = false;
};

#endif
