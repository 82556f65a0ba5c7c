/* Mapping modes, origins and extents, conversions between logical and device points, and the
 * remaining DC attributes. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/lines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace qxgdi {

namespace {

// Clamps to ±kDeviceLimit so that later double and 128-bit arithmetic stays exact.
long long KeepDevice(__int128 v)
{
    return (long long)std::clamp<__int128>(v, -kDeviceLimit, kDeviceLimit);
}

/* a * b / c rounded half away from zero, as the platform's MulDiv; exact for 33-bit a. */
__int128 MulDivRound(__int128 a, long long b, long long c)
{
    // A zero divisor yields 0 rather than trapping.
    if (c == 0) return 0;
    __int128 n = a * b;
    bool negative = (n < 0) != (c < 0);
    __int128 an = n < 0 ? -n : n, ac = c < 0 ? -__int128(c) : __int128(c);
    // Rounds the magnitudes half up: 5*1/2 gives (10+2)/4 = 3, and -5*1/2 gives -3.
    __int128 q = (an * 2 + ac) / (ac * 2);
    return negative ? -q : q;
}

} // namespace

long long DeviceRound(double v)
{
    // NaN, the only value unequal to itself, maps to 0.
    if (!(v == v)) return 0;
    return std::llround(std::clamp(v, -double(kDeviceLimit), double(kDeviceLimit)));
}

DevicePoint ToDevice64(const DeviceContext& dc, POINT p)
{
    const DcState& s = dc.m_state;
    // Fast path: MM_TEXT outside playback is a pure translation.
    if (s.mapMode == MM_TEXT && !dc.m_playing) {
        // Three 32-bit values add up far within the device limit: no 128 bits, no clamp.
        return DevicePoint{(long long)p.x - s.windowOrg.x + s.viewportOrg.x,
                           (long long)p.y - s.windowOrg.y + s.viewportOrg.y};
    }
    // Origins are subtracted in 128 bits, then scaled by viewport extent over window extent.
    // Example: MM_LOMETRIC at 96 dpi has extents 254 and (96,-96), so logical (254,254) with zero
    // origins becomes device (96,-96).
    __int128 x = __int128(p.x) - s.windowOrg.x, y = __int128(p.y) - s.windowOrg.y;
    if (s.mapMode != MM_TEXT) {
        x = MulDivRound(x, s.viewportExt.cx, s.windowExt.cx);
        y = MulDivRound(y, s.viewportExt.cy, s.windowExt.cy);
    }
    DevicePoint d{KeepDevice(x + s.viewportOrg.x), KeepDevice(y + s.viewportOrg.y)};
    // During enhanced playback, the device point is placed again by the scale and offset that
    // PlayEnhMetaFile sets.
    if (dc.m_playing) {
        d.x = DeviceRound(double(d.x) * dc.m_playSx + dc.m_playDx);
        d.y = DeviceRound(double(d.y) * dc.m_playSy + dc.m_playDy);
    }
    return d;
}

} // namespace qxgdi

using namespace qxgdi;

