// CPrintDialog, CPrintInfo and the view's print path.
#include "ui/print.h"
#include "ui/frame.h"
#include "ui/winthread.h"

#include "ui/uicore.h"

#include "base/lasterror.h"
#include "base/sysmessage.h"
#include "base/trace.h"
#include "base/winerror.h"

#include <algorithm>

// ---- CPrintDialog -------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPrintDialog, CDialog)

BEGIN_MESSAGE_MAP(CPrintDialog, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// Builds the dialog in memory; printSetupOnly changes only the caption, so the setup dialog has
// the same controls. The ids are those the print dialog's code reads (rad1..rad3, edt1..edt4). The
// OK and Cancel buttons come last, which puts them last in tab order.
SDialogTemplate PrintTemplate(BOOL setupOnly)
{
    SDialogTemplate dialog;
    dialog.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    dialog.caption = setupOnly ? "Print Setup" : "Print";
    dialog.fontName = "MS Sans Serif";
    dialog.pointSize = 8;
    dialog.cx = 230;
    dialog.cy = 116;
    // rad1's WS_GROUP starts the radio group and edt1's WS_GROUP ends it, so the auto radio
    // buttons switch only among All, Selection and Pages.
    dialog.items = {
        {"Static", "Printer: PDF file", -1, WS_VISIBLE | SS_LEFT, 0, 7, 7, 160, 8},
        {"Static", "&File:", -1, WS_VISIBLE | SS_LEFT, 0, 7, 22, 26, 8},
        {"Edit", "", edt4, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 36, 20, 130, 12},
        {"Button", "&All", rad1, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, 14, 50, 60, 10},
        {"Button", "&Selection", rad2, WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 14, 62, 60, 10},
        {"Button", "Pa&ges", rad3, WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 14, 76, 38, 10},
        {"Static", "&from:", -1, WS_VISIBLE | SS_LEFT, 0, 58, 77, 20, 8},
        {"Edit", "", edt1, WS_VISIBLE | WS_GROUP | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, 80, 75, 26, 12},
        {"Static", "&to:", -1, WS_VISIBLE | SS_LEFT, 0, 112, 77, 12, 8},
        {"Edit", "", edt2, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, 126, 75, 26, 12},
        {"Static", "&Copies:", -1, WS_VISIBLE | SS_LEFT, 0, 7, 99, 30, 8},
        {"Edit", "", edt3, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, 40, 97, 26, 12},
        // After what it frames: the group box's widget would hide the controls below it.
        {"Button", "Print range", -1, WS_VISIBLE | BS_GROUPBOX, 0, 7, 38, 159, 54},
        {"Button", "OK", IDOK, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 173, 7, 50, 14},
        {"Button", "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 173, 24, 50, 14},
    };
    return dialog;
}

// The value is read unsigned (FALSE). ok stays FALSE for an empty box or text that is not a
// number, so the caller's fallback is kept. For example, a cleared "from" box keeps the page it
// had.
UINT ReadNumber(HWND dialog, int id, UINT fallback)
{
    BOOL ok = FALSE;
    UINT value = ::GetDlgItemInt(dialog, id, &ok, FALSE);
    return ok ? value : fallback;
}

} // namespace

// PD_RETURNDC is always added, so an OK through DoModal makes the printer DC. The range starts as
// 1..0xFFFF, the widest a WORD holds. dmFields stays 0, so until it is set the DC is made without
// settings.
CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent)
    : CDialog(0, parent), m_template(PrintTemplate(printSetupOnly))
{
    m_pd.lStructSize = sizeof m_pd;
    m_pd.Flags = flags | PD_RETURNDC;
    m_pd.nFromPage = 1;
    m_pd.nToPage = 0xFFFF;
    m_pd.nMinPage = 1;
    m_pd.nMaxPage = 0xFFFF;
    m_pd.nCopies = 1;
    m_devMode.dmSize = sizeof m_devMode;
    SetTemplate(&m_template);
}

CPrintDialog::~CPrintDialog()
{
    DeletePrinterDC();
}

// The dialog owns m_pd.hDC. It is nulled after deletion so that a later call, or the destructor,
// does not delete it twice.
void CPrintDialog::DeletePrinterDC()
{
    if (m_pd.hDC) {
        ::DeleteDC(m_pd.hDC);
        m_pd.hDC = nullptr;
    }
}

