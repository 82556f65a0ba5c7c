// The run view's painting: the page colour, the objects from the last to the first (the first
// lies on top), the off-screen path, the zoom, the page's rectangle, and the mapping on screen
// and on the printer.
#include "hyperrunview.h"

#include "model/geometry.h"
#include "model/object/anchors.h"
#include "model/services/viewpasses.h"
#include "model/viewob.h"

#include "ui/frame.h"
#include "ui/print.h"
#include "ui/winuser.h"

#include <algorithm>
#include <climits>

namespace {

// What the page covers in either direction at the largest zoom: a device coordinate stays
// within 32768.
constexpr long long kMaxPageDevice = 3276800;

} // namespace

LONG CHyperRunView::Scale(LONG value, int num, int den)
{
    const long long scaled = den != 0 ? static_cast<long long>(value) * num / den : value;
    return static_cast<LONG>(std::clamp<long long>(scaled, INT_MIN, INT_MAX));
}

// ---- Mapping

BOOL CHyperRunView::IsScaled()
{
    CHyperViewOb* page = GetPageObject();
    return page != nullptr && page->m_scrollBars != 0;
}

void CHyperRunView::OnPrepareDC(CDC* dc, CPrintInfo* info)
{
    if (dc == nullptr)
        return;
    CRunViewPart::OnPrepareDC(dc, info);
    double scale = 1.0;
    if (dc->IsPrinting()) {
        CHyperViewOb* page = GetPageObject();
        if (info != nullptr && info->m_lpUserData != nullptr)
            scale = *static_cast<const double*>(info->m_lpUserData);
        else if (page != nullptr)
            scale = page->m_printScale;
    }
    SetFormMapping(dc, PageZoom(), scale);
}

void CHyperRunView::LPtoDP(POINT* point)
{
    if (point == nullptr || !IsScaled())
        return;
    point->x = Scale(point->x, PageZoom(), 100);
    point->y = Scale(point->y, PageZoom(), 100);
}

void CHyperRunView::LPtoDPRect(RECT* rect)
{
    if (rect == nullptr)
        return;
    LPtoDP(reinterpret_cast<POINT*>(&rect->left));
    LPtoDP(reinterpret_cast<POINT*>(&rect->right));
}

void CHyperRunView::DPtoLP(POINT* point)
{
    if (point == nullptr || !IsScaled())
        return;
    point->x = Scale(point->x, 100, PageZoom());
    point->y = Scale(point->y, 100, PageZoom());
}

void CHyperRunView::DPtoLPRect(RECT* rect)
{
    if (rect == nullptr)
        return;
    DPtoLP(reinterpret_cast<POINT*>(&rect->left));
    DPtoLP(reinterpret_cast<POINT*>(&rect->right));
}

CDC* CHyperRunView::GetDC()
{
    return m_hWnd != nullptr ? CWnd::GetDC() : nullptr;
}

void CHyperRunView::ReleaseDC(CDC* dc)
{
    if (dc != nullptr && m_hWnd != nullptr)
        CWnd::ReleaseDC(dc);
}

void CHyperRunView::InvalidateRect(const RECT* rect, BOOL erase)
{
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, rect, erase);
}

void CHyperRunView::ClientToScreen(RECT* rect)
{
    if (m_hWnd != nullptr && rect != nullptr)
        CWnd::ClientToScreen(static_cast<LPRECT>(rect));
}

int CHyperRunView::GetScrollLimit(int bar)
{
    const CSize limits = GetScrollLimits();
    return bar == SB_HORZ ? limits.cx : limits.cy;
}

// ---- Painting

void CHyperRunView::OnDraw(CDC* dc)
{
    CHyperViewOb* page = GetPageObject();
    if (page == nullptr || dc == nullptr)
        return;
    // A printout is white at zoom 100, for its own duration.
    const BOOL printing = dc->IsPrinting();
    const COLORREF colour = page->m_color;
    const int zoom = m_zoom;
    if (printing) {
        page->m_color = RGB(255, 255, 255);
        m_zoom = 100;
    }
    try {
        CRect clip;
        dc->GetClipBox(&clip);
        PaintRect(dc, clip);
    } catch (...) {
        page->m_color = colour;
        m_zoom = zoom;
        throw;
    }
    page->m_color = colour;
    m_zoom = zoom;
}

