// CFrameWnd, the document templates, the recent-file list, the wait cursor, and the
// application's share of documents.
#include "ui/frame.h"
#include "ui/menu.h"
#include "ui/resources.h"
#include "ui/winthread.h"

#include "base/trace.h"
#include "kernel/sync.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>

// ---- CFrameWnd ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_ACTIVATE()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_INITMENUPOPUP, &CFrameWnd::OnInitMenuPopup)
ON_MESSAGE(WM_IDLEUPDATECMDUI, &CFrameWnd::OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd() = default;

// Frees the default menu and the accelerator table that Create and LoadFrame loaded. The window is
// already gone by now, because PostNcDestroy deletes the frame. OnDestroy takes the menu off the
// window first, so here it is destroyed exactly once.
CFrameWnd::~CFrameWnd()
{
    if (m_hMenuDefault)
        ::DestroyMenu(m_hMenuDefault);
    if (m_hAccelTable)
        ::DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& create)
{
    // FWS_ styles are the framework's: the window keeps none of them.
    create.style &= ~LONG(FWS_ADDTOTITLE);
    return CWnd::PreCreateWindow(create);
}

// When the menu resource fails to load, the error is only traced and the window is still created
// without a menu.
BOOL CFrameWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent,
                       LPCSTR menuName, DWORD exStyle, CCreateContext* context)
{
    m_strTitle = title ? title : "";
    HMENU menu = nullptr;
    if (menuName) {
        menu = ::LoadMenuA(AfxGetResourceHandle(), menuName);
        if (!menu)
            Trace("ui", "frame %s: no menu resource", m_strTitle.GetString());
    }
    // The menu is kept, even when it is null, so that the destructor and OnDestroy know which menu
    // belongs to the frame.
    m_hMenuDefault = menu;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
    // rectDefault's left is CW_USEDEFAULT, so the system places and sizes the window. Otherwise,
    // for example, (10, 20, 410, 320) gives x 10, y 20, cx 400, cy 300.
    if (rect.left != CW_USEDEFAULT) {
        x = rect.left;
        y = rect.top;
        // The width is taken in 64 bits and clamped to 0..INT_MAX, so an inverted rectangle gives
        // 0 rather than a negative size. For example, left 100 and right 50 give 0.
        cx = int(std::clamp<int64_t>(int64_t(rect.right) - rect.left, 0, INT_MAX));
        cy = int(std::clamp<int64_t>(int64_t(rect.bottom) - rect.top, 0, INT_MAX));
    }
    // The create context travels with the window creation and is read back by OnCreate from
    // lpCreateParams.
    if (!CreateEx(exStyle, className, m_strTitle, style, x, y, cx, cy, parent ? parent->m_hWnd : nullptr,
                  menu, context)) {
        return FALSE;
    }
    return TRUE;
}

// One resource id serves the title string, the menu and the accelerators. The title is the
// string's first newline-separated field: "Editor\nDoc" gives "Editor". Strings longer than the
// 256-byte buffer come back cut short.
BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context)
{
    char text[256] = {};
    CString title;
    if (::LoadStringA(AfxGetResourceHandle(), resourceId, text, int(sizeof text)) > 0) {
        title = text;
        int newline = title.Find('\n');
        if (newline >= 0)
            title = title.Left(newline);
    }
    IResourceModule* module = ResourceModuleOf(AfxGetResourceHandle());
    // A menu name is passed only when the resource module has a menu under this id. Otherwise
    // Create loads no menu.
    LPCSTR menuName = module && module->FindMenu(resourceId) ? MAKEINTRESOURCEA(resourceId) : nullptr;
    // Accelerators are loaded only once. An existing table is kept.
    if (module && module->FindAccelerators(resourceId) && !m_hAccelTable)
        m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
    return Create(nullptr, title, style, rectDefault, parent, menuName, 0, context);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // The context is present for frames built by CDocTemplate::CreateNewFrame, and it tells
    // OnCreateClient which view to make.
    auto* context = static_cast<CCreateContext*>(create ? create->lpCreateParams : nullptr);
    // Returning -1 makes window creation fail, and the frame is then deleted along with its
    // window.
    if (!OnCreateClient(create, context))
        return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    if (context && context->m_pNewViewClass)
        return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

// The runtime class must derive from CWnd. An object that still fails the cast is deleted rather
// than leaked. The view fills the client area and takes the given id, and RecalcLayout finds the
// pane by that id.
CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id)
{
    if (!context || !context->m_pNewViewClass ||
        !context->m_pNewViewClass->IsDerivedFrom(RUNTIME_CLASS(CWnd)))
        return nullptr;
    CObject* object = context->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    if (!view) {
        delete object;
        return nullptr;
    }
    CRect client;
    GetClientRect(&client);
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, id, context)) {
        // A view deletes itself when its window goes; one that never had a window does not.
        if (!view->m_hWnd)
            delete view;
        return nullptr;
    }
    return view;
}

