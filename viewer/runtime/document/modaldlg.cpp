/*
 * Runs a form as a modal dialog without a document. DoModal makes the view from the given runtime
 * class, reads the form file whole into memory and loads it through an archive into that view; the
 * dialog is shown only if this succeeds. OnInitDialog creates the view's window over the client
 * area and sizes the dialog so its client area matches the frame's size. Every closing path takes
 * the result once, stopping the run and copying the page's Tag into m_resultValue. m_viewCreated
 * decides ownership: DoModal deletes the view only when its window was never made.
 */
#include "modaldlg.h"

#include "hyperrunview.h"

#include "model/frameob.h"
#include "model/smallvalues.h"
#include "model/viewob.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "archive/file.h"
#include "ui/resources.h"
#include "ui/winuser.h"

#include <QFile>

#include <algorithm>
#include <memory>

BEGIN_MESSAGE_MAP(CHyperModalDlg, CDialog)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_MESSAGE(WM_HYPER_ENDMODAL, &CHyperModalDlg::OnEndModal)
END_MESSAGE_MAP()

namespace {

// The dialog of a form when the module's resources lack 27935: a captioned popup without
// controls; the form fills it.
SDialogTemplate MakeFallbackTemplate()
{
    SDialogTemplate dialog;
    dialog.id = CHyperModalDlg::IDD;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    dialog.cx = 200;
    dialog.cy = 120;
    dialog.fontName = "MS Sans Serif";
    return dialog;
}

} // namespace

BOOL ReadFormFileBytes(LPCTSTR path, std::vector<char>& bytes)
{
    bytes.clear();
    if (path == nullptr || *path == '\0')
        return FALSE;
    QFile file(QString::fromLocal8Bit(path));
    // The size is checked before reading, so an oversized file is rejected without being read.
    if (!file.open(QIODevice::ReadOnly) || ULONGLONG(file.size()) > kMaxFormFile)
        return FALSE;
    // Reading at most one byte past the limit bounds the buffer, while a file that grew after
    // opening still fails the check below.
    const QByteArray data = file.read(qint64(kMaxFormFile) + 1);
    if (ULONGLONG(data.size()) > kMaxFormFile || data.size() != file.size())
        return FALSE;
    bytes.assign(data.begin(), data.end());
    return TRUE;
}

void ReadFormBody(CArchive& ar, CHyperRunView& view)
{
    // The view owns its frame, so any earlier one is deleted before a new one is read.
    delete view.m_frameOb;
    view.m_frameOb = nullptr;
    CString name;
    ar >> name;
    auto* frame = static_cast<CHyperFrameOb*>(ar.ReadOwnedObject(RUNTIME_CLASS(CHyperFrameOb)));
    if (frame == nullptr)
        AfxThrowArchiveException(CArchiveException::badClass);
    frame->SetOwner(&view);
    view.m_frameOb = frame;
    try {
        view.SerializeRecord(ar);
    } catch (...) {
        // The frame is detached before it is deleted, so the view never points at freed memory
        // when the exception goes on.
        view.ClearRecord();
        view.m_frameOb = nullptr;
        delete frame;
        throw;
    }
}

CHyperModalDlg::CHyperModalDlg(CRuntimeClass* viewClass, LPCTSTR formPath, CWnd* parent)
    : CDialog(IDD, parent), m_viewClass(viewClass), m_formPath(formPath)
{
    VariantInit(&m_resultValue);
}

CHyperModalDlg::~CHyperModalDlg()
{
    VariantClear(&m_resultValue);
}

