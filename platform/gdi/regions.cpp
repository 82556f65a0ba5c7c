/* Regions (sets of pixels) and clipping. A rectangle region covers its left and top edges and
 * not its right and bottom ones; elliptic and round regions take the pixels whose centres lie
 * inside the shape; polygon regions fill as Polygon does without its outline. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/lines.h"
#include "gdi/record.h"
#include "gdi/regions.h"
#include "gdi/shapes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace qxgdi {

namespace {

// Angles for EllipseArc: a full turn for an elliptic region, a quarter turn for each corner of a
// round rectangle.
constexpr double kRegionPi = 3.14159265358979323846;

} // namespace

// Expects spans sorted by row. A row joins the current band only when it directly follows it and
// has an identical list of spans. A skipped row, or any change in the spans, closes the band. For
// example, rows 3 and 4 that both hold [2,5) become one rectangle covering x 2..4 and y 3..4.
QRegion SpansToRegion(const std::vector<Span>& spans)
{
    // Rows with the same spans make one band, so that equal regions compare equal.
    std::vector<QRect> rects;
    size_t i = 0;
    std::vector<std::pair<int, int>> band, row;
    int bandTop = 0, bandBottom = 0;
    auto flush = [&]() {
        // Spans and bands are half-open, while QRect corners are inclusive, so both right and
        // bottom edges are lowered by one.
        for (auto& [a, b] : band) rects.emplace_back(QPoint(a, bandTop), QPoint(b - 1, bandBottom - 1));
        band.clear();
    };
    while (i < spans.size()) {
        int y = spans[i].y;
        row.clear();
        while (i < spans.size() && spans[i].y == y) {
            row.emplace_back(spans[i].x0, spans[i].x1);
            ++i;
        }
        // bandBottom == y only when this row comes right after the band's last row, so a gap row
        // never extends a band.
        if (!band.empty() && bandBottom == y && row == band) {
            bandBottom = y + 1;
        } else {
            flush();
            band = row;
            bandTop = y;
            bandBottom = y + 1;
        }
    }
    flush();
    QRegion region;
    // setRects is only called with a non-empty list; with no spans the default empty region is
    // returned.
    if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
    return region;
}

int RegionType(const QRegion& region)
{
    if (region.isEmpty()) return NULLREGION;
    return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// With MM_TEXT outside playback, logical to device is a plain shift by viewportOrg - windowOrg. It
// is worked out in long long so the difference cannot overflow. It is then clamped to
// ±2*kRegionLimit (2^29), so moving a region that lies within ±2^28 still fits in int. In every
// other case each rectangle is converted on its own and the results are united.
QRegion ToDeviceRegion(const DeviceContext& dc, const QRegion& logical)
{
    const DcState& s = dc.m_state;
    if (s.mapMode == MM_TEXT && !dc.m_playing) {
        // A region lies within the limit; moved further than that, it is off every surface.
        auto shift = [](long long v) { return int(std::clamp<long long>(v, -2 * kRegionLimit, 2 * kRegionLimit)); };
        return logical.translated(shift((long long)s.viewportOrg.x - s.windowOrg.x),
                                  shift((long long)s.viewportOrg.y - s.windowOrg.y));
    }
    QRegion device;
    for (const QRect& r : logical) {
        // The rectangle is passed with exclusive right and bottom edges, as a RECT, so the mapping
        // scales whole pixel extents.
        RECT d = dc.ToDevice(RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        // A mapping that flips an axis gives reversed edges; they are put back in order before the
        // empty check.
        if (d.left > d.right) std::swap(d.left, d.right);
        if (d.top > d.bottom) std::swap(d.top, d.bottom);
        if (d.left < d.right && d.top < d.bottom) device |= QRect(QPoint(d.left, d.top), QPoint(d.right - 1, d.bottom - 1));
    }
    return device;
}

// Starts at -kRegionLimit and is 2*kRegionLimit wide, so it covers [-kRegionLimit, kRegionLimit)
// on both axes.
QRect EverythingRect()
{
    return QRect(-kRegionLimit, -kRegionLimit, 2 * kRegionLimit, 2 * kRegionLimit);
}

// Each band's spans become rectangles as they stand, with no merging of equal neighbouring bands,
// unlike the span overload.
QRegion SpansToRegion(const std::vector<Band>& bands)
{
    std::vector<QRect> rects;
    for (const Band& band : bands) {
        for (const Span& s : band.spans) rects.emplace_back(QPoint(s.x0, band.y0), QPoint(s.x1 - 1, band.y1 - 1));
    }
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
    return region;
}

} // namespace qxgdi

using namespace qxgdi;

namespace {

/* A region moved, what passes the limit cut off. */
QRegion Moved(const QRegion& region, long long dx, long long dy)
{
    // The shift is clamped to ±2*kRegionLimit before moving. A region inside the limit that is
    // moved by more than the limit lands wholly outside EverythingRect, and the intersection
    // leaves it empty. For example, x 0..9 moved by 2^28 becomes empty.
    auto keep = [](long long v) { return int(std::clamp<long long>(v, -2 * kRegionLimit, 2 * kRegionLimit)); };
    return region.translated(keep(dx), keep(dy)) & EverythingRect();
}