// Only the child with id AFX_IDW_PANE_FIRST is laid out, and it is stretched over the whole client
// area. With no such child, nothing moves.
void CFrameWnd::RecalcLayout(BOOL)
{
    HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
    if (!pane)
        return;
    CRect client;
    GetClientRect(&client);
    ::MoveWindow(pane, 0, 0, client.Width(), client.Height(), TRUE);
}

void CFrameWnd::OnSize(UINT type, int, int)
{
    // A minimized frame leaves its pane at the last size it had.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

// With notify set, the old view hears first that it lost activation and then the new view hears
// that it gained it. A view without a window gets no call. With notify clear, the pointer is only
// recorded.
void CFrameWnd::SetActiveView(CView* view, BOOL notify)
{
    CView* old = m_pViewActive;
    if (view == old)
        return;
    m_pViewActive = view;
    if (!notify)
        return;
    if (old && old->m_hWnd)
        old->OnActivateView(FALSE, view, old);
    if (view && view->m_hWnd)
        view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument()
{
    // Null whenever no view is active.
    return m_pViewActive ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::InitialUpdateFrame(CDocument* document, BOOL makeVisible)
{
    // A frame built from a context has its view as the first pane. That view becomes active here,
    // with no activation calls sent.
    if (!m_pViewActive) {
        CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST);
        if (pane && pane->IsKindOf(RUNTIME_CLASS(CView)))
            SetActiveView(static_cast<CView*>(pane), FALSE);
    }
    // Every descendant window receives WM_INITIALUPDATE, not just the direct children.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    if (makeVisible) {
        ActivateFrame();
        if (m_pViewActive)
            m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
    }
    (void)document;
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int cmdShow)
{
    // With -1, a visible frame is restored to normal size and a hidden one is simply shown.
    if (cmdShow == -1)
        cmdShow = IsWindowVisible() ? SW_SHOWNORMAL : SW_SHOW;
    ShowWindow(cmdShow);
    // Only a top-level frame takes activation.
    if (!GetParent())
        ::SetActiveWindow(m_hWnd);
}

// With a titled document and a frame title, the text is "document - frame": "Untitled" and
// "Editor" give "Untitled - Editor". The window text is set only when it differs, because the idle
// handler calls this repeatedly.
void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle)
{
    if (!m_hWnd)
        return;
    CDocument* document = GetActiveDocument();
    CString text;
    if (addToTitle && document && !document->GetTitle().IsEmpty()) {
        text = document->GetTitle();
        if (!m_strTitle.IsEmpty()) {
            text += " - ";
            text += m_strTitle;
        }
    } else {
        text = m_strTitle;
    }
    CString current;
    GetWindowText(current);
    if (current != text)
        SetWindowText(text);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg)
{
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    // Accelerators are tried only for keyboard messages that the base class did not already
    // consume.
    return msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable && m_hWnd &&
           ::TranslateAcceleratorA(m_hWnd, m_hAccelTable, msg);
}

// A command is offered in turn to the active view, the frame's own message map and then the
// application. The first handler that accepts it ends the search.
BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // A view that routes back up to its frame would loop: the view is asked once.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code, extra, handlerInfo);
}

