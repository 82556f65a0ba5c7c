// The dialog manager: dialogs made from templates (dialog units from the dialog's font), the
// dialog window class and its default procedure, keyboard navigation (IsDialogMessage), modal
// dialog boxes and the dialog item helpers.
#include "ui/commctrl.h"
#include "ui/controls/controlstate.h"
#include "ui/modal.h"
#include "ui/qtbridge.h"
#include "ui/resources.h"
#include "ui/uicore.h"
#include "ui/winthread.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"
#include "kernel/sync.h"

#include <QImage>
#include <QRegion>
#include <cstring>
#include <string>

using namespace qxui;

namespace {

// Byte offsets into the window's extra bytes. DefDlgProcA keeps the dialog procedure and the
// answer to the current message there.
constexpr LONG_PTR kDlgProcIndex = DWLP_DLGPROC;
constexpr LONG_PTR kMsgResultIndex = DWLP_MSGRESULT;

// What the dialog manager keeps beside a dialog window.
class CDialogState : public CControlState
{
public:
    // The font sent to the dialog and to each of its items; ownsFont is true only when
    // CreateTemplateFont made it, so the destructor never deletes a stock font.
    HFONT font = nullptr;
    bool ownsFont = false;
    // These defaults stay in place when MeasureFont cannot measure the font.
    int baseX = 6; // dialog base units of the font: average character width and height
    int baseY = 13;
    // Id of the dialog's default push button, 0 for none. It is taken from the template's first
    // BS_DEFPUSHBUTTON item or set by DM_SETDEFID.
    UINT defId = 0;
    // The child that had the focus when the dialog was deactivated; activation and WM_SETFOCUS
    // give the focus back to it.
    HWND savedFocus = nullptr;
    // Set with result by EndDialog. The modal loop stops on this flag, and RunDialogBox returns
    // result.
    bool ended = false;
    INT_PTR result = 0;

