/*
 * Draws a rectangle form object: a fill unless transparent, a border in a plain, ringed, etched,
 * sunken or raised style, and an optional caption. The caption is set on the top edge and
 * interrupts the border. Draw lowers the top edge by three eighths of the caption height, then
 * DrawBorder draws inside that rectangle and shrinks it to the area inside the border. Draw also
 * sets m_hitMargin, the border width plus one or the caption height; HitTestPoint uses it to let a
 * click inside an unfilled frame through. Computed coordinates are summed in 64 bits and then
 * passed through ClampCoordinate.
 */
#include "objects/rectob.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>

IMPLEMENT_SERIAL(CRectOb, CHyperOb, 0)

namespace {

// How many rings of one unit a border may draw inside the rectangle: a width from a form may be
// anything, and rings past the middle draw nothing.
LONG RingsThatFit(const CRect& r, LONGLONG wanted)
{
    // For a rectangle 100 wide and 40 high, half is (100 + 1) / 2 = 50, so a width of 80 draws 50
    // rings and a negative width draws none.
    const LONGLONG half = (std::max(LONGLONG(r.right) - r.left, LONGLONG(r.bottom) - r.top) + 1) / 2;
    return LONG(std::clamp<LONGLONG>(wanted, 0, half));
}

CRect ShrunkRect(const CRect& r, LONGLONG k)
{
    // Each side moves k units toward the middle, clamped to the coordinate range.
    return CRect(ClampCoordinate(r.left + k), ClampCoordinate(r.top + k), ClampCoordinate(r.right - k),
                 ClampCoordinate(r.bottom - k));
}

void Polyline3(CDC* dc, LONGLONG x1, LONGLONG y1, LONGLONG x2, LONGLONG y2, LONGLONG x3, LONGLONG y3)
{
    // Draws two joined segments through three points.
    dc->MoveTo(ClampCoordinate(x1), ClampCoordinate(y1));
    dc->LineTo(ClampCoordinate(x2), ClampCoordinate(y2));
    dc->LineTo(ClampCoordinate(x3), ClampCoordinate(y3));
}

} // namespace

CRectOb::CRectOb()
{
    // The starting margin follows the default border width.
    m_hitMargin = int(m_borderWidth) + 1;
}

CRectOb::~CRectOb() = default;

void CRectOb::Serialize(CArchive& ar)
{
    // The CHyperOb share comes before this class's tag.
    CHyperOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_backColor) << DWORD(m_frameColor) << m_borderWidth << DWORD(m_borderStyle) << m_text
           << DWORD(m_alignment) << DWORD(m_foreColor);
        m_font.Serialize(ar);
        ar << DWORD(m_hiliteColor);
        return;
    }
    const BOOL tagged = version.ReadTag();
    DWORD back = 0, frame = 0, style = 0, alignment = 0, fore = 0;
    LONG width = 0;
    CString text;
    ar >> back >> frame >> width >> style >> text >> alignment >> fore;
    m_font.Serialize(ar);
    m_backColor = back;
    m_frameColor = frame;
    m_borderWidth = width;
    m_borderStyle = LONG(style);
    m_text = text;
    m_alignment = LONG(alignment);
    m_foreColor = fore;
    // The highlight colour is there in a tagged record, or in an old record behind the marker.
    if (tagged || CSchemaTest(ar, kLegacyMarker2).IsPresent()) {
        DWORD hilite = 0;
        ar >> hilite;
        m_hiliteColor = hilite;
    }
    // The margin is recomputed after loading; a negative width gives 0 (for -5, -4 clamps to 0)
    // and a huge width stays within the limit.
    m_hitMargin = int(std::clamp<LONGLONG>(LONGLONG(m_borderWidth) + 1, 0, kCoordinateLimit));
}

void CRectOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CRectOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_frameColor = other->m_frameColor;
    m_hiliteColor = other->m_hiliteColor;
    m_borderWidth = other->m_borderWidth;
    m_borderStyle = other->m_borderStyle;
    m_text = other->m_text;
    m_alignment = other->m_alignment;
}

CString CRectOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_RECTOB);
}

UINT CRectOb::GetDrawTextAlign() const
{
    return DrawTextAlignOf(m_alignment);
}

int CRectOb::HitTestPoint(int x, int y)
{
    const int hit = CHyperOb::HitTestPoint(x, y);
    // Only a transparent rectangle that was hit inside is tested further.
    if (hit != HIT_INSIDE || !IsTransparent())
        return hit;
    CRect interior = EnsureTransform()->m_rect;
    interior.NormalizeRect();
    const int margin = std::max(m_hitMargin, int(kMinHitMargin));
    // For a rectangle from 0 to 100 and a margin of 6 the interior is 6 to 94: a click at (50, 50)
    // gets HIT_NOTHING, one at (3, 50) keeps the hit.
    InflateRectWithin(interior, -margin, -margin);
    // An unfilled frame lets a click inside it through to what it surrounds.
    return interior.PtInRect(CPoint(x, y)) ? HIT_NOTHING : hit;
}

