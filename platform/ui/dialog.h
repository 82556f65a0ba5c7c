// Dialogs: CDialog over a template of a module's resources (modal through the modal hook, or
// modeless), dialog data exchange and validation, and the framework's exchange failure.
#ifndef QX_UI_DIALOG_H
#define QX_UI_DIALOG_H

#include "ui/resources.h"
#include "ui/wnd.h"

#include "archive/exceptions.h"

// Thrown when a dialog data exchange fails; the user has been told already.
class QX_EXPORT CUserException : public CException
{
    DECLARE_DYNAMIC(CUserException)
};
[[noreturn]] QX_EXPORT void AfxThrowUserException();

class QX_EXPORT CDataExchange
{
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate; // TRUE: controls to members
    CWnd* m_pDlgWnd;

    // The control of an exchange, remembered so that a failure can give it the focus.
    HWND PrepareCtrl(int id);
    // The same for an edit control, whose text a failure selects.
    HWND PrepareEditCtrl(int id);
    // Gives the last prepared control the focus (an edit gets its text selected) and throws
    // CUserException.
    [[noreturn]] void Fail();

    HWND m_idLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

// Texts the framework shows when an exchange fails.
enum : UINT {
    AFX_IDP_PARSE_INT = 0xF110,
    AFX_IDP_PARSE_REAL = 0xF111,
    AFX_IDP_PARSE_INT_RANGE = 0xF112,
    AFX_IDP_PARSE_REAL_RANGE = 0xF113,
    AFX_IDP_PARSE_STRING_SIZE = 0xF114,
    AFX_IDP_PARSE_RADIO_BUTTON = 0xF115,
    AFX_IDP_PARSE_UINT = 0xF117,
};

QX_EXPORT void DDX_Text(CDataExchange* dx, int id, CString& value);
QX_EXPORT void DDX_Text(CDataExchange* dx, int id, int& value);
QX_EXPORT void DDX_Text(CDataExchange* dx, int id, UINT& value);
QX_EXPORT void DDX_Text(CDataExchange* dx, int id, long& value);
QX_EXPORT void DDX_Text(CDataExchange* dx, int id, short& value);
QX_EXPORT void DDX_Text(CDataExchange* dx, int id, BYTE& value);
QX_EXPORT void DDX_Text(CDataExchange* dx, int id, double& value);
QX_EXPORT void DDX_Text(CDataExchange* dx, int id, float& value);
QX_EXPORT void DDX_Check(CDataExchange* dx, int id, int& value);
QX_EXPORT void DDX_Radio(CDataExchange* dx, int id, int& value);
QX_EXPORT void DDX_LBIndex(CDataExchange* dx, int id, int& index);
QX_EXPORT void DDX_CBIndex(CDataExchange* dx, int id, int& index);
QX_EXPORT void DDX_LBString(CDataExchange* dx, int id, CString& value);
QX_EXPORT void DDX_CBString(CDataExchange* dx, int id, CString& value);
QX_EXPORT void DDX_LBStringExact(CDataExchange* dx, int id, CString& value);
QX_EXPORT void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
// Attaches the control to `control` (subclassing it) the first time.
QX_EXPORT void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// The characters of a text as an edit control counts them (and DDV_MaxChars with it).
QX_EXPORT int EditCharCount(const CString& text);
QX_EXPORT void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars);
QX_EXPORT void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);
QX_EXPORT void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue);
QX_EXPORT void DDV_MinMaxLong(CDataExchange* dx, long value, long minValue, long maxValue);
// DWORD is UINT here: DDX_Text and DDV_MinMaxUInt serve it.
inline void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD minValue, DWORD maxValue)
{
    DDV_MinMaxUInt(dx, value, minValue, maxValue);
}
QX_EXPORT void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double minValue, double maxValue);

class QX_EXPORT CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)

public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Where the template comes from: the resource module (default: AfxGetResourceHandle()), or
    // a template given directly.
    void SetResourceModule(HINSTANCE instance) { m_hResource = instance; }
    void SetTemplate(const SDialogTemplate* dialogTemplate) { m_lpDialogTemplate = dialogTemplate; }

    // Shows the dialog and runs its modal loop; the end code, or -1 when it could not be made.
    virtual INT_PTR DoModal();
    // A modeless dialog.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(const SDialogTemplate* dialogTemplate, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* control);
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }

    UINT m_nIDHelp = 0;
    UINT m_nIDTemplate = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

    CWnd* m_pParentWnd = nullptr;
    HINSTANCE m_hResource = nullptr;
    const SDialogTemplate* m_lpDialogTemplate = nullptr;

private:
    const SDialogTemplate* FindTemplate() const;
    HWND PreModal();
};

// The state the dialog manager keeps for a dialog window (private use, exported for the
// utility library's layouts): its font and base units.
QX_EXPORT HFONT GetDialogFont(HWND dialog);
// TRUE once EndDialog was called for the dialog: its loop ends at its next turn (a host that
// answers a dialog by its buttons tells an accepted OK from a refused one).
QX_EXPORT BOOL IsDialogEnded(HWND dialog);

#endif
