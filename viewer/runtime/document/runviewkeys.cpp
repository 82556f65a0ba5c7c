// The run view's keys and commands: Esc of a modal form, Enter and default buttons, access keys,
// dialog navigation; commands of menus and control windows; the edit commands on the focused
// edit; tab notifications and the colours of control windows.
#include "hyperrunview.h"

#include "hyperruntime.h"

#include "model/ctrl/hyperctrl.h"
#include "model/services/viewpasses.h"

#include "ui/clipboard.h"
#include "ui/commctrl.h"
#include "ui/docview.h"
#include "ui/frame.h"
#include "ui/olecontrol.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <strings.h>
#include <vector>

namespace {

// A tab control's selection changed (WM_NOTIFY).
constexpr UINT kTabSelChange = UINT(-551);

enum : UINT {
    kEditClear = 57632,
    kEditCopy = 57634,
    kEditCut = 57635,
    kEditPaste = 57637,
    kEditUndo = 57643,
};

BOOL IsEditWindow(HWND window)
{
    char name[16] = {};
    return window != nullptr && ::GetClassNameA(window, name, sizeof name) > 0 &&
           strcasecmp(name, "edit") == 0;
}

// The frame windows around a window, the nearest first.
std::vector<CFrameWnd*> ParentFramesOf(HWND window)
{
    std::vector<CFrameWnd*> frames;
    for (HWND parent = window ? ::GetParent(window) : nullptr; parent != nullptr;
         parent = ::GetParent(parent)) {
        if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(parent)))
            frames.push_back(frame);
    }
    return frames;
}

BOOL HasSelection(HWND edit)
{
    DWORD start = 0, end = 0;
    ::SendMessageA(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    return start != end;
}

} // namespace

BOOL CHyperRunView::PreTranslateMessage(MSG* msg)
{
    XEntry entry(*this);
    if (CRunViewPart::PreTranslateMessage(msg))
        return TRUE;
    if (IsEditMode())
        return FALSE;
    const BOOL key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    if (m_modal && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_HYPER_ENDMODAL, 2, 1);
        return TRUE;
    }
    // A modal form still takes the main window's keys (its accelerators) while it is up.
    if (m_modal && key) {
        auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
        if (main != nullptr && main->m_hWnd != nullptr && main->m_hAccelTable != nullptr &&
            ::TranslateAcceleratorA(main->m_hWnd, main->m_hAccelTable, msg))
            return TRUE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && RouteEnterKey(*this))
        return TRUE;
    if (msg->message == WM_SYSCHAR && RouteAccessKey(*this, UINT(msg->wParam)))
        return TRUE;
    // In help mode a key asks for nothing here.
    const std::vector<CFrameWnd*> frames = ParentFramesOf(m_hWnd);
    if (!frames.empty() && frames.back()->m_bHelpMode)
        return FALSE;
    // The frames' keys (their accelerators) before the dialog keys would take them; Enter
    // stays the form's.
    if (!(key && msg->wParam == VK_RETURN)) {
        for (CFrameWnd* frame : frames) {
            if (frame->PreTranslateMessage(msg))
                return TRUE;
        }
    }
    // Dialog navigation between the control windows (Tab, arrows).
    if (key && msg->message != WM_CHAR && m_hWnd != nullptr)
        return ::IsDialogMessageA(m_hWnd, msg);
    return FALSE;
}

BOOL CHyperRunView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const int code = int(HIWORD(wParam));
    if (!IsEditMode() && code == EN_SETFOCUS && lParam != 0)
        m_focusEdit = reinterpret_cast<HWND>(lParam);
    // The object whose context menu was shown answers its commands first.
    if (CHyperOb* object = m_menuCommandObject) {
        m_menuCommandObject = nullptr;
        if (FindObjectIndex(object) >= 0 && object->OnCmdMsg(id, code, nullptr, nullptr))
            return TRUE;
    }
    // A cancelled form forwards nothing more; its controls' commands are still its own.
    if (m_runState == RunCancelled && FindControlObject(*this, id) != nullptr)
        return TRUE;
    if (ForwardControlNotify(*this, id, code))
        return TRUE;
    return CRunViewPart::OnCommand(wParam, lParam);
}