void CRectOb::Draw(CDC* dc)
{
    CRect r;
    GetDeviceRect(r, nullptr);
    COLORREF fill = 0;
    GetBackColor(fill);
    CBrush brush(fill);
    if (!IsTransparent())
        dc->FillRect(&r, &brush);

    // Reset on every draw; with a caption, its height replaces it below.
    m_hitMargin = int(std::clamp<LONGLONG>(LONGLONG(m_borderWidth) + 1, 0, kCoordinateLimit));
    CFont font;
    CFont* oldFont = nullptr;
    CSize extent(0, 0);
    if (!m_text.IsEmpty()) {
        const LOGFONT resolved = ResolveFont(&m_font.m_logFont);
        font.CreateFontIndirect(&resolved);
        oldFont = dc->SelectObject(&font);
        extent = dc->GetTextExtent(m_text);
        m_hitMargin = extent.cy;
    }
    const LONGLONG tw = extent.cx, th = extent.cy;

    // With a caption 16 high the border's top moves down 6, through the caption's middle; without
    // a caption th is 0 and nothing moves.
    r.top = ClampCoordinate(r.top + 3 * th / 8);
    const CRect outer = r;
    // DrawBorder shrinks r to the area inside the border.
    DrawBorder(dc, r, outer);

    // Without text no font was selected, so there is nothing to restore.
    if (m_text.IsEmpty())
        return;
    COLORREF colour = 0;
    GetForeColor(colour);
    const COLORREF oldColour = dc->SetTextColor(colour);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldBack = dc->SetBkColor(fill);
    CRect c;
    GetDeviceRect(c, nullptr);
    // The caption keeps 7 units from each side.
    c = CRect(ClampCoordinate(LONGLONG(c.left) + 7), c.top, ClampCoordinate(LONGLONG(c.right) - 7), c.bottom);
    const UINT align = GetDrawTextAlign();
    LONGLONG x = c.left;
    if (align == DT_RIGHT)
        x = LONGLONG(c.right) - tw - 4;
    else if (align == DT_CENTER)
        x = LONGLONG(c.left) - 2 + (LONGLONG(c.right) - c.left - tw) / 2;
    const LONGLONG top = LONGLONG(c.top) - 2;
    CRect caption(ClampCoordinate(x + 2), ClampCoordinate(top), ClampCoordinate(x + 4 + tw),
                  ClampCoordinate(top + th));
    // The text area runs from the left inset to the right inset; clipping the caption to it keeps
    // long text within the insets.
    m_textArea = CRect(ClampCoordinate(LONGLONG(c.left) + 2), ClampCoordinate(top), c.right,
                       ClampCoordinate(top + th));
    caption.IntersectRect(&caption, &m_textArea);
    m_captionRect = caption;
    if (!caption.IsRectEmpty()) {
        // The caption's ground interrupts the border line.
        dc->FillRect(&caption, &brush);
        dc->DrawText(m_text, &caption, align);
    }
    dc->SetBkColor(oldBack);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
    dc->SelectObject(oldFont);
}

