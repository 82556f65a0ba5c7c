// Window, dialog and message-box helpers of the utility library: message boxes that any thread
// may ask for (shown on the user-interface thread) and that can give the focus back, formatted
// message boxes, data-exchange failures with a message, operations on lists of dialog items,
// and small window utilities.
#ifndef QX_UTIL_UI_WINDOWHELPERS_H
#define QX_UTIL_UI_WINDOWHELPERS_H

#include "format.h"

#include "ui/dialog.h"
#include "ui/wnd.h"

#include "archive/cstring.h"

// The message posted to the main window with a MessageBoxRequest in wParam.
constexpr UINT WM_MESSAGEBOXREQUEST = 0xBFFF;

// One message box carried to the user-interface thread. Made with new; whoever shows it
// deletes it.
struct MessageBoxRequest
{
    int kind = 1; // 1: the text is given; 0: a string identifier is given
    CString text;
    UINT stringId = 0;
    UINT type = MB_OK;
    UINT helpId = 0;
    BOOL keepFocus = FALSE;
};

// An operation applied to one window of a list of dialog items.
class CWindowOperation
{
public:
    virtual ~CWindowOperation() = default;
    virtual void Apply(CWnd* window) = 0;
};

class CShowOperation : public CWindowOperation
{
public:
    explicit CShowOperation(BOOL show) : m_command(show ? SW_SHOW : SW_HIDE) {}
    void Apply(CWnd* window) override { window->ShowWindow(m_command); }

private:
    int m_command;
};

class CEnableOperation : public CWindowOperation
{
public:
    explicit CEnableOperation(BOOL enable) : m_enable(enable) {}
    void Apply(CWnd* window) override { window->EnableWindow(m_enable); }

private:
    BOOL m_enable;
};

class CMoveOperation : public CWindowOperation
{
public:
    CMoveOperation(CPoint offset, CWnd* parent) : m_offset(offset), m_parent(parent) {}
    // The window's rectangle in its parent's client area, shifted, moved with repainting.
    void Apply(CWnd* window) override;

private:
    CPoint m_offset;
    CWnd* m_parent;
};

// Posts WM_MESSAGEBOXREQUEST (0xBFFF) with the value to the main window of the application;
// throws CNotSupportedException when there is no main window or the post fails.
void PostMainWindowMessage(WPARAM value);

// Shows a message box: at once on the user-interface thread (unless forcePost), giving the focus
// back afterwards when keepFocus is set; from any other thread the request is carried to the
// user-interface thread, which shows it. Throws CNotSupportedException when there is no
// user-interface thread to show it (the request is freed).
int SafeMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0, BOOL keepFocus = TRUE,
                   BOOL forcePost = FALSE);
int SafeMessageBoxId(UINT stringId, UINT type = MB_OK, UINT helpId = 0, BOOL keepFocus = TRUE);
// Shows a request (by its kind) and deletes it, also when showing it throws.
void RunMessageBoxRequest(MessageBoxRequest* request);
// The control module's form of SafeMessageBoxId: a string of the module's resources.
int ResourceMessageBox(UINT stringId, UINT type, UINT helpId = 0, BOOL keepFocus = TRUE,
                       BOOL forcePost = FALSE);

// A message template formatted with its inserts, shown as an error box (MB_ICONHAND), focus
// kept; 0.
int FormatMessageBoxV(LPCSTR messageTemplate, const CMessageArg* args, int count);
int FormatMessageBoxIdV(UINT stringId, const CMessageArg* args, int count);
template <class... Args> int FormatMessageBox(LPCSTR messageTemplate, const Args&... args)
{
    const CMessageArg list[] = {CMessageArg(args)..., CMessageArg(0)};
    return FormatMessageBoxV(messageTemplate, list, int(sizeof...(Args)));
}
template <class... Args> int FormatMessageBoxId(UINT stringId, const Args&... args)
{
    const CMessageArg list[] = {CMessageArg(args)..., CMessageArg(0)};
    return FormatMessageBoxIdV(stringId, list, int(sizeof...(Args)));
}

// A failed exchange: the control prepared (an edit gets its text selected), the text shown,
// then the exchange's failure (CUserException) thrown.
[[noreturn]] void DDX_FailText(CDataExchange* dx, int id, LPCSTR text,
                               UINT type = MB_OK | MB_ICONEXCLAMATION);
[[noreturn]] void DDX_FailEditText(CDataExchange* dx, int id, LPCSTR text,
                                   UINT type = MB_OK | MB_ICONEXCLAMATION);
[[noreturn]] void DDX_FailId(CDataExchange* dx, int id, UINT stringId,
                             UINT type = MB_OK | MB_ICONEXCLAMATION);
[[noreturn]] void DDX_FailEditId(CDataExchange* dx, int id, UINT stringId,
                                 UINT type = MB_OK | MB_ICONEXCLAMATION);
// The control module's form: an edit's failure with a string of the module's resources.
[[noreturn]] void DDX_FailEdit(CDataExchange* dx, int id, UINT stringId, UINT type = 0);

// Applies an operation to each existing item of a zero-terminated id list, in list order; 0.
int ApplyToDlgItems(const int* ids, CWindowOperation& operation, CWnd* dialog);
void ShowDlgItems(CWnd* dialog, const int* ids, BOOL show);
void EnableDlgItems(CWnd* dialog, const int* ids, BOOL enable);
void EnableWindows(CWnd* dialog, const int* ids, BOOL enable);
void MoveDlgItems(CWnd* dialog, const int* ids, CPoint offset);
// Moves the items by the point minus the anchor item's top-left corner (screen coordinates);
// nothing when the anchor does not exist.
void MoveDlgItemsTo(CWnd* dialog, const int* ids, int anchorId, CPoint point);
// Enables or disables every child window, from the top of the child order down.
void EnableChildWindows(CWnd* window, BOOL enable);
// Selects an edit item's whole text, scrolls the caret into view and gives it the focus; TRUE.
BOOL SelectEditItemText(CWnd* dialog, int id);
// The system's exclamation sound, or a beep when it cannot play.
void PlayExclamation();
// Draws a small line drawing from a table of integers (see the .cpp for the records).
void DrawGlyphLines(CDC* dc, int x, int y, const int* table);

// The calling thread's main window (its framework thread's), or null.
CWnd* GetMainWndObject();

#endif
