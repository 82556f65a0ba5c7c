// The document template of a control and the control that owns it (see activexdoc.h).
#include "activexdoc.h"

#include "ui/resources.h"
#include "ui/winthread.h"

#include <cstring>
#include <utility>

IMPLEMENT_DYNAMIC(CActiveXDocTemplate, CSingleDocTemplate)
IMPLEMENT_DYNAMIC(CActiveXDocControl, COleControl)

namespace {

// The framework's prompt when a document or its frame cannot be made; the language module may
// give its own text.
constexpr UINT kFailedToCreateDocPrompt = 61700;

void PromptFailedToCreate()
{
    char text[512];
    if (!::LoadStringA(AfxGetResourceHandle(), kFailedToCreateDocPrompt, text, sizeof text))
        std::strcpy(text, "Failed to create empty document.");
    AfxMessageBox(text, MB_ICONEXCLAMATION | MB_OK, kFailedToCreateDocPrompt);
}

} // namespace

// ---- The template ---------------------------------------------------------------------------

CActiveXDocTemplate::CActiveXDocTemplate(CRuntimeClass* docClass, CRuntimeClass* frameClass,
                                         CRuntimeClass* viewClass)
    : CSingleDocTemplate(UINT(-1), docClass, frameClass, viewClass)
{
}

CFrameWnd* CActiveXDocTemplate::CreateDocViewFrame(CWnd* parent)
{
    m_pParentWnd = parent;
    m_pFrameWnd = nullptr;
    const CString file = GetDocumentFileName();
    m_docFile.Empty();
    if (!OpenDocumentFile(file.IsEmpty() ? nullptr : file.GetString(), TRUE))
        return nullptr;
    if (m_pFrameWnd)
        m_pFrameWnd->ShowWindow(SW_SHOWNORMAL);
    return m_pFrameWnd;
}

CDocument* CActiveXDocTemplate::CreateNewDocument()
{
    CDocument* document = CSingleDocTemplate::CreateNewDocument();
    if (!document)
        PromptFailedToCreate();
    return document;
}

CFrameWnd* CActiveXDocTemplate::CreateNewFrame(CDocument* document, CFrameWnd* other)
{
    // Told before the open deletes the document it made for this frame.
    CFrameWnd* frame = MakeFrame(document, other);
    if (!frame)
        PromptFailedToCreate();
    return frame;
}

CFrameWnd* CActiveXDocTemplate::MakeFrame(CDocument* document, CFrameWnd* other)
{
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = document;
    context.m_pNewDocTemplate = this;
    context.m_pLastView = nullptr;
    context.m_pCurrentFrame = other;
    if (!m_pFrameClass || !m_pFrameClass->IsDerivedFrom(RUNTIME_CLASS(CFrameWnd)))
        return nullptr;
    CObject* object = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (!frame) {
        delete object;
        return nullptr;
    }
    m_pFrameWnd = frame;
    if (!frame->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CFrameWnd::rectDefault, m_pParentWnd, nullptr, 0,
                       &context)) {
        // A frame refused in WM_CREATE has deleted itself with its window.
        m_pFrameWnd = nullptr;
        return nullptr;
    }
    return frame;
}

CDocument* CActiveXDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible)
{
    m_docFile = path ? path : "";
    // The framework's open makes the thread's main window the frame of the document it shows;
    // inside a control that is this template's frame, not the container's window.
    CWinThread* thread = AfxGetThread();
    CWnd* savedMain = nullptr;
    const bool swap = m_pFrameWnd && m_pOnlyDoc && thread && thread->m_pMainWnd;
    if (swap)
        savedMain = std::exchange(thread->m_pMainWnd, m_pFrameWnd);
    CDocument* document = CSingleDocTemplate::OpenDocumentFile(path, makeVisible);
    if (swap && document)
        thread->m_pMainWnd = savedMain;
    else if (swap && thread->m_pMainWnd == m_pFrameWnd)
        thread->m_pMainWnd = savedMain;
    return document;
}

void CActiveXDocTemplate::OnFrameDestroyed(CFrameWnd* frame)
{
    if (m_pFrameWnd == frame)
        m_pFrameWnd = nullptr;
}

// ---- The control ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CActiveXDocControl, COleControl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CActiveXDocControl::CActiveXDocControl() = default;

CActiveXDocControl::~CActiveXDocControl()
{
    delete std::exchange(m_pDocTemplate, nullptr);
}

void CActiveXDocControl::AddDocTemplate(CActiveXDocTemplate* docTemplate)
{
    if (m_pDocTemplate != docTemplate)
        delete m_pDocTemplate;
    m_pDocTemplate = docTemplate;
}

void CActiveXDocControl::OnFrameDestroyed(CFrameWnd* frame)
{
    if (m_pFrameWnd == frame)
        m_pFrameWnd = nullptr;
    if (m_pDocTemplate)
        m_pDocTemplate->OnFrameDestroyed(frame);
}

int CActiveXDocControl::OnCreate(LPCREATESTRUCT create)
{
    if (COleControl::OnCreate(create) == -1)
        return -1;
    if (m_pDocTemplate)
        m_pFrameWnd = m_pDocTemplate->CreateDocViewFrame(this);
    return 0;
}

void CActiveXDocControl::OnSize(UINT type, int cx, int cy)
{
    COleControl::OnSize(type, cx, cy);
    if (m_pFrameWnd && m_pFrameWnd->GetSafeHwnd()) {
        CRect client;
        GetClientRect(&client);
        m_pFrameWnd->MoveWindow(client.left, client.top, client.Width(), client.Height(), TRUE);
        m_pFrameWnd->Invalidate();
    }
}

void CActiveXDocControl::OnTimer(UINT_PTR id)
{
    // No program loop runs the frame's idle updates inside a page: a timer of the control's
    // stands in for it.
    SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    COleControl::OnTimer(id);
}

void CActiveXDocControl::OnDestroy()
{
    // The open made the frame the thread's main window when there was none: it goes with us.
    if (CWinThread* thread = AfxGetThread();
        thread && thread->m_pMainWnd && m_pFrameWnd && thread->m_pMainWnd == m_pFrameWnd)
        thread->m_pMainWnd = nullptr;
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd && app->m_pMainWnd == m_pFrameWnd)
        app->m_pMainWnd = nullptr;
    COleControl::OnDestroy();
}