void CFrameWnd::OnClose()
{
    CDocument* document = GetActiveDocument();
    // CanCloseFrame gives the user the chance to save or to cancel.
    if (document && !document->CanCloseFrame(this))
        return; // the user kept the changes open
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // The main frame takes the application's documents with it (its own was asked above).
        if (!document && !app->SaveAllModified())
            return;
        // The handle is copied because closing the documents may delete this frame. After that,
        // m_hWnd must not be read from the object.
        HWND self = m_hWnd;
        app->CloseAllDocuments(FALSE);
        if (::IsWindow(self))
            DestroyWindow(); // else closing the documents closed (and deleted) this frame
        return;
    }
    // A document that is not auto-deleted outlives its frames, and only the window is destroyed.
    if (document && document->m_bAutoDelete) {
        // Is this the document's last frame? Then the document goes with it.
        bool other = false;
        POSITION position = document->GetFirstViewPosition();
        while (position) {
            CView* view = document->GetNextView(position);
            if (view && view->GetParentFrame() != this)
                other = true;
        }
        if (!other) {
            // OnCloseDocument is left to take down this frame together with the document.
            document->OnCloseDocument();
            return;
        }
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy()
{
    // The views die with the frame, so the pointer is cleared before they go.
    m_pViewActive = nullptr;
    // The menu is the frame's to destroy, not the window's.
    if (m_hMenuDefault && ::GetMenu(m_hWnd) == m_hMenuDefault)
        ::SetMenu(m_hWnd, nullptr);
    CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy()
{
    // The application stops pointing at the main frame before the frame deletes itself.
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    delete this;
}

void CFrameWnd::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CWnd::OnActivate(state, other, minimized);
    if (CView* view = m_pViewActive) {
        // A view is told that it is active only when the frame is activated and not minimized.
        // OnActivateFrame is sent in every case.
        if (state != WA_INACTIVE && !minimized)
            view->OnActivateView(TRUE, view, view);
        view->OnActivateFrame(state, this);
    }
}

void CFrameWnd::OnSetFocus(CWnd* old)
{
    // Focus passes straight to the active view when the view has a window.
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
    else
        CWnd::OnSetFocus(old);
}

// Each command item in the popup is updated through CCmdUI, which routes the update through this
// frame. GetMenuItemID gives 0 for separators and -1 for submenus, so those are skipped. An
// invalid menu gives a negative count, and then nothing runs.
LRESULT CFrameWnd::OnInitMenuPopup(WPARAM menuHandle, LPARAM)
{
    auto menu = reinterpret_cast<HMENU>(menuHandle);
    int count = ::GetMenuItemCount(menu);
    CCmdUI state;
    state.m_hMenu = menu;
    state.m_nIndexMax = UINT(std::max(count, 0));
    for (int index = 0; index < count; ++index) {
        UINT id = ::GetMenuItemID(menu, index);
        if (id == 0 || id == UINT(-1))
            continue; // separators and submenus
        state.m_nIndex = UINT(index);
        state.m_nID = id;
        state.DoUpdate(this, TRUE);
    }
    return 0;
}

// Keeps the title in step with the active document's title while the program is idle.
LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM)
{
    OnUpdateFrameTitle(TRUE);
    return 0;
}

// ---- The recent-file list -----------------------------------------------------------------

CRecentFileList::CRecentFileList(UINT start, LPCSTR section, LPCSTR entryFormat, int size)
    : m_nStart(start), m_section(section ? section : ""), m_entryFormat(entryFormat ? entryFormat : "File%d"),
      m_size(std::clamp(size, 1, kMaxSize))
{
}

// An index out of range gives an empty string, and OnOpenRecentFile relies on this to ignore ids
// beyond the list.
CString CRecentFileList::operator[](int index) const
{
    return index >= 0 && index < int(m_names.size()) ? m_names[size_t(index)] : CString();
}

// A name already in the list moves to the front instead of appearing twice, and the list is
// trimmed to m_size. With size 4, [a,b,c,d] plus "c" gives [c,a,b,d], and then plus "e" gives
// [e,c,a,b].
void CRecentFileList::Add(LPCSTR path)
{
    if (!path || !*path)
        return;
    CString name(path);
    auto same = std::find(m_names.begin(), m_names.end(), name);
    if (same != m_names.end())
        m_names.erase(same);
    m_names.insert(m_names.begin(), name);
    if (int(m_names.size()) > m_size)
        m_names.resize(size_t(m_size));
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < int(m_names.size()))
        m_names.erase(m_names.begin() + index);
}

// Entries are named by the format with 1-based numbers, such as "File1" to "File4". Empty entries
// are skipped, so the list closes up around any gaps.
void CRecentFileList::ReadList()
{
    CWinApp* app = AfxGetApp();
    m_names.clear();
    if (!app)
        return;
    for (int index = 0; index < m_size; ++index) {
        CString entry;
        entry.Format(m_entryFormat, index + 1);
        CString name = app->GetProfileString(m_section, entry);
        // A hand-edited profile may leave gaps or repeat a name: keep each name once.
        if (!name.IsEmpty() && std::find(m_names.begin(), m_names.end(), name) == m_names.end())
            m_names.push_back(name);
    }
}