    ~CDialogState() override
    {
        if (ownsFont && font)
            DeleteObject(font);
    }
};

// a * b / c rounded half away from zero, as the dialog unit arithmetic has it.
int ScaleUnits(int a, int b, int c)
{
    // A zero divisor gives -1 instead of dividing.
    if (c == 0)
        return -1;
    // The product is widened to 64 bits so that large coordinates times base units cannot overflow
    // int.
    int64_t product = int64_t(a) * b;
    int64_t quotient = product / c;
    int64_t remainder = product % c;
    // A remainder of at least half the divisor moves the quotient one step away from zero. 3*6/4
    // is 18/4 = 4 rem 2, and 2*2 >= 4 gives 5; 5*13/8 is 65/8 = 8 rem 1, which stays 8; -18/4
    // gives -5.
    if (2 * (remainder < 0 ? -remainder : remainder) >= (c < 0 ? -int64_t(c) : int64_t(c)))
        quotient += (product < 0) != (c < 0) ? -1 : 1;
    return int(quotient);
}

// Handed from CreateDialogIndirectParamA to DefDlgProcA across CreateWindowExA and consumed at
// WM_NCCREATE; thread_local keeps dialogs being created on different threads from taking each
// other's state.
thread_local DLGPROC t_pendingProc = nullptr;
thread_local CDialogState* t_pendingState = nullptr;

CDialogState* DialogStateOf(HWND dialog)
{
    // Null for an unknown window or for one whose control state is not a CDialogState, so each
    // caller can treat any window as a possible dialog.
    WindowPtr window = LookupWindow(dialog);
    if (!window)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    return dynamic_cast<CDialogState*>(window->control.get());
}

// The base units of a font: the average width of the 52 letters, rounded, and the height.
void MeasureFont(HFONT font, int& baseX, int& baseY)
{
    // A shared 1x1 image only gives the device context a target to measure text on.
    static QImage scratch(1, 1, QImage::Format_RGB32);
    HDC dc = CreateSurfaceDC(&scratch, POINT{0, 0}, QRegion());
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA metrics{};
    SIZE extent{};
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // If either measurement fails, baseX and baseY keep what the caller passed in.
    if (GetTextMetricsA(dc, &metrics) && GetTextExtentPoint32A(dc, letters, 52, &extent)) {
        // cx/26 is twice the average width, and adding 1 before halving rounds it: 312 gives 12,
        // then 13/2 = 6; 338 gives 13, then 14/2 = 7.
        baseX = int((extent.cx / 26 + 1) / 2);
        baseY = int(metrics.tmHeight);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

HFONT CreateTemplateFont(const SDialogTemplate& dialog, bool& owned)
{
    owned = false;
    // Without DS_SETFONT or a face name the stock GUI font is used, and owned stays false.
    if (!(dialog.style & DS_SETFONT) || dialog.fontName.empty())
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTA font{};
    // Points at the screen's 96 pixels per inch.
    font.lfHeight = -ScaleUnits(dialog.pointSize, 96, 72);
    font.lfWeight = dialog.weight;
    font.lfItalic = dialog.italic;
    font.lfCharSet = 1; // DEFAULT_CHARSET
    // lstrcpynA cuts a longer face name to LF_FACESIZE bytes, terminator included.
    lstrcpynA(font.lfFaceName, dialog.fontName.c_str(), LF_FACESIZE);
    HFONT made = CreateFontIndirectA(&font);
    // If the font cannot be made, the stock font is used and nothing is owned.
    if (!made)
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    owned = true;
    return made;
}

// One horizontal dialog unit is a quarter of baseX and one vertical unit an eighth of baseY: 10
// units with base units 6 and 13 give 15 and 16.
int MapX(int units, int baseX)
{
    return ScaleUnits(units, baseX, 4);
}
int MapY(int units, int baseY)
{
    return ScaleUnits(units, baseY, 8);
}

bool IsTabStop(HWND window)
{
    // Keyboard tab navigation stops only at visible, enabled controls that carry WS_TABSTOP.
    LONG style = GetWindowLongA(window, GWL_STYLE);
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

bool IsCandidate(HWND window)
{
    LONG style = GetWindowLongA(window, GWL_STYLE);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The dialog's controls in tab order, descending into children that hold controls of their own.
void CollectControls(HWND parent, std::vector<HWND>& out)
{
    // Sibling order is the tab order. A WS_EX_CONTROLPARENT container is not listed itself; its
    // children take its place in the sequence.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)
            CollectControls(child, out);
        else
            out.push_back(child);
    }
}

UINT DlgCode(HWND control, const MSG* msg = nullptr)
{
    // When a message is given, its wParam and its pointer go with the query, so the control can
    // answer for that particular key.
    return UINT(SendMessageA(control, WM_GETDLGCODE, msg ? msg->wParam : 0, LPARAM(msg)));
}

// Gives a control the focus as the dialog manager does: an edit gets its text selected.
void DlgSetFocus(HWND control)
{
    if (!control)
        return;
    // Controls that report DLGC_HASSETSEL get all their text selected, as EM_SETSEL 0..-1 asks.
    if (DlgCode(control) & DLGC_HASSETSEL)
        SendMessageA(control, EM_SETSEL, 0, -1);
    SetFocus(control);
}

HWND ControlOf(HWND dialog, HWND window)
{
    // The dialog's own child that holds the window (a combo box's edit belongs to its combo).
    HWND walk = window;
    // The walk stops where the chain of WS_CHILD windows ends; a window that never reaches a
    // direct child of the dialog comes back unchanged.
    while (walk && GetParent(walk) != dialog) {
        HWND parent = GetParent(walk);
        if (!parent || !(GetWindowLongA(parent, GWL_STYLE) & WS_CHILD))
            break;
        walk = parent;
    }
    return walk && GetParent(walk) == dialog ? walk : window;
}

char MnemonicOf(const std::string& text)
{
    // "&&" stands for a literal ampersand and is skipped, so "Save && &Exit" gives 'E'. A trailing
    // '&' is ignored, and 0 means there is no mnemonic.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return char(toupper(static_cast<unsigned char>(text[i + 1])));
        }
    }
    return 0;
}

// A mnemonic: the control whose text underlines the character, after the focused one.
bool HandleMnemonic(HWND dialog, WPARAM character)
{
    // Only the low byte of the character is compared, in upper case, and a zero character matches
    // nothing.
    char wanted = char(toupper(int(character & 0xFF)));
    if (!wanted)
        return false;
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    if (controls.empty())
        return false;
    HWND focus = ControlOf(dialog, GetFocus());
    // The search begins after the focused control and wraps around: with four controls and the
    // focus at index 1, the order is 2, 3, 0, 1. Without a focused control in the list it begins
    // at 0.
    size_t start = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i] == focus)
            start = i + 1;
    }
    for (size_t n = 0; n < controls.size(); ++n) {
        HWND control = controls[(start + n) % controls.size()];
        if (!IsCandidate(control))
            continue;
        char text[256];
        GetWindowTextA(control, text, sizeof text);
        UINT code = DlgCode(control);
        // A static with SS_NOPREFIX shows '&' literally, so it has no mnemonic.
        if ((code & DLGC_STATIC) && (GetWindowLongA(control, GWL_STYLE) & SS_NOPREFIX))
            continue;
        if (MnemonicOf(text) != wanted)
            continue;
        // A label gives the focus to the next tab stop after it, a button is focused and clicked,
        // and any other control is only focused.
        if (code & DLGC_STATIC) {
            // A label moves the focus to the control after it.
            HWND next = GetNextDlgTabItem(dialog, control, FALSE);
            DlgSetFocus(next);
        } else if (code & DLGC_BUTTON || code & DLGC_DEFPUSHBUTTON || code & DLGC_UNDEFPUSHBUTTON ||
                   code & DLGC_RADIOBUTTON) {
            DlgSetFocus(control);
            SendMessageA(control, BM_CLICK, 0, 0);
        } else {
            DlgSetFocus(control);
        }
        // The first match in that order is taken, so pressing the same key again moves to the next
        // control with that mnemonic.
        return true;
    }
    return false;
}

