// The chronology control's appearance: every logged value is one row of a list (time, value
// text, series), newest first, under a box that filters the rows by series and four buttons that
// print, copy, export and download. The appearance keeps the series and the values itself; the
// list asks it for the texts of the rows it shows (an owner-data list), so that a chronology of
// tens of thousands of values is listed and refiltered without a text stored per row.
#ifndef QX_CONTROLS_HISTORY_LISTAPPEARANCE_H
#define QX_CONTROLS_HISTORY_LISTAPPEARANCE_H

#include "history/listedappearance.h"
#include "framework/pagehelpers.h"

#include "ui/dialog.h"
#include "ui/listview.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CChartListValue;
class CTimeFormatInfo;

// Values newest first; values of equal times in the order they arrived (a multimap keeps equal
// keys in insertion order).
using CChartListValueIndex = std::multimap<double, CChartListValue*, std::greater<double>>;

// One curve of the chronology.
class CChartListSerie
{
public:
    int m_kind = 0;
    CString m_name;
    CString m_description; // the text shown for the series
    BOOL m_analog = FALSE;
    CString m_oneText;
    CString m_zeroText;
    CString m_units;
    int m_format = 0; // decimals of an analog value

    // Its values, as the value list holds them: the rows while it is the filter.
    CChartListValueIndex m_values;
};

class CChartListValue
{
public:
    CChartListSerie* m_serie = nullptr;
    COleDateTime m_time;
    double m_value = 0;

    // Same series, equal times (both valid and the same date, or both null) and equal values.
    bool Equals(const CChartListSerie* serie, const COleDateTime& time, double value) const
    {
        return m_serie == serie && m_time == time && m_value == value;
    }
};

// Values taken out of the list (CChartListValueList::TakeAll), freed by Free or with it.
class CChartListDiscardedValues
{
public:
    CChartListDiscardedValues() = default;
    CChartListDiscardedValues(const CChartListDiscardedValues&) = delete;
    CChartListDiscardedValues& operator=(const CChartListDiscardedValues&) = delete;
    ~CChartListDiscardedValues() { Free(); }
    void Free();

private:
    friend class CChartListValueList;
    CChartListValueIndex m_all; // owns the values
    std::vector<CChartListValueIndex> m_series;
};

// The values of every series, newest first, equal times in arrival order. Adding and removing
// cost O(log n); the rows of a filter are read in order from where the last read stopped.
class CChartListValueList
{
public:
    CChartListValueList() = default;
    CChartListValueList(const CChartListValueList&) = delete;
    CChartListValueList& operator=(const CChartListValueList&) = delete;
    ~CChartListValueList() { RemoveAll(); }

    CChartListValue* Add(CChartListSerie* serie, const COleDateTime& time, double value);
    // Deletes the first value from the newest that equals these; false when none does.
    bool Remove(CChartListSerie* serie, const COleDateTime& time, double value);
    void RemoveSerie(CChartListSerie* serie);
    void RemoveAll();
    // Empties the list at once, its values (and the indexes of `series`, which hold all of
    // them) handed to `into`, whose earlier values are freed first.
    void TakeAll(CChartListDiscardedValues& into,
                 const std::vector<std::unique_ptr<CChartListSerie>>& series);

    // The values shown under a filter (null: every series).
    int GetCount(const CChartListSerie* filter) const;
    // Its row'th value from the newest; null past the end.
    const CChartListValue* GetAt(const CChartListSerie* filter, int row) const;

private:
    void Erase(CChartListValueIndex::iterator entry);
    const CChartListValueIndex& Rows(const CChartListSerie* filter) const
    {
        return filter ? filter->m_values : m_all;
    }

    CChartListValueIndex m_all; // owns the values
    // Where the last read stopped: painting and copying read row after row.
    mutable const CChartListValueIndex* m_cursorRows = nullptr;
    mutable CChartListValueIndex::const_iterator m_cursor;
    mutable int m_cursorRow = -1;
};

class CChartListAppearance;

// The list dialog: the filter box, the list and the print, copy, export and download buttons.
class CDialogDbList : public CDialog
{
public:
    enum { IDD = 231 };
    enum : UINT
    {
        IDC_FILTER = 337,
        IDC_LIST = 202,
        IDC_PRINT = 206,
        IDC_COPY = 207,
        IDC_EXPORT = 339,
        IDC_DOWNLOAD = 340,
    };

    explicit CDialogDbList(CChartListAppearance& appearance) : m_appearance(appearance) {}

