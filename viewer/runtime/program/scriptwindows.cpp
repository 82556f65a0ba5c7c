/*
 * Implements the script host's window hook on the window layer. MsgBox goes straight to the
 * layer's message box, and InputBox is a small dialog built in memory from a template. The script
 * error dialog uses the current resource module's template when it has one, else a built-in one
 * with Continue, Stop and Debug. Templates are built once as function statics and given to dialogs
 * by pointer, so they outlive every dialog. InputBox positions arrive in twips and are turned into
 * pixels and cut to a bound before the dialog moves. GetWindowLayerScriptHook returns the one hook
 * object.
 */
#include "scriptwindows.h"

#include "ui/commctrl.h"
#include "ui/dialog.h"
#include "ui/resources.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>

// The hook's own name, not the layer's character-set macro.
#undef MessageBox

namespace {

// A box's longest side is far below this; a script's position beyond it is cut to it.
constexpr int kMaxScreenCoordinate = 32000;

// Builds one control of a template; every control gets WS_VISIBLE, so callers pass only their
// extra style bits.
SDialogItemTemplate Item(const char* className, const char* text, int id, DWORD style, int x, int y, int cx,
                         int cy)
{
    SDialogItemTemplate item;
    item.className = className;
    item.text = text;
    item.id = id;
    item.style = WS_VISIBLE | style;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

// The frame shared by both dialogs: a modal popup with a caption and system menu; DS_SETFONT makes
// the dialog use the named font.
SDialogTemplate DialogFrame(UINT id, const char* caption, int cx, int cy)
{
    SDialogTemplate frame;
    frame.id = id;
    frame.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    frame.cx = cx;
    frame.cy = cy;
    frame.caption = caption;
    frame.fontName = "MS Sans Serif";
    return frame;
}

const SDialogTemplate& InputTemplate()
{
    // Built on the first call and kept for the process, because SetTemplate keeps only a pointer
    // to it: the prompt at top left, OK and Cancel on the right, the edit across the bottom.
    static const SDialogTemplate dialog = [] {
        SDialogTemplate made = DialogFrame(0, "", 240, 90);
        made.items = {
            Item("Static", "", IDC_SCRIPT_INPUT_PROMPT, SS_LEFT, 7, 7, 170, 56),
            Item("Button", "OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 183, 7, 50, 14),
            Item("Button", "Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 183, 25, 50, 14),
            Item("Edit", "", IDC_SCRIPT_INPUT_EDIT, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 70, 226, 12),
        };
        return made;
    }();
    return dialog;
}

// The host's own error dialogs, for resources that lack them.
const SDialogTemplate& ErrorTemplate(UINT templateId)
{
    // Both error templates share one layout and differ only in their id and caption.
    auto make = [](UINT id, const char* caption) {
        SDialogTemplate made = DialogFrame(id, caption, 260, 110);
        made.items = {
            Item("Static", "", IDC_HHENGINE_ERROR_TEXT, SS_LEFT, 7, 7, 246, 74),
            Item("Button", "&Continue", IDC_HHENGINE_CONTINUE, WS_TABSTOP | BS_DEFPUSHBUTTON, 37, 89, 60, 14),
            Item("Button", "&Stop", IDC_HHENGINE_STOP, WS_TABSTOP | BS_PUSHBUTTON, 101, 89, 60, 14),
            Item("Button", "&Debug", IDC_HHENGINE_DEBUG, WS_TABSTOP | BS_PUSHBUTTON, 165, 89, 60, 14),
        };
        return made;
    };
    static const SDialogTemplate runTime = make(IDD_HHENGINE_ERROR, "Script error");
    static const SDialogTemplate compile = make(IDD_HHENGINE_COMPILE_ERROR, "Script compile error");
    // Any id other than the compile error's gets the run-time error template.
    return templateId == IDD_HHENGINE_COMPILE_ERROR ? compile : runTime;
}

const SDialogTemplate* FindResourceDialog(UINT id)
{
    // Null when the current resource handle maps to no module or the module lacks this dialog; the
    // error dialog then falls back to the built-in template.
    IResourceModule* module = ResourceModuleOf(AfxGetResourceHandle());
    return module != nullptr ? module->FindDialog(id) : nullptr;
}

class CScriptInputDlg : public CDialog
{
public:
    CScriptInputDlg(CWnd* parent, const CString& prompt, const CString& title, const CString& initial, int x,
                    int y)
        : CDialog(0, parent), m_prompt(prompt), m_title(title), m_answer(initial), m_x(x), m_y(y)
    {
        // The id given to CDialog is 0, so this in-memory template is what builds the window.
        SetTemplate(&InputTemplate());
    }

    BOOL OnInitDialog() override
    {
        SetWindowText(m_title);
        SetDlgItemText(IDC_SCRIPT_INPUT_PROMPT, m_prompt);
        SetDlgItemText(IDC_SCRIPT_INPUT_EDIT, m_answer);
        CDialog::OnInitDialog();
        // The edit takes the focus with its text selected, as a user expects to type over it.
        if (CWnd* edit = GetDlgItem(IDC_SCRIPT_INPUT_EDIT)) {
            GotoDlgCtrl(edit);
            ::SendMessageA(edit->GetSafeHwnd(), EM_SETSEL, 0, -1);
        }
        // A negative coordinate means the script gave none, so only the given axis moves and the
        // other keeps where the dialog opened. For example, x 3000 and y -1 put the left edge at
        // pixel 200 and leave the top as it was; x 600000 gives 40000, cut to 32000.
        if (m_x >= 0 || m_y >= 0) {
            RECT rect{};
            GetWindowRect(&rect);
            const int left = m_x >= 0 ? std::min(m_x / kTwipsPerPixel, kMaxScreenCoordinate) : int(rect.left);
            const int top = m_y >= 0 ? std::min(m_y / kTwipsPerPixel, kMaxScreenCoordinate) : int(rect.top);
            SetWindowPos(nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // FALSE because the focus was already put on the edit above; TRUE would let the dialog
        // choose its own focus.
        return FALSE;
    }

    // The edit is read before the base closes the window; Cancel skips this, so Answer still holds
    // the initial text.
    void OnOK() override
    {
        GetDlgItemText(IDC_SCRIPT_INPUT_EDIT, m_answer);
        CDialog::OnOK();
    }

    const CString& Answer() const { return m_answer; }

private:
    CString m_prompt;
    CString m_title;
    CString m_answer;
    int m_x;
    int m_y;
};

class CScriptErrorDlg : public CDialog
{
public:
    CScriptErrorDlg(UINT templateId, CWnd* parent, const CString& text, BOOL debuggerEnabled)
        : CDialog(templateId, parent), m_text(text), m_debuggerEnabled(debuggerEnabled)
    {
        // The resource module's template wins, so resources can restyle the dialog as long as they
        // keep the same control ids.
        const SDialogTemplate* found = FindResourceDialog(templateId);
        SetTemplate(found != nullptr ? found : &ErrorTemplate(templateId));
    }

    BOOL OnInitDialog() override
    {
        SetDlgItemText(IDC_HHENGINE_ERROR_TEXT, m_text);
        if (CWnd* debug = GetDlgItem(IDC_HHENGINE_DEBUG))
            debug->EnableWindow(m_debuggerEnabled);
        return CDialog::OnInitDialog();
    }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const UINT id = LOWORD(wParam);
        // Any clicked control whose id lies between Continue's and Debug's ends the dialog with
        // that id as its result; all other commands go to the base handler.
        if (HIWORD(wParam) == BN_CLICKED && id >= IDC_HHENGINE_CONTINUE && id <= IDC_HHENGINE_DEBUG) {
            EndDialog(int(id));
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }

private:
    CString m_text;
    BOOL m_debuggerEnabled;
};

} // namespace

HWND CScriptWindowHook::GetMainWindow()
{
    CWnd* main = AfxGetMainWnd();
    return main != nullptr ? main->GetSafeHwnd() : nullptr;
}

HWND CScriptWindowHook::GetLastActivePopup(HWND window)
{
    HWND active = ::GetActiveWindow();
    // Walks the owner chain up from the active window; meeting the given window there means the
    // active window is that window or a popup it owns.
    for (HWND owner = active; owner != nullptr; owner = ::GetWindow(owner, GW_OWNER)) {
        if (owner == window)
            return active;
    }
    return window;
}

HRESULT CScriptWindowHook::EnableModeless(BOOL)
{
    return AfxGetApp() != nullptr ? S_OK : E_FAIL;
}

int CScriptWindowHook::MessageBox(HWND owner, const CString& text, const CString& caption, UINT type)
{
    return ::MessageBoxA(owner, text, caption, type);
}

BOOL CScriptWindowHook::InputBox(HWND owner, const CString& prompt, const CString& title,
                                 const CString& initial, int x, int y, CString& answer)
{
    CScriptInputDlg dialog(CWnd::FromHandle(owner), prompt, title, initial, x, y);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    answer = dialog.Answer();
    return TRUE;
}

int CScriptWindowHook::ScriptErrorDialog(UINT templateId, HWND parent, const CString& text,
                                         BOOL debuggerEnabled)
{
    CScriptErrorDlg dialog(templateId, CWnd::FromHandle(parent), text, debuggerEnabled);
    const INT_PTR answer = dialog.DoModal();
    // Debug counts only when the debugger is enabled; Escape, Cancel or any other result is
    // reported as Continue.
    if (answer == IDC_HHENGINE_STOP || (answer == IDC_HHENGINE_DEBUG && debuggerEnabled))
        return int(answer);
    return IDC_HHENGINE_CONTINUE;
}

CScriptWindowHook& GetWindowLayerScriptHook()
{
    // The hook is made on the first call and lives for the process.
    static CScriptWindowHook hook;
    return hook;
}