INT_PTR CHyperModalDlg::DoModal()
{
    // A class that cannot be created or is not a run view gives no dialog, and the result code
    // keeps its initial 1.
    CObject* made = m_viewClass != nullptr ? m_viewClass->CreateObject() : nullptr;
    m_view = dynamic_cast<CHyperRunView*>(made);
    if (m_view == nullptr) {
        delete made;
        return m_resultCode;
    }
    m_view->m_modal = TRUE;
    // A form that cannot be read shows no dialog.
    std::vector<char> body;
    BOOL read = ReadFormFileBytes(m_formPath, body);
    if (read) {
        try {
            // The archive reads straight from body's buffer, which outlives both the file and the
            // archive.
            CMemFile file(reinterpret_cast<BYTE*>(body.data()), UINT(body.size()));
            CArchive ar(&file, CArchive::load, 4096);
            ReadFormBody(ar, *m_view);
        } catch (CException&) {
            read = FALSE;
        }
    }
    if (read) {
        IResourceModule* module =
            ResourceModuleOf(m_hResource != nullptr ? m_hResource : AfxGetResourceHandle());
        static const SDialogTemplate fallback = MakeFallbackTemplate();
        // The fallback is used only when no template was set and the resource module has no dialog
        // with this IDD.
        if (m_lpDialogTemplate == nullptr && (module == nullptr || module->FindDialog(IDD) == nullptr))
            SetTemplate(&fallback);
        CDialog::DoModal();
    }
    // A view whose window was never made is still ours.
    if (!m_viewCreated) {
        delete m_view->m_frameOb;
        m_view->m_frameOb = nullptr;
        delete m_view;
    }
    m_view = nullptr;
    return m_resultCode;
}

BOOL CHyperModalDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CRect client;
    GetClientRect(&client);
    CCreateContext context;
    context.m_pNewViewClass = m_viewClass;
    if (!m_view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, AFX_IDW_PANE_FIRST,
                        &context)) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    m_viewCreated = TRUE;
    CRect window;
    GetWindowRect(&window);
    // For example, a 216 by 150 window with a 200 by 120 client area gives a border of 8 and a
    // caption of 150 - 120 - 8 = 22; a 300 by 200 frame then makes the window 316 by 230.
    m_borderWidth = (window.Width() - client.Width()) / 2;
    m_captionHeight = window.Height() - client.Height() - m_borderWidth;
    CHyperFrameOb* frame = m_view->m_frameOb;
    if (frame != nullptr) {
        SetWindowText(frame->m_title);
        // The clamp keeps a zero, negative or huge frame size from making an unusable window.
        const LONG width = std::clamp<LONG>(frame->m_width, 1, kMaxFormSide);
        const LONG height = std::clamp<LONG>(frame->m_height, 1, kMaxFormSide);
        SetWindowPos(nullptr, 0, 0, width + 2 * m_borderWidth, height + m_captionHeight + m_borderWidth,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
    m_view->OnInitialUpdate();
    m_view->EnableToolTips(TRUE);
    // The view has set the focus.
    return FALSE;
}

void CHyperModalDlg::OnSize(UINT type, int cx, int cy)
{
    Default();
    if (m_viewCreated && m_view != nullptr && m_view->GetSafeHwnd() != nullptr)
        m_view->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    (void)type;
}

void CHyperModalDlg::TakeResult()
{
    // The result is taken once, and only from a view whose window exists.
    if (m_resultTaken || !m_viewCreated || m_view == nullptr)
        return;
    m_resultTaken = TRUE;
    m_view->CancelRun();
    VariantClear(&m_resultValue);
    if (CHyperViewOb* page = m_view->GetPageObject())
        GetTagProperty(page->m_tagValue, page->m_tagText, &m_resultValue);
}

void CHyperModalDlg::OnClose()
{
    // Taken inside a script's message box: the form's result and end wait for the script.
    if (m_viewCreated && m_view != nullptr && m_view->DeferParentClose())
        return;
    TakeResult();
    Default();
}

void CHyperModalDlg::OnCancel()
{
    // Once the result is taken, the code already set, such as one from OnEndModal, is kept.
    if (!m_resultTaken) {
        m_resultCode = 2;
        TakeResult();
    }
    CDialog::OnCancel();
}

LRESULT CHyperModalDlg::OnEndModal(WPARAM wParam, LPARAM lParam)
{
    m_resultCode = int(wParam);
    // The close is posted, so it happens after this message returns and goes through OnClose.
    if (lParam != 0)
        PostMessage(WM_CLOSE, 0, 0);
    return 0;
}