void CHyperRunView::OnUpdate(CView*, LPARAM hint, CObject*)
{
    InvalidateRect(reinterpret_cast<const RECT*>(hint), TRUE);
}

BOOL CHyperRunView::OnEraseBkgnd(CDC* dc)
{
    CHyperViewOb* page = GetPageObject();
    if (page == nullptr || dc == nullptr)
        return TRUE;
    CRect clip;
    dc->GetClipBox(&clip);
    dc->FillSolidRect(&clip, page->GetColor());
    return TRUE;
}

BOOL CHyperRunView::ErasePage(CDC* dc, const RECT& rect)
{
    if (GetPageObject() == nullptr)
        return FALSE;
    if (dc != nullptr)
        dc->FillSolidRect(&rect, RGB(255, 255, 255));
    return TRUE;
}

void CHyperRunView::PaintRect(CDC* dc, const RECT& rect)
{
    PaintObjectsInRect(dc, rect, 0);
}

void CHyperRunView::PaintObjectsFrom(CDC* dc, const RECT& logical, int firstIndex)
{
    PaintObjectsInRect(dc, logical, firstIndex);
}

void CHyperRunView::PaintArea(CDC* dc, int left, int top, int right, int bottom)
{
    // An object repainted at once (a script changed it) is painted as a paint message paints
    // its area: the page's colour first, then the objects, within the area only. Drawn over
    // what the screen held, a text kept its old characters and a moved object its old place.
    CHyperViewOb* page = GetPageObject();
    if (dc == nullptr || page == nullptr)
        return;
    // The area is in device units (on a scaled page), the prepared DC takes the form's.
    CRect area(left, top, right, bottom);
    DPtoLPRect(&area);
    area.NormalizeRect();
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(&area);
    dc->FillSolidRect(&area, page->GetColor());
    PaintRect(dc, area);
    dc->RestoreDC(saved);
}

void CHyperRunView::PaintObjectsInRect(CDC* dc, const RECT& rect, int start)
{
    const INT_PTR count = m_record.m_objects.GetSize();
    if (count == 0 || dc == nullptr)
        return;
    // The rectangle is in the DC's logical units; bounds measured with a screen DC are in device
    // units on a scaled page: so is the area they meet. The edges of a zoomed area round inward:
    // a unit more on each side (an area at an int's edge, where a huge object's bounds stop,
    // stays there).
    CRect area(rect);
    area.NormalizeRect();
    InflateRectWithin(area, 1, 1);
    if (!dc->IsPrinting())
        LPtoDPRect(&area);
    std::vector<CHyperOb*> listed;
    for (INT_PTR i = std::max(start, 0); i < count && !area.IsRectEmpty(); ++i) {
        CHyperOb* object = ObjectAt(i);
        if (!object->IsVisible())
            continue;
        CRect bounds;
        object->GetBoundsRect(bounds, dc);
        bounds.NormalizeRect();
        // A line without height or width still shows.
        bounds.right = std::max(bounds.right, bounds.left + 1);
        bounds.bottom = std::max(bounds.bottom, bounds.top + 1);
        CRect meets;
        if (meets.IntersectRect(&bounds, &area))
            listed.push_back(object);
    }
    if (m_bufferedPaint && !dc->IsPrinting())
        DrawObjectListBuffered(dc, rect, listed);
    else
        DrawObjectList(dc, rect, listed);
}

BOOL CHyperRunView::DrawObjectList(CDC* dc, const RECT& rect, const std::vector<CHyperOb*>& objects)
{
    if (CRect(rect).IsRectEmpty() || objects.empty())
        return FALSE;
    return DrawObjects(*this, dc, objects);
}

