/* The window system's drawing helpers: frames, 3D edges, the frame controls (check boxes,
 * radio buttons, scroll arrows, push buttons) and the focus rectangle, in the classic look. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/lines.h"
#include "gdi/record.h"

#include <algorithm>

using namespace qxgdi;

namespace {

/* Fills device pixels of a rectangle with a colour, ignoring the mix mode. A rectangle from a
 * form may span the whole coordinate range: only the part in the clip box is walked. */
void FillDevice(DeviceContext& dc, const Raster& r, long long l, long long t, long long rr, long long b,
                COLORREF color)
{
    ClipBox box = DeviceClipBox(r);
    l = std::max(l, box.x0);
    t = std::max(t, box.y0);
    rr = std::min(rr, box.x1 + 1);
    b = std::min(b, box.y1 + 1);
    if (l >= rr || t >= b) return;
    Paint p = dc.SolidPaint(color, r.view.format);
    p.rop2 = R2_COPYPEN;
    r.Rect(int(l), int(t), int(rr), int(b), p);
}

RECT DeviceRect(DeviceContext& dc, LPCRECT rect)
{
    RECT d = dc.ToDevice(*rect);
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    return d;
}

/* One ring of an edge: top and left in one colour, bottom and right (their corners
 * included) in the other. */
void EdgeRing(DeviceContext& dc, const Raster& r, RECT& d, UINT flags, COLORREF topLeft, COLORREF bottomRight)
{
    if (flags & BF_LEFT) FillDevice(dc, r, d.left, d.top, d.left + 1, d.bottom, topLeft);
    if (flags & BF_TOP) FillDevice(dc, r, d.left, d.top, d.right, d.top + 1, topLeft);
    if (flags & BF_RIGHT) FillDevice(dc, r, d.right - 1, d.top, d.right, d.bottom, bottomRight);
    if (flags & BF_BOTTOM) FillDevice(dc, r, d.left, d.bottom - 1, d.right, d.bottom, bottomRight);
    if (flags & BF_LEFT) ++d.left;
    if (flags & BF_TOP) ++d.top;
    if (flags & BF_RIGHT) --d.right;
    if (flags & BF_BOTTOM) --d.bottom;
}

void DrawEdgeDevice(DeviceContext& dc, const Raster& r, RECT& d, UINT edge, UINT flags)
{
    COLORREF light = GetSysColor(COLOR_3DLIGHT), hilight = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    if (flags & BF_MONO) {
        COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
        if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) EdgeRing(dc, r, d, flags, frame, frame);
        if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) EdgeRing(dc, r, d, flags, frame, frame);
    } else if (flags & BF_FLAT) {
        if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) EdgeRing(dc, r, d, flags, shadow, shadow);
        if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
            COLORREF face = GetSysColor(COLOR_BTNFACE);
            EdgeRing(dc, r, d, flags, face, face);
        }
    } else {
        bool soft = flags & BF_SOFT;
        if (edge & BDR_RAISEDOUTER) EdgeRing(dc, r, d, flags, soft ? hilight : light, dark);
        else if (edge & BDR_SUNKENOUTER) EdgeRing(dc, r, d, flags, soft ? dark : shadow, hilight);
        if (edge & BDR_RAISEDINNER) EdgeRing(dc, r, d, flags, soft ? light : hilight, shadow);
        else if (edge & BDR_SUNKENINNER) EdgeRing(dc, r, d, flags, soft ? shadow : dark, light);
    }
    if (flags & BF_MIDDLE) FillDevice(dc, r, d.left, d.top, d.right, d.bottom, GetSysColor(COLOR_BTNFACE));
}