bool IsPushButton(HWND control)
{
    // Only controls that report themselves as default or non-default push buttons count; null is
    // not one.
    return control && (DlgCode(control) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
}

// Gives the default look (Enter presses it) to `wanted` alone, a push button or none.
void ShowDefaultLook(HWND dialog, HWND wanted)
{
    // Every other control that looks like the default loses the look first, so at most one button
    // has it when wanted is given.
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    for (HWND control : controls) {
        if (control != wanted && (DlgCode(control) & DLGC_DEFPUSHBUTTON))
            SendMessageA(control, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
    if (wanted && (DlgCode(wanted) & DLGC_UNDEFPUSHBUTTON))
        SendMessageA(wanted, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// The push button that looks like the default: the focused one, else the dialog's default.
HWND LookingDefault(HWND dialog, const CDialogState& state)
{
    HWND focus = GetFocus();
    // A focused push button, or the push button holding the focused window, takes the look ahead
    // of the stored default.
    if (focus && IsChild(dialog, focus)) {
        HWND control = ControlOf(dialog, focus);
        if (IsPushButton(control))
            return control;
    }
    HWND button = state.defId ? GetDlgItem(dialog, int(state.defId)) : nullptr;
    return IsPushButton(button) ? button : nullptr;
}

void PressButton(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    // A disabled button beeps and sends nothing. When no control has the id, WM_COMMAND is still
    // sent with a null lParam, so Enter and Esc reach the dialog procedure even without OK or
    // Cancel buttons.
    if (button && !IsWindowEnabled(button)) {
        MessageBeep(0);
        return;
    }
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
}

LRESULT DialogClassProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefDlgProcA(dialog, message, wParam, lParam);
}

// Messages whose answer a dialog procedure returns itself rather than in DWLP_MSGRESULT.
bool UsesResultDirectly(UINT message)
{
    // For these messages the procedure's return value is the answer itself; for all other handled
    // messages DefDlgProcA returns the DWLP_MSGRESULT value.
    return IsCtlColorMessage(message) || message == WM_INITDIALOG;
}

} // namespace

namespace qxui {

void RegisterDialogClass()
{
    // DialogClassProc only forwards to DefDlgProcA, so each WC_DIALOG window's messages run
    // through the dialog procedure stored in its extra bytes.
    RegisterSystemClass(WC_DIALOG, DialogClassProc, EWindowKind::Dialog, CS_DBLCLKS | CS_SAVEBITS,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui

void qxui::DefaultButtonFollowsFocus(HWND focus)
{
    // The dialog the focused control belongs to, if any.
    HWND dialog = focus ? GetParent(focus) : nullptr;
    CDialogState* state = nullptr;
    // The walk climbs through child windows and gives up at the first top-level window that is not
    // a dialog, so focus outside any dialog changes nothing.
    while (dialog && !(state = DialogStateOf(dialog))) {
        if (!(GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD))
            return;
        dialog = GetParent(dialog);
    }
    if (state)
        ShowDefaultLook(dialog, LookingDefault(dialog, *state));
}

HFONT GetDialogFont(HWND dialog)
{
    CDialogState* state = DialogStateOf(dialog);
    return state ? state->font : nullptr;
}

QX_EXPORT BOOL IsDialogEnded(HWND dialog)
{
    CDialogState* state = DialogStateOf(dialog);
    // A window that is not a dialog reports FALSE.
    return state && state->ended;
}

extern "C" {

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr window = LookupWindow(dialog);
    if (!window)
        return 0;
    // WM_NCCREATE is where a window made by CreateDialogIndirectParamA takes ownership of its
    // state. The procedure is written only when the extra area is large enough for the slots, and
    // both pending values are cleared for the next dialog.
    if (message == WM_NCCREATE && t_pendingState) {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        window->control.reset(t_pendingState);
        t_pendingState = nullptr;
        if (window->extra.size() >= 3 * sizeof(LONG_PTR)) {
            LONG_PTR proc = LONG_PTR(t_pendingProc);
            std::memcpy(window->extra.data() + kDlgProcIndex, &proc, sizeof proc);
        }
        t_pendingProc = nullptr;
    }
    DLGPROC proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, kDlgProcIndex));
    if (proc) {
        // The answer slot is zeroed, so a procedure that handles a message without setting an
        // answer returns 0.
        SetWindowLongPtrA(dialog, kMsgResultIndex, 0);
        INT_PTR handled = proc(dialog, message, wParam, lParam);
        // The procedure may destroy the dialog; then its return value goes back at once and
        // nothing else is touched.
        if (!IsWindow(dialog))
            return handled;
        if (handled)
            return UsesResultDirectly(message) ? handled : GetWindowLongPtrA(dialog, kMsgResultIndex);
    }
    // The state is null when the window got none at WM_NCCREATE; each case below then falls back
    // to a neutral answer.
    CDialogState* state = DialogStateOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        // Returns 0, so default handling asks for no focus change on its own.
        return 0;
    case WM_SETFONT:
        if (state)
            state->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return state ? LRESULT(state->font) : 0;
    // A close behaves like a Cancel click posted to the dialog, unless a Cancel button exists and
    // is disabled.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel));
        return 0;
    }
    case DM_GETDEFID: {
        if (!state)
            return 0;
        UINT id = state->defId;
        // Without a stored id, any non-focused button that looks like the default counts. The
        // focused button is skipped because it may only have borrowed the look.
        if (!id) {
            // A default button made after the dialog (a focused push button only borrows the
            // look).
            HWND focus = GetFocus();
            std::vector<HWND> controls;
            CollectControls(dialog, controls);
            for (HWND control : controls) {
                if (control != focus && (DlgCode(control) & DLGC_DEFPUSHBUTTON)) {
                    id = UINT(GetDlgCtrlID(control));
                    break;
                }
            }
        }
        return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
        if (!state)
            return FALSE;
        // Only the low word of wParam is kept as the id.
        state->defId = UINT(WORD(wParam));
        // A focused push button keeps the look; the new default has it once the focus leaves.
        ShowDefaultLook(dialog, LookingDefault(dialog, *state));
        return TRUE;
    case WM_NEXTDLGCTL: {
        // A nonzero LOWORD(lParam) means wParam is the control's handle. Otherwise wParam picks
        // the direction from the focused control, with nonzero meaning backward.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(dialog, ControlOf(dialog, GetFocus()), BOOL(wParam));
        DlgSetFocus(target);
        return 0;
    }
    case WM_ACTIVATE:
        if (!state)
            break;
        // On deactivation the focused child is remembered. On activation it gets the focus back if
        // it still exists, or else the first tab stop does.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus))
                state->savedFocus = focus;
        } else if (state->savedFocus && IsWindow(state->savedFocus)) {
            SetFocus(state->savedFocus);
        } else if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE)) {
            DlgSetFocus(first);
        }
        return 0;
    case WM_SETFOCUS:
        // The saved control gets the focus only while it is still a live child of this dialog.
        if (state && state->savedFocus && IsWindow(state->savedFocus) && IsChild(dialog, state->savedFocus))
            SetFocus(state->savedFocus);
        return 0;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(dialog, &client);
        // The background is painted in the 3D face color and 1 is returned, so the erase counts as
        // done.
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_3DFACE));
        return 1;
    }
    default:
        break;
    }
    return DefWindowProcA(dialog, message, wParam, lParam);
}

