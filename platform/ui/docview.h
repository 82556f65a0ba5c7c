// Documents and views: CDocument (its views, the modified flag, path and title, open and save
// through an archive, commands), CView (drawing, updates, activation, the print path) and
// CScrollView (scroll sizes and position in MM_TEXT, scroll bars that follow the client size);
// CCmdUI and the update handlers of commands; CCreateContext. Frames and templates are in
// frame.h, printing in print.h.
#ifndef QX_UI_DOCVIEW_H
#define QX_UI_DOCVIEW_H

#include "ui/wnd.h"

#include "archive/archive.h"
#include "archive/collections.h"
#include "archive/cstring.h"

#include <vector>

class CDocument;
class CView;
class CFrameWnd;
class CDocTemplate;
class CPrintInfo;
class CMenu;

// The framework's standard commands.
#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_FILE_SAVE_AS 0xE104
#define ID_FILE_PAGE_SETUP 0xE105
#define ID_FILE_PRINT_SETUP 0xE106
#define ID_FILE_PRINT 0xE107
#define ID_FILE_PRINT_DIRECT 0xE108
#define ID_FILE_MRU_FILE1 0xE110
#define ID_FILE_MRU_FILE16 0xE11F
#define ID_APP_EXIT 0xE141

// The id of a frame's view pane.
#define AFX_IDW_PANE_FIRST 0xE900

// Sent to a frame's descendants when its document is ready to be shown.
#define WM_INITIALUPDATE 0x0364

// The command code that asks for a command's state (OnCmdMsg's extra is the CCmdUI).
#define CN_UPDATE_COMMAND_UI (UINT(-1))

// A command's user-interface item (a menu item, or whatever a test or host puts there) asked
// for its state by the command's update handler.
class QX_EXPORT CCmdUI
{
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    UINT m_nIndexMax = 0;
    CMenu* m_pMenu = nullptr;
    HMENU m_hMenu = nullptr; // the menu of the item, when it is a menu item
    CWnd* m_pOther = nullptr;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(LPCSTR text);
    // Lets the next target in the route answer as well.
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks `target` (and its route) for the state; an item without any handler is disabled when
    // `disableIfNoHandler` is set. TRUE when an update handler answered.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

namespace afxthunk {
template <class T, auto F> LRESULT UpdateUI(CCmdTarget* t, WPARAM, LPARAM l, BOOL& handled)
{
    auto* cmdUI = reinterpret_cast<CCmdUI*>(l);
    cmdUI->m_bContinueRouting = FALSE;
    (Self<T>(t)->*F)(cmdUI);
    handled = !cmdUI->m_bContinueRouting;
    return 0;
}
template <class T, auto F> LRESULT UpdateUIRange(CCmdTarget* t, WPARAM, LPARAM l, BOOL& handled)
{
    auto* cmdUI = reinterpret_cast<CCmdUI*>(l);
    cmdUI->m_bContinueRouting = FALSE;
    (Self<T>(t)->*F)(cmdUI);
    handled = !cmdUI->m_bContinueRouting;
    return 0;
}
} // namespace afxthunk

#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                                  \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, UINT(id), UINT(id), &afxthunk::UpdateUI<ThisClass, memberFxn>},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                                                    \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, UINT(id), UINT(idLast),                                               \
     &afxthunk::UpdateUIRange<ThisClass, memberFxn>},

// Looks a command up in a message map and runs its handler: CN_COMMAND entries get the
// command, CN_UPDATE_COMMAND_UI entries the CCmdUI in `extra`; with `handlerInfo` set it only
// answers whether an entry exists. What CWnd, CDocument and CWinApp route commands through.
QX_EXPORT BOOL AfxDispatchCmdMsg(CCmdTarget* target, const AFX_MSGMAP* map, UINT id, int code, void* extra,
                                 void* handlerInfo);

// What a frame is made with: the view's class, the document it shows, and the template.
struct CCreateContext
{
    CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

class QX_EXPORT CDocument : public CCmdTarget
{
    DECLARE_DYNAMIC(CDocument)

public:
    CDocument();
    ~CDocument() override;

