// The picture export window.
#include "chartexportdlg.h"

#include "charter.h"
#include "vistrelmodule.h"

#include "ui/filedialog.h"
#include "ui/frame.h"

#include <optional>

CDialogChartExport::CDialogChartExport(CVistrel& chart, CWnd* parent)
    : CDialog(IDD_CHART_EXPORT, parent), m_chart(chart)
{
    // The dialog template and strings are looked up in the module that GetVistrelResources
    // returns.
    SetResourceModule(GetVistrelResources());
}

BOOL CDialogChartExport::OnInitDialog()
{
    CDialog::OnInitDialog();
    // BMP starts checked, so the dialog always opens with one format chosen.
    CheckRadioButton(IDC_EXPORT_BMP, IDC_EXPORT_JPEG, IDC_EXPORT_BMP);
    return TRUE;
}

// The button IDs run consecutively, so the offset gives the format. For example, 8103 − 8101 + 1 =
// 3 (EMF). BMP is returned when no button is checked.
int CDialogChartExport::GetCheckedFormat() const
{
    for (UINT id = IDC_EXPORT_BMP; id <= IDC_EXPORT_JPEG; ++id)
        if (::IsDlgButtonChecked(m_hWnd, int(id)) == BST_CHECKED)
            return int(id - IDC_EXPORT_BMP) + kChartPictureBmp;
    return kChartPictureBmp;
}

void CDialogChartExport::SaveToFile()
{
    CFileDialog dialog(FALSE, "bmp", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, MakeVistrelString(8030),
                       this);
    CString caption;
    GetWindowText(caption);
    dialog.m_ofn.lpstrTitle = caption;
    // Preselects the file filter that matches the checked button. This relies on the filter list
    // following the format numbers.
    dialog.m_ofn.nFilterIndex = DWORD(GetCheckedFormat());
    // The file dialog's loop runs the host's messages: the chart may go with its form.
    const auto* graph = dynamic_cast<const CCharterGraph*>(&m_chart);
    // Only a CCharterGraph gets a CChartWait. For any other chart, choosing stays empty and the
    // check after the dialog is skipped.
    const std::optional<CChartWait> choosing = graph ? std::optional<CChartWait>(std::in_place, *graph) : std::nullopt;
    if (dialog.DoModal() != IDOK)
        return;
    // When the wait reports that the chart no longer stands, m_chart is not touched.
    if (choosing && !choosing->Stands())
        return;
    CWaitCursor wait;
    // What the user chose decides: a JPEG never goes into "chart.bmp".
    const CString path = dialog.GetPathName();
    // A typed extension overrides the filter. For example, "a.jpg" saved under the BMP filter is
    // written as JPEG.
    const int format = ChartPictureFormatForFile(path, int(dialog.m_ofn.nFilterIndex));
    if (!SaveChartPicture(m_chart, format, path))
        ::MessageBoxA(m_hWnd, MakeVistrelString(8028), caption, MB_OK | MB_ICONEXCLAMATION);
}

BOOL CDialogChartExport::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Save and Copy are handled here and return TRUE, so the base class never sees these buttons
    // and the dialog stays open.
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_EXPORT_SAVE) {
        SaveToFile();
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_EXPORT_COPY) {
        CWaitCursor wait;
        // The clipboard result is ignored; a failed copy shows no message.
        CopyChartPicture(m_chart, GetCheckedFormat());
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CCharter::Copy()
{
    // The chart is both the picture's source and the modal dialog's parent.
    CDialogChartExport dialog(*this, this);
    dialog.DoModal();
}
