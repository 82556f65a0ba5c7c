// The legend window: a mini frame beside the chart (CExpFrame) holding a dialog (CExpDial) whose
// list shows each curve in its colour with its description and, with cursors, its cursor values,
// minimum, maximum and difference.
#ifndef QX_CHART_CHARTLEGEND_H
#define QX_CHART_CHARTLEGEND_H

#include "ui/dialog.h"
#include "ui/listview.h"
#include "ui/miniframe.h"

class CCharter;

enum : UINT {
    IDD_CHART_LEGEND = 8000,
    IDC_LEGEND_LIST = 8066,
    IDR_LEGEND_COLUMNS = 8007,
    ID_LEGEND_CURSOR1 = 32825, // then cursor 2, minimum, maximum, difference: columns 2 to 6
    ID_LEGEND_DIFFERENCE = 32829,
    ID_LEGEND_FOCUS_CHART = 1024,
    ID_LEGEND_FOCUS_FRAME = 1025,
    // Posted by the legend to itself, lParam the screen point: the column menu of a right click
    // on the list, shown once the list's notification has returned.
    WM_LEGEND_COLUMNMENU = WM_APP + 0x3A1,
};

// The legend's profile values in the host application (section with an empty name).
#define LEGEND_PROFILE_X "ChartLegendX"
#define LEGEND_PROFILE_Y "ChartLegendY"

class QX_EXPORT CExpDial : public CDialog
{
public:
    explicit CExpDial(CCharter& chart);

    // Columns, background, rows and values again (the curves or the column choice changed).
    void CurveChange();
    // The value columns of every row from the curves' cursor texts.
    void CurveListRefreshCursors();
    void ConfigSubItem();
    void DisplaySerieList();
    // Whether the cell at list row `row`, column position `column` shows a cursor value whose
    // cursor stands exactly on a point of the curve (drawn bold).
    bool BoldSubItemText(int row, int column) const;
    // Shows menu 8007 at `screen` and applies the choice.
    void ColumnMenu(CPoint screen);
    // The current widths of the displayed columns into the chart's column layout.
    void StoreWidths();
    CListCtrl& GetList() { return m_list; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT CustomDraw(NMLVCUSTOMDRAW& draw);
    bool Displayed(int column) const;

    CCharter& m_chart;
    CListCtrl m_list;
    HFONT m_bold = nullptr; // while a bold cell is drawn
};

class QX_EXPORT CExpFrame : public CMiniFrameWnd
{
public:
    explicit CExpFrame(CCharter& chart);

    // Makes the dialog, sizes the frame for the columns and curves and places it where the
    // profile says, centred when it says nothing. FALSE when the dialog could not be made.
    BOOL Open();
    // Caption: "Legend", four blanks and `text` (the cursors' labels).
    void CursorsPosition(const CString& text);
    CExpDial& GetDialog() { return m_dialog; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void FitDialog();

    CCharter& m_chart;
    CExpDial m_dialog;
};

#endif