void CRectOb::DrawBorder(CDC* dc, CRect& inner, const CRect& outer)
{
    // A colour of -1 stands for the system colour.
    const COLORREF frame = m_frameColor == COLORREF(-1) ? ::GetSysColor(COLOR_BTNSHADOW) : m_frameColor;
    const COLORREF hilite = m_hiliteColor == COLORREF(-1) ? ::GetSysColor(COLOR_BTNHIGHLIGHT) : m_hiliteColor;
    const LONG n = m_borderWidth;
    if (m_borderStyle == StyleEtched && !dc->IsPrinting()) {
        dc->DrawEdge(&inner, EDGE_ETCHED, BF_RECT);
        // The etched edge takes two units, so the inside shrinks by 2.
        InflateRectWithin(inner, -2, -2);
        return;
    }
    // When printing, the dark frame ends one unit short at right and bottom, and the highlight
    // frame below starts one unit in at left and top; the two frames lie offset by one.
    if (m_borderStyle == StyleEtched) {
        --inner.right;
        --inner.bottom;
    }
    if (m_borderStyle == StylePlain) {
        // A pen wider than the frame would spread over the page around it.
        int width = int(RingsThatFit(inner, n));
        // Below 100 % a pen of one unit would vanish: it becomes one device pixel.
        IHyperRunView* view = GetOwner();
        if (width == 1 && view != nullptr && view->GetZoom() < 100)
            width = 0;
        CPen pen(PS_SOLID, width, frame);
        CPen* oldPen = dc->SelectObject(&pen);
        CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
        // The plain style draws with a pen, and inner is not shrunk.
        dc->Rectangle(&inner);
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    } else {
        CBrush brush(frame);
        // Each ring is one FrameRect and one unit less all round. A width of 3 leaves inner 3
        // units smaller; a printed etched edge draws one ring fewer than its width.
        const LONG count = RingsThatFit(inner, m_borderStyle == StyleEtched ? LONGLONG(n) - 1 : n);
        for (LONG k = 0; k < count; ++k) {
            dc->FrameRect(&inner, &brush);
            inner = ShrunkRect(inner, 1);
        }
    }
    if (m_borderStyle == StyleEtched) {
        // The printed form of the etched edge: a highlight frame one unit in.
        CRect light = outer;
        ++light.left;
        ++light.top;
        CBrush brush(hilite);
        dc->FrameRect(&light, &brush);
        return;
    }
    // Only sunken and raised borders draw lines over the rings.
    if (m_borderStyle != StyleSunken && m_borderStyle != StyleRaised)
        return;
    const LONGLONG l = outer.left, t = outer.top, r = outer.right, b = outer.bottom;
    const LONG rings = RingsThatFit(outer, n);
    COLORREF back = 0;
    GetBackColor(back);
    CPen light(PS_SOLID, 1, hilite);
    CPen dark(PS_SOLID, 1, RGB(0, 0, 0));
    CPen ground(PS_SOLID, 1, back);
    CPen* oldPen = dc->SelectObject(&light);
    if (m_borderStyle == StyleSunken) {
        auto lowerRight = [&](LONGLONG j) {
            // Ring j's bottom edge from left to right, then its right edge up to the top.
            Polyline3(dc, l + 1 + j, b - 1 - j, r - 1 - j, b - 1 - j, r - 1 - j, t + j);
        };
        for (LONG j = 0; j < rings; ++j)
            lowerRight(j);
        // With more than one ring, the innermost ring's upper-left becomes dark and its
        // lower-right is drawn again in the background colour.
        if (rings > 1) {
            const LONGLONG j = rings - 1;
            dc->SelectObject(&dark);
            Polyline3(dc, l + j, b - 2 - j, l + j, t + j, r - 1 - j, t + j);
            dc->SelectObject(&ground);
            lowerRight(j);
        }
    } else {
        auto upperLeft = [&](LONGLONG j) { Polyline3(dc, l + j, b - 2 - j, l + j, t + j, r - 1 - j, t + j); };
        for (LONG j = 0; j < rings; ++j)
            upperLeft(j);
        // With more than one ring, the outer lower-right becomes dark and the innermost upper-left
        // takes the background colour.
        if (rings > 1) {
            dc->SelectObject(&dark);
            // LineTo leaves out its end point, so ending at t - 1 paints the pixel at t.
            Polyline3(dc, l, b - 1, r - 1, b - 1, r - 1, t - 1);
            dc->SelectObject(&ground);
            upperLeft(rings - 1);
        }
    }
    dc->SelectObject(oldPen);
}

void CRectOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CRectOb;
    // Every setter calls OnUpdate after the member has been written.
    static const std::array members = {
        DispMemberGet<T, &T::m_hiliteColor>("HiliteColor", DISPID_HILITECOLOR),
        DispMemberPut<T, &T::m_hiliteColor, &T::OnUpdate>("HiliteColor", DISPID_HILITECOLOR),
        DispMemberGet<T, &T::m_borderStyle>("BorderStyle", DISPID_BORDERSTYLE),
        DispMemberPut<T, &T::m_borderStyle, &T::OnUpdate>("BorderStyle", DISPID_BORDERSTYLE),
        DispMemberGet<T, &T::m_text>("Text", DISPID_TEXTPROPERTY),
        DispMemberPut<T, &T::m_text, &T::OnUpdate>("Text", DISPID_TEXTPROPERTY),
        DispMemberGet<T, &T::m_foreColor>("BorderColor", DISPID_BORDERCOLOUR),
        DispMemberPut<T, &T::m_foreColor, &T::OnUpdate>("BorderColor", DISPID_BORDERCOLOUR),
        DispMemberGet<T, &T::m_alignment>("Alignment", DISPID_ALIGNMENT),
        DispMemberPut<T, &T::m_alignment, &T::OnUpdate>("Alignment", DISPID_ALIGNMENT),
        DispMemberGet<T, &T::m_borderWidth>("BorderWidth", DISPID_BORDERWIDTHPROPERTY),
        DispMemberPut<T, &T::m_borderWidth, &T::OnUpdate>("BorderWidth", DISPID_BORDERWIDTHPROPERTY),
        // The object's default value is its caption.
        DispMemberGet<T, &T::m_text>(nullptr, DISPID_VALUE),
        DispMemberPut<T, &T::m_text, &T::OnUpdate>(nullptr, DISPID_VALUE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    // This class's members come before the CHyperOb part.
    CHyperOb::GetDispatchMap(parts);
}
