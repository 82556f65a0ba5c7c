// The viewer's communication dialogs: the full setup, the address-only setup of a form from the
// unit's web server, and the logon. Their templates are the viewer bundle's; each runs modally
// through the window layer's modal hook.
#ifndef QX_COMM_COMMDIALOGS_H
#define QX_COMM_COMMDIALOGS_H

#include "comm/commmanager.h"
#include "comm/logoninfo.h"

#include "commportcombo.h"

#include "archive/collections.h"
#include "ui/controls.h"
#include "ui/dialog.h"

#include <vector>

// Templates and controls.
enum : UINT {
    IDD_COMM_SETUP = 139,
    IDD_COMM_SETUP_WEB = 250,
    IDD_LOGON = 205,
    IDD_TAG_VALUE = 133,
    IDC_COMM_ADDRESS = 1006, // the address; the port number in the address-only setup
    IDC_COMM_PORT = 1394,
    IDC_COMM_BAUD = 1395,
    IDC_COMM_OFF = 1396, // first of the radio group
    IDC_COMM_SERIAL = 1392,
    IDC_COMM_NETWORK = 1393, // TCP/IP; "on" in the address-only setup
    IDC_LOGON_USER = 1340,
    IDC_LOGON_PASSWORD = 1341,
    IDC_LOGON_SAVE = 1461,
    IDC_VALUE = 1002,
    IDC_VALUE_PROMPT = 1004,
    IDC_VALUE_DESCRIPTION = 1005,
};

// Texts: the baud entries 2500-2510, the refusal of a serial setup without a port, and of a
// value that is no number the tag takes (%1 and %2 the bounds).
enum : UINT {
    IDS_BAUD_1200 = 2500,
    IDS_BAUD_9600 = 2503,
    IDS_BAUD_9600_EVEN = 2504,
    IDS_NO_PORT_NAME = 5511,
    IDS_VALUE_WHOLE_RANGE = 3129,
    IDS_VALUE_REAL_RANGE = 3130,
};

class CDialogCommSetup : public CDialog
{
public:
    explicit CDialogCommSetup(const SCommSettings& settings, CWnd* parent = nullptr);

    // The chosen settings; a baud index outside the list is CInvalidArgException.
    SCommSettings GetSettings() const;

    int m_baudIndex = -1; // the last entry of the baud rate and parity given; -1 when none
    CCommPortCombo m_portCombo;
    CString m_address;
    BOOL m_mode = TRUE;
    int m_type = 0;
    CString m_portName;
    CStringArray m_baudTexts;
    std::vector<int> m_baudRates;
    std::vector<int> m_parities;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    afx_msg void OnOff();
    afx_msg void OnSerial();
    afx_msg void OnNetwork();
    void EnableGroups(bool serial, bool network);
    DECLARE_MESSAGE_MAP()
};

class CDialogComSetupSorvik : public CDialog
{
public:
    // The port number is read from the address (80 without a colon).
    CDialogComSetupSorvik(const CString& address, int mode, CWnd* parent = nullptr);

    // "localhost", with ":<port>" for any port but 80.
    CString GetAddress() const;

    int m_port = 80;
    int m_mode = 0; // the radio: 0 off, 1 on

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    afx_msg void OnOff();
    afx_msg void OnOn();
    DECLARE_MESSAGE_MAP()
};

class CDialogLogin : public CDialog
{
public:
    // hide non-zero: no save-password box (the protected logon of a port).
    CDialogLogin(CLogonInfo& record, int hide, CWnd* parent = nullptr);
    ~CDialogLogin() override;

    CLogonInfo& m_record;
    CString m_userName;
    CString m_password;
    int m_savePassword = 0;
    CEdit m_passwordEdit;
    int m_hide = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

// Asks for a tag's new value: a number within a range, or a text. A number is read whole as the
// operator writes it (his decimal sign); by default any real a float holds, within the range.
class CDialogTagValue : public CDialog
{
public:
    CDialogTagValue(const CString& title, int minimum, int maximum, int initial, BOOL showInitial,
                    const CString& description, BYTE textMode, CWnd* parent = nullptr);

    // The numbers the target takes beside the range: whole ones, or reals; within low to high.
    void SetNumberType(bool whole, double low, double high);

    CStatic m_descriptionStatic;
    // Held as read: a long's value is not rounded to a float's 24 bits.
    double m_value = 0;
    // The nearest float to the whole text, rounded once (a float target's; m_value's float would
    // round a second time).
    float m_single = 0;
    CString m_textValue;
    CString m_title;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_initial = 0;
    BOOL m_showInitial = FALSE;
    CString m_description;
    BYTE m_textMode = 0;
    bool m_whole = false;
    double m_typeLow;
    double m_typeHigh;

    // Only its own OK reads the entry: a dialog ended IDOK another way still holds what it opened
    // on, which its caller must not write.
    bool Validated() const { return m_validated; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Places the controls around the description's height and fits the dialog to them.
    void Layout(int descriptionHeight);

    bool m_validated = false;
};

#endif
