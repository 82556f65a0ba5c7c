// The date and time controls' two pages: the format (the locale's or a custom format string)
// and the polling choice.
#ifndef QX_PELLINX_VALUE_CLOCKPAGES_H
#define QX_PELLINX_VALUE_CLOCKPAGES_H

#include "value/valuepropage.h"

DEFINE_GUID(CLSID_DynTimeFormatPage, 0x27ED804B, 0x1055, 0x43B8, 0xB8, 0xA7, 0xBA, 0xB6, 0x5C, 0xB5, 0xB9, 0xAA);
DEFINE_GUID(CLSID_DynTimePollingPage, 0xCCE85A9A, 0x9E7E, 0x4055, 0x89, 0x8C, 0x33, 0xE4, 0x58, 0x33, 0xF4,
            0x81);

// Dialog template ids of the two pages, their type name strings, and the label text OnInitDialog
// sets for date controls.
enum : UINT {
    IDD_CLOCK_FORMAT = 234,
    IDD_CLOCK_POLLING = 235,
    IDS_CLOCK_FORMAT_TYPENAME = 20,
    IDS_CLOCK_POLLING_TYPENAME = 21,
    IDS_DATE_FORMAT_LABEL = 32772,
};

// Control ids on the format page; both radios go to OnChoice.
enum : int {
    IDC_CLOCK_FORMAT_STRING = 347,
    IDC_CLOCK_LOCALE_FORMAT = 349,
    IDC_CLOCK_CUSTOM_FORMAT = 350,
    IDC_CLOCK_FORMAT_LABEL = 351,
};

class CDynTimePropPageFormat : public CValuePropPage
{
public:
    CDynTimePropPageFormat();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnChoice();
    DECLARE_MESSAGE_MAP()

private:
    CString m_formatString;
    // 0 means the locale's format and 1 a custom string; it is derived from m_formatString on each
    // load.
    int m_choice = 0;
};

class CDynTimePropPagePolling : public CValuePropPage
{
public:
    CDynTimePropPagePolling();

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    // The polling choice, checked until the exchange sets it.
    int m_doPolling = BST_CHECKED;
};

HRESULT DynTimePropPageFormatFactory(REFIID iid, void** object);
HRESULT DynTimePropPagePollingFactory(REFIID iid, void** object);

#endif
