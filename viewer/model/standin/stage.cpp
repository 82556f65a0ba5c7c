#include "model/standin/stage.h"

#include "model/object/hyperob.h"
#include "model/viewrecord.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "archive/file.h"
#include "gdi/dc.h"
#include "gdi/surface.h"
#include "ui/winuser.h"

#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A form the stage refuses, with the reason.
struct SBadForm
{
    // Thrown only from ReadBody and caught in ReadBodyOf, which turns it into the error text.
    std::string reason;
};

// The largest side of the view's window: a page may be larger, the window shows its corner.
constexpr int kMaxWindowSide = 4096;

} // namespace

CFormStage::CFormStage(BOOL window)
    : m_server(m_log), m_view(m_log, &m_server), m_runtime(m_log), m_window(window)
{
    m_view.SetFrame(nullptr);
    m_view.m_viewWindow.m_view = &m_view;
    // The window paints the screen image through this stage, never in printing mode.
    m_view.m_viewWindow.m_paint = [this](CDC* dc, const CRect& client) { Paint(dc, client, FALSE); };
}

CFormStage::~CFormStage()
{
    // The objects are deleted before the window is destroyed.
    Clear();
    if (m_view.m_viewWindow.m_hWnd != nullptr)
        m_view.m_viewWindow.DestroyWindow();
}

void CFormStage::Clear()
{
    // Stop runs first, so names and windows are taken back while the objects still exist.
    if (m_started)
        Stop();
    CObArray& objects = GetObjects();
    // The stage owns every object in the view's list and deletes each one here.
    for (INT_PTR i = 0; i < objects.GetSize(); ++i)
        delete objects.GetAt(i);
    objects.RemoveAll();
    // The view's page pointer is cleared before m_page is released, so the view never points at a
    // freed page.
    m_view.m_page = nullptr;
    m_view.SetFrame(nullptr);
    m_view.GetNameMap().RemoveAll();
    m_page.reset();
    m_frame.reset();
}

BOOL CFormStage::LoadFile(const char* path, std::string& error)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = "cannot open " + std::string(path);
        return FALSE;
    }
    std::vector<BYTE> data;
    BYTE block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        data.insert(data.end(), block, block + n);
        // The size is checked after each 64 KiB block. Reading stops once the data passes
        // kMaxFormBytes, so at most one block beyond the bound is held.
        if (data.size() > kMaxFormBytes) {
            std::fclose(file);
            // kMaxFormBytes >> 20 gives the bound in MiB: 64 MiB shows as 64.
            error = "the form is larger than " + std::to_string(kMaxFormBytes >> 20) + " MiB";
            return FALSE;
        }
    }
    // fread returns 0 both at end of file and on error; ferror tells the two apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + std::string(path);
        return FALSE;
    }
    return Load(data.data(), data.size(), error);
}

BOOL CFormStage::Load(const BYTE* data, size_t size, std::string& error)
{
    Clear();
    if (size > kMaxFormBytes) {
        error = "the form is larger than " + std::to_string(kMaxFormBytes >> 20) + " MiB";
        return FALSE;
    }
    // The archive reads from a private, writable copy that lives until the read ends. An empty
    // body passes no buffer and size 0.
    std::vector<BYTE> copy(data, data + size);
    // The UINT cast cannot drop bits, because the size was checked against kMaxFormBytes above.
    CMemFile file(copy.empty() ? nullptr : copy.data(), UINT(copy.size()));
    CArchive ar(&file, CArchive::load);
    // Records read inside a form document can reach it through the archive.
    ar.m_pDocument = m_document;
    return ReadBodyOf(ar, error);
}

BOOL CFormStage::LoadArchive(CArchive& ar, std::string& error)
{
    Clear();
    if (!ar.IsLoading()) {
        error = "the form cannot be read from an archive that is being written";
        return FALSE;
    }
    // Only the bytes left count, since the body starts at the archive's current position.
    if (ar.GetBytesLeft() > kMaxFormBytes) {
        error = "the form is larger than " + std::to_string(kMaxFormBytes >> 20) + " MiB";
        return FALSE;
    }
    return ReadBodyOf(ar, error);
}