// Any earlier DC is deleted first, so the dialog holds at most one. A zero dmFields passes no
// settings, leaving the device's defaults.
HDC CPrintDialog::CreatePrinterDC()
{
    DeletePrinterDC();
    if (m_strOutput.IsEmpty())
        return nullptr;
    m_pd.hDC =
        ::CreateDCA("WINSPOOL", GetDeviceName(), m_strOutput, m_devMode.dmFields ? &m_devMode : nullptr);
    return m_pd.hDC;
}

BOOL CPrintDialog::OnInitDialog()
{
    ::SetDlgItemTextA(m_hWnd, edt4, m_strOutput);
    // The boxes show the asked range within the document's. For example, from 1 with nMinPage 3
    // shows 3, and to 0xFFFF with nMaxPage 12 shows 12.
    UINT from = std::max<UINT>(m_pd.nFromPage, m_pd.nMinPage);
    UINT to = std::min<UINT>(m_pd.nToPage, m_pd.nMaxPage);
    ::SetDlgItemInt(m_hWnd, edt1, from, FALSE);
    ::SetDlgItemInt(m_hWnd, edt2, to, FALSE);
    ::SetDlgItemInt(m_hWnd, edt3, std::max<UINT>(m_pd.nCopies, 1), FALSE);
    // The selection is checked only when it was asked for and is not forbidden; PD_PAGENUMS takes
    // precedence over both.
    const bool selection = (m_pd.Flags & PD_SELECTION) && !(m_pd.Flags & PD_NOSELECTION);
    ::CheckRadioButton(m_hWnd, rad1, rad3, (m_pd.Flags & PD_PAGENUMS) ? rad3 : selection ? rad2 : rad1);
    // Without page numbers the range button and both page boxes are disabled, so only All or
    // Selection can be checked.
    if (m_pd.Flags & PD_NOPAGENUMS) {
        for (int id : {rad3, edt1, edt2})
            ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
    }
    if (m_pd.Flags & PD_NOSELECTION)
        ::EnableWindow(::GetDlgItem(m_hWnd, rad2), FALSE);
    return CDialog::OnInitDialog();
}

void CPrintDialog::OnDestroy()
{
    // The controls are read as the dialog goes, however it was closed (a button, a key, or the
    // modal hook's answer); DoModal takes them only for OK.
    char text[4096] = {};
    ::GetDlgItemTextA(m_hWnd, edt4, text, int(sizeof text));
    m_outputTaken = text;
    m_rangeTaken = ::IsDlgButtonChecked(m_hWnd, rad3) == BST_CHECKED;
    m_selectionTaken = ::IsDlgButtonChecked(m_hWnd, rad2) == BST_CHECKED;
    // Each fallback is the value held before the dialog, so a box left unreadable changes nothing.
    m_fromTaken = ReadNumber(m_hWnd, edt1, m_pd.nFromPage);
    m_toTaken = ReadNumber(m_hWnd, edt2, m_pd.nToPage);
    m_copiesTaken = ReadNumber(m_hWnd, edt3, m_pd.nCopies);
    m_taken = true;
    CDialog::OnDestroy();
}

// The DC and m_taken are cleared first, so a DC or values from an earlier run are never used. A
// result other than IDOK returns before anything is changed.
INT_PTR CPrintDialog::DoModal()
{
    DeletePrinterDC();
    m_taken = false;
    INT_PTR result = CDialog::DoModal();
    if (result != IDOK)
        return result;
    if (m_taken) {
        // An emptied file box keeps the previous output rather than clearing it.
        if (!m_outputTaken.IsEmpty())
            m_strOutput = m_outputTaken;
        // Page numbers win only when allowed, then the selection when allowed; otherwise all
        // pages. A range checked while PD_NOPAGENUMS is set falls back to all pages.
        bool range = m_rangeTaken && !(m_pd.Flags & PD_NOPAGENUMS);
        bool selection = !range && m_selectionTaken && !(m_pd.Flags & PD_NOSELECTION);
        m_pd.Flags = (m_pd.Flags & ~DWORD(PD_PAGENUMS | PD_SELECTION)) | (range       ? PD_PAGENUMS
                                                                          : selection ? PD_SELECTION
                                                                                      : PD_ALLPAGES);
        // Typed pages are held within the document's, the first never after the last.
        UINT from = std::clamp<UINT>(m_fromTaken, m_pd.nMinPage, m_pd.nMaxPage);
        // For example, with pages 1..10, a typed 12..5 becomes from 10, then to is clamped to
        // 10..10, giving 10..10.
        UINT to = std::clamp<UINT>(m_toTaken, from, m_pd.nMaxPage);
        m_pd.nFromPage = WORD(from);
        m_pd.nToPage = WORD(to);
        // Copies are held to 1..999, so a typed 0 prints one copy.
        m_pd.nCopies = WORD(std::clamp<UINT>(m_copiesTaken, 1, 999));
    }
    // The DC may still be null here (no output file); DoModal answers IDOK all the same, and
    // callers check GetPrinterDC.
    if (m_pd.Flags & PD_RETURNDC)
        CreatePrinterDC();
    return result;
}