// Every slot up to m_size is written. Slots past the end of the list are passed null, so entries
// left over from a longer list do not stay as they were.
void CRecentFileList::WriteList()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    for (int index = 0; index < m_size; ++index) {
        CString entry;
        entry.Format(m_entryFormat, index + 1);
        if (index < int(m_names.size()))
            app->WriteProfileString(m_section, entry, m_names[size_t(index)]);
        else
            app->WriteProfileString(m_section, entry, nullptr);
    }
}

// ---- Templates ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT resourceId, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                           CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass)
{
}

CDocTemplate::~CDocTemplate() = default;

// The string resource holds fields separated by newlines, and index selects one of them. With
// "Editor\n\nDocument", index 2 gives "Document", while index 1 is empty and returns FALSE. A
// field past the last newline also returns FALSE.
BOOL CDocTemplate::GetDocString(CString& text, DocStringIndex index) const
{
    text.Empty();
    char resource[1024];
    if (::LoadStringA(AfxGetResourceHandle(), m_nIDResource, resource, int(sizeof resource)) <= 0)
        return FALSE;
    const std::string all = resource;
    size_t start = 0;
    for (int field = 0; field < int(index); ++field) {
        start = all.find('\n', start);
        if (start == std::string::npos)
            return FALSE;
        ++start;
    }
    const size_t end = all.find('\n', start);
    text = CString(all.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
    return !text.IsEmpty();
}

void CDocTemplate::AddDocument(CDocument* document)
{
    // Only the document's back pointer is set. The base template keeps no list of documents.
    document->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* document)
{
    document->m_pDocTemplate = nullptr;
}

// The class must derive from CDocument, and an object that fails the cast is deleted. The new
// document is registered through AddDocument, which for CSingleDocTemplate makes it the only
// document.
CDocument* CDocTemplate::CreateNewDocument()
{
    if (!m_pDocClass || !m_pDocClass->IsDerivedFrom(RUNTIME_CLASS(CDocument)))
        return nullptr;
    CObject* object = m_pDocClass->CreateObject();
    auto* document = dynamic_cast<CDocument*>(object);
    if (!document) {
        delete object;
        return nullptr;
    }
    AddDocument(document);
    return document;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* document, CFrameWnd* other)
{
    // The context carries the document, the view class and the template through LoadFrame and
    // OnCreate to OnCreateClient, where the view is made.
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = document;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    if (!m_pFrameClass || !m_pFrameClass->IsDerivedFrom(RUNTIME_CLASS(CFrameWnd)))
        return nullptr;
    CObject* object = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (!frame) {
        delete object;
        return nullptr;
    }
    // The frame has no parent. FWS_ADDTOTITLE is stripped again in PreCreateWindow.
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        // A frame refused in WM_CREATE has deleted itself with its window.
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL makeVisible)
{
    frame->InitialUpdateFrame(document, makeVisible);
}

BOOL CDocTemplate::SaveAllModified()
{
    // Stops at the first document whose SaveModified fails, so later documents are never asked.
    POSITION position = GetFirstDocPosition();
    while (position) {
        CDocument* document = GetNextDoc(position);
        if (document && !document->SaveModified())
            return FALSE;
    }
    return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL)
{
    // The documents are collected first because OnCloseDocument can take a document out of the
    // template while positions are being walked.
    std::vector<CDocument*> documents;
    POSITION position = GetFirstDocPosition();
    while (position) {
        if (CDocument* document = GetNextDoc(position))
            documents.push_back(document);
    }
    for (CDocument* document : documents)
        document->OnCloseDocument();
}

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                                       CRuntimeClass* viewClass)
    : CDocTemplate(resourceId, docClass, frameClass, viewClass)
{
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    // OnCloseDocument may delete the document and clear m_pOnlyDoc through RemoveDocument, which
    // is why it is checked again.
    if (m_pOnlyDoc)
        m_pOnlyDoc->OnCloseDocument();
    if (m_pOnlyDoc) // a document that was not auto-deleted stays its owner's
        RemoveDocument(m_pOnlyDoc);
}

POSITION CSingleDocTemplate::GetFirstDocPosition() const
{
    // The single document's position is the token 1. Null means there is no document.
    return m_pOnlyDoc ? reinterpret_cast<POSITION>(uintptr_t(1)) : nullptr;
}

CDocument* CSingleDocTemplate::GetNextDoc(POSITION& position) const
{
    // At most one step: the position is null after the first call.
    CDocument* document = position ? m_pOnlyDoc : nullptr;
    position = nullptr;
    return document;
}

void CSingleDocTemplate::AddDocument(CDocument* document)
{
    CDocTemplate::AddDocument(document);
    m_pOnlyDoc = document;
}