BOOL CFormStage::ReadBodyOf(CArchive& ar, std::string& error)
{
    std::string reason;
    // The loading flag stays set for the whole read and is cleared on every path that reaches the
    // check below, success or failure.
    m_view.m_loading = TRUE;
    try {
        ReadBody(ar);
    } catch (SBadForm& bad) {
        reason = bad.reason;
    } catch (CArchiveException& e) {
        // Archive and memory exceptions are caught before the general CException, so each gets its
        // own reason.
        reason = DescribeFormError(e);
    } catch (CMemoryException&) {
        reason = "the form asks for more memory than there is";
    } catch (CException&) {
        reason = "the form cannot be read";
    }
    m_view.m_loading = FALSE;
    if (!reason.empty()) {
        // A partial read leaves a frame, and maybe objects, behind; Clear drops them so the stage
        // holds no form.
        Clear();
        error = reason;
        return FALSE;
    }
    // The window is made only once, on the first successful load; later loads keep its size. Each
    // side is capped, so a 5000 by 300 page gets a 4096 by 300 window.
    if (m_window && m_view.m_viewWindow.m_hWnd == nullptr) {
        const CSize size = GetPageSize();
        m_view.m_viewWindow.CreateEx(0, nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 0,
                                     std::min<LONG>(size.cx, kMaxWindowSide),
                                     std::min<LONG>(size.cy, kMaxWindowSide), nullptr, nullptr);
    }
    return TRUE;
}

void CFormStage::ReadBody(CArchive& ar)
{
    // The frame: its name (the frame object keeps its own), then the object.
    CString frameName;
    ar >> frameName;
    m_frame.reset(static_cast<CHyperFrameOb*>(ar.ReadOwnedObject(RUNTIME_CLASS(CHyperFrameOb))));
    // An archive that answers no frame object refuses the whole form.
    if (!m_frame)
        throw SBadForm{"the form has no frame object"};
    m_frame->SetOwner(&m_view);
    m_view.SetFrame(m_frame.get());

    // The view record. The stage refuses what the runtime would cut or stand in for, so that
    // a form that shows here is the whole form.
    CViewRecord record;
    record.Read(ar);
    if (record.m_countPastEnd)
        throw SBadForm{"the form ends too early"};
    if (!record.m_cut.empty())
        throw SBadForm{record.m_cut};
    if (!record.m_pageError.empty())
        throw SBadForm{record.m_pageError};
    // Readied as the view readies what it read, still under the loading flag.
    record.Ready(&m_view, m_frame.get());
    CObArray& objects = GetObjects();
    // The record's objects are appended to the view's list, and the record's own array is emptied,
    // so the stage alone deletes them in Clear.
    objects.Append(record.m_objects);
    record.m_objects.RemoveAll();
    m_page = std::move(record.m_page);
    // Only from here is IsLoaded TRUE.
    m_view.m_page = m_page.get();
}

void CFormStage::Start()
{
    // Does nothing without a loaded form or when already started.
    if (!m_page || m_started)
        return;
    CObArray& objects = GetObjects();
    auto object = [&objects](INT_PTR i) { return static_cast<CHyperOb*>(objects.GetAt(i)); };
    const BOOL busy = m_view.m_busy;
    // The view stays busy while names are registered and scripts bound, so OnObjectChanged ignores
    // changes made meanwhile. The earlier busy state is put back afterwards.
    m_view.m_busy = TRUE;
    try {
        // From the last to the first: windows made so, the last object comes first in the tab
        // order.
        for (INT_PTR i = objects.GetSize() - 1; i >= 0; --i) {
            // Invisible objects are neither registered, bound nor initialised.
            if (object(i)->IsVisible())
                object(i)->RegisterName(FALSE);
        }
        // The stand-in's name map holds form objects only: the page and the frame are found by
        // their own names (FindPart).
        m_page->RegisterName(FALSE);
        m_frame->RegisterName(FALSE);
        if (!m_compileScripts || m_compileScripts()) {
            for (INT_PTR i = objects.GetSize() - 1; i >= 0; --i) {
                if (object(i)->IsVisible())
                    object(i)->BindScripts();
            }
            m_page->BindScripts();
            m_frame->BindScripts();
        }
    } catch (...) {
        m_view.m_busy = busy;
        // Even after a failure, the stage counts as started, so Stop or Clear takes back whatever
        // names were already registered.
        m_started = TRUE;
        throw;
    }
    m_view.m_busy = busy;
    m_started = TRUE;
    // The start hook runs after the busy flag is restored and before any Initialize script.
    if (m_startScripts)
        m_startScripts();
    // The page initialises first, then the visible objects from last to first, and finally one
    // update pass without the flag.
    m_view.RunScript(&m_page->m_initialize, nullptr);
    for (INT_PTR i = objects.GetSize() - 1; i >= 0; --i) {
        if (object(i)->IsVisible())
            m_view.RunScript(&object(i)->m_initialize, nullptr);
    }
    m_view.PumpData(FALSE);
}

