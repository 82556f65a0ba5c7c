// The picture export window: a format, then a file or the clipboard.
#ifndef QX_CHART_CHARTEXPORTDLG_H
#define QX_CHART_CHARTEXPORTDLG_H

#include "chartexport.h"

#include "ui/dialog.h"

enum : UINT {
    IDD_CHART_EXPORT = 8020,
    IDC_EXPORT_BMP = 8101, // then WMF, EMF, JPEG: the format's number past 8100
    IDC_EXPORT_JPEG = 8104,
    IDC_EXPORT_SAVE = 3,
    IDC_EXPORT_COPY = 4,
};

class QX_EXPORT CDialogChartExport : public CDialog
{
public:
    CDialogChartExport(CVistrel& chart, CWnd* parent);

    // The checked format (1 to 4).
    int GetCheckedFormat() const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void SaveToFile();

    CVistrel& m_chart;
};

#endif
