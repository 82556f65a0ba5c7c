/* The framework's device context over DC handles. */
#include "gdi/dc.h"

#include "gdi/devicecontext.h"
#include "gdi/lines.h"

#include <cstdlib>
#include <mutex>

using namespace qxgdi;

namespace {

/* An attribute change goes to the output DC and to the attribute DC; the attribute DC's
 * previous value is the answer. */
template <class T, class F> T SetBoth(const CDC& dc, T failure, F set)
{
    // The result stays at the failure value only when neither handle is set; with only an output
    // DC the output's previous value is returned, and with an attribute DC its value overwrites
    // the output's.
    T result = failure;
    // When the output and attribute DC are the same handle this call is skipped, so the change is
    // made once, by the next line.
    if (dc.m_hDC && dc.m_hDC != dc.m_hAttribDC) result = set(dc.m_hDC);
    if (dc.m_hAttribDC) result = set(dc.m_hAttribDC);
    return result;
}

} // namespace

// Detach clears this wrapper's registration and both handles before the returned output handle is
// deleted; a wrapper that holds no output handle deletes nothing.
CDC::~CDC()
{
    if (m_hDC) ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC handle)
{
    // An unregistered handle gives nullptr. An attached wrapper is preferred; otherwise one
    // temporary wrapper per device context is made on first use, owned by that context, and
    // returned again on later calls. The lock keeps two threads from making two temporaries.
    auto dc = Find<DeviceContext>(handle);
    if (!dc) return nullptr;
    std::lock_guard<std::mutex> hold(WrapperLock());
    if (dc->m_permanent) return dc->m_permanent;
    if (!dc->m_temporary) {
        dc->m_temporary = std::make_unique<CDC>();
        // The temporary wrapper uses the one handle for both output and attributes and copies the
        // context's printing flag.
        dc->m_temporary->m_hDC = dc->m_temporary->m_hAttribDC = handle;
        dc->m_temporary->m_bPrinting = dc->m_printing;
    }
    return dc->m_temporary.get();
}

BOOL CDC::Attach(HDC handle)
{
    // Find fails for a null or unknown handle, so a failed creation in CreateDC or CreateIC
    // reaches here as FALSE. Any handles held before are overwritten, not released.
    auto dc = Find<DeviceContext>(handle);
    if (!dc) return FALSE;
    std::lock_guard<std::mutex> hold(WrapperLock());
    m_hDC = m_hAttribDC = handle;
    // Registering this wrapper makes FromHandle return it instead of a temporary.
    dc->m_permanent = this;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC handle = m_hDC;
    if (auto dc = Find<DeviceContext>(handle)) {
        std::lock_guard<std::mutex> hold(WrapperLock());
        // Only the wrapper registered by Attach is unregistered; the attribute handle is forgotten
        // without being deleted.
        if (dc->m_permanent == this) dc->m_permanent = nullptr;
    }
    ReleaseAttribDC();
    ReleaseOutputDC();
    return handle;
}

void CDC::SetAttribDC(HDC dc)
{
    // These setters only store the handle; they do not register the wrapper, so FromHandle will
    // not find it.
    m_hAttribDC = dc;
}

void CDC::SetOutputDC(HDC dc)
{
    m_hDC = dc;
}

void CDC::ReleaseAttribDC()
{
    m_hAttribDC = nullptr;
}

void CDC::ReleaseOutputDC()
{
    m_hDC = nullptr;
}

BOOL CDC::DeleteDC()
{
    // FALSE without an output handle; otherwise the handle is detached first, then deleted.
    if (!m_hDC) return FALSE;
    return ::DeleteDC(Detach());
}

int CDC::SaveDC()
{
    // With one shared handle the saved level is returned (0 on failure). With an attribute DC
    // only, the level stays 0.
    int level = 0;
    if (m_hAttribDC) level = ::SaveDC(m_hAttribDC);
    // Two DCs saved together can only be restored together, by -1.
    if (m_hDC != m_hAttribDC && ::SaveDC(m_hDC) != 0) level = -1;
    return level;
}

BOOL CDC::RestoreDC(int savedDC)
{
    // The output DC is restored first; the attribute DC is restored only if that succeeded,
    // because of the short-circuit.
    BOOL ok = TRUE;
    if (m_hDC != m_hAttribDC) ok = ::RestoreDC(m_hDC, savedDC);
    if (m_hAttribDC) ok = ok && ::RestoreDC(m_hAttribDC, savedDC);
    return ok;
}

