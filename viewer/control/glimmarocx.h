// The viewer control's document, frame and view, and the template that makes them inside the
// control: the document comes empty with the control's window and is filled when the download
// completed; the view chooses the unit's address, draws the loading screen while there is no
// form, and offers the page's context menu.
#ifndef QX_CONTROL_GLIMMAROCX_H
#define QX_CONTROL_GLIMMAROCX_H

#include "activexdoc.h"
#include "glimmardoc.h"
#include "glimmarview.h"

class CGlimmarCtl;
class CHyperRunView;
class CMenu;

// Commands of the view's context menu.
constexpr UINT ID_GLIMMAR_SETTINGS = 32797;
constexpr UINT ID_GLIMMAR_ABOUT = 32781;
constexpr UINT ID_GLIMMAR_COMM_ONOFF = 32808;
// Resources of the language module.
constexpr UINT IDR_GLIMMAR_CONTEXTMENU = 205;
constexpr UINT IDR_GLIMMAR_ACCELERATORS = 206;
constexpr UINT IDS_GLIMMAR_FORM_MISSING = 1007;
constexpr UINT IDS_GLIMMAR_DOWNLOAD_FAILED = 1008;

// A text of the language module (the fallback when it has none), its first "%s" replaced by
// insert when one is given.
CString GlimmarText(UINT id, LPCSTR fallback, LPCSTR insert = nullptr);

// The loading screen's settings (the module reads them from the profile once).
struct SLoadingScreenSettings
{
    CString m_text; // empty: string 1006
    CString m_fontFace = "Futura";
    LONG m_fontHeight = 16; // the font's height field
    int m_boxWidth = 200;
    int m_boxHeight = 50;
    DWORD m_backColor = 0x8000000F; // OLE colours
    DWORD m_foreColor = 0x80000002;
};
// The settings in force; the defaults until the module sets others.
const SLoadingScreenSettings& GetLoadingScreenSettings();
void SetLoadingScreenSettings(const SLoadingScreenSettings& settings);

// The access level that chooses the setup variant: the type of the view's form document
// (1 takes the address-only setup); 2 without one.
int GetActiveAccessLevel(CView* view);

class CGlimmarActiveXDocTemplate : public CActiveXDocTemplate
{
    DECLARE_DYNAMIC(CGlimmarActiveXDocTemplate)
public:
    CGlimmarActiveXDocTemplate();

    // The downloaded form's temporary file, empty until the download completed.
    CString GetDocumentFileName() const override;
    // Ends the form open now, then opens the downloaded form only once the download ended;
    // otherwise (and when that open fails) the document stays, empty. Null, opening nothing,
    // when the window was closed under the form's end, and for an open asked meanwhile.
    CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;

    CGlimmarCtl* m_control = nullptr;
    // Where the form being opened comes from, for the document to take before its body is read:
    // the form's global code and Initialize scripts run inside the open.
    BYTE m_openingServerLess = TRUE;
    CString m_openingServer;
    CString m_openingOrigin;

private:
    // The document's form ends, the operator asked first about what it did not record: FALSE
    // when the operator cancelled that question, after which nothing is read in its place.
    BOOL EndOpenForm();
    BOOL m_ending = FALSE;
};

class CGlimmarOcxDoc : public CGlimmarDoc
{
    DECLARE_DYNCREATE(CGlimmarOcxDoc)
public:
    CGlimmarOcxDoc();

    // CGlimmarDoc's; after a load the view gets the process's data server.
    void Serialize(CArchive& ar) override;
    void DeleteContents() override;
    // Takes the form's origin from the template first, so that the same-host rule holds from
    // the form's first line.
    BOOL OnOpenDocument(LPCSTR path) override;

    // The control whose template made the document, or null.
    CGlimmarCtl* GetControl() const;
    // Opens the control's form again through the template.
    void Reload();
    // The form's frame tells the control (OnFormEvent).
    void OnFormOpen(IHyperRunView* view, int code) override;
    void OnFormEnded(IHyperRunView* view) override;
    void OnExchangeError(IHyperRunView* view) override;
    BOOL HasForm() const { return !m_noForm; }
    CString GetFormServer() const override { return m_serverLess ? CString() : m_formServer; }
    CString GetFormOrigin() const override { return m_serverLess ? CString() : m_formOrigin; }
    // Messages about the form's file name its address, never the downloaded copy.
    void ReportSaveLoadException(LPCSTR path, const CException* e, BOOL saving, UINT defaultPrompt) override;
    CString FormAddressOf(LPCSTR path) const override;

    BYTE m_serverLess = TRUE;
    BYTE m_noForm = TRUE;
    // The host that delivered the form and where the form came from (set with the server-less
    // flag).
    CString m_formServer;
    CString m_formOrigin;
};

class CGlimmarOcxFrame : public CFrameWnd
{
    DECLARE_DYNCREATE(CGlimmarOcxFrame)
public:
    // The control's border choice applies to the frame too.
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    CGlimmarCtl* GetControl() const;

    BYTE m_noBorder = 0;

protected:
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnClose();
    afx_msg void OnDestroy();

private:
    // The window went under a running script of this view: the frame, which the form's open may
    // still be under, goes after the view, once the script's outermost entry has returned.
    CHyperRunView* m_entryView = nullptr;
};

class CGlimmarOcxView : public CGlimmarView
{
    DECLARE_DYNCREATE(CGlimmarOcxView)
public:
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;

    // The control of the view's frame, or null.
    CGlimmarCtl* GetControl() const;
    CGlimmarOcxDoc* GetOcxDoc() const;

    // The unit's address at start: the page's HostName query, a station port other than 502,
    // the delivering server for type 1, else as set (see the note viewer-control.md).
    void ChooseAddress(const CString& hostNameQuery);
    // Draws the loading screen (the form is missing when the control is not loading).
    void DrawLoadingScreen(CDC* dc);
    // The page's context menu at (x, y) in the control's client coordinates; the command chosen,
    // or 0.
    UINT ShowContextMenu(int x, int y) override;
    IDispatch* GetPageWindowDispatch() const override;
    IDispatch* GetPageDocumentDispatch() const override;
    // Removes the items the document's state does not allow; FALSE when nothing is left.
    BOOL PrepareContextMenu(CMenu* menu);
    // The load whose form runs in the view now, 0 when none does (stopped, failed, closing, or
    // no form): the mark of a script's ask, compared when its download ends.
    unsigned RunningLoad();

    BYTE m_noBorder = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnGetDocumentPath(WPARAM, LPARAM);
    afx_msg void OnAbout();
    afx_msg void OnCommOnOff();
    afx_msg void OnCommSettings();
    afx_msg void OnReload();

private:
    class CLoadCharge;
    void PostOpenCom();
    HACCEL m_accelerators = nullptr;
    // The form this view began last (OnInitialUpdate), numbered across the views of the process
    // (a window's handle may come back with another view): what a load's start shows belongs to
    // that load.
    unsigned m_load = 0;
};

#endif
