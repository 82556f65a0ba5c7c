// Window, dialog and message-box helpers.
#include "windowhelpers.h"

#include "language.h"
#include "resstring.h"

#include "archive/exceptions.h"
#include "gdi/wingdi.h"
#include "kernel/sync.h"
#include "ui/winthread.h"

#include <memory>

namespace {

// A module that shows windows shows the message of a language load that found nothing.
void ShowLanguageLoadFailure(const CString& message)
{
    // Shown as an error box that gives the focus back; a framework exception from SafeMessageBox,
    // such as the one thrown when the request cannot be posted to a user-interface thread, is
    // swallowed so reporting a failed language load never throws.
    try {
        SafeMessageBox(message, MB_ICONHAND, 0, TRUE, FALSE);
    } catch (CException&) {
        // No user-interface thread: the message stays traced and kept.
    }
}

// Its one instance is constructed during this file's static initialization, which registers the
// handler without any explicit call.
struct SLanguageMessageInstaller
{
    SLanguageMessageInstaller() { SetLanguageLoadFailureHandler(ShowLanguageLoadFailure); }
} g_languageMessageInstaller;

} // namespace

// Example: an item at client (3, 30) with offset (5, 7) ends at (8, 37) with its size unchanged;
// m_parent must be the item's parent for the screen-to-client step to give its client position.
void CMoveOperation::Apply(CWnd* window)
{
    RECT rect;
    window->GetWindowRect(&rect);
    m_parent->ScreenToClient(&rect);
    OffsetRect(&rect, m_offset.x, m_offset.y);
    window->MoveWindow(&rect, TRUE);
}

void PostMainWindowMessage(WPARAM value)
{
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    // Throws when there is no application, no main window object, no window handle, or the post
    // itself fails.
    if (!main || !main->m_hWnd || !::PostMessageA(main->m_hWnd, WM_MESSAGEBOXREQUEST, value, 0))
        AfxThrowNotSupportedException();
}

int SafeMessageBox(LPCSTR text, UINT type, UINT helpId, BOOL keepFocus, BOOL forcePost)
{
    // With forcePost set, even the user-interface thread queues the box instead of showing it at
    // once.
    if (!forcePost && GetCurrentThreadId() == AfxGetUiThreadId()) {
        HWND focus = keepFocus ? ::GetFocus() : nullptr;
        int result = AfxMessageBox(text, type, helpId);
        // The focused window may have been destroyed while the box was open, so the focus is given
        // back only if it still exists.
        if (focus && ::IsWindow(focus))
            ::SetFocus(focus);
        return result;
    }
    // Carried to the user-interface thread as a task that any of its loops runs: a post to a
    // main window that no procedure handles lost it, and the request with it.
    auto request = std::make_unique<MessageBoxRequest>();
    request->kind = 1;
    request->text = text ? text : "";
    request->type = type;
    request->helpId = helpId;
    request->keepFocus = keepFocus;
    // The task captures a shared holder: if posting fails or the task is dropped unrun, the last
    // copy deletes the request; when it runs, release hands ownership to RunMessageBoxRequest.
    auto owned = std::make_shared<std::unique_ptr<MessageBoxRequest>>(std::move(request));
    if (!AfxPostUiThreadTask([owned] { RunMessageBoxRequest(owned->release()); }))
        AfxThrowNotSupportedException();
    // A queued box returns 0, not the button the user pressed.
    return 0;
}

int SafeMessageBoxId(UINT stringId, UINT type, UINT helpId, BOOL keepFocus)
{
    return SafeMessageBox(MakeResourceString(stringId), type, helpId, keepFocus, FALSE);
}

int ResourceMessageBox(UINT stringId, UINT type, UINT helpId, BOOL keepFocus, BOOL forcePost)
{
    return SafeMessageBox(MakeResourceString(stringId), type, helpId, keepFocus, forcePost);
}

void RunMessageBoxRequest(MessageBoxRequest* request)
{
    // Ownership is taken first so the request is deleted even when showing it throws.
    std::unique_ptr<MessageBoxRequest> owned(request);
    if (!owned)
        return;
    // Only kind 1 uses the text; any other kind uses stringId.
    if (owned->kind == 1)
        SafeMessageBox(owned->text, owned->type, owned->helpId, owned->keepFocus, FALSE);
    else
        SafeMessageBoxId(owned->stringId, owned->type, owned->helpId, owned->keepFocus);
}

int FormatMessageBoxV(LPCSTR messageTemplate, const CMessageArg* args, int count)
{
    CString text = FormatMessageStringV(messageTemplate, args, count);
    // An empty result from a non-empty template counts as a formatting failure, e.g. "%3" with one
    // insert; an empty template shows an empty box.
    if (text.IsEmpty() && messageTemplate && *messageTemplate)
        AfxThrowMemoryException();
    SafeMessageBox(text, MB_ICONHAND, 0, TRUE, FALSE);
    return 0;
}

int FormatMessageBoxIdV(UINT stringId, const CMessageArg* args, int count)
{
    CString messageTemplate = MakeResourceString(stringId);
    return FormatMessageBoxV(messageTemplate, args, count);
}

