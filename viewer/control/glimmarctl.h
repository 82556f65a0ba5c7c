// The viewer control: the control a page embeds to show a form. It reads the page's
// parameters, may ask the version checker whether the viewer is recent enough, downloads the
// form through its data path (COrvaneDataPath) and opens the downloaded copy in its own
// document, frame and view (glimmarocx.h). It answers the container's safety questions, reports
// its ready state (0 made, 1 parameters loaded, 4 the download ended, whether a form opened or
// not), decides its border, and hands the page's user to the identity component for forms of
// type 1.
//
// What the module sets up: the class is registered under "Dellora.OrvaneView.1" with
// COleControlFactory<CGlimmarCtl> and CLSID_GlimmarOcx; the language resources (strings 1007,
// 1008, accelerators 206, menu 205) through the module's resource handle. The constructor uses
// no module global: a control can be made (and tested) without the module's application object.
#ifndef QX_CONTROL_GLIMMARCTL_H
#define QX_CONTROL_GLIMMARCTL_H

#include "activexdoc.h"

#include "glimmarviewdoc.h"

#include "ui/datapath.h"

#include "base/modalobserver.h"

#include "com/objsafe.h"

#include <functional>
#include <vector>

class CGlimmarCtl;
class CGlimmarOcxDoc;

DEFINE_GUID(LIBID_GlimmarOCXLib, 0x367A49A4, 0xC00F, 0x11D0, 0x8A, 0x67, 0x00, 0x60, 0x8C, 0x61, 0xE0, 0xD7);
DEFINE_GUID(DIID__DGlimmarOcx, 0x367A49A5, 0xC00F, 0x11D0, 0x8A, 0x67, 0x00, 0x60, 0x8C, 0x61, 0xE0, 0xD7);
DEFINE_GUID(DIID__DGlimmarOcxEvents, 0x367A49A6, 0xC00F, 0x11D0, 0x8A, 0x67, 0x00, 0x60, 0x8C, 0x61, 0xE0,
            0xD7);
DEFINE_GUID(CLSID_GlimmarOcx, 0x367A49A7, 0xC00F, 0x11D0, 0x8A, 0x67, 0x00, 0x60, 0x8C, 0x61, 0xE0, 0xD7);
DEFINE_GUID(CLSID_GlimmarOcxPropPage, 0x367A49A8, 0xC00F, 0x11D0, 0x8A, 0x67, 0x00, 0x60, 0x8C, 0x61, 0xE0,
            0xD7);
// The identity component outside the system: told the page's host and user for forms of type 1.
DEFINE_GUID(CLSID_IdentityComponent, 0xADB11F6E, 0x0A30, 0x4D5F, 0x80, 0xC6, 0x33, 0x03, 0xD3, 0xB8, 0x9B,
            0xF7);
DEFINE_GUID(IID_IIdentityComponent, 0xA793478D, 0x1B12, 0x47B6, 0x9F, 0x8F, 0xE2, 0x44, 0x32, 0x6C, 0xA0,
            0xD3);

#define GLIMMAR_VERSIONCHECKER_PROGID "quillmark.versionchecker"
#define GLIMMAR_PRODUCT_NAME "OrvaneViewer"

// Dispatch ids of _DGlimmarOcx.
enum : DISPID {
    kGlimmarDocumentPath = 1,
    kGlimmarForm = 2,
    kGlimmarSrc = 3,
};

// The control's start message, posted by WM_CREATE.
constexpr UINT WM_GLIMMAR_START = 0x80AB;
// The reload command.
constexpr UINT ID_GLIMMAR_RELOAD = 32780;

// The control's data path: the form's download, the server that delivered it, and the
// temporary file that holds it once complete.
class COrvaneDataPath : public CCachedDataPathProperty
{
public:
    explicit COrvaneDataPath(CGlimmarCtl* control = nullptr);
    ~COrvaneDataPath() override;

    void SetOwner(CGlimmarCtl* control);
    // Deletes the temporary file, forgets the server and the download.
    void ResetData() override;
    // Whether a complete download is held (in the cache, from its last notification on).
    BOOL HasDownload() const { return m_downloaded; }
    // The download in a temporary file "OV..." for the document to read (made again from the
    // cache when it was deleted); empty when it cannot be made.
    CString MakeTempFile();
    // Deletes the temporary file: once the form is read nothing needs it, and a viewer that is
    // killed leaves nothing behind.
    void DeleteTempFile();
    // The host of the address the form came from (after redirects); its port is kept.
    CString GetServerName();
    // The host, with ":" and the port when it is not 80.
    CString GetServerAddress();