HRGN AddRegion(QRegion region)
{
    // The region object is registered through AddObject, and the handle it returns is what callers
    // hand back to Find.
    auto object = std::make_shared<GdiRegion>();
    object->m_region = std::move(region);
    return static_cast<HRGN>(AddObject(object));
}

// Clamps each edge to the limit and orders the corners, so (10,10,0,0) gives the same rectangle as
// (0,0,10,10). A zero width or height gives a null QRect. (0,0,10,5) becomes the inclusive corners
// (0,0) and (9,4).
QRect RectOf(int l, int t, int r, int b)
{
    auto keep = [](int v) { return std::clamp(v, -kRegionLimit, kRegionLimit); };
    l = keep(l);
    t = keep(t);
    r = keep(r);
    b = keep(b);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l == r || t == b) return QRect();
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

/* A region of the spans inside contours; null (ERROR_NOT_ENOUGH_MEMORY) when it would take
 * more than kMaxRegionBands bands: a slanted or curved edge gives each row a band of its own. */
HRGN ScannedRegion(const std::vector<Contour>& contours, int mode)
{
    std::vector<Band> bands;
    // The scan covers every row a region may hold, so only the band count can make it fail.
    if (!ScanBands(contours, mode, -kRegionLimit, kRegionLimit, kMaxRegionBands, bands)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return AddRegion(SpansToRegion(bands));
}

/* The pixels whose centres lie inside a contour drawn in pixel-edge coordinates. */
HRGN CentreRegion(Contour contour, int mode = ALTERNATE)
{
    // Scan takes a pixel when its integer coordinates lie inside the contour. Moving the contour
    // up and left by half a pixel turns that test into one on the pixel's centre.
    for (QPointF& p : contour) p -= QPointF(0.5, 0.5);
    return ScannedRegion(std::vector<Contour>{std::move(contour)}, mode);
}

std::shared_ptr<GdiRegion> RegionOf(HRGN handle)
{
    // A failed lookup sets ERROR_INVALID_HANDLE here, so callers only need to return their own
    // failure value.
    auto found = Find<GdiRegion>(handle);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return AddRegion(QRegion(RectOf(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(LPCRECT rect)
{
    // A null rectangle returns null without setting a last error.
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    QRect box = RectOf(left, top, right, bottom);
    if (box.isEmpty()) return AddRegion(QRegion());
    // A curved edge makes each row its own band, so a box taller than the band limit is refused
    // before the contour is built.
    if (size_t(box.height()) > kMaxRegionBands) { // a band for each row
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    double w = box.width(), h = box.height();
    // Centre and radii are in pixel-edge coordinates. A box (0,0,10,6) gives centre (5,3) and
    // radii 5 and 3.
    return CentreRegion(EllipseArc(box.left() + w / 2, box.top() + h / 2, w / 2, h / 2, 0, 2 * kRegionPi));
}

HRGN CreateEllipticRgnIndirect(LPCRECT rect)
{
    if (!rect) return nullptr;
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    QRect box = RectOf(left, top, right, bottom);
    if (box.isEmpty()) return AddRegion(QRegion());
    // Corner sizes are taken as absolute values, capped at the box size, then halved. A 100x50 box
    // with width 20 and height 80 gives rx 10 and ry 25.
    double rx = std::min<double>(std::fabs(double(width)), box.width()) / 2;
    double ry = std::min<double>(std::fabs(double(height)), box.height()) / 2;
    if (ry > double(kMaxRegionBands)) { // a band for each row of the corners
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // r and b are the exclusive right and bottom edges, so the shape's outline runs along the
    // box's outer edges.
    double l = box.left(), t = box.top(), r = box.left() + box.width(), b = box.top() + box.height();
    Contour c;
    auto corner = [&](double cx, double cy, double from) {
        Contour arc = EllipseArc(cx, cy, rx, ry, from, kRegionPi / 2);
        c.insert(c.end(), arc.begin(), arc.end());
    };
    // Four quarter arcs are placed one after another: top right from 0, top left from π/2, bottom
    // left from π, bottom right from 3π/2. The straight sides are the contour edges joining one
    // arc's end to the next arc's start, including the closing edge back to the first.
    corner(r - rx, t + ry, 0);
    corner(l + rx, t + ry, kRegionPi / 2);
    corner(l + rx, b - ry, kRegionPi);
    corner(r - rx, b - ry, 3 * kRegionPi / 2);
    return CentreRegion(std::move(c));
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int mode)
{
    // An invalid fill mode, a null array or no polygons fails with ERROR_INVALID_PARAMETER and
    // sets no region.
    if (!points || !counts || polygons <= 0 || (mode != ALTERNATE && mode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<Contour> contours;
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
        // A negative count fails the whole call. A count of zero or one gives a contour the scan
        // skips, since it needs at least two points.
        if (counts[i] < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Contour c;
        for (int k = 0; k < counts[i]; ++k) {
            // Points are clamped to the region limit. Unlike elliptic and round regions they are
            // not moved by half a pixel, so corners are taken as given.
            c.emplace_back(std::clamp(p[k].x, -kRegionLimit, kRegionLimit), std::clamp(p[k].y, -kRegionLimit, kRegionLimit));
        }
        contours.push_back(std::move(c));
        // Points are consumed one polygon after another, so counts[i] points belong to polygon i.
        p += counts[i];
    }
    return ScannedRegion(contours, mode);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int mode)
{
    // A single polygon uses the address of count as its one-element count array.
    return CreatePolyPolygonRgn(points, &count, 1, mode);
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    // src2 is only looked up for modes other than RGN_COPY, so with RGN_COPY it need not be a
    // valid handle.
    auto d = RegionOf(dest), a = RegionOf(src1);
    if (!d || !a) return ERROR;
    QRegion result;
    if (mode == RGN_COPY) {
        result = a->m_region;
    } else {
        auto b = RegionOf(src2);
        if (!b) return ERROR;
        switch (mode) {
        case RGN_AND:
            result = a->m_region & b->m_region;
            break;
        case RGN_OR:
            result = a->m_region | b->m_region;
            break;
        case RGN_XOR:
            result = a->m_region ^ b->m_region;
            break;
        case RGN_DIFF:
            result = a->m_region - b->m_region;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
    }
    // The result is built in a local before being assigned, so dest may be the same handle as
    // either source.
    d->m_region = result;
    return RegionType(result);
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    auto ra = RegionOf(a), rb = RegionOf(b);
    if (!ra || !rb) return FALSE;
    return ra->m_region == rb->m_region;
}

int OffsetRgn(HRGN handle, int dx, int dy)
{
    auto r = RegionOf(handle);
    if (!r) return ERROR;
    // Moving beyond the limit cuts off what passes it, and may leave the region empty.
    r->m_region = Moved(r->m_region, dx, dy);
    return RegionType(r->m_region);
}

int GetRgnBox(HRGN handle, LPRECT box)
{
    auto r = RegionOf(handle);
    if (!r || !box) return ERROR;
    // The bounding rectangle is inclusive; +1 gives exclusive right and bottom edges. An empty
    // region reports a zero rectangle.
    QRect b = r->m_region.boundingRect();
    *box = r->m_region.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return RegionType(r->m_region);
}

BOOL PtInRegion(HRGN handle, int x, int y)
{
    auto r = RegionOf(handle);
    // An invalid handle gives FALSE, with ERROR_INVALID_HANDLE set by RegionOf.
    return r && r->m_region.contains(QPoint(x, y));
}

BOOL RectInRegion(HRGN handle, LPCRECT rect)
{
    auto r = RegionOf(handle);
    if (!r || !rect) return FALSE;
    // Reversed corners are accepted, and an empty rectangle never counts as inside.
    QRect q = RectOf(rect->left, rect->top, rect->right, rect->bottom);
    return !q.isEmpty() && r->m_region.intersects(q);
}

BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom)
{
    auto r = RegionOf(handle);
    if (!r) return FALSE;
    r->m_region = QRegion(RectOf(left, top, right, bottom));
    return TRUE;
}

namespace {

// Shared by FillRgn, PaintRgn and InvertRgn. When recording, the region's pixels and the brush are
// kept at this moment, so later changes or deletion do not alter playback. Playback calls the
// public function these flags select, on temporary handles. Invert uses R2_NOT; FillRgn forces
// R2_COPYPEN; only PaintRgn keeps the DC's own raster operation.
BOOL PaintRegion(HDC hdc, HRGN handle, const GdiBrush* brush, bool useRop, bool invert, HBRUSH brushHandle = nullptr)
{
    auto dc = DcOf(hdc);
    auto r = RegionOf(handle);
    if (!dc || !r) return FALSE;
    if (dc->m_recording) {
        QRegion kept = r->m_region;
        KeptObject keptBrush = Keep(brushHandle);
        dc->Record([=](HDC t) {
            HRGN region = RealiseRegion(kept);
            if (invert) InvertRgn(t, region);
            else if (useRop) PaintRgn(t, region);
            else FillRgn(t, region, static_cast<HBRUSH>(keptBrush.Realise()));
        });
    }
    Raster raster = dc->GetRaster();
    Paint paint;
    if (invert) {
        paint.rop2 = R2_NOT;
    } else {
        paint = dc->BrushPaint(*brush, raster.view.format);
        if (!useRop) paint.rop2 = R2_COPYPEN;
    }
    // With an empty clip box nothing is painted, yet the call still succeeds.
    ClipBox box = DeviceClipBox(raster);
    if (box.Empty()) return TRUE;
    QRect visible(QPoint(int(box.x0), int(box.y0)), QPoint(int(box.x1), int(box.y1)));
    // The device region is cut to the clip box first, so rectangles far off the surface never
    // reach raster.Rect. Each remaining rectangle is painted with exclusive right and bottom
    // edges.
    for (const QRect& q : ToDeviceRegion(*dc, r->m_region) & visible) {
        raster.Rect(q.left(), q.top(), q.right() + 1, q.bottom() + 1, paint);
    }
    return TRUE;
}

} // namespace

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH handle)
{
    auto brush = BrushOf(handle);
    // An unknown brush fails before the DC or region is looked at.
    if (!brush) return FALSE;
    return PaintRegion(hdc, region, brush.get(), false, false, handle);
}

BOOL PaintRgn(HDC hdc, HRGN region)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    // Paints with the brush selected in the DC now.
    auto brush = dc->m_state.brush;
    return PaintRegion(hdc, region, brush.get(), true, false);
}

BOOL InvertRgn(HDC hdc, HRGN region)
{
    return PaintRegion(hdc, region, nullptr, false, true);
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height)
{
    auto r = RegionOf(region);
    // A negative frame size fails. Sizes are capped at the limit so the shifted copies stay within
    // range.
    if (!r || width < 0 || height < 0) return FALSE;
    width = std::min(width, kRegionLimit);
    height = std::min(height, kRegionLimit);
    // The frame is what the region loses when every pixel must have its whole
    // width x height neighbourhood inside.
    QRegion inner = r->m_region;
    // A pixel stays in the inner part when its copies shifted by -w, 0 and +w across, and -h, 0
    // and +h down, all lie in the region. The step max(1, w) keeps a zero size to the single
    // offset 0, which gives an empty frame. With w = h = 1, a square at 0..9 keeps 1..8, leaving a
    // one-pixel ring.
    for (int dx = -width; dx <= width; dx += std::max(1, width)) {
        for (int dy = -height; dy <= height; dy += std::max(1, height)) inner &= Moved(r->m_region, dx, dy);
    }
    // The frame goes through a temporary handle so FillRgn can paint and record it; the handle is
    // deleted right after.
    HRGN frame = AddRegion(r->m_region - inner);
    BOOL ok = FillRgn(hdc, frame, brush);
    DeleteObject(frame);
    return ok;
}

int SelectClipRgn(HDC hdc, HRGN region)
{
    return ExtSelectClipRgn(hdc, region, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode)
{
    auto dc = DcOf(hdc);
    if (!dc) return ERROR;
    if (dc->m_recording) {
        // The clip is kept as the region's content at this moment, or as no region when the handle
        // is null.
        auto kept = region ? Find<GdiRegion>(region) : nullptr;
        std::optional<QRegion> copy;
        if (kept) copy = kept->m_region;
        dc->Record([=](HDC t) { ExtSelectClipRgn(t, copy ? RealiseRegion(*copy) : nullptr, mode); });
    }
    DcState& s = dc->m_state;
    // A null region is accepted only with RGN_COPY, and removes the clip altogether.
    if (!region) {
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        s.clip.reset();
    } else {
        auto r = RegionOf(region);
        if (!r) return ERROR;
        // With no clip selected the combination starts from EverythingRect. RGN_DIFF then gives
        // everything except the region. The region is stored as it stands, as device units.
        QRegion current = s.clip ? *s.clip : QRegion(EverythingRect());
        switch (mode) {
        case RGN_COPY:
            s.clip = r->m_region;
            break;
        case RGN_AND:
            s.clip = current & r->m_region;
            break;
        case RGN_OR:
            s.clip = current | r->m_region;
            break;
        case RGN_XOR:
            s.clip = current ^ r->m_region;
            break;
        case RGN_DIFF:
            s.clip = current - r->m_region;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
    }
    dc->ClipChanged();
    Raster raster = dc->GetRaster();
    // Reports the type of the raster's region when there is one, else that of the selected clip,
    // and SIMPLEREGION when neither exists.
    return raster.region ? RegionType(*raster.region) : (s.clip ? RegionType(*s.clip) : SIMPLEREGION);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    auto dc = DcOf(hdc);
    if (!dc) return ERROR;
    dc->Record([=](HDC t) { IntersectClipRect(t, left, top, right, bottom); });
    // The logical rectangle is converted to device units, and RectOf orders its corners in case
    // the mapping flips an axis.
    RECT d = dc->ToDevice(RECT{left, top, right, bottom});
    QRect q = RectOf(d.left, d.top, d.right, d.bottom);
    DcState& s = dc->m_state;
    // Even without a previous clip, a clip is set afterwards: the rectangle cut from everything.
    s.clip = (s.clip ? *s.clip : QRegion(EverythingRect())) & QRegion(q);
    dc->ClipChanged();
    return RegionType(*s.clip);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    auto dc = DcOf(hdc);
    if (!dc) return ERROR;
    dc->Record([=](HDC t) { ExcludeClipRect(t, left, top, right, bottom); });
    RECT d = dc->ToDevice(RECT{left, top, right, bottom});
    QRect q = RectOf(d.left, d.top, d.right, d.bottom);
    DcState& s = dc->m_state;
    // With no previous clip the result is everything minus the rectangle, which is a complex
    // region unless the rectangle is empty.
    s.clip = (s.clip ? *s.clip : QRegion(EverythingRect())) - QRegion(q);
    dc->ClipChanged();
    return RegionType(*s.clip);
}

int OffsetClipRgn(HDC hdc, int dx, int dy)
{
    auto dc = DcOf(hdc);
    if (!dc) return ERROR;
    dc->Record([=](HDC t) { OffsetClipRgn(t, dx, dy); });
    DcState& s = dc->m_state;
    // Without a clip there is nothing to move, and the result is SIMPLEREGION. Offsets are
    // logical, so they are converted to device lengths, keeping the sign of dx and dy.
    if (s.clip) {
        int ddx = dx < 0 ? -dc->DeviceLengthX(dx) : dc->DeviceLengthX(dx);
        int ddy = dy < 0 ? -dc->DeviceLengthY(dy) : dc->DeviceLengthY(dy);
        s.clip = Moved(*s.clip, ddx, ddy);
        dc->ClipChanged();
        return RegionType(*s.clip);
    }
    return SIMPLEREGION;
}

int GetClipRgn(HDC hdc, HRGN region)
{
    auto dc = DcOf(hdc);
    auto r = RegionOf(region);
    if (!dc || !r) return -1;
    // With no clip the region is left untouched and 0 is returned. Only an actual clip is copied,
    // with a result of 1.
    if (!dc->m_state.clip) return 0;
    r->m_region = *dc->m_state.clip;
    return 1;
}

int GetClipBox(HDC hdc, LPRECT box)
{
    auto dc = DcOf(hdc);
    if (!dc || !box) return ERROR;
    Raster raster = dc->GetRaster();
    // With no clip the null QRect has corners (0,0) and (-1,-1), so the box collapses to the
    // logical point of device origin and NULLREGION is returned.
    if (!raster.region) {
        // No pixels (a metafile): the selected clip, else everything.
        QRect b = dc->m_state.clip ? dc->m_state.clip->boundingRect() : QRect();
        POINT a = dc->ToLogical(POINT{b.left(), b.top()});
        POINT c = dc->ToLogical(POINT{b.right() + 1, b.bottom() + 1});
        *box = RECT{a.x, a.y, c.x, c.y};
        return dc->m_state.clip ? RegionType(*dc->m_state.clip) : NULLREGION;
    }
    // The raster region is in surface coordinates; taking off the offset gives device coordinates
    // before they are mapped to logical ones.
    QRect b = raster.region->boundingRect().translated(-raster.offX, -raster.offY);
    if (raster.region->isEmpty()) {
        *box = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    POINT a = dc->ToLogical(POINT{b.left(), b.top()});
    POINT c = dc->ToLogical(POINT{b.right() + 1, b.bottom() + 1});
    *box = RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
    return RegionType(*raster.region);
}

BOOL PtVisible(HDC hdc, int x, int y)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    POINT d = dc->ToDevice(POINT{x, y});
    return dc->GetRaster().Visible(d.x, d.y);
}

BOOL RectVisible(HDC hdc, LPCRECT rect)
{
    auto dc = DcOf(hdc);
    if (!dc || !rect) return FALSE;
    RECT d = dc->ToDevice(*rect);
    QRect q = RectOf(d.left, d.top, d.right, d.bottom);
    Raster raster = dc->GetRaster();
    // The raster region lies in surface coordinates, so the device rectangle is moved by the
    // raster's offset. With no raster region nothing is visible.
    return raster.region && !q.isEmpty() && raster.region->intersects(q.translated(raster.offX, raster.offY));
}