BOOL CHyperRunView::DrawObjectListBuffered(CDC* dc, const RECT& rect, const std::vector<CHyperOb*>& objects)
{
    CHyperViewOb* page = GetPageObject();
    if (CRect(rect).IsRectEmpty() || objects.empty() || dc == nullptr || page == nullptr)
        return FALSE;
    // The area on the device; a bitmap of it takes the page colour, the objects, and goes to the
    // target in one copy.
    CRect device(rect);
    dc->LPtoDP(&device);
    device.NormalizeRect();
    CRect deviceClip;
    {
        const int saved = dc->SaveDC();
        dc->SetMapMode(MM_TEXT);
        dc->SetViewportOrg(0, 0);
        dc->GetClipBox(&deviceClip);
        dc->RestoreDC(saved);
    }
    if (!device.IntersectRect(&device, &deviceClip))
        return FALSE;
    const CPoint origin = dc->GetViewportOrg();
    CDC memory;
    if (!memory.CreateCompatibleDC(dc))
        return DrawObjectList(dc, rect, objects);
    CBitmap bitmap;
    if (!bitmap.CreateCompatibleBitmap(dc, device.Width(), device.Height()))
        return DrawObjectList(dc, rect, objects);
    CBitmap* old = memory.SelectObject(&bitmap);
    memory.FillSolidRect(0, 0, device.Width(), device.Height(), page->GetColor());
    SetFormMapping(&memory, PageZoom(), 1.0);
    memory.SetViewportOrg(origin.x - device.left, origin.y - device.top);
    const BOOL drawn = DrawObjects(*this, &memory, objects);
    if (drawn) {
        const int saved = dc->SaveDC();
        dc->SetMapMode(MM_TEXT);
        dc->SetViewportOrg(0, 0);
        dc->SetWindowOrg(0, 0);
        memory.SetMapMode(MM_TEXT);
        memory.SetViewportOrg(0, 0);
        dc->BitBlt(device.left, device.top, device.Width(), device.Height(), &memory, 0, 0, SRCCOPY);
        dc->RestoreDC(saved);
    }
    memory.SelectObject(old);
    return drawn;
}

// ---- Scroll sizes and zoom

void CHyperRunView::OnSize(UINT type, int cx, int cy)
{
    if (!IsScaled())
        SetScrollSizes(MM_TEXT, CSize(std::max(cx, 0), std::max(cy, 0)));
    CRunViewPart::OnSize(type, cx, cy);
}

void CHyperRunView::ScaleToPage(int width, int height)
{
    // A form's grid step of 0 would divide: it counts as 1.
    const int gridX = std::max<int>(LOWORD(m_record.m_grid), 1);
    const int gridY = std::max<int>(HIWORD(m_record.m_grid), 1);
    const int zoom = PageZoom();
    CRect client(0, 0, 0, 0);
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    int pageX = client.Width() / 2;
    int pageY = client.Height() / 2;
    RoundToMultiple(pageX, gridX);
    RoundToMultiple(pageY, gridY);
    const CSize total(Scale(width, zoom, 100), Scale(height, zoom, 100));
    const CSize pageSize(std::max<LONG>(Scale(pageX, zoom, 100), 1),
                         std::max<LONG>(Scale(pageY, zoom, 100), 1));
    const CSize line(std::max<LONG>(Scale(gridX, zoom, 100), 1), std::max<LONG>(Scale(gridY, zoom, 100), 1));
    if (IsEditMode() || IsScaled())
        SetScrollSizes(MM_TEXT, total, pageSize, line);
}

int CHyperRunView::NextZoomIn(int zoom)
{
    if (m_zoomList.size() < 2)
        return 100;
    for (size_t i = 0; i < m_zoomList.size(); ++i) {
        if (m_zoomList[i] >= zoom)
            return i + 1 < m_zoomList.size() ? m_zoomList[i + 1] : m_zoomList.back();
    }
    return m_zoomList.back();
}

int CHyperRunView::NextZoomOut(int zoom)
{
    if (m_zoomList.size() < 2)
        return 100;
    for (size_t i = m_zoomList.size(); i-- > 0;) {
        if (m_zoomList[i] <= zoom)
            return i > 0 ? m_zoomList[i - 1] : m_zoomList.front();
    }
    return m_zoomList.front();
}

int CHyperRunView::MinZoom()
{
    return m_zoomList.size() < 2 ? 100 : m_zoomList.front();
}

