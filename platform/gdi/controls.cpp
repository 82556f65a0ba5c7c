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

/* Fills device pixels of a rectangle with a colour, ignoring the mix mode. */
void FillDevice(DeviceContext& dc, const Raster& r, int l, int t, int rr, int b, COLORREF color)
{
    if (l >= rr || t >= b) return;
    Paint p = dc.SolidPaint(color, r.view.format);
    p.rop2 = R2_COPYPEN;
    for (int y = t; y < b; ++y) r.Span(y, l, rr, p);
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
    Paint p = dc.SolidPaint(color, r.view.format);
    p.rop2 = R2_COPYPEN;
    int unit = std::max(1, size / 9);
    int ox = cx + (size - 7 * unit) / 2, oy = cy + (size - 7 * unit) / 2;
    for (int i = 0; i < 7; ++i) {
        int top = i < 3 ? 2 + i : 4 - (i - 2);
        for (int k = 0; k < 3; ++k) {
            for (int u = 0; u < unit; ++u) {
                for (int v = 0; v < unit; ++v) r.Pixel(ox + i * unit + u, oy + (top + k) * unit + v, p);
            }
        }
    }
}

/* A filled triangle pointing in a direction (0 up, 1 down, 2 left, 3 right), centred. */
void Arrow(DeviceContext& dc, const Raster& r, const RECT& d, int direction, COLORREF color)
{
    int w = d.right - d.left, h = d.bottom - d.top;
    int size = std::max(1, (std::min(w, h) - 4) / 3); // rows of the triangle
    int cx = d.left + w / 2, cy = d.top + h / 2;
    Paint p = dc.SolidPaint(color, r.view.format);
    p.rop2 = R2_COPYPEN;
    for (int i = 0; i < size + 1; ++i) {
        switch (direction) {
        case 0:
            r.Span(cy - size / 2 + i, cx - i, cx + i + 1, p);
            break;
        case 1:
            r.Span(cy + size / 2 - i, cx - i, cx + i + 1, p);
            break;
        case 2:
            for (int y = cy - i; y <= cy + i; ++y) r.Pixel(cx - size / 2 + i, y, p);
            break;
        default:
            for (int y = cy - i; y <= cy + i; ++y) r.Pixel(cx + size / 2 - i, y, p);
            break;
        }
    }
}

void FillEllipseDevice(DeviceContext& dc, const Raster& r, double cx, double cy, double radius, COLORREF color)
{
    Paint p = dc.SolidPaint(color, r.view.format);
    p.rop2 = R2_COPYPEN;
    for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y) {
        double dy = y + 0.5 - cy;
        if (std::abs(dy) > radius) continue;
        double half = std::sqrt(radius * radius - dy * dy);
        int x0 = int(std::ceil(cx - half - 0.5)), x1 = int(std::floor(cx + half - 0.5)) + 1;
        r.Span(y, x0, x1, p);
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
    long long step = 0;
    auto dot = [&](int x, int y) {
        if ((step++ & 1) == 0) r.Pixel(x, y, p);
    };
    if (d.right - d.left < 1 || d.bottom - d.top < 1) return TRUE;
    for (int x = d.left; x < d.right; ++x) dot(x, d.top);
    for (int y = d.top + 1; y < d.bottom; ++y) dot(d.right - 1, y);
    if (d.bottom - d.top > 1) {
        for (int x = d.right - 2; x >= d.left; --x) dot(x, d.bottom - 1);
    }
    if (d.right - d.left > 1) {
        for (int y = d.bottom - 2; y > d.top; --y) dot(d.left, y);
    }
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