CGdiObject* CDC::SelectStockObject(int index)
{
    HGDIOBJ object = ::GetStockObject(index);
    HGDIOBJ previous = SetBoth<HGDIOBJ>(*this, nullptr, [&](HDC dc) { return ::SelectObject(dc, object); });
    // The previous object comes from the attribute DC when there is one, as SetBoth returns;
    // nullptr means nothing was selected.
    return CGdiObject::FromHandle(previous);
}

CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    // A null wrapper selects nothing and returns nullptr.
    if (!object) return nullptr;
    return CGdiObject::FromHandle(SelectObject(object->m_hObject));
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object)
{
    return SetBoth<HGDIOBJ>(*this, nullptr, [&](HDC dc) { return ::SelectObject(dc, object); });
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    // CLR_INVALID is returned only when neither handle is set.
    return SetBoth<COLORREF>(*this, CLR_INVALID, [&](HDC dc) { return ::SetTextColor(dc, color); });
}

COLORREF CDC::SetBkColor(COLORREF color)
{
    return SetBoth<COLORREF>(*this, CLR_INVALID, [&](HDC dc) { return ::SetBkColor(dc, color); });
}

int CDC::SetBkMode(int mode)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetBkMode(dc, mode); });
}

int CDC::SetROP2(int rop2)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetROP2(dc, rop2); });
}

UINT CDC::SetTextAlign(UINT align)
{
    return SetBoth<UINT>(*this, UINT(GDI_ERROR), [&](HDC dc) { return ::SetTextAlign(dc, align); });
}

CPoint CDC::GetCurrentPosition() const
{
    // The position is read from the attribute DC; it stays (0, 0) if the call fails.
    POINT pt{0, 0};
    ::GetCurrentPositionEx(m_hAttribDC, &pt);
    return pt;
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous{0, 0};
    // Each call writes `previous`; the attribute DC's call runs last, so its old position is what
    // is returned.
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::MoveToEx(dc, x, y, &previous); });
    return previous;
}

BOOL CDC::LineTo(int x, int y)
{
    // Only the output DC draws the line; the separate attribute DC is moved to the end point so
    // that its current position follows the output DC's.
    if (m_hAttribDC && m_hDC != m_hAttribDC) ::MoveToEx(m_hAttribDC, x, y, nullptr);
    return ::LineTo(m_hDC, x, y);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color)
{
    // The framework's way: the background colour stays set to the fill colour. Forms fill a
    // great deal: one look-up of the DC does both, what ExtTextOut does with no text; a
    // metafile keeps the two calls.
    auto dc = m_hDC && rect ? qxgdi::DcOf(m_hDC) : nullptr;
    if (dc && !dc->m_recording) {
        // Setting the stored background colour here leaves the same state that the SetBkColor call
        // below would.
        dc->m_state.bkColor = color;
        qxgdi::Raster r = dc->GetRaster();
        qxgdi::FillDeviceRect(r, dc->ToDevice(*rect), dc->SolidPaint(color, r.view.format));
        return;
    }
    ::SetBkColor(m_hDC, color);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    // Origin plus extent: (10, 20, 5, 3) gives {10, 20, 15, 23}. A negative extent gives a right
    // or bottom smaller than the left or top, as Draw3dRect passes.
    RECT rect{x, y, x + cx, y + cy};
    FillSolidRect(&rect, color);
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int length)
{
    return ::TextOutA(m_hDC, x, y, text, length);
}

BOOL CDC::CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData)
{
    // The printing flag is set only here, from the device technology; CreateIC leaves it as it
    // was.
    if (!Attach(::CreateDCA(driver, device, output, static_cast<const DEVMODEA*>(initData)))) return FALSE;
    m_bPrinting = ::GetDeviceCaps(m_hDC, TECHNOLOGY) == DT_RASPRINTER;
    return TRUE;
}

BOOL CDC::CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData)
{
    return Attach(::CreateICA(driver, device, output, static_cast<const DEVMODEA*>(initData)));
}

int CDC::SetPolyFillMode(int mode)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetPolyFillMode(dc, mode); });
}

int CDC::SetStretchBltMode(int mode)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetStretchBltMode(dc, mode); });
}

int CDC::SetTextCharacterExtra(int extra)
{
    // 0x80000000 is the value SetTextCharacterExtra itself returns on failure.
    return SetBoth<int>(*this, int(0x80000000), [&](HDC dc) { return ::SetTextCharacterExtra(dc, extra); });
}

int CDC::SetArcDirection(int direction)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetArcDirection(dc, direction); });
}