void CSingleDocTemplate::RemoveDocument(CDocument* document)
{
    if (m_pOnlyDoc == document)
        m_pOnlyDoc = nullptr;
    CDocTemplate::RemoveDocument(document);
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* document)
{
    document->SetTitle("Untitled");
}

// The single document and its frame are reused. An existing document is first offered the chance
// to save, and the user can cancel. Creation failures undo only what this call created, and null
// is returned on every failure.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible)
{
    CDocument* document = m_pOnlyDoc;
    CFrameWnd* frame = nullptr;
    bool created = false;
    if (document) {
        if (!document->SaveModified())
            return nullptr; // the user kept the document as it is
        POSITION position = document->GetFirstViewPosition();
        if (CView* view = document->GetNextView(position))
            frame = view->GetParentFrame();
    } else {
        document = CreateNewDocument();
        if (!document)
            return nullptr;
        created = true;
    }
    if (!frame) {
        // The frame's views hold the document: it must not go when one of them fails.
        BOOL autoDelete = document->m_bAutoDelete;
        document->m_bAutoDelete = FALSE;
        frame = CreateNewFrame(document, nullptr);
        document->m_bAutoDelete = autoDelete;
        if (!frame) {
            if (created)
                delete document;
            return nullptr;
        }
    }

    // The wait cursor lasts until the method returns, whichever return is taken.
    CWaitCursor wait;
    if (!path) {
        SetDefaultTitle(document);
        if (!document->OnNewDocument()) {
            if (created)
                frame->DestroyWindow();
            return nullptr;
        }
    } else {
        BOOL wasModified = document->IsModified();
        // The flag is cleared so that, when OnOpenDocument fails, a set flag shows that the
        // document was already partly overwritten.
        document->SetModifiedFlag(FALSE);
        if (!document->OnOpenDocument(path)) {
            if (created) {
                frame->DestroyWindow(); // takes the document with its last view
                return nullptr;
            }
            if (!document->IsModified()) {
                // The file was never read: the document is as it was.
                document->SetModifiedFlag(wasModified);
                return nullptr;
            }
            // What was read is gone: the document starts again, empty.
            SetDefaultTitle(document);
            document->OnNewDocument();
            InitialUpdateFrame(frame, document, makeVisible);
            return nullptr;
        }
        document->SetPathName(path);
    }

    CWinApp* app = AfxGetApp();
    // The first frame made becomes the main window when none exists.
    if (created && app && !app->m_pMainWnd)
        app->m_pMainWnd = frame;
    InitialUpdateFrame(frame, document, makeVisible);
    return document;
}

// ---- The wait cursor ----------------------------------------------------------------------

namespace {

// The nesting depth and the cursor to restore are kept per thread, so each thread balances only
// its own calls.
thread_local int t_waitCount = 0;
thread_local HCURSOR t_cursorBeforeWait = nullptr;

} // namespace

// A positive code pushes a level, a negative one pops a level, and zero shows the wait cursor
// again when any level is open. Two pushes followed by two pops save the original cursor on the
// first push and restore it only on the second pop. A pop with nothing open is ignored.
void AfxDoWaitCursor(int code)
{
    if (code > 0) {
        if (t_waitCount++ == 0)
            t_cursorBeforeWait = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        else
            ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    } else if (code < 0) {
        if (t_waitCount == 0)
            return;
        if (--t_waitCount == 0) {
            ::SetCursor(t_cursorBeforeWait ? t_cursorBeforeWait : ::LoadCursorA(nullptr, IDC_ARROW));
            t_cursorBeforeWait = nullptr;
        }
    } else if (t_waitCount > 0) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    }
}

int AfxGetWaitCursorCount()
{
    return t_waitCount;
}

CWaitCursor::CWaitCursor()
{
    // On the application's own thread the call goes through CWinApp::DoWaitCursor. Other threads
    // go straight to AfxDoWaitCursor.
    if (CWinApp* app = AfxGetApp(); app && app->m_nThreadID == GetCurrentThreadId())
        app->DoWaitCursor(1);
    else
        AfxDoWaitCursor(1);
}

CWaitCursor::~CWaitCursor()
{
    if (CWinApp* app = AfxGetApp(); app && app->m_nThreadID == GetCurrentThreadId())
        app->DoWaitCursor(-1);
    else
        AfxDoWaitCursor(-1);
}

