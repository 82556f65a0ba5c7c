// The module's list controls: a list that shows a text of the module's strings when it has no
// rows, and one that sorts its rows by a caller's comparison when a column heading is clicked,
// with an arrow in the heading for the sort column and its direction.
#ifndef QX_CONTROLS_FRAMEWORK_SORTLIST_H
#define QX_CONTROLS_FRAMEWORK_SORTLIST_H

#include "ui/listview.h"

#include <cstdint>

// A list that paints the string `emptyTextId` of the module below its header when it has no
// rows (0 or less: nothing).
class CEmptyListCtrl : public CListCtrl
{
    DECLARE_DYNAMIC(CEmptyListCtrl)

public:
    explicit CEmptyListCtrl(int emptyTextId = 0) : m_emptyTextId(emptyTextId) {}

    int GetEmptyTextId() const { return m_emptyTextId; }
    // Changes the text and repaints.
    void SetEmptyTextId(int emptyTextId);

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

    int m_emptyTextId;
};

// The header of a sortable list: its sort column's item shows an arrow, up for ascending.
class CSortedHeaderCtrl : public CHeaderCtrl
{
    DECLARE_DYNAMIC(CSortedHeaderCtrl)

public:
    // Stores the sort column and direction, makes that item owner-drawn and repaints; the
    // previous sort column (-1: none).
    int SetSortImage(int column, BOOL ascending);
    int GetSortColumn() const { return m_sortColumn; }
    BOOL IsSortAscending() const { return m_ascending; }

    void DrawItem(LPDRAWITEMSTRUCT item) override;

private:
    int m_sortColumn = -1;
    BOOL m_ascending = TRUE;
};

// A list sorted by a caller's comparison of the rows' item data. A click on the heading of a
// column in `sortableColumns` (bit n: column n) sorts by it, ascending first, then reversed;
// other columns beep.
class CSortListCtrl : public CEmptyListCtrl
{
    DECLARE_DYNAMIC(CSortListCtrl)

public:
    explicit CSortListCtrl(int emptyTextId = 0, uint32_t sortableColumns = 0xFFFFFFFF)
        : CEmptyListCtrl(emptyTextId), m_sortableColumns(sortableColumns)
    {
    }
    ~CSortListCtrl() override;

    // Sorts the rows with `compare` (the two rows' item data and `data`; negative, 0 or
    // positive) and switches sorting on when it is not null. The function and data are kept
    // for Resort when the list accepted the sort; FALSE, and nothing kept, when it did not.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
    // With sorting on: the arrow on `column` in the direction (report view), then the rows
    // sorted again with the kept comparison. Nothing with sorting off.
    void Resort(int column, BOOL ascending);
    void ResortByHeader() { Resort(GetSortColumn(), IsSortAscending()); }
    int GetSortColumn() const { return m_header.GetSortColumn(); }
    BOOL IsSortAscending() const { return m_header.IsSortAscending(); }
    BOOL IsSortingEnabled() const { return m_sortingEnabled; }
    uint32_t GetSortableColumns() const { return m_sortableColumns; }

    CSortedHeaderCtrl& GetSortedHeader() { return m_header; }

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnColumnClick(NMHDR* notice, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void SubclassHeader();

    CSortedHeaderCtrl m_header;
    BOOL m_sortingEnabled = FALSE;
    PFNLVCOMPARE m_compare = nullptr;
    DWORD_PTR m_compareData = 0;
    uint32_t m_sortableColumns;
};

#endif