HWND CreateDialogIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA dialog, HWND parent, DLGPROC proc, LPARAM param)
{
    if (!dialog) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The state belongs to this function until WM_NCCREATE hands it to the window; if the handover
    // never happens, it is deleted below.
    auto* state = new CDialogState;
    state->font = CreateTemplateFont(*dialog, state->ownsFont);
    MeasureFont(state->font, state->baseX, state->baseY);

    // The dialog is built hidden and shown at the end only if the template asked for it. A dialog
    // that is not a child becomes a popup.
    DWORD style = dialog->style & ~DWORD(WS_VISIBLE);
    if (!(style & WS_CHILD))
        style |= WS_POPUP;
    // The template size is client area in dialog units: 200 by 100 with base units 6 and 13 gives
    // 300 by 163 pixels, and AdjustWindowRectEx then adds the frame for the outer size.
    RECT rect{0, 0, MapX(dialog->cx, state->baseX), MapY(dialog->cy, state->baseY)};
    DWORD exStyle = dialog->exStyle | ((dialog->style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    POINT pos{MapX(dialog->x, state->baseX), MapY(dialog->y, state->baseY)};
    // A popup's position is taken relative to its parent's client area unless DS_ABSALIGN asks for
    // screen coordinates.
    if (parent && !(dialog->style & DS_ABSALIGN) && !(style & WS_CHILD))
        ClientToScreen(parent, &pos);
    if (dialog->style & (DS_CENTER | DS_CENTERMOUSE)) {
        RECT area;
        // Centering uses the parent's top-level window when it is visible, or else the desktop.
        HWND over = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
        GetWindowRect(over && IsWindowVisible(over) ? over : GetDesktopWindow(), &area);
        pos.x = (area.left + area.right - width) / 2;
        pos.y = (area.top + area.bottom - height) / 2;
    }

    t_pendingProc = proc;
    t_pendingState = state;
    HWND window = CreateWindowExA(exStyle, WC_DIALOG, dialog->caption.c_str(), style, pos.x, pos.y, width,
                                  height, parent, nullptr, nullptr, nullptr);
    if (t_pendingState) {
        // The dialog never got to WM_NCCREATE (no such class, or refused).
        delete t_pendingState;
        t_pendingState = nullptr;
        t_pendingProc = nullptr;
    }
    if (!window)
        return nullptr;
    // WM_SETFONT is sent before any item exists, so the dialog's procedure can already see the
    // font.
    SendMessageA(window, WM_SETFONT, WPARAM(state->font), FALSE);

    for (const SDialogItemTemplate& item : dialog->items) {
        // Each item is forced to be a child of the dialog, and its id is cut to 16 bits as a
        // template id is.
        DWORD itemStyle = (item.style | WS_CHILD) & ~DWORD(WS_POPUP);
        UINT id = UINT(WORD(item.id));
        HWND control = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), itemStyle,
                                       MapX(item.x, state->baseX), MapY(item.y, state->baseY),
                                       MapX(item.cx, state->baseX), MapY(item.cy, state->baseY), window,
                                       reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
        // One failed item destroys the whole dialog; the error is saved first so that
        // DestroyWindow cannot overwrite it.
        if (!control) {
            DWORD error = GetLastError();
            DestroyWindow(window);
            SetLastError(error);
            return nullptr;
        }
        SendMessageA(control, WM_SETFONT, WPARAM(state->font), FALSE);
    }

    // The template's default push button is the dialog's default, which the look returns to
    // whenever the focus leaves the push buttons.
    for (const SDialogItemTemplate& item : dialog->items) {
        // Only the first template item styled BS_DEFPUSHBUTTON that really answers as a push
        // button becomes the default.
        if (!state->defId && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            IsPushButton(GetDlgItem(window, int(WORD(item.id)))))
            state->defId = UINT(WORD(item.id));
    }

    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    // WM_INITDIALOG receives the first tab stop, or null. A nonzero answer gives that control the
    // focus, and a procedure that destroys the dialog here makes this function return null.
    LRESULT focus = SendMessageA(window, WM_INITDIALOG, WPARAM(first), param);
    if (!IsWindow(window))
        return nullptr;
    if (focus && first && IsWindow(first))
        DlgSetFocus(first);
    if (dialog->style & WS_VISIBLE) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    return window;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    IResourceModule* module = ResourceModuleOf(instance ? instance : AfxGetResourceHandle());
    // Only integer resource ids are looked up; a string name always fails as not found.
    const SDialogTemplate* dialog =
        module && IS_INTRESOURCE(name) ? module->FindDialog(UINT(uintptr_t(name))) : nullptr;
    if (!dialog) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateDialogIndirectParamA(instance, dialog, parent, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND parent, DLGPROC proc,
                                LPARAM param)
{
    SModalLoop loop;
    loop.kind = EModalKind::Dialog;
    // A null template gives the loop an empty caption, and RunDialogBox then fails to create
    // anything and returns -1.
    loop.caption = dialog ? dialog->caption : std::string();
    return qxui::RunDialogBox(instance, dialog, parent, proc, param, loop);
}

} // extern "C"

INT_PTR qxui::RunDialogBox(HINSTANCE instance, const SDialogTemplate* dialog, HWND parent, DLGPROC proc,
                           LPARAM param, SModalLoop loop)
{
    // Refused before anything of the dialog runs: its WM_INITDIALOG may do what its answer decides.
    CModalLoopBegin begin;
    // When another modal loop refuses a new one, IDCANCEL comes back before the dialog is created
    // or sees WM_INITDIALOG.
    if (begin.Refused())
        return IDCANCEL;
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    // The template is copied with WS_VISIBLE cleared, so the dialog appears only after its owner
    // has been disabled.
    SDialogTemplate hidden = dialog ? *dialog : SDialogTemplate();
    hidden.style &= ~DWORD(WS_VISIBLE);
    HWND window = CreateDialogIndirectParamA(instance, dialog ? &hidden : nullptr, owner, proc, param);
    if (!window)
        return -1;
    CDialogState* state = DialogStateOf(window);
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    // A dialog already ended during WM_INITDIALOG skips the loop and is never shown.
    if (state && !state->ended) {
        // The owner is disabled only if it was enabled, and only then enabled again afterwards.
        if (ownerWasEnabled)
            EnableWindow(owner, FALSE);
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        loop.window = window;
        loop.owner = owner;
        // The loop runs until the dialog ends or disappears; ending it from the loop goes through
        // EndDialog, and each message is offered to the dialog before default handling.
        RunModalLoop(
            loop, [&] { return IsWindow(window) && DialogStateOf(window) && !DialogStateOf(window)->ended; },
            [&](INT_PTR result) { EndDialog(window, result); },
            [&](MSG* msg) {
                // A framework dialog has its say through PreTranslateMessage (and so do the
                // windows above it); a plain one through the dialog manager.
                if (CWnd::FromHandlePermanent(window))
                    return AfxPreTranslateMessage(msg);
                return IsDialogMessageA(window, msg);
            });
    }
    // A dialog that was destroyed instead of ended answers IDCANCEL.
    INT_PTR result = state && IsWindow(window) ? state->result : IDCANCEL;
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    // The owner is activated again before the dialog goes away, but only when the dialog is the
    // active window.
    if (owner && GetActiveWindow() == window)
        SetActiveWindow(owner);
    if (IsWindow(window))
        DestroyEndedWindow(window);
    return result;
}

extern "C" {

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    IResourceModule* module = ResourceModuleOf(instance ? instance : AfxGetResourceHandle());
    const SDialogTemplate* dialog =
        module && IS_INTRESOURCE(name) ? module->FindDialog(UINT(uintptr_t(name))) : nullptr;
    if (!dialog) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return DialogBoxIndirectParamA(instance, dialog, parent, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    CDialogState* state = DialogStateOf(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // EndDialog neither destroys nor hides the dialog; RunDialogBox destroys it after its loop
    // sees the flag.
    state->ended = true;
    state->result = result;
    // Wakes the dialog's loop, which looks at the flag before its next message.
    PostMessageA(dialog, WM_NULL, 0, 0);
    return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg)
{
    // Only messages for the dialog or one of its descendants are handled; anything else returns
    // FALSE so the caller dispatches it.
    if (!msg || !dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN: {
        UINT code = DlgCode(msg->hwnd, msg);
        // A control that wants all keys receives the key as it is.
        if (code & DLGC_WANTALLKEYS)
            break;
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB)
                break;
            // Shift reverses the direction, and the move starts from the dialog's own child that
            // holds the window.
            DlgSetFocus(GetNextDlgTabItem(dialog, ControlOf(dialog, msg->hwnd), GetKeyState(VK_SHIFT) < 0));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            bool previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            // The arrow keys move within the current group, and a radio button that receives the
            // focus is also clicked.
            HWND next = GetNextDlgGroupItem(dialog, ControlOf(dialog, msg->hwnd), previous);
            if (next && next != msg->hwnd) {
                DlgSetFocus(next);
                if (DlgCode(next) & DLGC_RADIOBUTTON)
                    SendMessageA(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            HWND control = ControlOf(dialog, msg->hwnd);
            UINT controlCode = DlgCode(control);
            // Enter presses the focused push button, or else the default button, or else IDOK.
            int id = IDOK;
            if (controlCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                id = GetDlgCtrlID(control);
            } else {
                LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID)
                    id = LOWORD(def);
            }
            PressButton(dialog, id);
            return TRUE;
        }
        case VK_ESCAPE:
            PressButton(dialog, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        UINT code = DlgCode(msg->hwnd, msg);
        // A plain character acts as a mnemonic only when the focused control takes no characters
        // or text and the character is above space.
        if (!(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_HASSETSEL)) && msg->wParam > ' ' &&
            HandleMnemonic(dialog, msg->wParam))
            return TRUE;
        break;
    }
    case WM_SYSCHAR:
        if (HandleMnemonic(dialog, msg->wParam))
            return TRUE;
        // An unmatched Alt+character beeps, and the message is consumed either way.
        MessageBeep(0);
        return TRUE;
    default:
        break;
    }
    // Every message accepted here is translated and dispatched, so the caller must not dispatch it
    // again.
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    if (controls.empty())
        return nullptr;
    size_t count = controls.size();
    // Without a control the search starts at the first entry, or at the last when going back.
    size_t start = previous ? count - 1 : 0;
    bool found = false;
    for (size_t i = 0; control && i < count; ++i) {
        if (controls[i] == control) {
            // From a found control the search starts one step away and wraps: with three controls,
            // going back from index 0 starts at 2. The control itself is tried last.
            start = previous ? (i + count - 1) % count : (i + 1) % count;
            found = true;
        }
    }
    for (size_t n = 0; n < count; ++n) {
        size_t index = previous ? (start + count - n) % count : (start + n) % count;
        if (IsTabStop(controls[index]))
            return controls[index];
    }
    // When there is no tab stop at all, a listed control gets itself back and anything else gets
    // null.
    return found ? control : nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    if (controls.empty())
        return nullptr;
    // A control that is not in the list is treated as the first one.
    size_t at = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i] == control)
            at = i;
    }
    // The group: from the control that starts it (WS_GROUP) to the one before the next start.
    size_t first = at;
    // The first listed control starts a group even without WS_GROUP.
    while (first > 0 && !(GetWindowLongA(controls[first], GWL_STYLE) & WS_GROUP))
        --first;
    size_t last = at;
    while (last + 1 < controls.size() && !(GetWindowLongA(controls[last + 1], GWL_STYLE) & WS_GROUP))
        ++last;
    size_t size = last - first + 1;
    for (size_t n = 1; n <= size; ++n) {
        // With a group at indices 2..5 and the control at 3, forward tries 4, 5, 2, 3 and back
        // tries 2, 5, 4, 3. Only visible, enabled controls qualify, so the control is returned
        // when none does.
        size_t offset = previous ? (at - first + size - n) % size : (at - first + n) % size;
        HWND candidate = controls[first + offset];
        if (IsCandidate(candidate))
            return candidate;
    }
    return control;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    CDialogState* state = DialogStateOf(dialog);
    if (!state || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The rectangle is converted in place from dialog units to pixels with the dialog's own font
    // measures.
    rect->left = MapX(rect->left, state->baseX);
    rect->right = MapX(rect->right, state->baseX);
    rect->top = MapY(rect->top, state->baseY);
    rect->bottom = MapY(rect->bottom, state->baseY);
    return TRUE;
}

