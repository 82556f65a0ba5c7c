// CDialog: a dialog from a template of a module's resources, modal or modeless.
#include "ui/dialog.h"
#include "ui/modal.h"
#include "ui/uicore.h"
#include "ui/winthread.h"

#include "base/lasterror.h"
#include "kernel/sync.h"

// The attach hook is set only for the span of each creation call and cleared right after it, so
// windows made later are not subclassed onto this object.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
END_MESSAGE_MAP()

namespace {

// Passed to SetCreatingWindow together with the CDialog while a dialog is created; it subclasses
// the new dialog window onto that CDialog.
void AttachDialog(CWnd* wnd, HWND window)
{
    wnd->SubclassWindow(window);
}

} // namespace

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent)
{
    m_nIDHelp = templateId;
}

CDialog::~CDialog()
{
    // Destroys the window only while the handle is permanently mapped to this object, so a handle
    // that belongs to another object is left alone.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
}

const SDialogTemplate* CDialog::FindTemplate() const
{
    // An in-memory template comes first; otherwise the id is looked up in the module of
    // m_hResource, or of the application's resource handle, and the result is null when either is
    // missing.
    if (m_lpDialogTemplate)
        return m_lpDialogTemplate;
    IResourceModule* module = ResourceModuleOf(m_hResource ? m_hResource : AfxGetResourceHandle());
    return module ? module->FindDialog(m_nIDTemplate) : nullptr;
}

HWND CDialog::PreModal()
{
    // A dialog's owner is a top-level window of this thread: the parent given, or the main one.
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = parent ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    // An owner that belongs to another thread is dropped, and the dialog then has no owner.
    if (owner && ::GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId())
        owner = nullptr;
    return owner;
}

INT_PTR CDialog::DoModal()
{
    const SDialogTemplate* dialog = FindTemplate();
    // A missing template fails the way DialogBoxParamA does: -1 with
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    if (!dialog) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    HWND owner = PreModal();
    qxui::SetCreatingWindow(this, AttachDialog);
    // No dialog procedure is passed, so DefDlgProcA handles the messages itself and this object
    // sees them through the subclassing.
    INT_PTR result = ::DialogBoxIndirectParamA(m_hResource, dialog, owner, nullptr, 0);
    qxui::SetCreatingWindow(nullptr, nullptr);
    m_nModalResult = int(result);
    return result;
}

BOOL CDialog::CreateIndirect(const SDialogTemplate* dialog, CWnd* parent)
{
    if (!dialog)
        return FALSE;
    m_pParentWnd = parent;
    qxui::SetCreatingWindow(this, AttachDialog);
    HWND window =
        ::CreateDialogIndirectParamA(m_hResource, dialog, parent ? parent->m_hWnd : nullptr, nullptr, 0);
    qxui::SetCreatingWindow(nullptr, nullptr);
    return window != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    return CreateIndirect(FindTemplate(), parent);
}

void CDialog::EndDialog(int result)
{
    // Stored before ::EndDialog, which only flags the dialog and wakes its loop; the modal loop
    // then returns the same value from DoModal.
    m_nModalResult = result;
    ::EndDialog(m_hWnd, result);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog()
{
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

void CDialog::OnOK()
{
    // When UpdateData(TRUE) fails, the dialog stays open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    // Only keyboard and mouse input goes through the dialog manager.
    bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                 (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    // IsDialogMessageA translates and dispatches every message it accepts, so TRUE here means the
    // message has already been handled.
    if (!input || !m_hWnd)
        return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

BOOL CDialog::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// With lParam 0, WM_NEXTDLGCTL moves by tab order: wParam 0 moves forward and 1 moves back.
// GotoDlgCtrl sets lParam 1, so its wParam is the control's handle.
void CDialog::NextDlgCtrl() const
{
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const
{
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (control)
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, WPARAM(control->m_hWnd), 1);
}

void CDialog::SetDefID(UINT id)
{
    ::SendMessageA(m_hWnd, DM_SETDEFID, id, 0);
}

DWORD CDialog::GetDefID() const
{
    // The id is in the low word and DC_HASDEFID is in the high word, or the answer is 0 when there
    // is no default.
    return DWORD(::SendMessageA(m_hWnd, DM_GETDEFID, 0, 0));
}
