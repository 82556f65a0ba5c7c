// The modal property sheet in which the grid's columns page edits one column: its general page
// (heading, width, tag or address, type, polling, indirect access), format page, write page and
// layout page. The pages edit the sheet's working copy; the edited column changes only on OK.
#ifndef QX_PELLINX_VALUE_COLUMNSHEET_H
#define QX_PELLINX_VALUE_COLUMNSHEET_H

#include "framework/filteredit.h"
#include "tagbrowser/tagselectctl.h"
#include "value/formatlists.h"
#include "value/gridpagelogic.h"
#include "value/labelpagelogic.h"

#include "ui/colorwell.h"
#include "ui/controls.h"
#include "ui/propsheet.h"

#include <memory>
#include <vector>

enum : UINT {
    IDD_COLUMN_GENERAL = 107,
    IDD_COLUMN_FORMAT = 221,
    IDD_COLUMN_LAYOUT = 222,
    IDD_COLUMN_WRITE = 225,

    IDS_COLUMN_SHEET_CAPTION = 243,
    // Information: a Float column whose increment is odd.
    IDS_COLUMN_ODD_FLOAT_INCREMENT = 256,

    // General page.
    IDC_COLUMN_TAG = 206,
    IDC_COLUMN_BY_TAG = 218,
    IDC_COLUMN_BY_ADDRESS = 221,
    IDC_COLUMN_ADDRESS = 223,
    IDC_COLUMN_TYPE = 224,
    IDC_COLUMN_HEXADECIMAL = 228,
    IDC_COLUMN_DECIMAL = 229,
    IDC_COLUMN_INCREMENT = 253,
    IDC_COLUMN_INCREMENT_SPIN = 254,
    IDC_COLUMN_WIDTH = 255,
    IDC_COLUMN_WIDTH_SPIN = 256,
    IDC_COLUMN_HEADING = 262,
    IDC_COLUMN_NO_POLLING = 279,
    IDC_COLUMN_INDIRECT = 282,
    IDC_COLUMN_DEFAULT_STATION = 366,
    IDC_COLUMN_LENGTH = 368,
    IDC_COLUMN_LENGTH_LABEL = 369,

    // Format page.
    IDC_COLUMN_FORMAT_LIST = 210,
    IDC_COLUMN_FORMAT_STRING = 213,
    IDC_COLUMN_FORMAT_LENGTH = 220,
    IDC_COLUMN_FORMAT_HELP = 238,
    IDC_COLUMN_ON_TEXT = 285,
    IDC_COLUMN_OFF_TEXT = 288,

    // Layout page.
    IDC_COLUMN_FORE_COLOR = 264,
    IDC_COLUMN_CELL_BACK_COLOR = 266,
    IDC_COLUMN_USE_DEFAULT_FORMAT = 267,
    IDC_COLUMN_BACK_COLOR = 268,
    IDC_COLUMN_BORDER_LEFT = 269,
    IDC_COLUMN_BORDER_RIGHT = 270,
    IDC_COLUMN_HEADING_FORE_COLOR = 271,

    // Write page.
    IDC_COLUMN_WRITE_LEVEL = 214,
    IDC_COLUMN_RANGE_MIN = 217,
    IDC_COLUMN_RANGE_MAX = 218,
    IDC_COLUMN_WRITE_LENGTH = 220,
};

// What the sheet asks of the page that opened it, each time it needs it.
class CColumnSheetParent
{
public:
    virtual ~CColumnSheetParent() = default;
    virtual BOOL ColumnParentInViewer() = 0;
    virtual BOOL ColumnParentHasStationSource() = 0;
    virtual CString ColumnParentDefaultStation() = 0;
    virtual int ColumnParentDeviceType() = 0;
};

class CColumnPropSheet;

class CColumnPropPage : public CPropertyPage
{
public:
    CColumnPropPage(CColumnEdit& edit, CColumnPropSheet& sheet);

    CTagSelectCtl2& TagCombo() { return m_tagCombo; }

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnByTag();
    afx_msg void OnByAddress();
    afx_msg void OnDecimal();
    afx_msg void OnHexadecimal();
    afx_msg void OnIndirect();
    afx_msg void OnTypeChanged();
    afx_msg void OnDefaultStation();
    afx_msg void OnTagChosen(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void ApplyEnabling();
    void SwitchDisplay(int mode);
    // Doubles an odd increment in the edit for a two-register type.
    void FollowType(LONG type);

    CColumnEdit& m_edit;
    SColumnGeneral& m_values;
    CColumnPropSheet& m_sheet;
    CTagSelectCtl2 m_tagCombo;
    CHexEdit m_hexEdit;
    CSpinButtonCtrl m_widthSpin;
    CSpinButtonCtrl m_incrementSpin;
    BOOL m_withTextTag = FALSE;
};

class CColumnPropPageFormat : public CPropertyPage
{
public:
    CColumnPropPageFormat(CColumnEdit& edit, int deviceType);

    BOOL OnSetActive() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnFormatChanged();
    DECLARE_MESSAGE_MAP()

private:
    void FillList();
    void ShowGroups();

    CColumnEdit& m_edit;
    SColumnFormat& m_values;
    int m_deviceType;
    std::vector<SListEntry> m_entries;
};

class CColumnPropPageLayout : public CPropertyPage
{
public:
    explicit CColumnPropPageLayout(CColumnEdit& edit);

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnUseDefaultFormat();
    DECLARE_MESSAGE_MAP()

private:
    void ApplyEnabling();

    SColumnLayout& m_values;
    CColorWell m_wells[4];
};

class CColumnPropPageWrite : public CPropertyPage
{
public:
    explicit CColumnPropPageWrite(CColumnEdit& edit);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnLevelChanged();
    afx_msg void OnCheckMode();
    DECLARE_MESSAGE_MAP()

private:
    void ResolveLimits();
    void ApplyEnabling();

    CColumnEdit& m_edit;
    SColumnWrite& m_values;
};

class CColumnPropSheet : public CPropertySheet
{
public:
    // Throws CInvalidArgException when the general page refuses the column (its LengthMax).
    CColumnPropSheet(CColumn* edited, const CString& stationFile, UINT captionId, CColumnSheetParent* parent,
                     CWnd* parentWindow = nullptr, UINT firstPage = 0);
    ~CColumnPropSheet() override;

    // IDOK writes the pages' values into the edited column; any other result leaves it.
    INT_PTR DoModal() override;

    BOOL IsInViewer();
    BOOL HasStationSource();
    CString GetDefaultStationName();

    CColumnEdit& Edit() { return *m_edit; }
    CColumnPropPage& GeneralPage() { return *m_general; }

private:
    CColumnSheetParent* m_parent;
    std::unique_ptr<CColumnEdit> m_edit;
    std::unique_ptr<CColumnPropPage> m_general;
    std::unique_ptr<CColumnPropPageFormat> m_format;
    std::unique_ptr<CColumnPropPageLayout> m_layout;
    std::unique_ptr<CColumnPropPageWrite> m_write;
};

#endif