// ---- CPrintInfo ---------------------------------------------------------------------------

CPrintInfo::CPrintInfo() : m_pPD(new CPrintDialog(FALSE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION))
{
}

CPrintInfo::~CPrintInfo()
{
    // Deleting the dialog also deletes any printer DC it holds.
    delete m_pPD;
}

UINT CPrintInfo::GetFromPage() const
{
    // Only a page-range job uses the typed first page, and never below the document's first. For
    // example, min 1 with from 3 gives 3; all pages give 1.
    return m_pPD->PrintRange() ? std::max<UINT>(m_pPD->m_pd.nFromPage, GetMinPage()) : GetMinPage();
}

UINT CPrintInfo::GetToPage() const
{
    // This mirrors GetFromPage. Without a range it answers the document's last page, 0xFFFF when
    // the view set none.
    return m_pPD->PrintRange() ? std::min<UINT>(m_pPD->m_pd.nToPage, GetMaxPage()) : GetMaxPage();
}

// ---- The view's print path ----------------------------------------------------------------

namespace {

// Where a document prints unless the user says otherwise: beside its file, else in the
// current folder under its title.
CString DefaultOutput(const CDocument* document)
{
    CString path = document ? document->GetPathName() : CString();
    if (!path.IsEmpty()) {
        // Either separator counts. A dot before the last separator belongs to a folder, so
        // "/a.v2/report" becomes "/a.v2/report.pdf", while "/a/report.txt" becomes
        // "/a/report.pdf".
        int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
        int dot = path.ReverseFind('.');
        if (dot > slash)
            path = path.Left(dot);
        return path + ".pdf";
    }
    CString title = document ? document->GetTitle() : CString();
    // Without a path the name is relative, so it lands in the current folder.
    if (title.IsEmpty())
        title = "Untitled";
    // A title is no path: its separators are not followed.
    title.Replace('/', '_');
    title.Replace('\\', '_');
    return title + ".pdf";
}

} // namespace

BOOL CView::OnPreparePrinting(CPrintInfo* info)
{
    return DoPreparePrinting(info);
}