    CString m_tempFile;
    CString m_server;
    CString m_url;
    WORD m_port = 80;

protected:
    void OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCSTR statusText) override;
    void OnDataAvailable(DWORD size, DWORD flags) override;

private:
    // Writes the cache to a new temporary file; FALSE (nothing left behind) when it cannot.
    BOOL WriteTempFile();

    CGlimmarCtl* m_owner = nullptr;
    BOOL m_downloaded = FALSE;
};

// What IObjectSafety answers for an interface the control exposes: enabled options, or
// E_NOINTERFACE; supported is always both options.
HRESULT GlimmarSafetyOptions(REFIID iid, DWORD* enabled);
// Whether the container may set these options on an exposed interface (S_OK or E_FAIL).
HRESULT GlimmarSetSafetyOptions(REFIID iid, DWORD mask, DWORD enabled);

// The style of a window without a border (the control's choice, which its frame and view share).
inline void RemoveBorder(BOOL noBorder, CREATESTRUCT& create)
{
    if (noBorder) {
        create.style &= ~WS_BORDER;
        create.dwExStyle &= ~WS_EX_CLIENTEDGE;
    }
}

// The user id of a page's cookie: every %XX escape decoded, the "userid" part (any case);
// empty when there is none.
CString UserIdOfCookie(const CString& cookie);
// Decodes the %XX escapes of a text (an incomplete escape stays as it is).
CString DecodeUrlEscapes(const CString& text);
// The browser version in a navigator's version text: the number after "MSIE", -1 without one.
double BrowserVersionOfText(const CString& appVersion);
// The query of an address (from "?" up to "#"), or empty.
CString QueryOfUrl(const CString& url);
// The value of name='value' in a page's query, the name compared without case; empty when
// absent.
CString HostNameOfQuery(const CString& query, LPCSTR name = "HostName");
// The protocol ("http:") and path ("/forms/a.htm") of a page's address; empty when it has none.
CString ProtocolOfUrl(const CString& url);
CString PathnameOfUrl(const CString& url);

class IHostPage;
// The page hosting a form view of the viewer control, as its links need it; null for a view of
// no control or a control outside a page. Used on the view's thread, until the next call.
IHostPage* FindControlHostPage(HWND view);

class CGlimmarCtl : public CActiveXDocControl
{
    DECLARE_DYNAMIC(CGlimmarCtl)
public:
    // A box or dialog of the control's own: modal for the container (PreModalDialog) while it
    // is up, and the control kept (a reference) until it is down, since the container may let the
    // control go in its loop and the end gives the container its frame back through it.
    class CModal
    {
    public:
        explicit CModal(CGlimmarCtl& control) : m_control(control)
        {
            m_control.ExternalAddRef();
            m_control.PreModalDialog();
        }
        ~CModal()
        {
            m_control.PostModalDialog();
            m_control.ExternalRelease();
        }
        CModal(const CModal&) = delete;
        CModal& operator=(const CModal&) = delete;

    private:
        CGlimmarCtl& m_control;
    };

    CGlimmarCtl();
    ~CGlimmarCtl() override;

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    void OnClose(DWORD saveOption) override;
    void OnGetControlInfo(LPCONTROLINFO info) override;
    void OnMnemonic(LPMSG msg) override;
    BOOL PreCreateWindow(CREATESTRUCT& create) override;

    // ---- The download
    COrvaneDataPath& GetDataPath() { return m_dataPath; }
    CString GetDocumentPath() const { return m_documentPath; }
    // A new document path: the last download is reset (its file deleted) and a new one starts.
    void SetDocumentPath(LPCSTR path);
    // The last notification of a complete download: the form opens.
    void OnFormDownloaded();
    // The last notification of a download that failed: reported once, the form stays missing.
    void OnDownloadFailed(HRESULT result, const CString& error);
    void SetProgress(ULONG progress, ULONG progressMax);
    ULONG GetProgress() const { return m_progress; }
    ULONG GetProgressMax() const { return m_progressMax; }
    // The address of the server that delivered the form ("host" or "host:port"), or empty.
    CString GetServerAddress() { return m_dataPath.GetServerAddress(); }
    // The form's address as the operator knows it: what was downloaded (after redirects), else
    // the document path.
    CString GetFormAddress() const;
    // The form opening now was asked for by a script (its page's open, a link's RunClick), not
    // by the operator (the first load, F5).
    bool IsLoadAskedByScript() const { return m_loadAskedByScript; }