void DDX_FailText(CDataExchange* dx, int id, LPCSTR text, UINT type)
{
    // The control is prepared before the box so the failure refers to it; Fail throws, so nothing
    // runs after it.
    dx->PrepareCtrl(id);
    SafeMessageBox(text, type, 0, TRUE, FALSE);
    dx->Fail();
}

void DDX_FailEditText(CDataExchange* dx, int id, LPCSTR text, UINT type)
{
    dx->PrepareEditCtrl(id);
    SafeMessageBox(text, type, 0, TRUE, FALSE);
    dx->Fail();
}

void DDX_FailId(CDataExchange* dx, int id, UINT stringId, UINT type)
{
    dx->PrepareCtrl(id);
    SafeMessageBoxId(stringId, type, 0, TRUE);
    dx->Fail();
}

void DDX_FailEditId(CDataExchange* dx, int id, UINT stringId, UINT type)
{
    dx->PrepareEditCtrl(id);
    SafeMessageBoxId(stringId, type, 0, TRUE);
    dx->Fail();
}

void DDX_FailEdit(CDataExchange* dx, int id, UINT stringId, UINT type)
{
    // A type of 0 becomes MB_OK.
    DDX_FailEditId(dx, id, stringId, type ? type : MB_OK);
}

int ApplyToDlgItems(const int* ids, CWindowOperation& operation, CWnd* dialog)
{
    // A null list does nothing; ids that match no item are skipped (999 in {101, 999, 103, 0}).
    for (const int* id = ids; id && *id; ++id) {
        if (CWnd* item = dialog->GetDlgItem(*id))
            operation.Apply(item);
    }
    return 0;
}

void ShowDlgItems(CWnd* dialog, const int* ids, BOOL show)
{
    CShowOperation operation(show);
    ApplyToDlgItems(ids, operation, dialog);
}

void EnableDlgItems(CWnd* dialog, const int* ids, BOOL enable)
{
    CEnableOperation operation(enable);
    ApplyToDlgItems(ids, operation, dialog);
}

void EnableWindows(CWnd* dialog, const int* ids, BOOL enable)
{
    EnableDlgItems(dialog, ids, enable);
}

void MoveDlgItems(CWnd* dialog, const int* ids, CPoint offset)
{
    CMoveOperation operation(offset, dialog);
    ApplyToDlgItems(ids, operation, dialog);
}

void MoveDlgItemsTo(CWnd* dialog, const int* ids, int anchorId, CPoint point)
{
    CWnd* anchor = dialog->GetDlgItem(anchorId);
    if (!anchor)
        return;
    RECT rect;
    anchor->GetWindowRect(&rect);
    // Example: anchor at screen (120, 40), point (200, 190) gives offset (80, 150), so the
    // anchor's top-left lands on the point and the others keep their positions relative to it.
    MoveDlgItems(dialog, ids, CPoint(point.x - rect.left, point.y - rect.top));
}

void EnableChildWindows(CWnd* window, BOOL enable)
{
    // Only direct children are visited, not their descendants.
    for (HWND child = ::GetWindow(window->m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        ::EnableWindow(child, enable);
}

BOOL SelectEditItemText(CWnd* dialog, int id)
{
    CWnd* item = dialog->GetDlgItem(id);
    // A missing item also gives TRUE.
    if (!item)
        return TRUE;
    item->SendMessage(EM_SETSEL, 0, -1);
    item->SendMessage(EM_SCROLLCARET, 0, 0);
    item->SetFocus();
    return TRUE;
}

void PlayExclamation()
{
    // SND_ASYNC returns without waiting; the beep plays only when PlaySoundA reports failure.
    if (!PlaySoundA("SystemExclamation", nullptr, SND_ALIAS | SND_NOWAIT | SND_ASYNC))
        MessageBeep(MB_SIMPLEBEEP);
}

// The table: an offset (dx, dy), then records up to the first whose second value is negative:
// a line (x1, y1, x2, y2), or a colour (-1, COLORREF) for the lines after it. Lines are solid,
// one pixel wide, in the button-text colour until a colour record says otherwise.
void DrawGlyphLines(CDC* dc, int x, int y, const int* table)
{
    if (!dc || !table)
        return;
    const int dx = table[0];
    const int dy = table[1];
    COLORREF color = GetSysColor(COLOR_BTNTEXT);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ original = ::SelectObject(dc->m_hDC, pen);
    // Any record whose second value is negative ends the table, so a line's y1 must be
    // non-negative. Example: offset (2, 3), drawing at (1, 1), line {0, 0, 4, 0} runs from (3, 4)
    // toward (7, 4).
    for (const int* record = table + 2; record[1] >= 0;) {
        if (record[0] == -1) {
            COLORREF next = COLORREF(record[1]);
            // A colour equal to the current one makes no new pen.
            if (next != color) {
                color = next;
                HPEN made = CreatePen(PS_SOLID, 1, color);
                ::SelectObject(dc->m_hDC, made);
                DeleteObject(pen);
                pen = made;
            }
            record += 2;
            continue;
        }
        dc->MoveTo(x + dx + record[0], y + dy + record[1]);
        dc->LineTo(x + dx + record[2], y + dy + record[3]);
        record += 4;
    }
    ::SelectObject(dc->m_hDC, original);
    // Deleted only after the original pen is selected back.
    DeleteObject(pen);
}

CWnd* GetMainWndObject()
{
    return AfxGetMainWnd();
}
