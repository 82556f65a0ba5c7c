/*
 * Holds the module's bitmap loader and implements hot spots and the array that owns them. A bitmap
 * hot spot loads its bitmap once at construction and keeps it selected in a private memory DC, so
 * Draw is a single copy from that DC. Draw and HitTest both use the point Reposition last computed
 * from the owner's rectangle. The array passes draw, hit and reposition calls to each hot spot in
 * index order and deletes them when emptied or destroyed.
 */
#include "model/object/hotspots.h"

#include "model/object/hyperob.h"

#include <atomic>

namespace {

// Null until a loader is installed. It is stored and loaded atomically, so a reader always sees a
// whole pointer.
std::atomic<BITMAPLOADERPROC> g_bitmapLoader{nullptr};

} // namespace

void SetModuleBitmapLoader(BITMAPLOADERPROC loader)
{
    g_bitmapLoader.store(loader);
}

HBITMAP LoadModuleBitmap(UINT id)
{
    BITMAPLOADERPROC loader = g_bitmapLoader.load();
    return loader ? loader(id) : nullptr;
}

IMPLEMENT_DYNAMIC(CHotSpotOb, CObject)

CHotSpotOb::CHotSpotOb(UINT commandId, int position, int offsetX, int offsetY, UINT message, CHyperOb* owner)
    : m_owner(owner), m_commandId(LONG(commandId)), m_position(position), m_offsetX(offsetX),
      m_offsetY(offsetY), m_message(message)
{
    HBITMAP bitmap = LoadModuleBitmap(commandId);
    // If the load or the attach fails, there is no bitmap and m_size keeps its default.
    if (bitmap == nullptr || !m_bitmap.Attach(bitmap))
        return;
    BITMAP info{};
    if (!m_bitmap.GetBitmap(&info) || !m_memoryDC.CreateCompatibleDC(nullptr)) {
        // Releasing the bitmap makes HasBitmap false, so the hot spot neither draws nor is hit.
        m_bitmap.DeleteObject();
        return;
    }
    // The previous object is kept so the destructor can select it back before anything is deleted.
    m_previousBitmap = m_memoryDC.SelectObject(static_cast<HGDIOBJ>(bitmap));
    m_size = CSize(info.bmWidth, info.bmHeight);
}

CHotSpotOb::CHotSpotOb(UINT message, CHyperOb* owner)
    : m_owner(owner), m_commandId(-1), m_position(Centre), m_offsetX(0), m_offsetY(0), m_message(message)
{
    CRect rect;
    // The size is fixed here; Reposition only moves the point, so a later resize of the owner does
    // not change it.
    owner->GetDeviceRect(rect, nullptr);
    m_size = rect.Size();
}

CHotSpotOb::~CHotSpotOb()
{
    // A bitmap still selected into a DC should not be deleted, so the original object is selected
    // back first.
    if (m_previousBitmap != nullptr)
        m_memoryDC.SelectObject(m_previousBitmap);
    m_bitmap.DeleteObject();
    m_memoryDC.DeleteDC();
}

void CHotSpotOb::Draw(CDC* dc)
{
    if (HasBitmap() && dc != nullptr)
        dc->BitBlt(m_point.x, m_point.y, m_size.cx, m_size.cy, &m_memoryDC, 0, 0, SRCCOPY);
}

int CHotSpotOb::HitTest(int x, int y, UINT message, BOOL act)
{
    // A bitmap hot spot whose bitmap is missing has no area to hit.
    if (m_commandId != -1 && !HasBitmap())
        return 0;
    // Both edges are included: a 16-wide spot at x 82 is hit from 82 through 98.
    const bool inside =
        x >= m_point.x && x <= m_point.x + m_size.cx && y >= m_point.y && y <= m_point.y + m_size.cy;
    if (!inside)
        return 0;
    if (act)
        return m_owner->OnHotSpot(UINT(m_commandId), this, x, y, message);
    return 1;
}

void CHotSpotOb::Reposition()
{
    CRect rect;
    m_owner->GetDeviceRect(rect, nullptr);
    m_point = rect.TopLeft();
    // A whole-object hot spot, or a position code outside 0..8, stays at the owner's top-left
    // corner.
    if (!HasBitmap() || m_position < TopLeft || m_position > MiddleRight)
        return;
    const int w = m_size.cx;
    const int h = m_size.cy;
    // For BottomRight (5): 5 % 3 = 2 and 5 / 3 = 1. In rect (0,0,100,50), with a 16x16 bitmap and
    // offsets 2,2, the point is (100-16-2, 50-16-2) = (82,32). Right and bottom offsets move the
    // spot inward.
    switch (m_position % 3) {
    case 0:
        m_point.x = rect.left + m_offsetX;
        break;
    case 1:
        m_point.x = (rect.left + rect.right) / 2 - w / 2 + m_offsetX;
        break;
    default:
        m_point.x = rect.right - w - m_offsetX;
        break;
    }
    switch (m_position / 3) {
    case 0:
        m_point.y = rect.top + m_offsetY;
        break;
    case 1:
        m_point.y = rect.bottom - h - m_offsetY;
        break;
    default:
        m_point.y = (rect.top + rect.bottom) / 2 - h / 2 + m_offsetY;
        break;
    }
}

CRect CHotSpotOb::GetRect() const
{
    return CRect(m_point, m_size);
}

IMPLEMENT_DYNAMIC(CHotSpotArray, CObArray)

CHotSpotArray::CHotSpotArray() = default;

CHotSpotArray::~CHotSpotArray()
{
    // The qualified call names this class's RemoveAll explicitly, so the hot spots are deleted
    // during destruction.
    CHotSpotArray::RemoveAll();
}

void CHotSpotArray::DrawAll(CDC* dc)
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        GetHotSpot(i)->Draw(dc);
}

int CHotSpotArray::HitTest(int x, int y, UINT message, BOOL act)
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        if (const int answer = GetHotSpot(i)->HitTest(x, y, message, act))
            return answer;
    }
    return 0;
}

void CHotSpotArray::RepositionAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        GetHotSpot(i)->Reposition();
}

void CHotSpotArray::RemoveAll()
{
    // Each hot spot is deleted before the base array drops the pointers.
    for (INT_PTR i = 0; i < GetSize(); ++i)
        delete GetHotSpot(i);
    CObArray::RemoveAll();
}