/* A check mark in a w x h box at (x, y): two strokes three pixels thick. */
void CheckMark(DeviceContext& dc, const Raster& r, int x, int y, int w, int h, COLORREF color)
{
    int size = std::min(w, h);
    int cx = x + (w - size) / 2, cy = y + (h - size) / 2;
    // A 7x7 mark scaled to the box: down from (0,2) to (2,4), up to (6,0).
    long long unit = std::max(1, size / 9);
    long long ox = cx + (size - 7 * unit) / 2, oy = cy + (size - 7 * unit) / 2;
    // Each column of the mark is one block three units high.
    for (int i = 0; i < 7; ++i) {
        int top = i < 3 ? 2 + i : 4 - (i - 2);
        FillDevice(dc, r, ox + i * unit, oy + top * unit, ox + (i + 1) * unit, oy + (top + 3) * unit, color);
    }
}

/* A filled triangle pointing in a direction (0 up, 1 down, 2 left, 3 right), centred. */
void Arrow(DeviceContext& dc, const Raster& r, const RECT& d, int direction, COLORREF color)
{
    long long w = (long long)d.right - d.left, h = (long long)d.bottom - d.top;
    long long size = std::max(1LL, (std::min(w, h) - 4) / 3); // rows of the triangle
    long long cx = d.left + w / 2, cy = d.top + h / 2;
    // Line i of the triangle (a row pointing up or down, a column pointing left or right) is
    // 2i + 1 long; only the lines within the clip box are walked.
    bool rows = direction < 2;
    long long start = direction == 0   ? cy - size / 2
                      : direction == 1 ? cy + size / 2
                      : direction == 2 ? cx - size / 2
                                       : cx + size / 2;
    int step = direction == 0 || direction == 2 ? 1 : -1;
    ClipBox box = DeviceClipBox(r);
    long long lo = rows ? box.y0 : box.x0, hi = rows ? box.y1 : box.x1;
    long long i0 = std::max(0LL, step > 0 ? lo - start : start - hi);
    long long i1 = std::min(size, step > 0 ? hi - start : start - lo);
    for (long long i = i0; i <= i1; ++i) {
        long long at = start + step * i;
        if (rows)
            FillDevice(dc, r, cx - i, at, cx + i + 1, at + 1, color);
        else
            FillDevice(dc, r, at, cy - i, at + 1, cy + i + 1, color);
    }
}

void FillEllipseDevice(DeviceContext& dc, const Raster& r, double cx, double cy, double radius, COLORREF color)
{
    Paint p = dc.SolidPaint(color, r.view.format);
    p.rop2 = R2_COPYPEN;
    ClipBox box = DeviceClipBox(r);
    long long y0 = std::max((long long)(cy - radius) - 1, box.y0);
    long long y1 = std::min((long long)(cy + radius) + 1, box.y1);
    for (long long y = y0; y <= y1; ++y) {
        double dy = double(y) + 0.5 - cy;
        if (std::abs(dy) > radius) continue;
        double half = std::sqrt(radius * radius - dy * dy);
        long long x0 = std::max((long long)std::ceil(cx - half - 0.5), box.x0);
        long long x1 = std::min((long long)std::floor(cx + half - 0.5) + 1, box.x1 + 1);
        if (x0 < x1)
            r.Span(int(y), int(x0), int(x1), p);
    }
}

} // namespace

