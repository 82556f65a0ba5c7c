/*
 * Implements four modal dialogs on MFC data exchange: the full communication setup, the port-only
 * web setup, the logon and the tag value entry. Each constructor copies its input into members.
 * OnInitDialog prepares controls around the base call, whose first exchange fills the controls
 * from those members. DoDataExchange moves values both ways and refuses bad input with Fail, which
 * keeps the dialog open. The radio handlers only enable or disable control groups, so members
 * change only when data is saved. Callers read the result afterwards through GetSettings,
 * GetAddress, the logon record, or m_value together with Validated.
 */
#include "comm/commdialogs.h"

#include "comm/commsettings.h"

#include "operatornumber.h"
#include "resstring.h"

#include "ui/winthread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// One choice in the baud list: the rate and parity it stores, and the resource id of its text.
struct SBaudEntry
{
    int rate;
    int parity;
    UINT text;
};

// Table order is combo box order, so an entry's index is what m_baudIndex holds; 9600 appears
// twice, told apart only by parity.
constexpr SBaudEntry kBaudEntries[] = {
    {1200, 0, 2500},  {2400, 0, 2501},  {4800, 0, 2502},   {9600, 0, 2503},
    {9600, 2, 2504},  {14400, 0, 2505}, {19200, 0, 2506},  {28800, 0, 2507},
    {38400, 0, 2508}, {57600, 0, 2509}, {115200, 0, 2510},
};

// The record's texts hold 31 characters and the terminator.
constexpr int kMaxLogonText = CLogonInfo::kTextSize - 1;

// A missing control is skipped, so a template without one of these ids still opens.
void EnableItem(CWnd& dialog, int id, bool enable)
{
    if (CWnd* item = dialog.GetDlgItem(id))
        item->EnableWindow(enable);
}

// Copies at most 31 characters and zero-fills the rest of the field, so the text always ends in at
// least one terminator and no bytes of an earlier, longer text remain.
void CopyText(char* target, const CString& text)
{
    const size_t length = std::min<size_t>(size_t(text.GetLength()), kMaxLogonText);
    memcpy(target, text.GetString(), length);
    memset(target + length, 0, CLogonInfo::kTextSize - length);
}

} // namespace

BEGIN_MESSAGE_MAP(CDialogCommSetup, CDialog)
ON_BN_CLICKED(IDC_COMM_OFF, &CDialogCommSetup::OnOff)
ON_BN_CLICKED(IDC_COMM_SERIAL, &CDialogCommSetup::OnSerial)
ON_BN_CLICKED(IDC_COMM_NETWORK, &CDialogCommSetup::OnNetwork)
END_MESSAGE_MAP()

CDialogCommSetup::CDialogCommSetup(const SCommSettings& settings, CWnd* parent)
    : CDialog(IDD_COMM_SETUP, parent), m_address(settings.m_address), m_mode(settings.m_mode != 0),
      m_type(settings.m_type), m_portName(settings.m_portName)
{
    // Builds the three lists in step, so one index names text, rate and parity together; rate 9600
    // with parity 2 matches only the fifth entry, index 4.
    for (const SBaudEntry& entry : kBaudEntries) {
        m_baudTexts.Add(MakeResourceString(entry.text));
        m_baudRates.push_back(entry.rate);
        m_parities.push_back(entry.parity);
        if (entry.rate == settings.m_baudrate && entry.parity == settings.m_parity)
            m_baudIndex = int(m_baudRates.size()) - 1;
    }
}

SCommSettings CDialogCommSetup::GetSettings() const
{
    // The index comes from the combo's selection; with nothing chosen it is -1 and this throws
    // before any field is read.
    if (m_baudIndex < 0 || size_t(m_baudIndex) >= m_baudRates.size())
        AfxThrowInvalidArgException();
    SCommSettings settings;
    settings.m_mode = m_mode ? 1 : 0;
    settings.m_type = m_type;
    settings.m_baudrate = m_baudRates[size_t(m_baudIndex)];
    settings.m_parity = m_parities[size_t(m_baudIndex)];
    settings.m_portName = m_portName;
    settings.m_address = m_address;
    return settings;
}