// An output already set is kept; only an empty one gets the document's default.
BOOL CView::DoPreparePrinting(CPrintInfo* info)
{
    if (!info || !info->m_pPD)
        return FALSE;
    CPrintDialog* dialog = info->m_pPD;
    if (dialog->m_strOutput.IsEmpty())
        dialog->m_strOutput = DefaultOutput(m_pDocument);
    dialog->m_pd.hwndOwner = m_hWnd;
    // A direct print or a preview shows no dialog: the DC is made from the current settings and
    // file at once.
    if (info->m_bDirect || info->m_bPreview) {
        dialog->CreatePrinterDC();
    } else {
        // The page range offered is the document's; one that did not say has none to choose.
        if (info->GetMaxPage() == 0xFFFF)
            dialog->m_pd.Flags |= PD_NOPAGENUMS;
        else
            dialog->m_pd.Flags &= ~DWORD(PD_NOPAGENUMS);
        // Each showing of the dialog offers the document's whole range, replacing any range typed
        // before.
        dialog->m_pd.nFromPage = WORD(info->GetMinPage());
        dialog->m_pd.nToPage = WORD(info->GetMaxPage());
        if (dialog->DoModal() != IDOK)
            return FALSE; // the user cancelled: nothing printed, nothing said
    }
    // This catches both paths: a direct DC that could not be made, and an OK that made none.
    if (!dialog->GetPrinterDC()) {
        AfxMessageBox("The printer could not be opened.", MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

void CView::OnBeginPrinting(CDC*, CPrintInfo*) {}

void CView::OnPrint(CDC* dc, CPrintInfo*)
{
    // A page is drawn with the screen's drawing code. Views that print differently override this.
    OnDraw(dc);
}

void CView::OnEndPrinting(CDC*, CPrintInfo*) {}

// The modal loop is entered at construction and lives as long as the scope, through the dialog and
// all pages.
CPrintJobScope::CPrintJobScope() : m_loop(std::make_unique<qxui::CModalLoopBegin>()) {}

CPrintJobScope::~CPrintJobScope() = default;

bool CPrintJobScope::Refused() const
{
    return m_loop->Refused();
}

void CView::OnFilePrint()
{
    // The scope comes first, so the print dialog and any message below run inside the job's loop.
    const CPrintJobScope job;
    if (job.Refused())
        return;
    CPrintInfo info;
    const MSG* current = GetCurrentMessage();
    if (current && current->message == WM_COMMAND && LOWORD(current->wParam) == ID_FILE_PRINT_DIRECT)
        info.m_bDirect = TRUE;
    if (!OnPreparePrinting(&info))
        return;
    HDC printer = info.m_pPD->GetPrinterDC();
    if (!printer)
        return;

    // The title and output stay alive as locals because DOCINFOA keeps only pointers to their
    // text.
    CString title = m_pDocument ? m_pDocument->GetTitle() : CString();
    CString output = info.m_pPD->m_strOutput;
    DOCINFOA document{};
    document.cbSize = sizeof document;
    document.lpszDocName = title;
    document.lpszOutput = output;

    CDC dc;
    // The CDC only borrows the dialog's DC; each exit below detaches it, so ownership stays with
    // the dialog.
    dc.Attach(printer);
    dc.m_bPrinting = TRUE;
    CWaitCursor wait;
    OnBeginPrinting(&dc, &info);
    // OnEndPrinting still follows the OnBeginPrinting already made, even when the document never
    // starts.
    if (dc.StartDoc(&document) <= 0) {
        OnEndPrinting(&dc, &info);
        dc.Detach();
        AfxMessageBox("Failed to start printing.", MB_ICONEXCLAMATION);
        return;
    }
    bool failed = false;
    // The page range is fixed before the loop; a view that wants to stop earlier clears
    // m_bContinuePrinting.
    UINT first = info.GetFromPage();
    UINT last = info.GetToPage();
    try {
        for (info.m_nCurPage = first; info.m_nCurPage <= last; ++info.m_nCurPage) {
            // This first preparation lets the view stop before StartPage, so no blank page is
            // written after its last.
            OnPrepareDC(&dc, &info);
            if (!info.m_bContinuePrinting)
                break;
            if (dc.StartPage() <= 0) {
                failed = true;
                break;
            }
            // A new page starts with the DC's defaults: prepare it again.
            OnPrepareDC(&dc, &info);
            // The printable area in device pixels is turned into logical units by the mapping that
            // OnPrepareDC set.
            info.m_rectDraw.SetRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
            dc.DPtoLP(&info.m_rectDraw);
            OnPrint(&dc, &info);
            if (dc.EndPage() <= 0) {
                failed = true;
                break;
            }
            if (info.m_nCurPage == 0xFFFF)
                break; // the last page there can be; the counter would wrap
        }
    } catch (...) {
        // A page that failed to draw spoils the job: no half-written file is left.
        dc.AbortDoc();
        OnEndPrinting(&dc, &info);
        dc.Detach();
        throw;
    }
    // The system error is taken right after the call that failed, before AbortDoc or tracing can
    // change it.
    DWORD error = ERROR_SUCCESS;
    if (failed) {
        error = GetLastError();
        dc.AbortDoc();
        Trace("ui", "printing %s to %s failed", title.GetString(), output.GetString());
    } else if (dc.EndDoc() <= 0) {
        // The file is written at the document's end: a full disk or a missing folder is met here.
        error = GetLastError();
        failed = true;
    }
    OnEndPrinting(&dc, &info);
    dc.Detach();
    if (failed) {
        // The message becomes, for example, "Cannot write /docs/a.pdf: <system reason>", or ends
        // with "." when there is no reason text.
        const char* reason = error != ERROR_SUCCESS ? SystemMessageText(error) : nullptr;
        CString text = output.IsEmpty() ? CString("Printing failed") : "Cannot write " + output;
        AfxMessageBox(reason != nullptr ? text + ": " + reason : text + ".", MB_ICONEXCLAMATION);
    }
}
