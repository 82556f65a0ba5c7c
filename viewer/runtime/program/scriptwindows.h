// The script host's windows on the window layer: the application's main window as the owner of
// what scripts show, MsgBox as the layer's message box, InputBox as a small dialog (prompt, edit,
// OK and Cancel), and the script error dialog. Every one of them runs its loop through the modal
// hook, so a program or a test that answers boxes answers these too.
#ifndef QX_VIEWER_PROGRAM_SCRIPTWINDOWS_H
#define QX_VIEWER_PROGRAM_SCRIPTWINDOWS_H

#include "scriptwindowhook.h"

// Ids of the input box's controls.
enum : UINT {
    IDC_SCRIPT_INPUT_PROMPT = 28290,
    IDC_SCRIPT_INPUT_EDIT = 28291,
};

// Twips per pixel of a script's InputBox position (1440 twips an inch, 96 pixels an inch).
constexpr int kTwipsPerPixel = 15;

class CScriptWindowHook : public IScriptWindowHook
{
public:
    HWND GetMainWindow() override;
    // The active window when it is the window or a popup owned by it, else the window.
    HWND GetLastActivePopup(HWND window) override;
    // S_OK with an application (it has no modeless windows of its own to switch), else E_FAIL.
    HRESULT EnableModeless(BOOL enable) override;
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override;
    // x and y in twips from the screen's top-left, as a script gives them.
    BOOL InputBox(HWND owner, const CString& prompt, const CString& title, const CString& initial, int x,
                  int y, CString& answer) override;
    // The template of the current resources when they have it, else the host's own; an answer
    // other than the three buttons (Escape, a cancelled dialog) is continue.
    int ScriptErrorDialog(UINT templateId, HWND parent, const CString& text, BOOL debuggerEnabled) override;
};

// The process's hook, installed by the runtime while it lives (SetScriptWindowHook).
CScriptWindowHook& GetWindowLayerScriptHook();

#endif