void CDialogCommSetup::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    // Maps mode and type onto the three buttons: off 0, serial 1, any other type 2, so an HTTP
    // type with mode on shows as network; on save DDX_Radio overwrites it with the clicked button.
    int radio = !m_mode ? 0 : m_type == kCommTypeSerial ? 1 : 2;
    DDX_CBIndex(dx, IDC_COMM_BAUD, m_baudIndex);
    DDX_Radio(dx, IDC_COMM_OFF, radio);
    // The control must be attached before DDX_CommPortCombo uses it.
    DDX_Control(dx, IDC_COMM_PORT, m_portCombo);
    DDX_CommPortCombo(dx, m_portCombo, m_portName);
    DDX_Text(dx, IDC_COMM_ADDRESS, m_address);
    if (!dx->m_bSaveAndValidate)
        return;
    // A serial choice needs a port name; Fail throws, so mode and type below keep their old values
    // and focus goes to the port box.
    if (radio == 1 && m_portName.IsEmpty()) {
        AfxMessageBox(IDS_NO_PORT_NAME, MB_OK | MB_ICONEXCLAMATION);
        dx->PrepareCtrl(IDC_COMM_PORT);
        dx->Fail();
    }
    // Reached only after validation passes; choosing off also sets the type to kCommTypeSocket,
    // because radio 0 is not 1.
    m_mode = radio != 0;
    m_type = radio == 1 ? kCommTypeSerial : kCommTypeSocket;
}

BOOL CDialogCommSetup::OnInitDialog()
{
    // The strings go in before the base call, because that call runs the first exchange and
    // DDX_CBIndex cannot select in an empty list.
    if (CWnd* baud = GetDlgItem(IDC_COMM_BAUD))
        for (int i = 0; i < m_baudTexts.GetSize(); ++i)
            baud->SendMessage(CB_ADDSTRING, 0, LPARAM(m_baudTexts[i].GetString()));
    CDialog::OnInitDialog();
    // Matches the groups to the loaded choice; mode on with a type that is neither serial nor
    // socket leaves the template's enabled states.
    if (!m_mode)
        EnableGroups(false, false);
    else if (m_type == kCommTypeSerial)
        EnableGroups(true, false);
    else if (m_type == kCommTypeSocket)
        EnableGroups(false, true);
    return TRUE;
}

void CDialogCommSetup::EnableGroups(bool serial, bool network)
{
    EnableItem(*this, IDC_COMM_PORT, serial);
    EnableItem(*this, IDC_COMM_BAUD, serial);
    EnableItem(*this, IDC_COMM_ADDRESS, network);
}

void CDialogCommSetup::OnOff()
{
    EnableGroups(false, false);
}

void CDialogCommSetup::OnSerial()
{
    EnableGroups(true, false);
}

void CDialogCommSetup::OnNetwork()
{
    EnableGroups(false, true);
}

BEGIN_MESSAGE_MAP(CDialogComSetupSorvik, CDialog)
ON_BN_CLICKED(IDC_COMM_OFF, &CDialogComSetupSorvik::OnOff)
ON_BN_CLICKED(IDC_COMM_NETWORK, &CDialogComSetupSorvik::OnOn)
END_MESSAGE_MAP()

CDialogComSetupSorvik::CDialogComSetupSorvik(const CString& address, int mode, CWnd* parent)
    : CDialog(IDD_COMM_SETUP_WEB, parent), m_port(WebPortOfAddress(address)), m_mode(mode)
{
}

CString CDialogComSetupSorvik::GetAddress() const
{
    return WebAddressOfPort(m_port);
}

void CDialogComSetupSorvik::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    // The edit holds only the port number: the constructor read it from the address, and
    // GetAddress rebuilds the address from it.
    DDX_Text(dx, IDC_COMM_ADDRESS, m_port);
    // A TCP port is 16 bits: 65536 would be cut to port 0 by whoever opens it.
    DDV_MinMaxInt(dx, m_port, kMinWebPort, kMaxWebPort);
    // m_mode is the radio index, so 0 is off and 1 is on.
    DDX_Radio(dx, IDC_COMM_OFF, m_mode);
}

BOOL CDialogComSetupSorvik::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Only an off mode disables the port edit here; otherwise the template's state stands.
    if (m_mode == 0)
        EnableItem(*this, IDC_COMM_ADDRESS, false);
    return TRUE;
}

void CDialogComSetupSorvik::OnOff()
{
    EnableItem(*this, IDC_COMM_ADDRESS, false);
}

void CDialogComSetupSorvik::OnOn()
{
    EnableItem(*this, IDC_COMM_ADDRESS, true);
}

// Reads at most 31 characters from each record field, so a field without a terminator is cut there
// rather than read past.
CDialogLogin::CDialogLogin(CLogonInfo& record, int hide, CWnd* parent)
    : CDialog(IDD_LOGON, parent), m_record(record),
      m_userName(CString(record.m_userName, int(strnlen(record.m_userName, kMaxLogonText)))),
      m_password(CString(record.m_password, int(strnlen(record.m_password, kMaxLogonText)))),
      m_savePassword(record.m_savePassword ? 1 : 0), m_hide(hide)
{
}

