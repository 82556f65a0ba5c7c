// The sampling control's appearance: one row per time stamp, latest first, one column per curve,
// under a tool bar that prints, copies, exports and downloads. The rows are kept in an ordered
// store (found and inserted in O(log n)) and the list asks for the texts of the rows it shows,
// so that a table of tens of thousands of samples stays quick.
//
// A row never takes a second value for one curve: a sample whose time already has a row with a
// value for that curve (the hour repeated when daylight saving ends, a clock set back) gets a
// row of its own, shown above the earlier ones of the same time.
#ifndef QX_CONTROLS_HISTORY_TABLEAPPEARANCE_H
#define QX_CONTROLS_HISTORY_TABLEAPPEARANCE_H

#include "history/listedappearance.h"

#include "bundleresources.h"

#include "ui/dialog.h"
#include "ui/listview.h"
#include "ui/toolbar.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CTimeFormatInfo;

class CChartTableAppearance : public CDialog, public CListedChartAppearance
{
public:
    enum { IDD = 291 };
    enum : UINT
    {
        IDR_TOOLBAR = 290,
        IDC_LIST = 1,
        ID_PRINT = 206,
        ID_COPY = 207,
        ID_EXPORT = 339,
        ID_DOWNLOAD = 340,
    };

    CChartTableAppearance();
    ~CChartTableAppearance() override;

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
    void SetCurveName(int, const char*) override {}
    void SetCurveDescription(int, const char*) override {}
    void SetCurveValueOneText(int, const char*) override {}
    void SetCurveValueZeroText(int, const char*) override {}
    void SetCurveUnits(int, const char*) override {}
    void SetCurveFormat(int index, int format) override;
    void SetCurveAnalog(int, BOOL) override {}
    void CurveAddValue(int index, COleDateTime time, double value) override;
    void CurveDeleteValue(int index, COleDateTime time, double value) override;
    void OnBeginDownload() override;
    void OnEndDownload() override;
    void BeginValueBlock() override { ++m_valueBlocks; }
    void EndValueBlock() override;
    // The table has no time axis: the colour reads 0 and is not kept.
    void SetTimeScaleColor(COLORREF) override {}
    COLORREF GetTimeScaleColor() override { return 0; }
    void SetShowMSec(bool show) override;
    bool GetShowMSec() override { return m_showMSec; }

    // ---- What the list shows
    int GetRowCount() const { return int(m_rows.size()); }
    // Column 0 the time, column c + 1 curve c's value (empty when the row has none); the list's
    // column c + 1 asks for sub-item c + 1, after a curve left too.
    CString GetRowText(int row, int column) const;
    int GetCurveCount() const { return int(m_curveNames.size()); }
    BOOL IsDownloading() const { return m_downloading; }

    CToolBar m_toolBar;
    CListCtrl m_list;

protected:
    afx_msg void OnPrint();
    afx_msg void OnCopy();
    afx_msg void OnExport();
    afx_msg void OnDownload();
    afx_msg void OnGetDispInfo(NMHDR* notice, LRESULT* result);
    afx_msg LRESULT OnFreeDiscarded(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    struct SCell
    {
        double value = 0;
        bool filled = false;
    };
    struct SRow
    {
        COleDateTime time;
        std::vector<SCell> cells; // by curve
    };
    // By time, then by arrival: rows of one time stand in the order they were made.
    using RowKey = std::pair<double, uint64_t>;
    using Rows = std::map<RowKey, SRow>;

    Rows::iterator FindRowFor(int curve, const COleDateTime& time);
    Rows::iterator FindFilledRow(int curve, const COleDateTime& time, double value);
    const SRow* RowAt(int row) const;
    int FormatOf(int curve) const;
    void ShowRows();
    void NumberCurveColumns();
    void RowsChanged() { m_cursorRow = -1; }

    BOOL m_downloading = FALSE;
    Rows m_rows;
    // The last download's rows: freed once the next download's requests are on their way
    // (after OnBeginDownload, or at OnEndDownload when none went), not before them.
    Rows m_discardedRows;
    uint64_t m_arrivals = 0;
    std::map<int, int> m_formats; // decimals by curve index
    std::vector<CString> m_curveNames;
    bool m_showMSec = false;
    mutable std::unique_ptr<CTimeFormatInfo> m_timeFormat;
    // Where the last read stopped: painting and copying read row after row.
    mutable Rows::const_iterator m_cursor;
    mutable int m_cursorRow = -1;
    // Inside a block of values the list takes its row count once, at the block's end: a new
    // count makes the list tell its view that every row changed.
    int m_valueBlocks = 0;
    bool m_rowsPending = false;
};

// The table's tool bar: the bundle's tool-bar resource 290 when it has one with buttons, else
// the built-in one (print, copy, export, download; pictures 16 by 15), so that an edited or
// older bundle leaves the table its buttons.
SToolBarResource ChooseTableToolBar(const SToolBarResource* fromBundle);

#endif
