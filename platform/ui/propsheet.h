// The framework's property sheets: a dialog of pages on a tab control, with OK, Cancel and
// (unless PSH_NOAPPLYNOW) Apply. Each page is a child dialog made from its own template when it
// is first shown; leaving a page asks it (OnKillActive: its data exchange), and OK asks the
// active page before every shown page gets OnOK. DoModal goes through the modal hook as any
// dialog does, with the sheet's caption.
#ifndef QX_UI_PROPSHEET_H
#define QX_UI_PROPSHEET_H

#include "ui/dialog.h"
#include "ui/tabctrl.h"

#include <vector>

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5

// Ids of the sheet's own controls.
#define AFX_IDC_TAB_CONTROL 0x3020
#define ID_APPLY_NOW 0x3021

typedef struct _PROPSHEETHEADERA
{
    DWORD dwSize = sizeof(_PROPSHEETHEADERA);
    DWORD dwFlags = PSH_DEFAULT;
    HWND hwndParent = nullptr;
    LPCSTR pszCaption = nullptr;
    UINT nStartPage = 0;
} PROPSHEETHEADERA;
typedef PROPSHEETHEADERA PROPSHEETHEADER;

class CPropertySheet;

class QX_EXPORT CPropertyPage : public CDialog
{
    DECLARE_DYNAMIC(CPropertyPage)

public:
    // The page's template and, when not 0, a string of its caption in place of the template's.
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    CPropertyPage();
    // A page that goes before its sheet leaves it.
    ~CPropertyPage() override;

    // Marks the page changed: the sheet's Apply button is enabled while a page is.
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_modified; }
    CPropertySheet* GetSheet() const { return m_sheet; }
    // The caption its tab shows.
    CString GetCaption() const;

    // The page becomes the active one: FALSE keeps the sheet on the page it was on. The first
    // time only its OnInitDialog exchange has run; afterwards the controls are exchanged again.
    virtual BOOL OnSetActive();
    // The page is left (another tab, OK, Apply): FALSE keeps it active (its exchange failed).
    virtual BOOL OnKillActive();
    // The sheet ended with OK or Cancel; every page that was shown hears it.
    void OnOK() override;
    void OnCancel() override;
    // Apply: by default OnOK.
    virtual BOOL OnApply();
    // Cancel asks each shown page first; FALSE keeps the sheet open.
    virtual BOOL OnQueryCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertySheet;
    CPropertySheet* m_sheet = nullptr;
    UINT m_captionId = 0;
    BOOL m_modified = FALSE;
    bool m_firstSetActive = true;
    SDialogTemplate m_childTemplate; // the template as a child of the sheet
};

class QX_EXPORT CPropertySheet : public CWnd
{
    DECLARE_DYNAMIC(CPropertySheet)

public:
    CPropertySheet();
    explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    // Takes a page out (its window too); the active page cannot be the last one left.
    void RemovePage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // Before the sheet exists: the page it opens on. Afterwards: leaves the active page (which
    // may refuse) and shows this one.
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    CTabCtrl* GetTabControl() const;
    void SetTitle(LPCSTR title, UINT style = 0);

    // Shows the sheet modally; IDOK, IDCANCEL, or -1 when it could not be made.
    virtual INT_PTR DoModal();
    // A modeless sheet (without OK, Cancel and Apply).
    virtual BOOL Create(CWnd* parent = nullptr, DWORD style = DWORD(-1), DWORD exStyle = 0);
    // Acts as if the user pressed one of the sheet's buttons.
    BOOL PressButton(int button);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* msg) override;

    PROPSHEETHEADERA m_psh;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    afx_msg void OnOK();
    afx_msg void OnCancel();
    afx_msg void OnApplyNow();
    afx_msg void OnSelChanging(NMHDR* header, LRESULT* result);
    afx_msg void OnSelChange(NMHDR* header, LRESULT* result);

private:
    friend class CPropertyPage;
    bool BuildTemplate(bool modal);
    bool ShowPage(int index);
    bool LeaveActivePage();
    void PageModified();
    CWnd* m_pParentWnd = nullptr;
    CString m_caption;
    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    bool m_modal = false;
    SDialogTemplate m_template;
    CTabCtrl m_tab;
};

#endif