void CWaitCursor::Restore()
{
    if (CWinApp* app = AfxGetApp(); app && app->m_nThreadID == GetCurrentThreadId())
        app->DoWaitCursor(0);
    else
        AfxDoWaitCursor(0);
}

// ---- The application's documents ----------------------------------------------------------

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, &CWinApp::OnFileOpen)
ON_COMMAND_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, &CWinApp::OnOpenRecentFile)
ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

BOOL CWinApp::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // The application's own message map comes first, and CWinThread handles anything it does not.
    if (AfxDispatchCmdMsg(this, GetMessageMap(), id, code, extra, handlerInfo))
        return TRUE;
    return CWinThread::OnCmdMsg(id, code, extra, handlerInfo);
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate)
{
    // Null templates and templates already added are ignored.
    if (docTemplate && std::find(m_templates.begin(), m_templates.end(), docTemplate) == m_templates.end())
        m_templates.push_back(docTemplate);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const
{
    // Positions are 1-based indices stored in the handle, and null means the walk is over.
    return m_templates.empty() ? nullptr : reinterpret_cast<POSITION>(uintptr_t(1));
}

CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& position) const
{
    auto index = size_t(reinterpret_cast<uintptr_t>(position));
    // With three templates, position 1 returns the first template and moves to 2, while position 3
    // returns the last template and sets the position to null.
    if (index == 0 || index > m_templates.size()) {
        position = nullptr;
        return nullptr;
    }
    position = index < m_templates.size() ? reinterpret_cast<POSITION>(uintptr_t(index + 1)) : nullptr;
    return m_templates[index - 1];
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR path)
{
    if (m_templates.empty())
        return nullptr;
    // Only the first template is used, whatever the file is.
    return m_templates.front()->OpenDocumentFile(path, TRUE);
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU)
{
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    // Zero leaves the application with no recent-file list. Larger values are capped at kMaxSize.
    if (maxMRU == 0)
        return;
    m_pRecentFileList = new CRecentFileList(0, "Recent File List", "File%d",
                                            int(std::min<UINT>(maxMRU, CRecentFileList::kMaxSize)));
    m_pRecentFileList->ReadList();
}

void CWinApp::AddToRecentFileList(LPCSTR path)
{
    if (!m_pRecentFileList)
        return;
    m_pRecentFileList->Add(path);
    // Written at once, so a program that ends without ExitInstance keeps it.
    m_pRecentFileList->WriteList();
}

BOOL CWinApp::DoPromptFileName(CString&, UINT, DWORD, BOOL, CDocTemplate*)
{
    Trace("ui", "no file dialog: a program asks for file names itself (DoPromptFileName)");
    return FALSE;
}

void CWinApp::DoWaitCursor(int code)
{
    AfxDoWaitCursor(code);
}

BOOL CWinApp::SaveAllModified()
{
    for (CDocTemplate* docTemplate : m_templates) {
        if (!docTemplate->SaveAllModified())
            return FALSE;
    }
    return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL endSession)
{
    for (CDocTemplate* docTemplate : m_templates)
        docTemplate->CloseAllDocuments(endSession);
}

void CWinApp::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(nullptr, TRUE);
}

void CWinApp::OnFileOpen()
{
    CString name;
    // As written, DoPromptFileName always returns FALSE, so this handler opens nothing through it.
    if (DoPromptFileName(name, AFX_IDS_OPENFILE, 0, TRUE, nullptr))
        OpenDocumentFile(name);
}

void CWinApp::OnOpenRecentFile(UINT id)
{
    if (!m_pRecentFileList)
        return;
    // ID_FILE_MRU_FILE1 maps to index 0. An id past the end of the list gives an empty name and is
    // ignored.
    int index = int(id) - int(ID_FILE_MRU_FILE1);
    CString name = (*m_pRecentFileList)[index];
    if (name.IsEmpty())
        return;
    // A file that is gone leaves the list (not one the user only chose not to open now).
    if (!OpenDocumentFile(name) && ::access(name, R_OK) != 0) {
        m_pRecentFileList->Remove(index);
        m_pRecentFileList->WriteList();
    }
}

void CWinApp::OnAppExit()
{
    // Closing through WM_CLOSE makes OnClose run with its save prompts, and the user can cancel
    // there.
    if (m_pMainWnd && m_pMainWnd->m_hWnd)
        m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::ReleaseDocTemplates()
{
    // m_templates is already empty while each template's destructor runs.
    std::vector<CDocTemplate*> templates;
    templates.swap(m_templates);
    for (CDocTemplate* docTemplate : templates)
        delete docTemplate;
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
}
