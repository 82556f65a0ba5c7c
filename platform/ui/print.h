// Printing: CPrintInfo (a print job's pages and state, handed to the view's print path) and
// CPrintDialog, whose printer is the drawing layer's: pages go to a PDF file. The dialog is a
// modal dialog like any other, so the modal hook answers it (ids below).
#ifndef QX_UI_PRINT_H
#define QX_UI_PRINT_H

#include "ui/dialog.h"
#include "ui/docview.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <memory>

namespace qxui {
class CModalLoopBegin;
}

// PRINTDLG flags the framework uses.
#define PD_ALLPAGES 0x00000000
#define PD_SELECTION 0x00000001
#define PD_PAGENUMS 0x00000002
#define PD_NOSELECTION 0x00000004
#define PD_NOPAGENUMS 0x00000008
#define PD_PRINTTOFILE 0x00000020
#define PD_RETURNDC 0x00000100
#define PD_RETURNDEFAULT 0x00000400
#define PD_USEDEVMODECOPIES 0x00040000
#define PD_HIDEPRINTTOFILE 0x00100000

// The print dialog's controls, by the ids of the system's print dialog: all pages, the
// selection (offered unless PD_NOSELECTION), a page range, its first and last page, the copies,
// and the PDF file the pages go to.
#define rad1 0x0420
#define rad2 0x0421
#define rad3 0x0422
#define edt1 0x0480
#define edt2 0x0481
#define edt3 0x0482
#define edt4 0x0483

// The system's PRINTDLG. hDevMode and hDevNames are global memory handles (ui/commdlg.h).
typedef struct tagPDA
{
    DWORD lStructSize;
    HWND hwndOwner;
    HANDLE hDevMode;
    HANDLE hDevNames;
    HDC hDC;
    DWORD Flags;
    WORD nFromPage;
    WORD nToPage;
    WORD nMinPage;
    WORD nMaxPage;
    WORD nCopies;
    HINSTANCE hInstance;
    LPARAM lCustData;
    void* lpfnPrintHook;
    void* lpfnSetupHook;
    LPCSTR lpPrintTemplateName;
    LPCSTR lpSetupTemplateName;
    HANDLE hPrintTemplate;
    HANDLE hSetupTemplate;
} PRINTDLGA, *LPPRINTDLGA;

class QX_EXPORT CPrintDialog : public CDialog
{
    DECLARE_DYNAMIC(CPrintDialog)

public:
    explicit CPrintDialog(BOOL printSetupOnly,
                          DWORD flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS |
                                        PD_HIDEPRINTTOFILE | PD_NOSELECTION,
                          CWnd* parent = nullptr);
    ~CPrintDialog() override;

    PRINTDLGA m_pd{};
    // Paper and resolution of the printer (A4 portrait, 300 dpi unless set).
    DEVMODEA m_devMode{};
    // The PDF file the pages go to.
    CString m_strOutput;

    // Shows the dialog (through the modal hook); with OK the printer DC is made in m_pd.hDC
    // (PD_RETURNDC). IDOK, IDCANCEL, or -1 when the DC could not be made.
    INT_PTR DoModal() override;
    // The printer DC for the current settings, without asking (owned by the dialog). Null when
    // there is no output file or the DC could not be made.
    HDC CreatePrinterDC();
    HDC GetPrinterDC() const { return m_pd.hDC; }
    BOOL PrintAll() const { return !(m_pd.Flags & (PD_PAGENUMS | PD_SELECTION)); }
    BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
    BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
    int GetFromPage() const { return m_pd.nFromPage; }
    int GetToPage() const { return m_pd.nToPage; }
    int GetCopies() const { return m_pd.nCopies; }
    CString GetDeviceName() const { return "PDF"; }

protected:
    DECLARE_MESSAGE_MAP()
    BOOL OnInitDialog() override;
    afx_msg void OnDestroy();

private:
    void DeletePrinterDC();

    SDialogTemplate m_template;
    // What the controls held when the dialog closed.
    bool m_taken = false;
    bool m_rangeTaken = false;
    bool m_selectionTaken = false;
    UINT m_fromTaken = 0;
    UINT m_toTaken = 0;
    UINT m_copiesTaken = 1;
    CString m_outputTaken;
};

// A print from its start to its end is one modal loop for the thread's modal observer
// (base/modalobserver.h), as a dialog is: whatever waits while it runs (its print dialog, a
// question, the turns of its cancel box, which serve the thread's messages and so its timers)
// runs inside it, and a print a script's entry asks for counts as one of the entry's boxes, the
// dialog within it counting for nothing more. Held by every print the system makes, from before
// its dialog: the view's print, the list printer, the chart's. A print the observer refuses is
// not made: the caller prints nothing and answers as for a cancel.
class QX_EXPORT CPrintJobScope
{
public:
    CPrintJobScope();
    ~CPrintJobScope();
    CPrintJobScope(const CPrintJobScope&) = delete;
    CPrintJobScope& operator=(const CPrintJobScope&) = delete;
    bool Refused() const;

private:
    std::unique_ptr<qxui::CModalLoopBegin> m_loop;
};

class QX_EXPORT CPrintInfo
{
public:
    CPrintInfo();
    ~CPrintInfo();
    CPrintInfo(const CPrintInfo&) = delete;
    CPrintInfo& operator=(const CPrintInfo&) = delete;

    CPrintDialog* m_pPD;
    BOOL m_bDirect = FALSE;  // print without the dialog
    BOOL m_bPreview = FALSE; // there is no preview here; kept for the views that ask
    BOOL m_bContinuePrinting = TRUE;
    UINT m_nCurPage = 1;
    UINT m_nNumPreviewPages = 0;
    CString m_strPageDesc;
    LPVOID m_lpUserData = nullptr; // the view's own data for the job
    CRect m_rectDraw;              // the printable area of the page, in logical units

    // The pages the document has (0xFFFF for the maximum: the view ends the job itself, by
    // clearing m_bContinuePrinting, or after the first page).
    void SetMinPage(UINT page) { m_pPD->m_pd.nMinPage = WORD(std::min<UINT>(page, 0xFFFF)); }
    void SetMaxPage(UINT page) { m_pPD->m_pd.nMaxPage = WORD(std::min<UINT>(page, 0xFFFF)); }
    UINT GetMinPage() const { return m_pPD->m_pd.nMinPage; }
    UINT GetMaxPage() const { return m_pPD->m_pd.nMaxPage; }
    UINT GetFromPage() const;
    UINT GetToPage() const;
    UINT GetOffsetPage() const { return GetFromPage() - GetMinPage(); }
};

#endif