CPoint CDC::GetBrushOrg() const
{
    // Brush origin is read and set on the output DC only, not through SetBoth.
    POINT pt{0, 0};
    ::GetBrushOrgEx(m_hDC, &pt);
    return pt;
}

CPoint CDC::SetBrushOrg(int x, int y)
{
    POINT previous{0, 0};
    ::SetBrushOrgEx(m_hDC, x, y, &previous);
    return previous;
}

int CDC::SetMapMode(int mode)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetMapMode(dc, mode); });
}

CPoint CDC::GetViewportOrg() const
{
    POINT pt{0, 0};
    ::GetViewportOrgEx(m_hAttribDC, &pt);
    return pt;
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::SetViewportOrgEx(dc, x, y, &previous); });
    return previous;
}

CPoint CDC::OffsetViewportOrg(int dx, int dy)
{
    POINT previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::OffsetViewportOrgEx(dc, dx, dy, &previous); });
    return previous;
}

CSize CDC::GetViewportExt() const
{
    SIZE size{0, 0};
    ::GetViewportExtEx(m_hAttribDC, &size);
    return size;
}

CSize CDC::SetViewportExt(int cx, int cy)
{
    SIZE previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::SetViewportExtEx(dc, cx, cy, &previous); });
    return previous;
}

CSize CDC::ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom)
{
    SIZE previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::ScaleViewportExtEx(dc, xNum, xDenom, yNum, yDenom, &previous); });
    return previous;
}

CPoint CDC::GetWindowOrg() const
{
    POINT pt{0, 0};
    ::GetWindowOrgEx(m_hAttribDC, &pt);
    return pt;
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    POINT previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::SetWindowOrgEx(dc, x, y, &previous); });
    return previous;
}

CPoint CDC::OffsetWindowOrg(int dx, int dy)
{
    POINT previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::OffsetWindowOrgEx(dc, dx, dy, &previous); });
    return previous;
}

CSize CDC::GetWindowExt() const
{
    SIZE size{0, 0};
    ::GetWindowExtEx(m_hAttribDC, &size);
    return size;
}

CSize CDC::SetWindowExt(int cx, int cy)
{
    SIZE previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::SetWindowExtEx(dc, cx, cy, &previous); });
    return previous;
}

CSize CDC::ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom)
{
    SIZE previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::ScaleWindowExtEx(dc, xNum, xDenom, yNum, yDenom, &previous); });
    return previous;
}

void CDC::LPtoDP(LPSIZE size) const
{
    // A size maps as the distance between two mapped points; its sign follows the axes.
    POINT pts[2] = {{0, 0}, {size->cx, size->cy}};
    ::LPtoDP(m_hAttribDC, pts, 2);
    // Subtracting the mapped origin removes the offset: if (0, 0) maps to (5, 5) and (10, 10) to
    // (25, -15), the size becomes {20, -20}.
    size->cx = pts[1].x - pts[0].x;
    size->cy = pts[1].y - pts[0].y;
}

void CDC::DPtoLP(LPSIZE size) const
{
    POINT pts[2] = {{0, 0}, {size->cx, size->cy}};
    ::DPtoLP(m_hAttribDC, pts, 2);
    size->cx = pts[1].x - pts[0].x;
    size->cy = pts[1].y - pts[0].y;
}

namespace {

// HIMETRIC units are hundredths of a millimetre, 2540 to the inch.
constexpr int kHimetricPerInch = 2540;

// value * num / denom in 64 bits, rounded half away from zero. For 3, 2540, 96: n = 7620, q =
// (15240 + 96) / 192 = 79, since 7620 / 96 = 79.375; -3 gives -79. A zero denominator gives 0.
LONG ScaleRound(LONG value, int num, int denom)
{
    if (denom == 0) return 0;
    long long n = 1LL * value * num;
    long long q = (std::llabs(n) * 2 + denom) / (2LL * denom);
    return LONG(n < 0 ? -q : q);
}

} // namespace

void CDC::DPtoHIMETRIC(LPSIZE size) const
{
    // Uses the attribute DC's pixels per inch: at 96 per inch, 96 pixels become 2540.
    int dx = ::GetDeviceCaps(m_hAttribDC, LOGPIXELSX), dy = ::GetDeviceCaps(m_hAttribDC, LOGPIXELSY);
    size->cx = ScaleRound(size->cx, kHimetricPerInch, dx);
    size->cy = ScaleRound(size->cy, kHimetricPerInch, dy);
}