// Overwrites the string's buffer in place, then ReleaseBuffer(0) marks the string empty.
CDialogLogin::~CDialogLogin()
{
    // The texts held a secret: leave nothing of it behind in the heap.
    if (int length = m_password.GetLength()) {
        char* text = m_password.GetBuffer(length);
        explicit_bzero(text, size_t(length));
        m_password.ReleaseBuffer(0);
    }
}

void CDialogLogin::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    // The record keeps 31 characters: a longer text would be cut to another password.
    DDX_Text(dx, IDC_LOGON_USER, m_userName);
    DDV_MaxChars(dx, m_userName, kMaxLogonText);
    DDX_Check(dx, IDC_LOGON_SAVE, m_savePassword);
    // A password is shown only when it was saved.
    if (m_savePassword || dx->m_bSaveAndValidate) {
        // On save the password is always read, so a user who did not tick the box still logs on
        // with what was typed.
        DDX_Text(dx, IDC_LOGON_PASSWORD, m_password);
        DDV_MaxChars(dx, m_password, kMaxLogonText);
    }
}

BOOL CDialogLogin::OnInitDialog()
{
    // Subclassed before the base call so the edit is attached when the first exchange runs;
    // LimitText then stops typing beyond what the record keeps.
    m_passwordEdit.SubclassDlgItem(IDC_LOGON_PASSWORD, this);
    CDialog::OnInitDialog();
    m_passwordEdit.LimitText(kMaxLogonText);
    if (m_hide)
        if (CWnd* save = GetDlgItem(IDC_LOGON_SAVE))
            save->ShowWindow(SW_HIDE);
    return TRUE;
}

void CDialogLogin::OnOK()
{
    // A failed check keeps the dialog open and leaves the record untouched; the record is written
    // only after every check passes.
    if (!UpdateData(TRUE))
        return;
    CopyText(m_record.m_userName, m_userName);
    CopyText(m_record.m_password, m_password);
    m_record.m_savePassword = DWORD(m_savePassword);
    m_record.m_loggedIn = 1; // the entered flag
    EndDialog(IDOK);
}

CDialogTagValue::CDialogTagValue(const CString& title, int minimum, int maximum, int initial,
                                 BOOL showInitial, const CString& description, BYTE textMode, CWnd* parent)
    : CDialog(IDD_TAG_VALUE, parent), m_value(initial), m_title(title), m_minimum(minimum),
      m_maximum(maximum), m_initial(initial), m_showInitial(showInitial), m_description(description),
      m_textMode(textMode), m_typeLow(-double(std::numeric_limits<float>::max())),
      m_typeHigh(double(std::numeric_limits<float>::max()))
{
}

void CDialogTagValue::SetNumberType(bool whole, double low, double high)
{
    m_whole = whole;
    m_typeLow = low;
    m_typeHigh = high;
}

void CDialogTagValue::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_VALUE_DESCRIPTION, m_descriptionStatic);
    // With showInitial off, the first exchange skips the value, but a save still reads the edit.
    if (!dx->m_bSaveAndValidate && !m_showInitial)
        return; // the edit starts empty
    // Text mode takes the text unchecked; m_value keeps its initial value.
    if (m_textMode) {
        DDX_Text(dx, IDC_VALUE, m_textValue);
        return;
    }
    CString text;
    if (!dx->m_bSaveAndValidate)
        text = OperatorNumberText(m_value).c_str();
    DDX_Text(dx, IDC_VALUE, text);
    if (!dx->m_bSaveAndValidate)
        return;
    // What is written to the unit is what the operator meant or nothing: a text that is not
    // one number ("12abc", "7,5" where the sign is "."), a fraction for a whole target or a
    // number the target cannot hold is refused here, not cut or truncated on the way.
    const double low = std::max(double(m_minimum), m_typeLow);
    const double high = std::min(double(m_maximum), m_typeHigh);
    // Read exactly: a fraction a double rounds away ("1e-400") is still a fraction.
    SOperatorNumber number;
    const bool read = ReadOperatorNumber(std::string_view(text, size_t(text.GetLength())), number);
    // A value too small for a double is written as zero, never minus zero.
    const double value = number.value == 0 ? 0.0 : number.value;
    // With whole set and bounds 0 to 100, "12.5" fails on its decimals, "150" fails on the high
    // bound, and "42" passes as 42.
    if (!read || (m_whole && (number.decimals > 0 || value != std::trunc(value))) || value < low ||
        value > high) {
        AfxMessageBox(FormatResourceString(m_whole ? IDS_VALUE_WHOLE_RANGE : IDS_VALUE_REAL_RANGE,
                                           OperatorNumberText(low).c_str(), OperatorNumberText(high).c_str()),
                      MB_ICONEXCLAMATION);
        // Fail throws, so m_value and m_single keep what they held before.
        dx->Fail();
    }
    m_value = value;
    // Zero is stored as plain 0.0f, matching the value above, so no minus zero reaches a float
    // target.
    m_single = value == 0 ? 0.0f : number.single;
}

