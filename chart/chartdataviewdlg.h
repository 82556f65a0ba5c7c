// The data view window: the points of all curves or of one in a list, newest first, with their
// export to a file and to the clipboard.
#ifndef QX_CHART_CHARTDATAVIEWDLG_H
#define QX_CHART_CHARTDATAVIEWDLG_H

#include "chartdataview.h"

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/listview.h"
#include "ui/resizedlg.h"

class CCharterGraph;
class CCharterSerie;

enum : UINT {
    IDD_CHART_DATA_VIEW = 8021,
    IDC_DATA_VIEW_LIST = 1012,
    IDC_DATA_VIEW_SERIES = 8099,
    IDC_DATA_VIEW_EXPORT = 8100,
    IDC_DATA_VIEW_COPY = 8101,
};

// The user sizes it: the list follows every edge, the buttons the bottom, Close the bottom right.
class QX_EXPORT CDialogDataView : public CResizableDialog
{
public:
    CDialogDataView(CCharterGraph& chart, CWnd* parent);

    // The table the list shows (combo selection 0: all curves; n: curve n - 1).
    const DataViewTable& GetTable() const { return m_table; }
    int GetSelection() const { return m_selection; }
    // The chart's curves changed while the view is up (its CurveChange).
    void CurveChange();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Each row in its curve's line colour on the panel colour.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The curve choice draws each curve's colour beside its name.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Fill();
    void FillSeries();
    void ExportToFile();
    void DrawSeriesItem(const DRAWITEMSTRUCT& item);

    CCharterGraph& m_chart;
    CListCtrl m_list;
    CComboBox m_series;
    DataViewTable m_table;
    int m_selection = 0;
    const CCharterSerie* m_shown = nullptr; // the curve listed alone, null for all
};

#endif