void CFormStage::Stop()
{
    if (!m_started)
        return;
    // The flag is cleared first, so a nested Stop returns at once.
    m_started = FALSE;
    CObArray& objects = GetObjects();
    // Every object's name is taken back, whether visible or not, although Start registered visible
    // ones only.
    for (INT_PTR i = objects.GetSize() - 1; i >= 0; --i)
        static_cast<CHyperOb*>(objects.GetAt(i))->RegisterName(TRUE);
    if (m_page)
        m_page->RegisterName(TRUE);
    if (m_frame)
        m_frame->RegisterName(TRUE);
    m_view.GetNameMap().RemoveAll();
    if (m_endScripts)
        m_endScripts();
}

CHyperBaseOb* CFormStage::FindPart(const CString& name)
{
    CObArray& objects = GetObjects();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(objects.GetAt(i));
        if (object->m_name == name)
            return object;
    }
    if (m_page && m_page->m_name == name)
        return m_page.get();
    if (m_frame && m_frame->m_name == name)
        return m_frame.get();
    return nullptr;
}

CSize CFormStage::GetPageSize()
{
    if (!m_page)
        return CSize(1, 1);
    // Each side is at least 1 and is zoomed to device units only when the view is scaled. For
    // example, a width of 200 at zoom 150 gives 300.
    CRect page(0, 0, std::max<LONG>(m_page->m_scrollWidth, 1), std::max<LONG>(m_page->m_scrollHeight, 1));
    if (m_view.IsScaled())
        m_view.LPtoDPRect(&page);
    return CSize(std::max<LONG>(page.Width(), 1), std::max<LONG>(page.Height(), 1));
}

QImage CFormStage::Render(CSize size, BOOL printing)
{
    // The picture is at least 1 by 1 and starts white before Paint fills it with the page colour.
    QImage surface(std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1), QImage::Format_RGB32);
    surface.fill(Qt::white);
    // The DC drawn on the surface is deleted on both the normal and the exception path.
    HDC hdc = CreateSurfaceDC(&surface, POINT{0, 0}, QRegion());
    try {
        Paint(CDC::FromHandle(hdc), CRect(0, 0, surface.width(), surface.height()), printing);
    } catch (...) {
        DeleteDC(hdc);
        throw;
    }
    DeleteDC(hdc);
    return surface;
}

void CFormStage::Paint(CDC* dc, const CRect& client, BOOL printing)
{
    if (!m_page || dc == nullptr)
        return;
    // Printing paints on white at zoom 100, for its own duration.
    const COLORREF colour = m_page->m_color;
    const int zoom = m_view.m_zoom;
    const BOOL wasPrinting = dc->m_bPrinting;
    if (printing) {
        m_page->m_color = RGB(255, 255, 255);
        m_view.m_zoom = 100;
        dc->m_bPrinting = TRUE;
    }
    // The page colour, zoom and printing flag are put back on both paths, so printing never
    // changes the screen image.
    auto restore = [&] {
        m_page->m_color = colour;
        m_view.m_zoom = zoom;
        dc->m_bPrinting = wasPrinting;
    };
    // The saved state keeps the mapping set by OnPrepareDC from staying on the caller's DC.
    const int saved = dc->SaveDC();
    try {
        // The fill runs before the mapping is set, so the client rectangle is still in device
        // units.
        dc->FillSolidRect(&client, m_page->GetColor());
        m_view.OnPrepareDC(dc, nullptr);
        CRect logical(client);
        dc->DPtoLP(&logical);
        // Normalising keeps left ≤ right and top ≤ bottom whatever signs the mapping gives.
        logical.NormalizeRect();
        // The edges of a zoomed area round inward: a unit more on each side.
        logical.InflateRect(1, 1);
        // Index 0: every object is considered, then filtered by the area.
        m_view.PaintObjectsFrom(dc, logical, 0);
    } catch (...) {
        dc->RestoreDC(saved);
        restore();
        throw;
    }
    dc->RestoreDC(saved);
    restore();
}