BOOL CHyperRunView::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // A hosted control's event comes here from the control's own window, not through the view's
    // (whose messages are entries already).
    std::optional<XEntry> entry;
    if (code == int(CN_EVENT))
        entry.emplace(*this);
    if (m_runState != RunCancelled && RouteControlEvent(this, id, code, extra))
        return TRUE;
    const BOOL editCommand =
        id == kEditClear || id == kEditCopy || id == kEditCut || id == kEditPaste || id == kEditUndo;
    if (editCommand && !IsEditMode() && handlerInfo == nullptr) {
        CWnd* focus = GetFocusWnd();
        const HWND edit = focus != nullptr && IsEditWindow(focus->m_hWnd) ? focus->m_hWnd : nullptr;
        if (code == int(CN_UPDATE_COMMAND_UI)) {
            BOOL enable = FALSE;
            if (edit != nullptr) {
                if (id == kEditPaste)
                    enable = ::IsClipboardFormatAvailable(CF_TEXT);
                else if (id == kEditUndo)
                    enable = BOOL(::SendMessageA(edit, EM_CANUNDO, 0, 0));
                else
                    enable = HasSelection(edit);
            }
            static_cast<CCmdUI*>(extra)->Enable(enable);
            return TRUE;
        }
        if (code == CN_COMMAND) {
            if (edit == nullptr)
                return TRUE;
            switch (id) {
            case kEditClear: {
                DWORD start = 0, end = 0;
                ::SendMessageA(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
                if (start == end) {
                    ::SendMessageA(edit, EM_SETSEL, start, start + 1);
                    ::SendMessageA(edit, EM_SCROLLCARET, 0, 0);
                }
                ::SendMessageA(edit, WM_CLEAR, 0, 0);
                break;
            }
            case kEditCopy:
                CopyToFocus();
                break;
            case kEditCut:
                ::SendMessageA(edit, WM_CUT, 0, 0);
                break;
            case kEditPaste:
                PasteToFocus();
                break;
            case kEditUndo:
                ::SendMessageA(edit, EM_UNDO, 0, 0);
                break;
            }
            return TRUE;
        }
    }
    return CRunViewPart::OnCmdMsg(id, code, extra, handlerInfo);
}

CWnd* CHyperRunView::GetFocusWnd()
{
    return CWnd::GetFocus();
}

void CHyperRunView::CopyToFocus()
{
    if (CWnd* focus = GetFocusWnd())
        focus->SendMessage(WM_COPY, 0, 0);
}

void CHyperRunView::PasteToFocus()
{
    if (CWnd* focus = GetFocusWnd())
        focus->SendMessage(WM_PASTE, 0, 0);
}

BOOL CHyperRunView::RouteControlMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header == nullptr || header->code != kTabSelChange)
            return FALSE;
        const UINT id = UINT(header->idFrom);
        if (!m_busy && m_runState != RunCancelled) {
            CHyperOb* object = FindControlObject(*this, id);
            if (object != nullptr)
                RunControlAction(*this, object, id, 0);
        }
        result = 0;
        return TRUE;
    }
    if (message < WM_CTLCOLORMSGBOX || message > WM_CTLCOLORSTATIC)
        return FALSE;
    // The framework's answer first; the object's colours then replace it.
    result = CRunViewPart::WindowProc(message, wParam, lParam);
    const HWND control = reinterpret_cast<HWND>(lParam);
    auto* ctrl = dynamic_cast<CHyperCtrl*>(FindControlObject(*this, UINT(::GetDlgCtrlID(control))));
    if (!GetRunSettingsRecord().m_controlColours || ctrl == nullptr || !ctrl->HasWindow() ||
        !ctrl->UsesColors())
        return TRUE;
    const HDC dc = reinterpret_cast<HDC>(wParam);
    COLORREF colour = 0;
    if (ctrl->GetForeColor(colour))
        ::SetTextColor(dc, colour == COLORREF(-1) ? ::GetSysColor(COLOR_BTNTEXT) : colour);
    if (ctrl->GetBackColor(colour)) {
        colour = colour == COLORREF(-1) ? ::GetSysColor(COLOR_WINDOW) : colour;
        ::SetBkColor(dc, colour);
        m_controlBrush.DeleteObject();
        m_controlBrush.CreateSolidBrush(colour);
        result = LRESULT(m_controlBrush.GetSafeHandle());
    }
    return TRUE;
}