    const CString& GetTitle() const { return m_strTitle; }
    // Sets the title and shows it in the frames of the views.
    virtual void SetTitle(LPCSTR title);
    const CString& GetPathName() const { return m_strPathName; }
    // The path (its file name becomes the title); with `addToMRU` it goes on the application's
    // recent-file list.
    virtual void SetPathName(LPCSTR path, BOOL addToMRU = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

    // Views, in the order they were added. Positions are opaque and stay valid while the list
    // is not changed.
    void AddView(CView* view);
    void RemoveView(CView* view);
    POSITION GetFirstViewPosition() const;
    CView* GetNextView(POSITION& position) const;
    // Calls OnUpdate of every view but `sender` with the hint.
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

    // Empties the document's data (a new document, a failed open, closing).
    virtual void DeleteContents();
    virtual BOOL OnNewDocument();
    // Reads the file through GetFile and Serialize. On failure the user is told, and the
    // document is left empty (DeleteContents) with its path unchanged; FALSE.
    virtual BOOL OnOpenDocument(LPCSTR path);
    // Writes the file through GetFile and Serialize. The file is written beside the target and
    // put in its place only when everything succeeded, so a failed save leaves the old file as
    // it was; the user is told and the modified flag stays set; FALSE.
    virtual BOOL OnSaveDocument(LPCSTR path);
    // Closes the frames of the views, empties the document and deletes it (m_bAutoDelete).
    virtual void OnCloseDocument();
    // Asks "Save changes to <title>?" when modified: Yes saves (FALSE when that failed), No
    // drops the changes, Cancel answers FALSE.
    virtual BOOL SaveModified();
    virtual BOOL CanCloseFrame(CFrameWnd* frame);
    virtual void PreCloseFrame(CFrameWnd* frame);
    // Called when a view came or went; the document closes itself when its last view went.
    virtual void OnChangedViewList();
    // The file the document is read from or written to (a mirrored file when it is created).
    virtual CFile* GetFile(LPCSTR fileName, UINT openFlags, CFileException* error);
    // Closes the file (abort: drops a file being written, leaving the target untouched).
    virtual void ReleaseFile(CFile* file, BOOL abort);
    virtual void ReportSaveLoadException(LPCSTR path, const CException* e, BOOL saving, UINT defaultPrompt);
    // Saves to `path`, or asks for a name (DoPromptFileName of the application) when it is null.
    virtual BOOL DoSave(LPCSTR path, BOOL replace = TRUE);
    virtual BOOL DoFileSave();

    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    virtual const AFX_MSGMAP* GetMessageMap() const;

    BOOL m_bAutoDelete = TRUE;
    BOOL m_bEmbedded = FALSE;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    afx_msg void OnFileClose();
    afx_msg void OnFileSave();
    afx_msg void OnFileSaveAs();

    CString m_strTitle;
    CString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_viewList;
    BOOL m_bModified = FALSE;

    friend class CDocTemplate;
};

class QX_EXPORT CView : public CWnd
{
    DECLARE_DYNAMIC(CView)

public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    // The frame window the view lives in (the nearest framework frame above it), or null.
    CFrameWnd* GetParentFrame() const;

    // Creates the view as a child; `createParam` is the CCreateContext that names the document.
    BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* createParam = nullptr) override;
    BOOL PreCreateWindow(CREATESTRUCT& create) override;

    virtual void OnDraw(CDC* dc) = 0;
    // Before drawing: the DC's mapping (screen, or a printed page with `info`).
    virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
    // After the document was opened or made: OnUpdate(nullptr, 0, nullptr).
    virtual void OnInitialUpdate();
    // The document changed: the whole view is repainted.
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);
    virtual void OnActivateFrame(UINT state, CFrameWnd* frame);

    // Printing. OnPreparePrinting calls DoPreparePrinting (the print dialog) by default.
    virtual BOOL OnPreparePrinting(CPrintInfo* info);
    BOOL DoPreparePrinting(CPrintInfo* info);
    virtual void OnBeginPrinting(CDC* dc, CPrintInfo* info);
    // Prints one page: OnDraw by default.
    virtual void OnPrint(CDC* dc, CPrintInfo* info);
    virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);

    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    void PostNcDestroy() override;

    afx_msg void OnFilePrint();

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg int OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message);
    afx_msg LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);

    CDocument* m_pDocument = nullptr;

    friend class CDocument;
};

class QX_EXPORT CScrollView : public CView
{
    DECLARE_DYNAMIC(CScrollView)

public:
    // Page and line sizes of (0, 0) take the defaults: a tenth of the total and of the page.
    static const SIZE sizeDefault;

    CScrollView();

    // The scrolled area. Only MM_TEXT is taken (one unit is one pixel); any other mode is
    // refused and changes nothing. Negative sizes count as 0.
    void SetScrollSizes(int mapMode, SIZE total, const SIZE& page = sizeDefault,
                        const SIZE& line = sizeDefault);
    void GetDeviceScrollSizes(int& mapMode, SIZE& total, SIZE& page, SIZE& line) const;
    CSize GetTotalSize() const { return m_totalLog; }
    // What the client area's top-left shows, in logical (here: device) units.
    CPoint GetScrollPosition() const { return m_scrollPos; }
    CPoint GetDeviceScrollPosition() const { return m_scrollPos; }
    // Scrolls to the point, held within the scroll range.
    void ScrollToPosition(POINT position);
    // The scroll bars and range for the client size, each bar shown only when needed.
    void UpdateBars();

    // The viewport origin follows the scroll position (not when printing).
    void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;

    virtual BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE);
    virtual BOOL OnScrollBy(CSize sizeScroll, BOOL doScroll = TRUE);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);

    void ScrollToDevicePosition(POINT position);
    // The largest position of each direction for the current client size.
    CSize GetScrollLimits() const;
    void LayOutBars();

    int m_nMapMode = 0;
    CSize m_totalLog{0, 0};
    CSize m_totalDev{0, 0};
    CSize m_pageDev{0, 0};
    CSize m_lineDev{0, 0};
    CPoint m_scrollPos{0, 0};
    BOOL m_bInsideUpdate = FALSE;
    BOOL m_bUpdatePending = FALSE;
    // The client size the bars were last laid out for (without the bars).
    CSize m_barClient{0, 0};
};

#endif
