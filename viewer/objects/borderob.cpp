#include "objects/borderob.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

IMPLEMENT_SERIAL(CBorderOb, CHyperDrawOb, 0)

namespace {

// How many times a frame of one unit fits inside the rectangle: a pen width from a form may be
// anything, and frames past the middle draw nothing.
LONG FramesThatFit(const CRect& r, LONGLONG wanted)
{
    const LONGLONG half = (std::max(LONGLONG(r.right) - r.left, LONGLONG(r.bottom) - r.top) + 1) / 2;
    return LONG(std::clamp<LONGLONG>(wanted, 0, half));
}

// The insets k (0 <= k < count) of the nested frames of a rectangle that the DC can show: a
// frame whose four edges all lie outside the clip box draws nothing, so a frame count from a
// form costs no more than the visible part of the page. Ranges, first to last, in order.
std::vector<std::pair<LONGLONG, LONGLONG>> VisibleInsets(CDC* dc, const CRect& r, LONG count)
{
    CRect clip;
    std::vector<std::pair<LONGLONG, LONGLONG>> ranges;
    if (dc->GetClipBox(&clip) == ERROR || clip.IsRectEmpty()) {
        // No clip box to go by (a DC without pixels of its own): a frame of every unit up to a
        // page's width.
        if (count > 0)
            ranges.emplace_back(0, std::min<LONGLONG>(count, 0x8000) - 1);
        return ranges;
    }
    const LONGLONG cl = clip.left, ct = clip.top, cr = LONGLONG(clip.right) - 1,
                   cb = LONGLONG(clip.bottom) - 1;
    const LONGLONG l = r.left, t = r.top, rr = LONGLONG(r.right) - 1, b = LONGLONG(r.bottom) - 1;
    // Edge at l + k, t + k, rr - k and b - k within the clip box.
    for (auto [first, last] : {std::pair{cl - l, cr - l}, std::pair{ct - t, cb - t},
                               std::pair{rr - cr, rr - cl}, std::pair{b - cb, b - ct}}) {
        first = std::max<LONGLONG>(first, 0);
        last = std::min<LONGLONG>(last, LONGLONG(count) - 1);
        if (first <= last)
            ranges.emplace_back(first, last);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<LONGLONG, LONGLONG>> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

// The rectangle shrunk by k on every side.
CRect Shrunk(const CRect& r, LONGLONG k)
{
    return CRect(ClampCoordinate(r.left + k), ClampCoordinate(r.top + k), ClampCoordinate(r.right - k),
                 ClampCoordinate(r.bottom - k));
}

// A strip of the shadow, from two corners in 64 bits, normalised and kept within the
// coordinates' limit.
CRect ShadowStrip(LONGLONG x1, LONGLONG y1, LONGLONG x2, LONGLONG y2)
{
    CRect strip(ClampCoordinate(x1), ClampCoordinate(y1), ClampCoordinate(x2), ClampCoordinate(y2));
    strip.NormalizeRect();
    return strip;
}

} // namespace

CBorderOb::CBorderOb() : m_anchors(this)
{
    m_hitMargin = int(m_penWidth) + 1;
}

CBorderOb::~CBorderOb() = default;

void CBorderOb::Serialize(CArchive& ar)
{
    CHyperDrawOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_backColor) << DWORD(m_foreColor) << m_penWidth << DWORD(m_penStyle)
           << DWORD((DWORD(m_hatchStyle) & 0xFFFFu) | (DWORD(m_shadowStyle) << 16)) << DWORD(m_borderStyle)
           << DWORD(m_hiliteColor);
        return;
    }
    const BOOL tagged = version.ReadTag();
    if (!tagged)
        return;
    if (version.GetVersion() == 0) {
        // An older object had no share of its own: the tag is the next share's.
        version.StepBack();
        return;
    }
    DWORD back = 0, fore = 0, penStyle = 0, styles = 0, border = 0, hilite = 0;
    ar >> back >> fore >> m_penWidth >> penStyle >> styles >> border >> hilite;
    m_backColor = back;
    m_foreColor = fore;
    m_penStyle = LONG(penStyle);
    m_hatchStyle = LONG(styles & 0xFFFFu);
    m_shadowStyle = LONG(styles >> 16);
    m_borderStyle = LONG(border);
    m_hiliteColor = hilite;
}

void CBorderOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperDrawOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CBorderOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_hiliteColor = other->m_hiliteColor;
    m_borderStyle = other->m_borderStyle;
}

CString CBorderOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_BORDEROB);
}

CAnchorAsst* CBorderOb::GetAnchorAsst(BOOL own)
{
    return GetGroupAnchorAsst(own, &m_anchors);
}

BOOL CBorderOb::IsTransparent() const
{
    return m_backColor == COLORREF(-1) && m_hatchStyle == kSolidHatch;
}

BOOL CBorderOb::GetPenStyle(LONG* style)
{
    if (style != nullptr)
        *style = PS_SOLID;
    return TRUE;
}

BOOL CBorderOb::GetHatchStyle(LONG* hatch)
{
    if (hatch != nullptr)
        *hatch = m_hatchStyle;
    return TRUE;
}

BOOL CBorderOb::GetShadowStyle(LONG* shadow)
{
    if (shadow != nullptr)
        *shadow = m_shadowStyle;
    return !IsRotated();
}

int CBorderOb::HitTestPoint(int x, int y)
{
    const int hit = CHyperDrawOb::HitTestPoint(x, y);
    if (hit != HIT_INSIDE || !IsTransparent() || m_groupIndex >= 0 || IsRotated())
        return hit;
    CRect interior = EnsureTransform()->m_rect;
    interior.NormalizeRect();
    const int margin = std::max(m_hitMargin, int(kMinHitMargin));
    InflateRectWithin(interior, -margin, -margin);
    // A transparent, unfilled interior lets the click through to what lies below.
    return interior.PtInRect(CPoint(x, y)) ? HIT_NOTHING : hit;
}

void CBorderOb::Draw(CDC* dc)
{
    const BOOL hidden = (m_borderStyle & BORDER_NONE) != 0;
    if (IsRotated()) {
        LONG width = 0;
        GetPenWidth(&width);
        if (width != 0 && m_borderStyle != BORDER_NONE)
            DrawRotated(dc);
        return;
    }
    CRect inner;
    GetDeviceRect(inner, nullptr);
    const CRect outer = inner;
    if (!hidden) {
        DrawBorder(dc, inner, outer);
        DrawShadow(dc, outer);
    }

    COLORREF fill = 0;
    COLORREF line = 0;
    LONG hatch = kSolidHatch;
    GetBackColor(fill);
    GetForeColor(line);
    GetHatchStyle(&hatch);
    CBrush brush;
    if (hatch == kSolidHatch)
        brush.CreateSolidBrush(fill);
    else
        brush.CreateHatchBrush(int(hatch), line);
    CBrush* oldBrush = dc->SelectObject(&brush);

    if (!IsTransparent() && !hidden) {
        // The gaps of a hatch show the fill colour.
        const COLORREF oldBack = dc->SetBkColor(fill);
        dc->FillRect(&inner, &brush);
        dc->SetBkColor(oldBack);
    }

    LONG width = 0;
    GetPenWidth(&width);
    if (width == 0 || hidden) {
        dc->SelectStockObject(NULL_PEN);
    } else if (m_borderStyle == 0) {
        // Below 100 % a pen of one unit would vanish: it becomes one device pixel.
        IHyperRunView* view = GetOwner();
        if (width == 1 && view != nullptr && view->GetZoom() < 100)
            width = 0;
        CPen pen(PS_SOLID, int(width), line);
        CPen* oldPen = dc->SelectObject(&pen);
        CGdiObject* oldFill = dc->SelectStockObject(NULL_BRUSH);
        dc->Rectangle(&inner);
        dc->SelectObject(oldFill);
        dc->SelectObject(oldPen);
    }
    dc->SelectObject(oldBrush);
}

