// The label's five property pages: general (tag or address, station file, type, indirect),
// format, appearance, write and options. They read and write the edited controls' properties by
// name, so they serve any control that has them.
#ifndef QX_PELLINX_VALUE_LABELPAGES_H
#define QX_PELLINX_VALUE_LABELPAGES_H

#include "framework/filteredit.h"
#include "tagbrowser/tagselectctl.h"
#include "value/valuepropage.h"

// Class ids of the five pages, one per page; the factories at the end of this header are declared
// one per page in the same order.
DEFINE_GUID(CLSID_DynLabelPropPage, 0x9CC27210, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(CLSID_DynLabelFormatPropPage, 0x57AED6AE, 0xF8C8, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);
DEFINE_GUID(CLSID_DynLabelPropPageAppearance, 0x45E6B2DB, 0x7425, 0x4F02, 0xA6, 0xF3, 0x6F, 0x0E, 0x64, 0x56,
            0xE9, 0x24);
DEFINE_GUID(CLSID_DynLabelPropPageWrite, 0xA30C2D01, 0xF8F0, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);
DEFINE_GUID(CLSID_DynLabelPropPageOptions, 0x580DD4A1, 0x0EC3, 0x11D4, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);

// Resource ids: each IDD_ value names a page's dialog template and each IDS_ value a string loaded
// by number, so changing a value changes which resource is loaded.
enum : UINT {
    IDD_LABEL_GENERAL = 201,
    IDD_LABEL_FORMAT = 209,
    IDD_LABEL_WRITE = 210,
    IDD_LABEL_OPTIONS = 214,
    IDD_LABEL_APPEARANCE = 215,
    IDS_LABEL_GENERAL_TYPENAME = 4,
    IDS_LABEL_FORMAT_TYPENAME = 5,
    IDS_LABEL_WRITE_TYPENAME = 6,
    IDS_LABEL_OPTIONS_TYPENAME = 211,
    IDS_LABEL_APPEARANCE_TYPENAME = 226,
    IDS_STATION_FILE_FILTER = 208,
    IDS_STATION_FILE_TITLE = 209,
    IDS_STATION_FILE_NONE = 5503,
};

// General page items.
enum : int {
    // Ids of controls on the general page; DoDataExchange and the message map reach a control only
    // through the id it has in the IDD_LABEL_GENERAL template.
    IDC_LABEL_TAG = 206,
    IDC_LABEL_BROWSE = 220,
    IDC_LABEL_BY_TAG = 218,
    IDC_LABEL_BY_ADDRESS = 221,
    IDC_LABEL_ADDRESS = 223,
    IDC_LABEL_TYPE = 224,
    IDC_LABEL_STATION_FILE = 227,
    IDC_LABEL_HEX = 228,
    IDC_LABEL_DECIMAL = 229,
    IDC_LABEL_INDIRECT = 282,
    IDC_LABEL_NO_PREFIX = 366,
    IDC_LABEL_LENGTH = 368,
    IDC_LABEL_LENGTH_LABEL = 369,
};

class CDynLabelPropPage : public CValuePropPage
{
public:
    CDynLabelPropPage();

    // MFC calls this once the page's controls exist and before they are shown, so the combo and
    // edit members can be set up here.
    BOOL OnInitDialog() override;

protected:
    // MFC runs this from UpdateData in both directions: dx->m_bSaveAndValidate tells whether
    // controls are read into the members or members written to the controls.
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnBrowse();
    afx_msg void OnMode();
    afx_msg void OnRadix();
    afx_msg void OnIndirect();
    afx_msg void OnType();
    afx_msg void OnNoPrefix();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateControls();
    bool ByAddress() const;
    int SelectedType() const;
    // In the viewer, a tag of the default station whose type reads 11 takes the type the
    // station's tag browser gives it.
    void ResolveViewerType();

    CTagSelectCtl2 m_tagCombo;
    CHexEdit m_address;
    CComboBox m_typeList;
    // Both flags start false and change only in the page's own code.
    bool m_hasStationSource = false;
    bool m_inViewer = false;

    // The page's working copies of the edited properties; an int here can hold a check box or
    // radio state.
    UINT m_addressValue = 0;
    int m_type = 0;
    CString m_stationFile;
    CString m_tagName;
    int m_indirect = 0;
    // Starts at 1 here, as in the format and write pages.
    long m_lengthMax = 1;
    int m_noPrefix = 0;
};

class CDynLabelFormatPropPage : public CValuePropPage
{
public:
    CDynLabelFormatPropPage();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnFormat();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateGroups();

    CComboBox m_formatList;
    int m_type = 0;
    // Starts at -1, unlike m_type, which starts at 0.
    int m_deviceType = -1;
    int m_format = 0;
    CString m_formatString;
    CString m_offText;
    CString m_onText;
    long m_lengthMax = 1;
};

class CDynLabelPropPageAppearance : public CValuePropPage
{
public:
    CDynLabelPropPageAppearance();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnAppearance();
    DECLARE_MESSAGE_MAP()

private:
    CComboBox m_list;
    int m_appearance = 0;
    double m_minimum = 0;
    double m_maximum = 0;
};

class CDynLabelPropPageWrite : public CValuePropPage
{
public:
    CDynLabelPropPageWrite();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnLevel();
    afx_msg void OnCheckKind();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateControls();
    int CheckedRadio() const;

    CComboBox m_levelList;
    // A new write page starts with m_engineerMode false and m_writable true.
    bool m_engineerMode = false;
    bool m_writable = true;
    // Two limits, both zero until the page sets them.
    float m_limits[2] = {0, 0};
    int m_format = 0;

    int m_level = 0;
    CString m_prompt;
    int m_checkRange = 0;
    int m_checkLength = 0;
    double m_rangeMin = 0;
    double m_rangeMax = 0;
    long m_lengthMax = 1;
};

class CDynLabelPropPageOptions : public CValuePropPage
{
public:
    CDynLabelPropPageOptions();

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    // Starts at BST_CHECKED, so the first radio of ExchangePollingRadios, the one that polls, is
    // the default.
    int m_doPolling = BST_CHECKED;
};

// The radio group of a "DoPolling" page at `first`: the first button polls, the second reads
// once. The clock's polling page uses it too.
void ExchangePollingRadios(CValuePropPage* page, CDataExchange* dx, int first, int& doPolling);

// Each factory takes the interface id asked for and hands the object back through object, with the
// result in the HRESULT.
HRESULT DynLabelPropPageFactory(REFIID iid, void** object);
HRESULT DynLabelFormatPropPageFactory(REFIID iid, void** object);
HRESULT DynLabelPropPageAppearanceFactory(REFIID iid, void** object);
HRESULT DynLabelPropPageWriteFactory(REFIID iid, void** object);
HRESULT DynLabelPropPageOptionsFactory(REFIID iid, void** object);

#endif