    // ---- The document
    CGlimmarOcxDoc* GetDocument() const { return m_document; }
    void SetDocument(CGlimmarOcxDoc* document) { m_document = document; }
    // The frame's active view, or null.
    CView* GetActiveView() const;
    BOOL HasNoBorder() const { return m_noBorder; }

    // ---- The form's frame: what its frame object tells its document, passed on
    enum class EFormEvent { Open, Ended, ExchangeError };
    // Traced, and told to m_onFormEvent when set (code: 0 the form opened, else a GUI event's).
    void OnFormEvent(EFormEvent event, int code);
    std::function<void(EFormEvent event, int code)> m_onFormEvent;

    // ---- The page
    // The client site's container as a dispatch interface (with a reference), or null.
    IDispatch* GetContainerDispatch() const;
    // The page's navigator version (after "MSIE"), or -1.
    double GetBrowserVersion() const;
    // The page's address, or empty.
    CString GetPageUrl() const;

    // Run by the start message; public for the hosts that drive a control without a loop.
    void CheckViewerVersion();
    void DecideBorder();
    void HandOverIdentity();

    // Parameters as read (the version checker's).
    BOOL m_checkVersion = TRUE;
    CString m_versionRequired;
    CString m_updateMessage;
    CString m_updateUrl;

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnDestroy();
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg LRESULT OnStart(WPARAM, LPARAM);
    afx_msg void OnReload();

private:
    HRESULT GetDocumentPathProperty(BSTR* path);
    HRESULT PutDocumentPathProperty(BSTR path);
    HRESULT GetFormProperty(IDispatch** form);
    // Shows text in a box between PreModalDialog and PostModalDialog.
    void ShowMessage(const CString& text, UINT type);
    // A form's open (a download's, a reload's) ends the form that runs and reads another: it
    // waits while that form's entries run (a script's box, a set point's dialog, a menu; their
    // frames hold its objects) and while an open is under way (its boxes let messages in), and
    // runs after them on this control, found again by its window (none: nothing runs). TRUE
    // when `act` was put off.
    bool PutOffWhileBusy(std::function<void(CGlimmarCtl&)> act);
    // The open of the form downloaded last.
    void OpenDownload();
    // The load the form shown now began with (CGlimmarOcxView), 0 when no form runs there: not
    // stopped, failed, closing or ended.
    unsigned RunningLoad() const;

    // An open under way; what waits for it runs after the outermost. The control is kept (a
    // reference) meanwhile: the container may let it go in the open's boxes.
    class COpening
    {
    public:
        explicit COpening(CGlimmarCtl& control) : m_control(control)
        {
            control.ExternalAddRef();
            ++control.m_opening;
        }
        ~COpening();
        COpening(const COpening&) = delete;
        COpening& operator=(const COpening&) = delete;

    private:
        CGlimmarCtl& m_control;
    };

    struct XObjectSafety : public CInterfacePart<IObjectSafety>
    {
        HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
        HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
    } m_xObjectSafety;

    // What the unit answered the connection of the form shown, for a container that tells why
    // the form shows nothing of it (the document's worker keeps the record): a form without a
    // form, or whose tables name no tag, asked nothing.
    struct XUnitAnswers : public CInterfacePart<IGMEUnitAnswers>
    {
        HRESULT GetUnitAnswers(LONG* state, BSTR* reason) override;
    } m_xUnitAnswers;

    COrvaneDataPath m_dataPath;
    ULONG m_progress = 0;
    ULONG m_progressMax = 0;
    ULONG m_progressCounter = 0;
    CString m_documentPath;
    CGlimmarOcxDoc* m_document = nullptr;
    CString m_noBorderParam;
    BOOL m_noBorder = FALSE;
    IDispatch* m_identity = nullptr;
    HACCEL m_accelerators = nullptr;
    bool m_hooked = false;
    bool m_failureReported = false;
    int m_opening = 0;
    std::vector<std::function<void()>> m_afterOpen;
    // Counts the document paths given: an open put off is of the download it was told of.
    unsigned m_downloads = 0;
    // Whoever asked for the document path (a script's entry): a failure's box, told once the
    // download ended, counts among that entry's boxes.
    CModalLoopToken m_downloadAsker;
    // While the form a script asked for opens: its start's boxes are charged (CGlimmarOcxView).
    bool m_loadAskedByScript = false;
    // The load of the form whose script asked for the download under way (0: the operator's): a
    // form stopped or ended before the download did opens nothing more.
    unsigned m_askingLoad = 0;
    // The form shown, as GetFormAddress answered when it opened: the operator's reload asks for it
    // again when the control no longer holds its download (a later open failed or was dropped).
    CString m_shownAddress;
};

#endif