void CBorderOb::DrawBorder(CDC* dc, CRect& inner, const CRect& outer)
{
    const BOOL etched = (m_borderStyle & BORDER_ETCHED) != 0;
    if (etched && !dc->IsPrinting()) {
        dc->DrawEdge(&inner, EDGE_ETCHED, BF_RECT);
        InflateRectWithin(inner, -2, -2);
        return;
    }
    const COLORREF hilite = m_hiliteColor == COLORREF(-1) ? ::GetSysColor(COLOR_BTNFACE) : m_hiliteColor;
    COLORREF line = 0;
    GetForeColor(line);
    LONG width = 0;
    GetPenWidth(&width);

    if (etched) {
        --inner.right;
        --inner.bottom;
    }
    if (m_borderStyle != 0) {
        CBrush frame(line);
        const LONG count = FramesThatFit(inner, etched ? LONGLONG(width) - 1 : width);
        for (const auto& [first, last] : VisibleInsets(dc, inner, count)) {
            for (LONGLONG k = first; k <= last; ++k) {
                const CRect shrunk = Shrunk(inner, k);
                dc->FrameRect(&shrunk, &frame);
            }
        }
        inner = Shrunk(inner, count);
    }
    if (etched) {
        // The printed form of the etched edge: a highlight frame one unit in.
        CRect light = outer;
        ++light.left;
        ++light.top;
        CBrush brush(hilite);
        dc->FrameRect(&light, &brush);
        return;
    }
    if ((m_borderStyle & (BORDER_HILITE_LOWER | BORDER_HILITE_UPPER)) == 0)
        return;
    CPen pen(PS_SOLID, 1, hilite);
    CPen* oldPen = dc->SelectObject(&pen);
    for (const auto& [first, last] : VisibleInsets(dc, outer, FramesThatFit(outer, width))) {
        for (LONGLONG k = first; k <= last; ++k) {
            DrawHiliteLines(dc, Shrunk(outer, k));
        }
    }
    dc->SelectObject(oldPen);
}

void CBorderOb::DrawHiliteLines(CDC* dc, const CRect& r)
{
    if (m_borderStyle & BORDER_HILITE_LOWER) {
        dc->MoveTo(r.left + 1, r.bottom - 1);
        dc->LineTo(r.right - 1, r.bottom - 1);
        dc->LineTo(r.right - 1, r.top);
    } else {
        dc->MoveTo(r.left, r.bottom - 1);
        dc->LineTo(r.left, r.top);
        dc->LineTo(r.right, r.top);
    }
}

void CBorderOb::DrawShadow(CDC* dc, const CRect& outer)
{
    LONG style = 0;
    if (!GetShadowStyle(&style) || style == 0 || IsRotated())
        return;
    const LONGLONG l = outer.left, t = outer.top, r = outer.right, b = outer.bottom;
    const LONGLONG w = r - l, h = b - t, d = kShadowDepth;
    CRect vertical, horizontal;
    switch (style) {
    case 1: // up-left
        vertical = ShadowStrip(l - d, t - d, l, t - d + h);
        horizontal = ShadowStrip(l - d, t - d, l - d + w, t);
        break;
    case 2: // down-right
        vertical = ShadowStrip(r, b + d - h, r + d, b + d);
        horizontal = ShadowStrip(r + d - w, b, r + d, b + d);
        break;
    case 3: // down-left
        vertical = ShadowStrip(l - d, b + d - h, l, b + d);
        horizontal = ShadowStrip(l - d, b, l - d + w, b + d);
        break;
    case 4: // up-right
        vertical = ShadowStrip(r, t - d, r + d, t - d + h);
        horizontal = ShadowStrip(r + d - w, t - d, r + d, t);
        break;
    default:
        return;
    }
    CBrush shadow(::GetSysColor(COLOR_BTNSHADOW));
    dc->FillRect(&vertical, &shadow);
    dc->FillRect(&horizontal, &shadow);
}

void CBorderOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CBorderOb;
    static const std::array members = {
        DispMemberGet<T, &T::m_hiliteColor>("HiliteColor", DISPID_HILITECOLOR),
        DispMemberPut<T, &T::m_hiliteColor, &T::OnUpdate>("HiliteColor", DISPID_HILITECOLOR),
        DispMemberGet<T, &T::m_borderStyle>("BorderStyle", DISPID_BORDERSTYLE),
        DispMemberPut<T, &T::m_borderStyle, &T::OnUpdate>("BorderStyle", DISPID_BORDERSTYLE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperDrawOb::GetDispatchMap(parts);
}
