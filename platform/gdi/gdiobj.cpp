/* The framework's GDI object wrappers. */
#include "gdi/gdiobj.h"

#include "gdi/dc.h"
#include "gdi/gdiobjects.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace qxgdi;

namespace {

// Picks the wrapper class for an object's type. An extended pen gets a CPen, and an unknown type
// gets a plain CGdiObject.
std::unique_ptr<CGdiObject> NewWrapper(DWORD type)
{
    switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return std::make_unique<CPen>();
    case OBJ_BRUSH:
        return std::make_unique<CBrush>();
    case OBJ_FONT:
        return std::make_unique<CFont>();
    case OBJ_BITMAP:
        return std::make_unique<CBitmap>();
    case OBJ_REGION:
        return std::make_unique<CRgn>();
    default:
        return std::make_unique<CGdiObject>();
    }
}

} // namespace

// Detach clears the object's link to this wrapper first, then the handle is deleted. A wrapper
// that was detached earlier deletes nothing.
CGdiObject::~CGdiObject()
{
    if (m_hObject) ::DeleteObject(Detach());
}

// Gives null for a dead handle. Otherwise it returns the permanent wrapper if one is attached, or
// else one temporary wrapper that the object keeps, so repeated calls return the same pointer.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle)
{
    auto object = FindObject(handle);
    if (!object) return nullptr;
    std::lock_guard<std::mutex> hold(WrapperLock());
    if (object->m_permanent) return object->m_permanent;
    // The temporary wrapper is made at most once per object. It is held by the object, so it lives
    // as long as the object does.
    if (!object->m_temporary) {
        object->m_temporary = NewWrapper(object->Type());
        object->m_temporary->m_hObject = handle;
    }
    return object->m_temporary.get();
}

// A failed Create call passes a null handle, which is not found, so every Create method here
// returns FALSE without touching m_hObject.
BOOL CGdiObject::Attach(HGDIOBJ handle)
{
    auto object = FindObject(handle);
    if (!object) return FALSE;
    std::lock_guard<std::mutex> hold(WrapperLock());
    m_hObject = handle;
    object->m_permanent = this;
    return TRUE;
}

// The wrapper is left empty. Its destructor will then delete nothing, and the caller owns the
// returned handle.
HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ handle = m_hObject;
    if (auto object = FindObject(handle)) {
        std::lock_guard<std::mutex> hold(WrapperLock());
        // The link is cleared only when it points at this wrapper. A handle that has since been
        // attached to another wrapper keeps that one.
        if (object->m_permanent == this) object->m_permanent = nullptr;
    }
    m_hObject = nullptr;
    return handle;
}

// FALSE for an empty wrapper. Otherwise the handle is detached first, so the wrapper is empty
// whatever the deletion returns.
BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject) return FALSE;
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index)
{
    return Attach(::GetStockObject(index));
}

int CGdiObject::GetObject(int size, LPVOID buffer) const
{
    return ::GetObjectA(m_hObject, size, buffer);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    return Attach(::CreatePen(style, width, color));
}

BOOL CPen::CreatePenIndirect(const LOGPEN* pen)
{
    return Attach(::CreatePenIndirect(pen));
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    return Attach(::CreateSolidBrush(color));
}

BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color)
{
    return Attach(::CreateHatchBrush(hatch, color));
}

BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* brush)
{
    return Attach(::CreateBrushIndirect(brush));
}

// Attaches the handle that GetSysColorBrush returns instead of making a new brush.
BOOL CBrush::CreateSysColorBrush(int index)
{
    return Attach(::GetSysColorBrush(index));
}

BOOL CPen::CreatePen(int style, int width, const LOGBRUSH* brush, int styleCount, const DWORD* styles)
{
    return Attach(::ExtCreatePen(DWORD(style), DWORD(width), brush, DWORD(styleCount), styles));
}

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap)
{
    // FALSE for a null bitmap, before any brush is made.
    return bitmap && Attach(::CreatePatternBrush(*bitmap));
}

BOOL CBrush::CreateDIBPatternBrush(const void* packedDib, UINT usage)
{
    return Attach(::CreateDIBPatternBrushPt(packedDib, usage));
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* font)
{
    return Attach(::CreateFontIndirectA(font));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCSTR face)
{
    return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face));
}

// The size is in tenths of a point and goes into lfHeight for CreatePointFontIndirect to convert.
// The face name is truncated to LF_FACESIZE - 1 characters, and the zeroed structure keeps it
// terminated.
BOOL CFont::CreatePointFont(int pointSize, LPCSTR face, CDC* dc)
{
    LOGFONTA log{};
    log.lfCharSet = DEFAULT_CHARSET;
    log.lfHeight = pointSize;
    if (face) {
        std::strncpy(log.lfFaceName, face, LF_FACESIZE - 1);
    }
    return CreatePointFontIndirect(&log, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* font, CDC* dc)
{
    if (!font) return FALSE;
    LOGFONTA log = *font;
    // Tenths of a point to the DC's logical units; the screen (96 dpi, MM_TEXT) without a DC.
    HDC hdc = dc ? dc->m_hAttribDC : nullptr;
    // The dpi comes from the attribute DC; with no DC, 96 is used.
    int dpi = hdc ? ::GetDeviceCaps(hdc, LOGPIXELSY) : 96;
    // Tenths of a point to device pixels, rounding half away from zero before integer division. At
    // 96 dpi, 120 (12 pt) gives (11520 + 360) / 720 = 16.
    POINT pt{0, LONG((1LL * dpi * log.lfHeight + (log.lfHeight >= 0 ? 360 : -360)) / 720)};
    POINT origin{0, 0};
    if (hdc) {
        ::DPtoLP(hdc, &pt, 1);
        ::DPtoLP(hdc, &origin, 1);
    }
    // Converting both the point and the origin and taking their difference cancels any viewport or
    // window offset. The negative sign makes the result a character height.
    log.lfHeight = -std::abs(int(pt.y - origin.y));
    return CreateFontIndirect(&log);
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPixel, const void* bits)
{
    return Attach(::CreateBitmap(width, height, planes, bitsPixel, bits));
}

BOOL CBitmap::CreateBitmapIndirect(const BITMAP* bitmap)
{
    return Attach(::CreateBitmapIndirect(bitmap));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return dc && Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

CSize CBitmap::SetBitmapDimension(int width, int height)
{
    // Returns the previous dimension, or 0 by 0 if the call fails, since that is the starting
    // value.
    SIZE previous{0, 0};
    ::SetBitmapDimensionEx(*this, width, height, &previous);
    return previous;
}

CSize CBitmap::GetBitmapDimension() const
{
    SIZE size{0, 0};
    ::GetBitmapDimensionEx(*this, &size);
    return size;
}