int CHyperRunView::MaxZoom()
{
    if (m_zoomList.size() < 2)
        return 100;
    const int last = m_zoomList.back();
    CHyperViewOb* page = GetPageObject();
    if (page == nullptr)
        return last;
    // A page of no size would divide: it counts as 1.
    const long long larger = std::max<long long>({page->m_scrollWidth, page->m_scrollHeight, 1});
    const long long d = kMaxPageDevice / larger;
    if (d >= last)
        return last;
    const long long step = d < 200 ? 25 : (d > 499 ? 100 : 50);
    return int(std::max<long long>(d - d % step, 1));
}

// ---- The page and its objects

void CHyperRunView::GetPageRect(CRect& rect, BOOL page)
{
    CHyperViewOb* pageOb = GetPageObject();
    if (page && pageOb != nullptr && IsScaled()) {
        rect.SetRect(0, 0, pageOb->m_scrollWidth, pageOb->m_scrollHeight);
    } else {
        rect.SetRect(0, 0, 0, 0);
        if (m_hWnd != nullptr)
            GetClientRect(&rect);
        DPtoLPRect(&rect);
    }
    rect.left += LONG(m_record.m_margins[0]);
    rect.top += LONG(m_record.m_margins[1]);
    rect.right -= LONG(m_record.m_margins[2]);
    rect.bottom -= LONG(m_record.m_margins[3]);
}

int CHyperRunView::GetObjectsInRect(std::vector<CHyperOb*>& objects, const RECT& rect, BOOL bounds)
{
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(i);
        CRect place;
        if (bounds)
            object->GetBoundsRect(place, nullptr);
        else
            object->GetDeviceRect(place, nullptr);
        place.NormalizeRect();
        if (place.IsRectEmpty())
            place.InflateRect(1, 1);
        CRect meets;
        if (meets.IntersectRect(&place, &rect))
            objects.push_back(object);
    }
    return int(objects.size());
}

BOOL CHyperRunView::KeepObjectsInPage(const std::vector<CHyperOb*>& objects)
{
    CRect page;
    GetPageRect(page, TRUE);
    auto placeOf = [](CHyperOb* object) {
        CRect place;
        object->GetDeviceRect(place, nullptr);
        place.NormalizeRect();
        return place;
    };
    // The moved objects are the list the refresh walks, while this runs.
    const std::vector<CHyperOb*>* const outer = m_attributeObjects;
    m_attributeObjects = &objects;
    struct SRestore
    {
        CHyperRunView& view;
        const std::vector<CHyperOb*>* list;
        ~SRestore() { view.m_attributeObjects = list; }
    } restore{*this, outer};

    // The largest overshoot on each side over the whole list.
    LONG left = 0, right = 0, top = 0, bottom = 0;
    for (CHyperOb* object : objects) {
        const CRect place = placeOf(object);
        left = std::max<LONG>(left, page.left - place.left);
        right = std::max<LONG>(right, place.right - page.right);
        top = std::max<LONG>(top, page.top - place.top);
        bottom = std::max<LONG>(bottom, place.bottom - page.bottom);
    }
    // Overshooting on one side only, the list moves back together. A move only places the
    // objects: the refresh repaints them and brings the lines tied to them along.
    const LONG dx = (left > 0) != (right > 0) ? (left > 0 ? left : -right) : 0;
    const LONG dy = (top > 0) != (bottom > 0) ? (top > 0 ? top : -bottom) : 0;
    BOOL moved = FALSE;
    if (dx != 0 || dy != 0) {
        for (CHyperOb* object : objects) {
            CRect place = placeOf(object);
            place.OffsetRect(dx, dy);
            object->SetRect(place);
        }
        RefreshAttributeLists(0);
        moved = TRUE;
    }
    // What still lies outside moves by itself: its left and top edges in the page, else its
    // right and bottom edges.
    BOOL movedAlone = FALSE;
    for (CHyperOb* object : objects) {
        CRect place = placeOf(object);
        LONG ox = 0, oy = 0;
        if (place.left < page.left)
            ox = page.left - place.left;
        else if (place.right > page.right)
            ox = std::max<LONG>(page.right - place.right, page.left - place.left);
        if (place.top < page.top)
            oy = page.top - place.top;
        else if (place.bottom > page.bottom)
            oy = std::max<LONG>(page.bottom - place.bottom, page.top - place.top);
        if (ox != 0 || oy != 0) {
            place.OffsetRect(ox, oy);
            object->SetRect(place);
            movedAlone = TRUE;
        }
    }
    if (movedAlone)
        RefreshAttributeLists(0);
    return moved || movedAlone;
}

