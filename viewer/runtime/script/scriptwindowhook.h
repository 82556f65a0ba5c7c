// What the script host needs of windows: the main window and its last popup (the owner of
// boxes scripts show), the application's modeless switch, message and input boxes, and the
// script error dialog. The viewer connects this hook to the window layer; until it does (and in
// tests that answer it themselves) the host works without windows: no owner, no boxes.
#ifndef QX_VIEWER_SCRIPT_SCRIPTWINDOWHOOK_H
#define QX_VIEWER_SCRIPT_SCRIPTWINDOWHOOK_H

#include "archive/cstring.h"
#include "base/windefs.h"
#include "com/hresult.h"

// Ids of the script error dialogs (templates 28248 run time, 28249 compile time): the text
// control and the three buttons, whose ids are the dialog's answers.
enum : UINT {
    IDD_HHENGINE_ERROR = 28248,
    IDD_HHENGINE_COMPILE_ERROR = 28249,
    IDC_HHENGINE_ERROR_TEXT = 28276,
    IDC_HHENGINE_CONTINUE = 28278,
    IDC_HHENGINE_STOP = 28279,
    IDC_HHENGINE_DEBUG = 28280,
};

// Message box styles the host uses (the Win32 values; the window layer names them MB_...).
enum : UINT {
    kScriptBoxOk = 0x00000000,
    kScriptBoxExclamation = 0x00000030,
};

class IScriptWindowHook
{
public:
    // The calling thread's main window, or null.
    virtual HWND GetMainWindow() = 0;
    // The window's last active popup (the window itself when it has none).
    virtual HWND GetLastActivePopup(HWND window) = 0;
    // The application's modeless switch; E_FAIL when there is no application.
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    // A message box; the id of the button pressed.
    virtual int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) = 0;
    // An input box; FALSE when cancelled. x and y are -1 when not given.
    virtual BOOL InputBox(HWND owner, const CString& prompt, const CString& title, const CString& initial, int x,
                          int y, CString& answer) = 0;
    // The script error dialog of a template (28248 or 28249) showing text; the id of the button
    // that ended it (28278 continue, 28279 stop, 28280 debug, the last disabled without a
    // debugger).
    virtual int ScriptErrorDialog(UINT templateId, HWND parent, const CString& text, BOOL debuggerEnabled) = 0;

protected:
    ~IScriptWindowHook() = default;
};

// The hook of the process (null: none). Set on the user-interface thread before scripts run.
void SetScriptWindowHook(IScriptWindowHook* hook);
IScriptWindowHook* GetScriptWindowHook();

#endif
