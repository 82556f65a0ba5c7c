// The station state control's page: its appearance, the station it shows (from the station
// file's stations, or the connection's own), and the eight texts of the line states.
#ifndef QX_PELLINX_VALUE_STATIONSTATEPAGE_H
#define QX_PELLINX_VALUE_STATIONSTATEPAGE_H

#include "value/valuepropage.h"

DEFINE_GUID(CLSID_DynStationStatePropPage, 0xC0C8551D, 0x0287, 0x42FE, 0xA6, 0x51, 0xF4, 0x22, 0x9D, 0x9B, 0xAF,
            0x2A);

enum : UINT {
    IDD_STATIONSTATE_PAGE = 237,
    IDS_STATIONSTATE_PAGE_TYPENAME = 23,
    IDS_STATION_MISSING = 360,
    IDS_TAGBROWSER_NOT_STARTED = 203,
    IDS_STATION_FILE_NOT_OPENED = 204,
};

enum : int {
    IDC_STATIONSTATE_APPEARANCE = 242,
    IDC_STATIONSTATE_STATE = 243,
    IDC_STATIONSTATE_TEXT = 363,
    IDC_STATIONSTATE_STATION = 364,
    IDC_STATIONSTATE_DEFAULTS = 365,
    IDC_STATIONSTATE_CONNECTION = 366,
};

// The station of the connection the control runs on.
constexpr DWORD kConnectionStation = 0xFFFFFFFF;

class CDynStationStatePropPageAppearance : public CValuePropPage
{
public:
    CDynStationStatePropPageAppearance();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnState();
    afx_msg void OnDefaults();
    afx_msg void OnConnection();
    DECLARE_MESSAGE_MAP()

private:
    void FillStations();
    void ShowStateText();
    int SelectedState() const;

    CComboBox m_appearanceList;
    CComboBox m_stationList;
    CComboBox m_stateList;

    int m_appearance = -1;
    int m_tagId = 0;
    CString m_stationName;
    int m_state = 7;
    CString m_texts[8];
};

HRESULT DynStationStatePropPageFactory(REFIID iid, void** object);

#endif