namespace {

/* An origin moved by an offset stays a 32-bit value. */
LONG Offset(LONG v, int by)
{
    // The sum is taken in 64 bits, then clamped: INT_MAX plus 1 stays INT_MAX.
    return LONG(std::clamp<long long>((long long)v + by, INT_MIN, INT_MAX));
}

LONG Keep32(long long v)
{
    // The same 32-bit clamp, used for scaled extents.
    return LONG(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

namespace {

/* Logical units per inch of the metric and English modes. */
int UnitsPerInch(int mode)
{
    // Logical units in one inch: 254 tenths of a millimetre, 2540 hundredths, 100 hundredths of an
    // inch, 1000 thousandths, 1440 twips. MM_TEXT and MM_ANISOTROPIC give 0, but SetMapMode never
    // asks for them.
    switch (mode) {
    case MM_LOMETRIC:
    case MM_ISOTROPIC:
        return 254;
    case MM_HIMETRIC:
        return 2540;
    case MM_LOENGLISH:
        return 100;
    case MM_HIENGLISH:
        return 1000;
    case MM_TWIPS:
        return 1440;
    default:
        return 0;
    }
}

/* In MM_ISOTROPIC one logical unit is as long along x as along y: the viewport extent
 * gives way in the direction that would be larger. */
void FixIsotropic(DcState& s)
{
    // A zero window extent would divide by zero below.
    if (s.mapMode != MM_ISOTROPIC || s.windowExt.cx == 0 || s.windowExt.cy == 0) return;
    long long vx = std::llabs(s.viewportExt.cx), vy = std::llabs(s.viewportExt.cy);
    long long wx = std::llabs(s.windowExt.cx), wy = std::llabs(s.windowExt.cy);
    // Compares vx/wx with vy/wy by cross-multiplying; magnitudes up to 2^31 keep the products
    // within 64 bits. The larger ratio is brought down to the smaller.
    if (vx * wy < vy * wx) {
        long long y = std::max(1LL, std::min<long long>((vx * wy + wx / 2) / wx, INT_MAX));
        s.viewportExt.cy = LONG(s.viewportExt.cy < 0 ? -y : y);
    } else {
        // Example: window 100x100 and viewport 200x-50 give 20000 >= 5000, so cx becomes
        // (50*100+50)/100 = 50. Both axes then scale by one half. The extent's sign is kept, and
        // its magnitude is held within 1..INT_MAX.
        long long x = std::max(1LL, std::min<long long>((vy * wx + wy / 2) / wy, INT_MAX));
        s.viewportExt.cx = LONG(s.viewportExt.cx < 0 ? -x : x);
    }
}

bool Scalable(int mode)
{
    // Only these two modes let the extents be set.
    return mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC;
}

} // namespace

int SetMapMode(HDC hdc, int mode)
{
    auto dc = DcOf(hdc);
    // Modes outside MM_TEXT..MM_ANISOTROPIC fail with 0.
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    // Recorded before the state changes, so a metafile replays the calls in the order they were
    // made.
    dc->Record([=](HDC t) { SetMapMode(t, mode); });
    DcState& s = dc->m_state;
    int previous = std::exchange(s.mapMode, mode);
    if (mode == MM_TEXT) {
        // MM_TEXT maps one logical unit to one device pixel.
        s.windowExt = SIZE{1, 1};
        s.viewportExt = SIZE{1, 1};
    } else if (mode != MM_ANISOTROPIC) {
        // The horizontal DPI is used for both axes. The magnitudes set here are equal ratios, so
        // MM_ISOTROPIC needs no fitting yet.
        int dpi = GetDeviceCaps(hdc, LOGPIXELSX);
        int units = UnitsPerInch(mode);
        s.windowExt = SIZE{units, units};
        // y grows upwards in the metric and English modes; MM_ISOTROPIC starts as MM_LOMETRIC.
        s.viewportExt = SIZE{dpi, -dpi};
    }
    return previous;
}

int GetMapMode(HDC hdc)
{
    auto dc = DcOf(hdc);
    return dc ? dc->m_state.mapMode : 0;
}

namespace {

// The query form: nothing is recorded, and the lambda's result becomes the BOOL.
template <class T, class F> BOOL Change(HDC hdc, T* previous, F change)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    return change(dc->m_state, previous) ? TRUE : FALSE;
}

/* A change a metafile DC keeps. */
template <class T, class R, class F> BOOL Change(HDC hdc, T* previous, R again, F change)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    // Recorded before the change is applied; the recorded call passes null for previous, so
    // playback never writes back.
    dc->Record(again);
    return change(dc->m_state, previous) ? TRUE : FALSE;
}

} // namespace

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous)
{
    return Change(hdc, previous, [=](HDC t) { SetWindowOrgEx(t, x, y, nullptr); }, [&](DcState& s, LPPOINT old) {
        if (old) *old = s.windowOrg;
        s.windowOrg = POINT{x, y};
        return true;
    });
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous)
{
    return Change(hdc, previous, [=](HDC t) { SetViewportOrgEx(t, x, y, nullptr); }, [&](DcState& s, LPPOINT old) {
        if (old) *old = s.viewportOrg;
        s.viewportOrg = POINT{x, y};
        return true;
    });
}

BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT previous)
{
    return Change(hdc, previous, [=](HDC t) { OffsetWindowOrgEx(t, dx, dy, nullptr); }, [&](DcState& s, LPPOINT old) {
        if (old) *old = s.windowOrg;
        // Offsets are added with a 32-bit clamp, so the origin cannot wrap.
        s.windowOrg = POINT{Offset(s.windowOrg.x, dx), Offset(s.windowOrg.y, dy)};
        return true;
    });
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT previous)
{
    return Change(hdc, previous, [=](HDC t) { OffsetViewportOrgEx(t, dx, dy, nullptr); }, [&](DcState& s, LPPOINT old) {
        if (old) *old = s.viewportOrg;
        s.viewportOrg = POINT{Offset(s.viewportOrg.x, dx), Offset(s.viewportOrg.y, dy)};
        return true;
    });
}

BOOL GetWindowOrgEx(HDC hdc, LPPOINT org)
{
    return Change(hdc, org, [](DcState& s, LPPOINT out) {
        if (out) *out = s.windowOrg;
        // Fails when there is nowhere to write the result.
        return out != nullptr;
    });
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT org)
{
    return Change(hdc, org, [](DcState& s, LPPOINT out) {
        if (out) *out = s.viewportOrg;
        return out != nullptr;
    });
}

BOOL SetWindowExtEx(HDC hdc, int cx, int cy, LPSIZE previous)
{
    return Change(hdc, previous, [=](HDC t) { SetWindowExtEx(t, cx, cy, nullptr); }, [&](DcState& s, LPSIZE old) {
        if (old) *old = s.windowExt;
        // Fixed by the mode outside the two scalable ones; a zero extent is refused.
        if (!Scalable(s.mapMode)) return true;
        if (cx == 0 || cy == 0) return false;
        s.windowExt = SIZE{cx, cy};
        // Setting either extent re-runs the isotropic fit, which only ever changes the viewport
        // extent.
        FixIsotropic(s);
        return true;
    });
}

BOOL SetViewportExtEx(HDC hdc, int cx, int cy, LPSIZE previous)
{
    return Change(hdc, previous, [=](HDC t) { SetViewportExtEx(t, cx, cy, nullptr); }, [&](DcState& s, LPSIZE old) {
        if (old) *old = s.viewportExt;
        if (!Scalable(s.mapMode)) return true;
        if (cx == 0 || cy == 0) return false;
        s.viewportExt = SIZE{cx, cy};
        FixIsotropic(s);
        return true;
    });
}

BOOL ScaleWindowExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous)
{
    return Change(hdc, previous, [=](HDC t) { ScaleWindowExtEx(t, xNum, xDenom, yNum, yDenom, nullptr); }, [&](DcState& s, LPSIZE old) {
        if (old) *old = s.windowExt;
        if (!Scalable(s.mapMode)) return true;
        if (xDenom == 0 || yDenom == 0) return false;
        // Truncating division in 64 bits: an extent of 100 scaled by 1/3 gives 33, while 1 scaled
        // by 1/2 gives 0, which the next line refuses.
        SIZE e{Keep32(1LL * s.windowExt.cx * xNum / xDenom), Keep32(1LL * s.windowExt.cy * yNum / yDenom)};
        if (e.cx == 0 || e.cy == 0) return false;
        s.windowExt = e;
        FixIsotropic(s);
        return true;
    });
}

BOOL ScaleViewportExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous)
{
    return Change(hdc, previous, [=](HDC t) { ScaleViewportExtEx(t, xNum, xDenom, yNum, yDenom, nullptr); }, [&](DcState& s, LPSIZE old) {
        if (old) *old = s.viewportExt;
        if (!Scalable(s.mapMode)) return true;
        if (xDenom == 0 || yDenom == 0) return false;
        // Same arithmetic and zero check as ScaleWindowExtEx, applied to the viewport extent.
        SIZE e{Keep32(1LL * s.viewportExt.cx * xNum / xDenom), Keep32(1LL * s.viewportExt.cy * yNum / yDenom)};
        if (e.cx == 0 || e.cy == 0) return false;
        s.viewportExt = e;
        FixIsotropic(s);
        return true;
    });
}