void CHyperRunView::RefreshAttributeLists(int start)
{
    // A copy: a repaint must not change what is walked.
    std::vector<CHyperOb*> objects;
    if (m_attributeObjects != nullptr) {
        objects = *m_attributeObjects;
    } else {
        for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i)
            objects.push_back(ObjectAt(i));
    }
    const size_t first = size_t(std::max(start, 0));
    // Repainted with recalculation, an object with anchors takes the lines tied to it along.
    for (size_t i = first; i < objects.size(); ++i)
        objects[i]->InvalidateRect(TRUE);
    // A line that moved itself goes back onto the anchors its ties name; a line in a group
    // keeps its place among the group's members.
    for (size_t i = first; i < objects.size(); ++i) {
        CSnapTiesAsst* ties = objects[i]->m_groupIndex < 0 ? objects[i]->GetSnapTies() : nullptr;
        if (ties == nullptr)
            continue;
        for (const CSnapTiesAsst::STie& tie : ties->m_ties) {
            const CString name = tie.m_object;
            CHyperOb* tied = name.IsEmpty() ? nullptr : FindObjectByName(name, nullptr);
            if (CAnchorAsst* anchors = tied != nullptr ? tied->GetAnchorAsst(FALSE) : nullptr)
                ties->FollowObject(name, anchors);
        }
    }
}

// ---- The picture of objects

BOOL CHyperRunView::CopyObjectsAsPicture(COleDataSource* source, const std::vector<CHyperOb*>& objects)
{
    if (objects.empty() || m_hWnd == nullptr)
        return FALSE;
    CRect picture;
    picture.SetRectEmpty();
    for (CHyperOb* object : objects) {
        const CRect place = object->EnsureTransform()->m_rect;
        if (picture.IsRectEmpty())
            picture = place;
        else
            picture.UnionRect(&picture, &place);
    }
    if (picture.Width() <= 0 || picture.Height() <= 0)
        return FALSE;
    CWaitCursor wait;
    CClientDC reference(this);
    // The frame in 0.01 mm of the reference device.
    auto hundredths = [&reference](int pixels, int size, int resolution) {
        return LONG(
            std::clamp<long long>(static_cast<long long>(pixels) * 100 * reference.GetDeviceCaps(size) /
                                      std::max(1, reference.GetDeviceCaps(resolution)),
                                  0, INT_MAX));
    };
    const CRect frame(0, 0, hundredths(picture.Width(), HORZSIZE, HORZRES),
                      hundredths(picture.Height(), VERTSIZE, VERTRES));
    HDC metaDC = ::CreateEnhMetaFileA(reference.m_hDC, nullptr, &frame, "SelectionMeta");
    if (metaDC == nullptr)
        return FALSE;
    CDC* dc = CDC::FromHandle(metaDC);
    dc->SetMapMode(MM_TEXT);
    // The picture is drawn at zoom 100 from its own top-left corner.
    const int zoom = m_zoom;
    m_zoom = 100;
    dc->SetViewportOrg(-picture.left, -picture.top);
    // The view's objects of the list, in the view's order: the first lies on top.
    std::vector<CHyperOb*> drawn;
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(i);
        if (std::find(objects.begin(), objects.end(), object) != objects.end())
            drawn.push_back(object);
    }
    try {
        ErasePage(dc, picture);
        DrawObjects(*this, dc, drawn);
    } catch (...) {
        m_zoom = zoom;
        ::DeleteEnhMetaFile(::CloseEnhMetaFile(metaDC));
        throw;
    }
    m_zoom = zoom;
    HENHMETAFILE metafile = ::CloseEnhMetaFile(metaDC);
    if (metafile == nullptr)
        return FALSE;
    if (source != nullptr) {
        source->CacheData(CF_ENHMETAFILE, metafile);
        return TRUE;
    }
    COleDataSource own;
    own.CacheData(CF_ENHMETAFILE, metafile);
    return own.SetClipboard();
}
