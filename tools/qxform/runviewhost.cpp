/*
 * Runs a session's form on the form runtime's own document and view, inside a frame window. Load
 * builds the document, then the frame, which creates the view from a creation context. It then
 * reads the form file into the document through a BodyReader and resizes the frame so that the
 * view's client area has the asked size. Start triggers the frame's initial update, and Render
 * paints the page onto a QImage through a surface DC. The view's destroy callback clears all three
 * host pointers, so the destructor and later calls act only on what still exists.
 */
#include "runviewhost.h"
#include "viewerform.h"

#include "model/viewob.h"

#include "archive/exceptions.h"
#include "gdi/dc.h"
#include "gdi/surface.h"
#include "ui/winuser.h"

#include <QRegion>

#include <algorithm>

namespace qxform {

IMPLEMENT_DYNCREATE(CSessionRunView, CHyperRunView)

BOOL CSessionRunView::RunForm(BOOL quiet)
{
    // The base runs the form first, and the callback only sees its result; the value returned to
    // the caller is the base's own.
    const BOOL started = CHyperRunView::RunForm(quiet);
    if (m_onRunForm)
        m_onRunForm(started);
    return started;
}

void CSessionRunView::PostNcDestroy()
{
    // The callback runs before the base's handling, while the view object is still whole.
    if (m_onDestroyed)
        m_onDestroyed();
    CHyperRunView::PostNcDestroy();
}

// When the frame window still exists it takes the view and the document with it. The document is
// deleted here only when no view ever attached to it, as after a failed frame creation.
CRunViewHost::~CRunViewHost()
{
    // The frame takes its view with it; the document goes with its last view.
    if (m_frame != nullptr && ::IsWindow(m_frame->GetSafeHwnd()))
        m_frame->DestroyWindow();
    else if (m_doc != nullptr && m_view == nullptr)
        delete m_doc;
}

bool CRunViewHost::Load(const std::string& path, IHyperServer* server, ULONG timeLimitMs, int zoom,
                        CSize clientSize, std::string& error, std::string& report)
{
    // The host owns the document until a view attaches; from then on, the view's closing releases
    // it.
    m_doc = new CHyperRunDoc;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CSessionRunView);
    context.m_pCurrentDoc = m_doc;
    m_frame = new CFrameWnd;
    // Sizes of zero or less are clamped to 1 so creation gets a rectangle that is not empty. For
    // example, CSize(0, 0) gives a 1 by 1 frame, which is resized once the page is known.
    const CRect place(0, 0, std::max<LONG>(clientSize.cx, 1), std::max<LONG>(clientSize.cy, 1));
    if (!m_frame->Create(nullptr, "qxform", WS_OVERLAPPEDWINDOW, place, nullptr, nullptr, 0, &context)) {
        // A frame that failed its creation has deleted itself.
        m_frame = nullptr;
        error = "the form's window cannot be made";
        return false;
    }
    // The frame made the view as its first pane child; it is found by that id and cast. The result
    // is null if that child is not a CSessionRunView.
    m_view = dynamic_cast<CSessionRunView*>(
        CWnd::FromHandlePermanent(::GetDlgItem(m_frame->GetSafeHwnd(), AFX_IDW_PANE_FIRST)));
    if (m_view == nullptr) {
        error = "the form's view cannot be made";
        return false;
    }
    // A form may close its own window (a link back to a modal parent): the host lets go.
    m_view->m_onDestroyed = [this] {
        m_view = nullptr;
        m_frame = nullptr;
        m_doc = nullptr;
    };
    m_view->SetServer(server);
    m_view->SetScriptTimeLimit(timeLimitMs);
    m_view->m_zoom = zoom;
    // An archive failure becomes the reason text. An exception with empty text gets a generic
    // reason, so the caller never receives an empty error.
    const BodyReader reader = [this](CArchive& ar, std::string& what) {
        try {
            m_doc->Serialize(ar);
        } catch (CException& e) {
            what = std::string(e.GetErrorText());
            if (what.empty())
                what = "the form's body cannot be read";
            return false;
        }
        return true;
    };
    if (!LoadFormFile(reader, path, error))
        return false;
    report = m_doc->GetLoadReport();
    // The view's client area of the size asked, else as large as the page.
    const CSize wanted = clientSize.cx > 0 && clientSize.cy > 0 ? clientSize : GetPageSize();
    CRect outer, client;
    m_frame->GetWindowRect(&outer);
    m_view->GetClientRect(&client);
    // The frame's border is added to the wanted client size. For example, with wanted 800 wide,
    // outer 210 and client 200, the frame is made 810 wide.
    m_frame->SetWindowPos(nullptr, 0, 0, wanted.cx + outer.Width() - client.Width(),
                          wanted.cy + outer.Height() - client.Height(),
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void CRunViewHost::Start()
{
    // This does nothing when Load never made a frame or the form closed its window.
    if (m_frame != nullptr)
        m_frame->InitialUpdateFrame(m_doc, TRUE);
}

CSize CRunViewHost::GetPageSize()
{
    // With no view or no page, the size falls back to 1 by 1, so callers never get an empty size.
    CHyperViewOb* page = m_view != nullptr ? m_view->GetPageObject() : nullptr;
    if (page == nullptr)
        return CSize(1, 1);
    CRect rect(0, 0, std::max<LONG>(page->m_scrollWidth, 1), std::max<LONG>(page->m_scrollHeight, 1));
    // A scaled view turns the logical scroll size into device pixels, so the size matches what
    // Render draws.
    if (m_view->IsScaled())
        m_view->LPtoDPRect(&rect);
    return CSize(std::max<LONG>(rect.Width(), 1), std::max<LONG>(rect.Height(), 1));
}

QImage CRunViewHost::Render(CSize size)
{
    // The picture starts white and is returned as it is when there is no view or page to draw.
    QImage surface(std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1), QImage::Format_RGB32);
    surface.fill(Qt::white);
    if (m_view == nullptr || m_view->GetPageObject() == nullptr)
        return surface;
    HDC hdc = CreateSurfaceDC(&surface, POINT{0, 0}, QRegion());
    CDC* dc = CDC::FromHandle(hdc);
    const CRect client(0, 0, surface.width(), surface.height());
    // The page colour is filled first, so any area the view's drawing leaves untouched shows the
    // page colour and not white.
    dc->FillSolidRect(&client, m_view->GetPageObject()->GetColor());
    // OnPrepareDC runs before OnDraw so the drawing uses the view's own mapping and zoom.
    m_view->OnPrepareDC(dc, nullptr);
    m_view->OnDraw(dc);
    // The DC made for the surface is released before the picture is returned.
    DeleteDC(hdc);
    return surface;
}

} // namespace qxform