BOOL GetWindowExtEx(HDC hdc, LPSIZE ext)
{
    return Change(hdc, ext, [](DcState& s, LPSIZE out) {
        if (out) *out = s.windowExt;
        return out != nullptr;
    });
}

BOOL GetViewportExtEx(HDC hdc, LPSIZE ext)
{
    return Change(hdc, ext, [](DcState& s, LPSIZE out) {
        if (out) *out = s.viewportExt;
        return out != nullptr;
    });
}

BOOL LPtoDP(HDC hdc, LPPOINT points, int count)
{
    auto dc = DcOf(hdc);
    // Null points are allowed only with a count of 0; a negative count converts nothing and
    // succeeds.
    if (!dc || (!points && count > 0)) return FALSE;
    // Goes through the DC's 32-bit ToDevice, not ToDevice64.
    for (int i = 0; i < count; ++i) points[i] = dc->ToDevice(points[i]);
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count)
{
    auto dc = DcOf(hdc);
    if (!dc || (!points && count > 0)) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = dc->ToLogical(points[i]);
    return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous)
{
    return Change(hdc, previous, [=](HDC t) { SetBrushOrgEx(t, x, y, nullptr); }, [&](DcState& s, LPPOINT old) {
        if (old) *old = s.brushOrg;
        s.brushOrg = POINT{x, y};
        return true;
    });
}

BOOL GetBrushOrgEx(HDC hdc, LPPOINT org)
{
    return Change(hdc, org, [](DcState& s, LPPOINT out) {
        if (out) *out = s.brushOrg;
        return out != nullptr;
    });
}

int SetTextCharacterExtra(HDC hdc, int extra)
{
    auto dc = DcOf(hdc);
    // An unknown DC gets the failure value, which the getter also returns.
    if (!dc) return int(0x80000000);
    dc->Record([=](HDC t) { SetTextCharacterExtra(t, extra); });
    // Returns the previous spacing.
    return std::exchange(dc->m_state.textCharExtra, extra);
}

int GetTextCharacterExtra(HDC hdc)
{
    auto dc = DcOf(hdc);
    return dc ? dc->m_state.textCharExtra : int(0x80000000);
}

int SetStretchBltMode(HDC hdc, int mode)
{
    auto dc = DcOf(hdc);
    // Only BLACKONWHITE..HALFTONE are accepted; anything else, like an unknown DC, returns 0.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    dc->Record([=](HDC t) { SetStretchBltMode(t, mode); });
    return std::exchange(dc->m_state.stretchMode, mode);
}

int GetStretchBltMode(HDC hdc)
{
    auto dc = DcOf(hdc);
    return dc ? dc->m_state.stretchMode : 0;
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color)
{
    auto dc = DcOf(hdc);
    // CLR_INVALID for an unknown DC; otherwise the previous colour is returned.
    if (!dc) return CLR_INVALID;
    dc->Record([=](HDC t) { SetDCBrushColor(t, color); });
    return std::exchange(dc->m_state.dcBrushColor, color);
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color)
{
    auto dc = DcOf(hdc);
    if (!dc) return CLR_INVALID;
    dc->Record([=](HDC t) { SetDCPenColor(t, color); });
    return std::exchange(dc->m_state.dcPenColor, color);
}

COLORREF GetDCBrushColor(HDC hdc)
{
    auto dc = DcOf(hdc);
    return dc ? dc->m_state.dcBrushColor : CLR_INVALID;
}

COLORREF GetDCPenColor(HDC hdc)
{
    auto dc = DcOf(hdc);
    return dc ? dc->m_state.dcPenColor : CLR_INVALID;
}
