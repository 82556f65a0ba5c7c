// Frames and templates: CFrameWnd with its view pane (AFX_IDW_PANE_FIRST), the template of a
// single-document program (CSingleDocTemplate: one document, one frame, one view), the
// recent-file list, and CWaitCursor.
#ifndef QX_UI_FRAME_H
#define QX_UI_FRAME_H

#include "ui/docview.h"

// Frame styles: the document's title goes into the caption.
#define FWS_ADDTOTITLE 0x00008000L

// Prompts the framework shows.
#define AFX_IDS_OPENFILE 0xF000
#define AFX_IDS_SAVEFILE 0xF001

class QX_EXPORT CFrameWnd : public CWnd
{
    DECLARE_DYNAMIC(CFrameWnd)

public:
    static const CRect rectDefault;

    CFrameWnd();
    ~CFrameWnd() override;

    // The frame's own title; the caption is "<document> - <title>" with FWS_ADDTOTITLE.
    CString m_strTitle;

    // A top-level frame (or a child of `parent`). The context makes its view in the pane.
    BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCSTR menuName = nullptr,
                DWORD exStyle = 0, CCreateContext* context = nullptr);
    // The same from resources of `resourceId`: its string (the title, up to the first '\n'),
    // its menu and its accelerator table, when the module has them.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);

    CView* GetActiveView() const { return m_pViewActive; }
    // Makes `view` the active one; with `notify` the old and new views hear OnActivateView.
    void SetActiveView(CView* view, BOOL notify = TRUE);
    virtual CDocument* GetActiveDocument();
    // Makes the context's view class as a child with `id` (the pane by default).
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    // After the document is ready: the pane becomes the active view, every view gets
    // OnInitialUpdate, the caption is set, and the frame is shown when asked.
    void InitialUpdateFrame(CDocument* document, BOOL makeVisible);
    virtual void OnUpdateFrameTitle(BOOL addToTitle);
    // The pane fills the client area.
    virtual void RecalcLayout(BOOL notify = TRUE);
    virtual void ActivateFrame(int cmdShow = -1);

    // Commands go to the active view (and its document), the frame, then the application.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // Keys of the frame's accelerator table become the frame's commands.
    BOOL PreTranslateMessage(MSG* msg) override;

    // The frame's accelerator table (LoadFrame's, when the module has one), owned; or null.
    HACCEL m_hAccelTable = nullptr;
    // While set, a click asks for help instead of acting: the frame's views translate no keys.
    BOOL m_bHelpMode = FALSE;
    void PostNcDestroy() override;
    BOOL PreCreateWindow(CREATESTRUCT& create) override;

protected:
    DECLARE_MESSAGE_MAP()
    virtual BOOL OnCreateClient(LPCREATESTRUCT create, CCreateContext* context);
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg LRESULT OnInitMenuPopup(WPARAM menu, LPARAM);
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);

    CView* m_pViewActive = nullptr;
    HMENU m_hMenuDefault = nullptr; // the frame's menu, owned

    friend class CView;
};

// The recent-file list: kept in the profile section "Recent File List" as "File1".."FileN",
// the most recent first, at most 16 entries.
class QX_EXPORT CRecentFileList
{
public:
    static constexpr int kMaxSize = 16;

    // `size` is held within 1..16; `entryFormat` is like "File%d".
    CRecentFileList(UINT start, LPCSTR section, LPCSTR entryFormat, int size);
    virtual ~CRecentFileList() = default;

    int GetSize() const { return m_size; }
    // Entry `index` (0: the most recent); an empty string past the entries.
    CString operator[](int index) const;
    int GetCount() const { return int(m_names.size()); }
    // Puts `path` first; the same path (compared as written) is not kept twice.
    virtual void Add(LPCSTR path);
    virtual void Remove(int index);
    virtual void ReadList();
    virtual void WriteList();

    UINT m_nStart;

private:
    CString m_section;
    CString m_entryFormat;
    int m_size;
    std::vector<CString> m_names;
};

class QX_EXPORT CDocTemplate : public CCmdTarget
{
    DECLARE_DYNAMIC(CDocTemplate)

public:
    ~CDocTemplate() override;

    enum Confidence {
        noAttempt,
        maybeAttemptForeign,
        maybeAttemptNative,
        yesAttemptForeign,
        yesAttemptNative
    };

    virtual POSITION GetFirstDocPosition() const = 0;
    virtual CDocument* GetNextDoc(POSITION& position) const = 0;
    virtual void AddDocument(CDocument* document);
    virtual void RemoveDocument(CDocument* document);
    // A new document of the template's class (null when the class cannot be made).
    virtual CDocument* CreateNewDocument();
    // A new frame for the document (with its view), or null; `other` is an existing frame.
    virtual CFrameWnd* CreateNewFrame(CDocument* document, CFrameWnd* other);
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL makeVisible = TRUE);
    // Opens `path` (null: a new document). Null when that failed.
    virtual CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) = 0;
    virtual void SetDefaultTitle(CDocument* document) = 0;
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);

    // The fields of the template's string resource, separated by line feeds.
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };
    // FALSE (and an empty text) when the resource or the field is missing.
    virtual BOOL GetDocString(CString& text, DocStringIndex index) const;

    UINT m_nIDResource;
    CRuntimeClass* m_pDocClass;
    CRuntimeClass* m_pFrameClass;
    CRuntimeClass* m_pViewClass;

protected:
    CDocTemplate(UINT resourceId, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                 CRuntimeClass* viewClass);
};

class QX_EXPORT CSingleDocTemplate : public CDocTemplate
{
    DECLARE_DYNAMIC(CSingleDocTemplate)

public:
    CSingleDocTemplate(UINT resourceId, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                       CRuntimeClass* viewClass);
    ~CSingleDocTemplate() override;

    POSITION GetFirstDocPosition() const override;
    CDocument* GetNextDoc(POSITION& position) const override;
    void AddDocument(CDocument* document) override;
    void RemoveDocument(CDocument* document) override;
    // The one document is reused: its changes are offered for saving first (Cancel keeps it
    // as it is and answers null). A file that cannot be read leaves a new, empty document.
    CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;
    void SetDefaultTitle(CDocument* document) override;

protected:
    CDocument* m_pOnlyDoc = nullptr;
};

// Shows the wait cursor while it lives (counted, so nested ones restore the cursor once).
class QX_EXPORT CWaitCursor
{
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    // Shows it again (after a message box changed the cursor).
    void Restore();
};

// The wait cursor count of the UI thread: 1 shows it, -1 takes one back, 0 shows it again
// when it is counted. CWinApp::DoWaitCursor calls this.
QX_EXPORT void AfxDoWaitCursor(int code);
// How many CWaitCursor (and BeginWaitCursor) are in force on this thread.
QX_EXPORT int AfxGetWaitCursorCount();

#endif
