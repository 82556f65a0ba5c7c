// The history controls' property pages: the chart's layout (time scale, title, milliseconds),
// the chronology's page (digital or analog, milliseconds, the address ranges) with its range
// dialog, and the sampling layout (milliseconds). What they decide apart from their widgets is
// in historypagelogic.h.
#ifndef QX_PELLINX_HISTORY_HISTORYPAGES_H
#define QX_PELLINX_HISTORY_HISTORYPAGES_H

#include "framework/basepage.h"
#include "history/dynchartctrl.h"
#include "history/dynchronoctrl.h"
#include "history/historypagelogic.h"

#include "framework/pagehelpers.h"

#include "com/guid.h"
#include "ui/controls.h"
#include "ui/listview.h"

DEFINE_GUID(CLSID_DynSamplingLayoutPropPage, 0xA6141150, 0x5281, 0x402C, 0x8F, 0x51, 0xAE, 0xA8, 0x8E, 0x3D, 0xAA,
            0x31);

enum : UINT {
    IDS_DYNCHART_TAGS_TYPENAME = 14,
    IDS_DYNCHART_LAYOUT_TYPENAME = 15,
    IDS_DYNCHRONO_PAGE_TYPENAME = 17,
    IDS_DYNSAMPLING_LAYOUT_TYPENAME = 27,
    IDS_HISTORY_STATION_FILTER = 208,
    IDS_HISTORY_STATION_TITLE = 209,
    IDS_DYNCHART_TAGS_CAPTION = 270,
    IDS_HISTORY_LAYOUT_CAPTION = 274,
    IDS_DYNCHRONO_PAGE_CAPTION = 286,

    IDD_DYNCHART_TAGS = 208,
    IDD_DYNCHART_LAYOUT = 229,
    IDD_DYNCHRONO_PAGE = 230,
    IDD_CHRONO_RANGE = 236,
    IDD_DYNSAMPLING_LAYOUT = 293,

    IDC_HISTORY_BROWSE = 220,
    IDC_HISTORY_STATION_FILE = 227,
    IDC_HISTORY_ADD_TAG = 257,
    IDC_HISTORY_REMOVE_TAG = 258,
    IDC_HISTORY_EDIT_TAG = 259,
    IDC_HISTORY_MOVE_TAG_UP = 260,
    IDC_HISTORY_TAGS = 295,
    IDC_HISTORY_ANALOG = 300,
    IDC_HISTORY_DIGITAL = 301,
    IDC_HISTORY_AUTOMATIC = 317,
    IDC_HISTORY_MILLISECONDS = 318,
    IDC_HISTORY_DAYS = 319,
    IDC_HISTORY_HOURS = 320,
    IDC_HISTORY_MINUTES = 321,
    IDC_HISTORY_MINUTES_SPIN = 322,
    IDC_HISTORY_HOURS_SPIN = 323,
    IDC_HISTORY_DAYS_SPIN = 324,
    IDC_HISTORY_RANGES = 353,
    IDC_HISTORY_ADD_RANGE = 354,
    IDC_HISTORY_REMOVE_RANGES = 355,
    IDC_HISTORY_RANGE_FIRST = 356,
    IDC_HISTORY_RANGE_LAST = 357,
    IDC_HISTORY_TITLE = 358,
};


// The logged tags of a chart or sampling control and its station file. The page edits copies
// (its working collection); applying brings the control's tags in line with them.
class CDynChartPropPage : public CBaseOlePropertyPage
{
public:
    CDynChartPropPage();
    ~CDynChartPropPage() override;
    BOOL OnInitDialog() override;

    const CLoggedTagCollection& WorkingTags() const { return *m_working; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnSelectionChanged();
    afx_msg void OnAdd();
    afx_msg void OnEdit();
    afx_msg void OnRemove();
    afx_msg void OnMoveUp();
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

private:
    void ReleaseControlTags();
    void LoadTags();
    void SaveTags();
    void FillList();
    void UpdateButtons();
    void ShowStationFile();
    int Selection();
    // The logged-tag sheet on a tag; TRUE on OK.
    BOOL RunSheet(CLoggedTag* tag);

    CLoggedTagCollection* m_working;
    CLoggedTagCollection* m_controlTags = nullptr;
    IDispatch* m_controlTagsDispatch = nullptr;
    CString m_stationFile;
    CColorListBox m_list;
};

class CDynChartPropPageLayout : public CBaseOlePropertyPage
{
public:
    CDynChartPropPageLayout();
    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnAutomaticClicked();
    DECLARE_MESSAGE_MAP()

private:
    // The span's controls follow the automatic box: editable only without it.
    void EnableSpanControls();

    CSpinButtonCtrl m_minutesSpin;
    CSpinButtonCtrl m_hoursSpin;
    CSpinButtonCtrl m_daysSpin;
    int m_automatic = BST_UNCHECKED;
    int m_days = 0;
    int m_hours = 0;
    int m_minutes = 0;
    double m_span = 0.0;
    CString m_title;
    CButton m_automaticBox;
    int m_showMilliseconds = BST_UNCHECKED;
};

class CDynChronoPropPage : public CBaseOlePropertyPage
{
public:
    CDynChronoPropPage();
    BOOL OnInitDialog() override;

    CListCtrl& Ranges() { return m_ranges; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnAddRange();
    afx_msg void OnRemoveRanges();
    DECLARE_MESSAGE_MAP()

private:
    void AppendRange(long first, long last);
    // The single edited control; the framework's not-supported error for none or several.
    IDispatch* EditedChronology();
    void LoadRanges();
    void SaveRanges(CDataExchange* dx);

    int m_digital = 0;
    int m_showMilliseconds = BST_UNCHECKED;
    CListCtrl m_ranges;
};

// A chronology's range: first and last register address, the first below the last.
class CDialogAddChronoRange : public CDialog
{
public:
    explicit CDialogAddChronoRange(CWnd* parent = nullptr);

    long m_first = 0;
    long m_last = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
};

class CDynSamplingPropPageLayout : public CBaseOlePropertyPage
{
public:
    CDynSamplingPropPageLayout();

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    int m_showMilliseconds = BST_UNCHECKED;
};

HRESULT DynChartPropPageFactory(REFIID iid, void** object);
HRESULT DynChartPropPageLayoutFactory(REFIID iid, void** object);
HRESULT DynChronoPropPageFactory(REFIID iid, void** object);
HRESULT DynSamplingPropPageLayoutFactory(REFIID iid, void** object);

#endif
