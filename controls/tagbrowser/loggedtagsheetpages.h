// The modal property sheet a history control's logged-tags page opens on one logged tag: its
// selection page (which logged data the tag shows) and, when asked, its layout page (how the
// curve is drawn). The pages edit the sheet's working copy; the edited tag changes only on OK.
#ifndef QX_CONTROLS_TAGBROWSER_LOGGEDTAGSHEETPAGES_H
#define QX_CONTROLS_TAGBROWSER_LOGGEDTAGSHEETPAGES_H

#include "framework/filteredit.h"
#include "tagbrowser/dataloggingselectctl.h"
#include "tagbrowser/loggedtagsheet.h"

#include "ui/colorwell.h"
#include "ui/controls.h"
#include "ui/propsheet.h"

#include <memory>

// The pages' templates and controls.
enum : UINT {
    IDD_LOGGEDTAG_SELECTION = 227,
    IDD_LOGGEDTAG_LAYOUT = 228,

    IDC_LOGGEDTAG_SELECTOR = 206,
    IDC_LOGGEDTAG_ADDRESS = 223,
    IDC_LOGGEDTAG_HEXADECIMAL = 228,
    IDC_LOGGEDTAG_DECIMAL = 229,
    IDC_LOGGEDTAG_NAME = 262,
    IDC_LOGGEDTAG_FROM_CONFIGURATION = 296,
    IDC_LOGGEDTAG_BY_HAND = 297,
    IDC_LOGGEDTAG_CHRONOLOGY = 298,
    IDC_LOGGEDTAG_SAMPLING_TABLE = 299,
    IDC_LOGGEDTAG_ADDRESS_LABEL = 300,
    IDC_LOGGEDTAG_DIGITAL = 301,
    IDC_LOGGEDTAG_ANALOG = 302,
    IDC_LOGGEDTAG_TABLE_INDEX = 304,
    IDC_LOGGEDTAG_RAW_DATA = 313,
    IDC_LOGGEDTAG_DESCRIPTION = 315,

    IDC_LOGGEDTAG_SCALE_MINIMUM = 217,
    IDC_LOGGEDTAG_SCALE_MAXIMUM = 218,
    IDC_LOGGEDTAG_LINE_WIDTH_SPIN = 256,
    IDC_LOGGEDTAG_LINE_WIDTH = 307,
    IDC_LOGGEDTAG_SHOW_POINTS = 312,
    IDC_LOGGEDTAG_COLOR = 314,
    IDC_LOGGEDTAG_SCALE_AUTOMATIC = 323,
    IDC_LOGGEDTAG_AXIS_LEFT = 325,
    IDC_LOGGEDTAG_AXIS_RIGHT = 326,
    IDC_LOGGEDTAG_AXIS_NONE = 327,
};

class CLoggedTagPropPage : public CPropertyPage
{
public:
    CLoggedTagPropPage(CLoggedTagEdit& edit, const CString& stationFile);

    CDataLoggingSelectCtl& Selector() { return m_selector; }

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnFromConfiguration();
    afx_msg void OnByHand();
    afx_msg void OnChronology();
    afx_msg void OnSamplingTable();
    afx_msg void OnDecimal();
    afx_msg void OnHexadecimal();
    afx_msg void OnLoggedTagChosen(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void EnableControls(const UINT* ids, size_t count, BOOL enable);
    void ApplyModeEnabling();
    void UpdateRawDataBox();
    void SwitchDisplay(int mode);
    // The logged-tag record the selection control designates, or null.
    const QMCDataLoggingTag* Designated();

    CLoggedTagEdit& m_edit;
    SLoggedTagSelection& m_values;
    CString m_stationFile;
    CDataLoggingSelectCtl m_selector;
    CHexEdit m_hexEdit;
    BOOL m_refreshing = FALSE;
    BOOL m_inChosen = FALSE;
};

class CLoggedTagLayoutPropPage : public CPropertyPage
{
public:
    explicit CLoggedTagLayoutPropPage(CLoggedTagEdit& edit);

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnScaleAutomatic();
    DECLARE_MESSAGE_MAP()

private:
    void ApplyEnabling();

    CLoggedTagEdit& m_edit;
    SLoggedTagLayout& m_values;
    CSpinButtonCtrl m_spin;
    CColorWell m_colorWell;
};

class CLoggedTagPropSheet : public CPropertySheet
{
public:
    CLoggedTagPropSheet(CLoggedTag* edited, const CString& stationFile, UINT captionId, BOOL withLayout,
                        CWnd* parent = nullptr, UINT firstPage = 0);
    ~CLoggedTagPropSheet() override;

    // IDOK writes the pages' values into the edited tag; any other result leaves it as it was.
    INT_PTR DoModal() override;

    CLoggedTagPropPage& SelectionPage() { return *m_selection; }

private:
    CLoggedTagEdit m_edit;
    std::unique_ptr<CLoggedTagPropPage> m_selection;
    std::unique_ptr<CLoggedTagLayoutPropPage> m_layout;
};

#endif