    CComboBox m_filterBox;
    CListCtrl m_list;
    CButtonTip m_print;
    CButtonTip m_copy;
    CButtonTip m_export;
    CButtonTip m_download;
    BOOL m_buttonsShown = TRUE;
    CWnd* m_owner = nullptr;

    // The list takes the appearance's number of rows again, every row read anew.
    void ShowRows();
    void SelectFilterEntry(const CChartListSerie* filter);

    BOOL OnInitDialog() override;
    void OnPrint();
    // TRUE when the list was printed.
    BOOL PrintList();
    void OnCopy();
    void OnExport();
    void OnDownload();
    void OnFilterChange();

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetDispInfo(NMHDR* notice, LRESULT* result);
    afx_msg LRESULT OnFreeDiscarded(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Layout(int cx, int cy);
    CChartListAppearance& m_appearance;
};

class CChartListAppearance : public CListedChartAppearance
{
public:
    CChartListAppearance();
    ~CChartListAppearance() override;

    int Create(LPCREATESTRUCT create, CWnd* parent) override;
    void Redraw(CDC* dc, const RECT& bounds, const RECT& invalid) override;
    void Resize(UINT sizeType, const RECT* area) override;
    BOOL Print() override;
    void Copy() override;
    void Export() override;
    void CurveDeleteAllValues() override;
    int AddCurve(int kind, const char* name, const char* description, bool analog) override;
    void RemoveCurve(int index) override;
    void SetAutoRepaint(BOOL repaint) override;
    void SetCurveName(int index, const char* name) override;
    void SetCurveDescription(int index, const char* description) override;
    void SetCurveValueOneText(int index, const char* text) override;
    void SetCurveValueZeroText(int index, const char* text) override;
    void SetCurveUnits(int index, const char* units) override;
    void SetCurveFormat(int index, int format) override;
    void SetCurveAnalog(int index, BOOL analog) override;
    void CurveAddValue(int index, COleDateTime time, double value) override;
    void CurveDeleteValue(int index, COleDateTime time, double value) override;
    void OnBeginDownload() override;
    void OnEndDownload() override;
    void BeginValueBlock() override { ++m_valueBlocks; }
    void EndValueBlock() override;
    // The chronology has no time axis: the property cannot be written (383) nor read (394).
    void SetTimeScaleColor(COLORREF color) override;
    COLORREF GetTimeScaleColor() override;
    void SetShowMSec(bool show) override;
    bool GetShowMSec() override { return m_showMSec; }

    // ---- What the dialog shows
    int GetSerieCount() const { return int(m_series.size()); }
    CChartListSerie* GetSerie(int index) const;
    // The series whose values are listed, or null for all.
    CChartListSerie* GetFilter() const { return m_filter; }
    void SetFilter(CChartListSerie* filter);
    int GetRowCount() const { return m_values.GetCount(m_filter); }
    const CChartListValue* GetRowValue(int row) const { return m_values.GetAt(m_filter, row); }
    // Column 0 the time, 1 the value, 2 the series; empty past the rows.
    CString GetRowText(int row, int column) const;
    CString ValueText(const CChartListValue& value) const;

    // The list dialog; its window exists from Create on.
    CDialogDbList& GetDialog() { return m_dialog; }
    // Whether the owner control is in user mode (the buttons work only then).
    BOOL OwnerUserMode() const;
    // The last download's values freed (WM_LISTED_FREEDISCARDED).
    void FreeDiscarded() { m_discarded.Free(); }

private:
    CChartListSerie& SerieAt(int index) const; // the invalid-argument exception out of range
    // Stores a field of the series and shows the series' filter entry again.
    template <class T> void SetSerieField(int index, T CChartListSerie::*field, T value);
    void RefreshFilterEntry(int index);
    void ShowRows();

    CDialogDbList m_dialog;
    std::vector<std::unique_ptr<CChartListSerie>> m_series;
    CChartListValueList m_values;
    // The last download's values: freed once the next download's requests are on their way
    // (after OnBeginDownload, or at OnEndDownload when none went), not before them.
    CChartListDiscardedValues m_discarded;
    CChartListSerie* m_filter = nullptr;
    bool m_showMSec = false;
    // The user's formats, read once a download rather than once a row.
    mutable std::unique_ptr<CTimeFormatInfo> m_timeFormat;
    // Inside a block of values the list takes its row count once, at the block's end: a new
    // count makes the list tell its view that every row changed.
    int m_valueBlocks = 0;
    bool m_rowsPending = false;
};

#endif