LONG GetDialogBaseUnits(void)
{
    // Measured once from the system font; the low word holds the width and the high word the
    // height, and 6 and 13 remain when measuring fails.
    static LONG units = [] {
        int x = 6, y = 13;
        MeasureFont(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), x, y);
        return LONG(MAKELONG(x, y));
    }();
    return units;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    // 0 when the dialog has no control with that id.
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // The buffer is emptied so that callers never read stale text.
        if (text && size > 0)
            text[0] = '\0';
        return 0;
    }
    return UINT(GetWindowTextA(control, text, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // A signed value is read back as int, so 0xFFFFFFFF is written as "-1".
    std::string text = isSigned ? std::to_string(int(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    // Any failure returns 0 with translated FALSE; only the text as a whole can succeed.
    if (translated)
        *translated = FALSE;
    char text[64];
    if (!GetDlgItemTextA(dialog, id, text, sizeof text))
        return 0;
    const char* p = text;
    // Only spaces are allowed before and after the digits, and a sign only when isSigned.
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (isSigned && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return 0;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + uint64_t(*p++ - '0');
        // More than 32 bits of digits fail during parsing.
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    while (*p == ' ')
        ++p;
    if (*p)
        return 0;
    // The signed range runs from -2147483648 to 2147483647.
    if (isSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return 0;
    if (translated)
        *translated = TRUE;
    // A negative value comes back in two's complement: "  -12 " gives 0xFFFFFFF4.
    return negative ? UINT(-int64_t(value)) : UINT(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return FALSE;
    SendMessageA(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? UINT(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    // Every existing id in the inclusive range is set, checked only for check; missing ids are
    // skipped, and the result is TRUE even when none exist.
    for (int id = first; id <= last; ++id) {
        if (HWND control = GetDlgItem(dialog, id))
            SendMessageA(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

} // extern "C"