void CDC::HIMETRICtoDP(LPSIZE size) const
{
    int dx = ::GetDeviceCaps(m_hAttribDC, LOGPIXELSX), dy = ::GetDeviceCaps(m_hAttribDC, LOGPIXELSY);
    size->cx = ScaleRound(size->cx, dx, kHimetricPerInch);
    size->cy = ScaleRound(size->cy, dy, kHimetricPerInch);
}

void CDC::LPtoHIMETRIC(LPSIZE size) const
{
    // Logical units go to device pixels first, then to HIMETRIC; HIMETRICtoLP runs the same two
    // steps in reverse.
    LPtoDP(size);
    DPtoHIMETRIC(size);
}

void CDC::HIMETRICtoLP(LPSIZE size) const
{
    HIMETRICtoDP(size);
    DPtoLP(size);
}

int CDC::SelectClipRgn(CRgn* region)
{
    // A null region passes a null handle. ERROR is returned only if neither handle is set;
    // otherwise the attribute DC's result wins.
    HRGN handle = region ? static_cast<HRGN>(region->m_hObject) : nullptr;
    int result = ERROR;
    if (m_hDC != m_hAttribDC && m_hDC) result = ::SelectClipRgn(m_hDC, handle);
    if (m_hAttribDC) result = ::SelectClipRgn(m_hAttribDC, handle);
    return result;
}

int CDC::SelectClipRgn(CRgn* region, int mode)
{
    HRGN handle = region ? static_cast<HRGN>(region->m_hObject) : nullptr;
    int result = ERROR;
    if (m_hDC != m_hAttribDC && m_hDC) result = ::ExtSelectClipRgn(m_hDC, handle, mode);
    if (m_hAttribDC) result = ::ExtSelectClipRgn(m_hAttribDC, handle, mode);
    return result;
}

int CDC::ExcludeClipRect(int left, int top, int right, int bottom)
{
    return SetBoth<int>(*this, ERROR, [&](HDC dc) { return ::ExcludeClipRect(dc, left, top, right, bottom); });
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom)
{
    return SetBoth<int>(*this, ERROR, [&](HDC dc) { return ::IntersectClipRect(dc, left, top, right, bottom); });
}

int CDC::OffsetClipRgn(int dx, int dy)
{
    return SetBoth<int>(*this, ERROR, [&](HDC dc) { return ::OffsetClipRgn(dc, dx, dy); });
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight)
{
    // Converts the rectangle to origin and extent.
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    // The top and left strips stop one pixel short (cx - 1, cy - 1). The right and bottom strips
    // use an extent of -1 from the far edge, so their rectangles run from x + cx back to x + cx -
    // 1 and from y + cy back to y + cy - 1. Their full length takes in the corners in the
    // bottom-right colour.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT length, LPINT dx)
{
    return ::ExtTextOutA(m_hDC, x, y, options, rect, text, length, dx);
}

CSize CDC::TabbedTextOut(int x, int y, LPCSTR text, int length, int tabs, LPINT stops, int origin)
{
    LONG packed = ::TabbedTextOutA(m_hDC, x, y, text, length, tabs, stops, origin);
    // The return packs the width in the low word and the height in the high word.
    return CSize(LOWORD(packed), HIWORD(packed));
}

int CDC::DrawText(LPCSTR text, int length, LPRECT rect, UINT format)
{
    return ::DrawTextA(m_hDC, text, length, rect, format);
}

CSize CDC::GetTextExtent(LPCSTR text, int length) const
{
    // Measured on the attribute DC; GetOutputTextExtent below measures on the output DC. Both give
    // (0, 0) if the call fails.
    SIZE size{0, 0};
    ::GetTextExtentPoint32A(m_hAttribDC, text, length, &size);
    return size;
}

CSize CDC::GetOutputTextExtent(LPCSTR text, int length) const
{
    SIZE size{0, 0};
    ::GetTextExtentPoint32A(m_hDC, text, length, &size);
    return size;
}

CSize CDC::GetTabbedTextExtent(LPCSTR text, int length, int tabs, LPINT stops) const
{
    DWORD packed = ::GetTabbedTextExtentA(m_hAttribDC, text, length, tabs, stops);
    return CSize(LOWORD(packed), HIWORD(packed));
}

int CDC::StartDoc(LPCSTR name)
{
    // Zero-initialisation leaves every other field null; cbSize is set before the call is handed
    // to the DOCINFO overload.
    DOCINFOA info{};
    info.cbSize = sizeof info;
    info.lpszDocName = name;
    return StartDoc(&info);
}