void CDialogTagValue::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    m_validated = true;
    EndDialog(IDOK);
}

BOOL CDialogTagValue::OnInitDialog()
{
    // The base call runs first so DDX_Control has attached m_descriptionStatic before its text is
    // set.
    CDialog::OnInitDialog();
    SetWindowText(m_title);
    m_descriptionStatic.SetWindowText(m_description);
    int height = 0;
    if (m_description.IsEmpty()) {
        // An empty description is hidden and its height stays 0, so the buttons sit just below the
        // edit.
        m_descriptionStatic.ShowWindow(SW_HIDE);
    } else {
        RECT rect{};
        m_descriptionStatic.GetClientRect(&rect);
        HDC dc = ::GetDC(m_hWnd);
        // Measuring in the dialog's font gives the height the text really takes; DT_CALCRECT keeps
        // the control's width and only moves the rectangle's bottom, without drawing.
        HGDIOBJ old = ::SelectObject(dc, HGDIOBJ(SendMessage(WM_GETFONT, 0, 0)));
        ::DrawTextA(dc, m_description, m_description.GetLength(), &rect, DT_CALCRECT | DT_WORDBREAK);
        ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        height = rect.bottom - rect.top;
    }
    Layout(height);
    return TRUE;
}

void CDialogTagValue::Layout(int descriptionHeight)
{
    constexpr int kMargin = 10;
    constexpr int kGap = 5;
    auto rectOf = [this](int id) {
        RECT rect{};
        if (CWnd* item = GetDlgItem(id)) {
            item->GetWindowRect(&rect);
            ScreenToClient(&rect);
        }
        return rect;
    };
    auto place = [this](int id, int x, int y, int cx, int cy) {
        if (CWnd* item = GetDlgItem(id))
            item->MoveWindow(x, y, cx, cy);
    };
    const RECT prompt = rectOf(IDC_VALUE_PROMPT), edit = rectOf(IDC_VALUE), ok = rectOf(IDOK),
               cancel = rectOf(IDCANCEL), description = rectOf(IDC_VALUE_DESCRIPTION);
    const int promptWidth = prompt.right - prompt.left, promptHeight = prompt.bottom - prompt.top;
    const int editWidth = edit.right - edit.left, editHeight = edit.bottom - edit.top;
    const int buttonWidth = cancel.right - cancel.left, buttonHeight = cancel.bottom - cancel.top;
    const int descriptionWidth = description.right - description.left;

    // Example: prompt width 50, edit 100 by 20 and description width 120 put the edit at x 70 and
    // make the width max(170, 130) + 10 = 180; the description starts at y 35, and a 75-wide
    // Cancel sits at x 95.
    const int editLeft = kMargin + promptWidth + kMargin;
    place(IDC_VALUE, editLeft, kMargin, editWidth, editHeight);
    place(IDC_VALUE_PROMPT, kMargin, kMargin + (editHeight - promptHeight) / 2, promptWidth, promptHeight);
    const int width = std::max(editLeft + editWidth, kMargin + descriptionWidth) + kMargin;
    const int descriptionTop = kMargin + editHeight + kGap;
    place(IDC_VALUE_DESCRIPTION, kMargin, descriptionTop, width - 2 * kMargin, descriptionHeight);
    const int buttonTop = descriptionTop + descriptionHeight + kGap;
    const int cancelLeft = width - kMargin - buttonWidth;
    place(IDCANCEL, cancelLeft, buttonTop, buttonWidth, buttonHeight);
    place(IDOK, cancelLeft - kMargin - (ok.right - ok.left), buttonTop, ok.right - ok.left, buttonHeight);

    // The client area ends 10 pixels beyond Cancel; the frame keeps its own size around it.
    RECT window{}, client{};
    GetWindowRect(&window);
    GetClientRect(&client);
    // Frame size is window size minus client size, so the new client area comes out exactly as
    // computed.
    const int frameWidth = (window.right - window.left) - client.right;
    const int frameHeight = (window.bottom - window.top) - client.bottom;
    SetWindowPos(nullptr, 0, 0, width + frameWidth, buttonTop + buttonHeight + kMargin + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