int FrameRect(HDC hdc, LPCRECT rect, HBRUSH handle)
{
    auto dc = DcOf(hdc);
    auto brush = BrushOf(handle);
    if (!dc || !rect || !brush) return 0;
    if (dc->m_recording) {
        RECT kept = *rect;
        KeptObject keptBrush = Keep(handle);
        dc->Record([=](HDC t) { FrameRect(t, &kept, static_cast<HBRUSH>(keptBrush.Realise())); });
    }
    RECT d = DeviceRect(*dc, rect);
    if (d.left >= d.right || d.top >= d.bottom) return 1;
    Raster r = dc->GetRaster();
    Paint p = dc->BrushPaint(*brush, r.view.format);
    p.rop2 = R2_COPYPEN;
    FillDeviceRect(r, RECT{d.left, d.top, d.right, d.top + 1}, p);
    if (d.bottom - d.top > 1) FillDeviceRect(r, RECT{d.left, d.bottom - 1, d.right, d.bottom}, p);
    FillDeviceRect(r, RECT{d.left, d.top + 1, d.left + 1, d.bottom - 1}, p);
    if (d.right - d.left > 1) FillDeviceRect(r, RECT{d.right - 1, d.top + 1, d.right, d.bottom - 1}, p);
    return 1;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags)
{
    auto dc = DcOf(hdc);
    if (!dc || !rect) return FALSE;
    RECT kept = *rect;
    dc->Record([=](HDC t) {
        RECT copy = kept;
        DrawEdge(t, &copy, edge, flags);
    });
    RECT d = DeviceRect(*dc, rect);
    Raster r = dc->GetRaster();
    DrawEdgeDevice(*dc, r, d, edge, flags);
    if (flags & BF_ADJUST) {
        POINT a = dc->ToLogical(POINT{d.left, d.top}), b = dc->ToLogical(POINT{d.right, d.bottom});
        *rect = RECT{a.x, a.y, b.x, b.y};
    }
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, LPCRECT rect)
{
    auto dc = DcOf(hdc);
    if (!dc || !rect) return FALSE;
    RECT kept = *rect;
    dc->Record([=](HDC t) { DrawFocusRect(t, &kept); });
    RECT d = DeviceRect(*dc, rect);
    Raster r = dc->GetRaster();
    // Every other pixel of the border, inverted: drawing it twice takes it away.
    Paint p;
    p.rop2 = R2_XORPEN;
    p.value = r.view.Mask();
    long long w = (long long)d.right - d.left, h = (long long)d.bottom - d.top;
    if (w < 1 || h < 1)
        return TRUE;
    // The pixels are counted clockwise round the border from the top-left corner, so that the
    // pattern stays put however much of a side the clip box cuts off: a side is n pixels from
    // `from` in direction `dir`, the first of them pixel `first` of the border.
    ClipBox box = DeviceClipBox(r);
    auto side = [&](bool across, long long fixed, long long from, int dir, long long n, long long first) {
        if (fixed < (across ? box.y0 : box.x0) || fixed > (across ? box.y1 : box.x1))
            return;
        long long lo = across ? box.x0 : box.y0, hi = across ? box.x1 : box.y1;
        long long k0 = std::max(0LL, dir > 0 ? lo - from : from - hi);
        long long k1 = std::min(n - 1, dir > 0 ? hi - from : from - lo);
        for (long long k = k0 + ((first + k0) & 1); k <= k1; k += 2) {
            long long at = from + dir * k;
            r.Pixel(int(across ? at : fixed), int(across ? fixed : at), p);
        }
    };
    side(true, d.top, d.left, 1, w, 0);
    side(false, d.right - 1LL, d.top + 1LL, 1, h - 1, w);
    if (h > 1)
        side(true, d.bottom - 1LL, d.right - 2LL, -1, w - 1, w + h - 1);
    if (w > 1)
        side(false, d.left, d.bottom - 2LL, -1, h - 2, 2 * w + h - 2);
    return TRUE;
}

BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state)
{
    auto dc = DcOf(hdc);
    if (!dc || !rect) return FALSE;
    RECT kept = *rect;
    dc->Record([=](HDC t) {
        RECT copy = kept;
        DrawFrameControl(t, &copy, type, state);
    });
    RECT d = DeviceRect(*dc, rect);
    Raster r = dc->GetRaster();
    bool inactive = state & DFCS_INACTIVE, pushed = state & DFCS_PUSHED, checked = state & DFCS_CHECKED;
    bool flat = state & DFCS_FLAT, mono = state & DFCS_MONO;
    COLORREF glyph = GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    switch (type) {
    case DFC_BUTTON: {
        UINT kind = state & 0xFF;
        if (kind == DFCS_BUTTONPUSH) {
            UINT edge = pushed || checked ? EDGE_SUNKEN : EDGE_RAISED;
            DrawEdgeDevice(*dc, r, d, edge, BF_RECT | BF_MIDDLE | (flat ? BF_FLAT : 0) | (mono ? BF_MONO : 0));
            return TRUE;
        }
        if (kind == DFCS_BUTTONRADIO || kind == DFCS_BUTTONRADIOIMAGE || kind == DFCS_BUTTONRADIOMASK) {
            int size = std::min(d.right - d.left, d.bottom - d.top);
            double radius = size / 2.0;
            double cx = d.left + (d.right - d.left) / 2.0, cy = d.top + (d.bottom - d.top) / 2.0;
            if (kind == DFCS_BUTTONRADIOMASK) {
                FillDevice(*dc, r, d.left, d.top, d.right, d.bottom, RGB(255, 255, 255));
                FillEllipseDevice(*dc, r, cx, cy, radius, RGB(0, 0, 0));
                return TRUE;
            }
            // A sunken ring: shadow above left, highlight below right, the well inside.
            FillEllipseDevice(*dc, r, cx, cy, radius, GetSysColor(COLOR_BTNHIGHLIGHT));
            FillEllipseDevice(*dc, r, cx - 0.5, cy - 0.5, radius - 0.5, GetSysColor(COLOR_BTNSHADOW));
            FillEllipseDevice(*dc, r, cx, cy, radius - 1, GetSysColor(COLOR_3DLIGHT));
            FillEllipseDevice(*dc, r, cx - 0.5, cy - 0.5, radius - 1.5, GetSysColor(COLOR_3DDKSHADOW));
            FillEllipseDevice(*dc, r, cx, cy, radius - 2,
                              GetSysColor(pushed || inactive ? COLOR_BTNFACE : COLOR_WINDOW));
            if (checked) FillEllipseDevice(*dc, r, cx, cy, std::max(1.0, radius / 3), glyph);
            return TRUE;
        }
        // Check boxes, two- and three-state.
        DrawEdgeDevice(*dc, r, d, EDGE_SUNKEN, BF_RECT | (flat ? BF_FLAT : 0) | (mono ? BF_MONO : 0));
        bool indeterminate = (kind & DFCS_BUTTON3STATE) && checked;
        COLORREF well = GetSysColor(pushed || inactive || indeterminate ? COLOR_BTNFACE : COLOR_WINDOW);
        FillDevice(*dc, r, d.left, d.top, d.right, d.bottom, well);
        if (checked) {
            CheckMark(*dc, r, d.left, d.top, d.right - d.left, d.bottom - d.top,
                      indeterminate ? GetSysColor(COLOR_BTNSHADOW) : glyph);
        }
        return TRUE;
    }
    case DFC_SCROLL: {
        UINT kind = state & 0xFF;
        if (kind == DFCS_SCROLLSIZEGRIP) {
            FillDevice(*dc, r, d.left, d.top, d.right, d.bottom, GetSysColor(COLOR_BTNFACE));
            return TRUE;
        }
        DrawEdgeDevice(*dc, r, d, pushed ? EDGE_SUNKEN : EDGE_RAISED,
                       BF_RECT | BF_MIDDLE | (flat || pushed ? BF_FLAT : 0) | (mono ? BF_MONO : 0));
        int direction = kind == DFCS_SCROLLUP ? 0 : kind == DFCS_SCROLLLEFT ? 2 : kind == DFCS_SCROLLRIGHT ? 3 : 1;
        if (pushed) OffsetRect(&d, 1, 1);
        if (inactive) {
            RECT shifted = d;
            OffsetRect(&shifted, 1, 1);
            Arrow(*dc, r, shifted, direction, GetSysColor(COLOR_BTNHIGHLIGHT));
            Arrow(*dc, r, d, direction, GetSysColor(COLOR_BTNSHADOW));
        } else {
            Arrow(*dc, r, d, direction, glyph);
        }
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}
