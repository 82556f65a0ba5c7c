/*
 * Draws connectors: polylines whose two end points snap to ties, plus a captioned kind whose text
 * sits on the middle of the path. CConnectSnapTiesAsst lets the ties read and move the polyline's
 * first and last points. CConnectL0 keeps an anchor colour and refits and snaps its points
 * whenever its rotated bounds are updated outside loading. CConnectOb adds text, alignment, font
 * and fore colour, and LayoutCaption computes the caption and repaint rectangles that Invalidate,
 * HitTestPoint, GetBoundsRect and Draw rely on. Draw and Invalidate each lay the caption out again
 * first, so those rectangles follow the latest points.
 */
#include "objects/connectob.h"

#include "objects/textalign.h"

#include "model/geometry.h"
#include "model/scripttext.h"
#include "model/versioninfo.h"
#include "model/viewob.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <array>
#include <cmath>

IMPLEMENT_SERIAL(CConnectL0, CBasePolyOb, 0)
IMPLEMENT_SERIAL(CConnectOb, CConnectL0, 0)

namespace {

// The largest caption drawn off screen below 100 %; a larger one is drawn straight onto the page.
constexpr LONGLONG kMaxConnectorPixels = LONGLONG(1) << 24;

} // namespace

// ---- CConnectSnapTiesAsst

void CConnectSnapTiesAsst::GetEndPoints(CPoint& first, CPoint& second, BOOL, int*, int*)
{
    // Only the first and last points count as the ends; the flag and the two index pointers are
    // ignored.
    first = m_poly->GetPoint(0);
    second = m_poly->GetPoint(m_poly->GetPointCount() - 1);
}

// Only the two end points move, and the bounding rect is rebuilt from all points; the result is
// always TRUE.
BOOL CConnectSnapTiesAsst::SetEndPoints(const CPoint& first, const CPoint& second, int, int)
{
    m_poly->SetPointAt(0, first.x, first.y);
    m_poly->SetPointAt(m_poly->GetPointCount() - 1, second.x, second.y);
    m_poly->UpdateRectFromPoints(TRUE);
    return TRUE;
}

// ---- CConnectL0

CConnectL0::CConnectL0() : m_ties(this) {}

CConnectL0::~CConnectL0() = default;

// The base record, then a versioned record holding only the anchor colour as a DWORD; when ReadTag
// returns false, the colour keeps its current value.
void CConnectL0::Serialize(CArchive& ar)
{
    CBasePolyOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_anchorColour);
        return;
    }
    if (version.ReadTag()) {
        DWORD colour = 0;
        ar >> colour;
        m_anchorColour = colour;
    }
}

CString CConnectL0::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_CONNECTOB);
}

// The base test works as a gate: anything other than HIT_INSIDE becomes HIT_NOTHING, and
// HitTestPoly decides the rest.
int CConnectL0::HitTestPoint(int x, int y)
{
    if (CBasePolyOb::HitTestPoint(x, y) != HIT_INSIDE)
        return HIT_NOTHING;
    return HitTestPoly(x, y, HIT_INSIDE);
}

// While the owner view is loading, stored points are neither refitted nor snapped; with no owner
// view, both steps run.
void CConnectL0::UpdateRotatedBounds()
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr || !view->IsLoading()) {
        FitPointsToRect();
        if (m_ties.Snap(FALSE)) {
            CRect area;
            InvalidateArea(area);
        }
    }
    CBasePolyOb::UpdateRotatedBounds();
}

void CConnectL0::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    parts.push_back(DispatchMapPart<CConnectL0>({}));
    CBasePolyOb::GetDispatchMap(parts);
}

// ---- CConnectOb

CConnectOb::CConnectOb() = default;

CConnectOb::~CConnectOb() = default;

// The order is text, alignment, font, then fore colour; on load, text, alignment and colour are
// assigned only after all of them are read, while the font reads straight into m_font.
void CConnectOb::Serialize(CArchive& ar)
{
    CConnectL0::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_text << DWORD(m_alignment);
        m_font.Serialize(ar);
        ar << DWORD(m_foreColor);
        return;
    }
    if (!version.ReadTag())
        return;
    CString text;
    DWORD alignment = 0, fore = 0;
    ar >> text >> alignment;
    m_font.Serialize(ar);
    ar >> fore;
    m_text = text;
    m_alignment = LONG(alignment);
    m_foreColor = fore;
}

// Only the text and alignment are copied here; a copy onto itself, or from an object that is not a
// CConnectOb, stops after the base copy.
void CConnectOb::CopyFrom(const CHyperBaseOb* base)
{
    CConnectL0::CopyFrom(base);
    const auto* other = dynamic_cast<const CConnectOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_text = other->m_text;
    m_alignment = other->m_alignment;
}

UINT CConnectOb::GetDrawTextAlign() const
{
    return DrawTextAlignOf(m_alignment);
}

// Example: points (0,0),(10,0),(10,30) give lengths 0,10,40 and half 20; lengths[1]=10 is at most
// 20, so k becomes 2 and the caption centres on (10,15) plus the object's centre.
void CConnectOb::LayoutCaption(CDC* dc)
{
    m_captionRect.SetRectEmpty();
    m_repaintRect.SetRectEmpty();
    const std::vector<CPoint>& points = m_outline;
    // Cumulative lengths, each segment truncated; the caption sits on the first segment that
    // passes half the path. A path of no length has no such segment and no caption.
    std::vector<LONGLONG> lengths(points.size(), 0);
    for (size_t i = 1; i < points.size(); ++i) {
        const double dx = double(points[i].x) - points[i - 1].x;
        const double dy = double(points[i].y) - points[i - 1].y;
        lengths[i] = lengths[i - 1] + LONGLONG(std::sqrt(dx * dx + dy * dy));
    }
    // The size test comes first, so back() is never read on an empty vector; an early return
    // leaves both rectangles empty.
    if (points.size() < 2 || lengths.back() == 0 || IsScriptTextEmpty(m_text))
        return;
    const LONGLONG half = lengths.back() / 2;
    size_t k = 1;
    // k stops at the first segment whose end passes half the length, or at the last segment.
    while (k + 1 < lengths.size() && lengths[k] <= half)
        ++k;
    const CPoint centre = GetCenter();
    // Outline points are offsets from the centre, so the segment midpoint is shifted by it and
    // then clamped.
    const CPoint middle(ClampCoordinate(LONGLONG(centre.x) + (LONGLONG(points[k - 1].x) + points[k].x) / 2),
                        ClampCoordinate(LONGLONG(centre.y) + (LONGLONG(points[k - 1].y) + points[k].y) / 2));

    IHyperRunView* view = GetOwner();
    CDC* target = dc;
    // Without a DC, one is borrowed from the view and released after measuring; without either,
    // the caption has no layout.
    if (target == nullptr && view != nullptr)
        target = view->GetDC();
    if (target == nullptr)
        return;
    CFont font;
    const LOGFONT resolved = ResolveFont(&m_font.m_logFont);
    font.CreateFontIndirect(&resolved);
    CFont* oldFont = target->SelectObject(&font);
    TEXTMETRIC metrics{};
    target->GetTextMetrics(&metrics);
    // Measuring within the object's normalised rect makes DT_WORDBREAK wrap at its width; empty
    // text is measured as "X" so it gets one line's height.
    CRect measured = EnsureTransform()->m_rect;
    measured.NormalizeRect();
    target->DrawText(m_text.IsEmpty() ? CString("X") : m_text, &measured,
                     DT_CALCRECT | DT_WORDBREAK | GetDrawTextAlign());
    target->SelectObject(oldFont);
    if (target != dc)
        view->ReleaseDC(target);
    const LONGLONG width = LONGLONG(measured.right) - measured.left;
    const LONGLONG height = LONGLONG(measured.bottom) - measured.top;
    m_captionRect =
        CRect(ClampCoordinate(middle.x - width / 2), ClampCoordinate(middle.y - height / 2),
              ClampCoordinate(middle.x - width / 2 + width), ClampCoordinate(middle.y - height / 2 + height));
    // The repaint rect reaches kRepaintMargin past each side and a full text-line height above and
    // below the caption.
    const LONGLONG grow = std::abs(LONGLONG(metrics.tmHeight));
    m_repaintRect = CRect(ClampCoordinate(m_captionRect.left - LONGLONG(kRepaintMargin)),
                          ClampCoordinate(m_captionRect.top - grow),
                          ClampCoordinate(m_captionRect.right + LONGLONG(kRepaintMargin)),
                          ClampCoordinate(m_captionRect.bottom + grow));
}

void CConnectOb::Invalidate(int recalculate, CDC* dc)
{
    CConnectL0::Invalidate(recalculate, dc);
    // The layout is redone without a DC so the invalidated area matches the current points; it is
    // converted to device units before invalidating.
    LayoutCaption(nullptr);
    IHyperRunView* view = GetOwner();
    if (view == nullptr || m_repaintRect.IsRectEmpty())
        return;
    CRect device = m_repaintRect;
    view->LPtoDPRect(&device);
    view->InvalidateRect(&device, TRUE);
}

int CConnectOb::HitTestPoint(int x, int y)
{
    const int hit = CConnectL0::HitTestPoint(x, y);
    // A miss on the line still counts as inside when the point falls in the caption rect from the
    // last layout.
    if (hit == HIT_NOTHING && m_captionRect.PtInRect(CPoint(x, y)))
        return HIT_INSIDE;
    return hit;
}

void CConnectOb::GetBoundsRect(CRect& rect, CDC* dc)
{
    C1DOb::GetBoundsRect(rect, dc);
    if (!m_captionRect.IsRectEmpty())
        rect.UnionRect(&rect, &m_captionRect);
}

void CConnectOb::Draw(CDC* dc)
{
    CBasePolyOb::Draw(dc);
    // The Enable condition may run a script: asked before anything is selected.
    COLORREF colour = 0;
    GetForeColor(colour);
    // The Enable condition is read before any DC object is selected; a zero value draws the
    // caption in the grey-text colour.
    if (m_enable.GetLong(nullptr) == 0)
        colour = ::GetSysColor(COLOR_GRAYTEXT);
    LayoutCaption(dc);
    if (m_captionRect.IsRectEmpty())
        return;
    IHyperRunView* view = GetOwner();

    // Below 100 % the caption is drawn at full size off screen and shrunk onto the page, so that
    // it stays legible; only the part the DC shows, and none larger than kMaxConnectorPixels.
    CRect shown;
    if (view != nullptr && view->GetZoom() < 100 && !dc->IsPrinting() && dc->GetClipBox(&shown) != ERROR)
        shown.IntersectRect(&shown, &m_captionRect);
    else
        shown.SetRectEmpty();
    // Example: at 50 % zoom, a visible part of 4000×5000 is 20,000,000 pixels, above 16,777,216,
    // so it is drawn straight onto dc.
    if (LONGLONG(shown.Width()) * shown.Height() > kMaxConnectorPixels)
        shown.SetRectEmpty();
    CDC memory;
    CBitmap bitmap;
    CBitmap* oldBitmap = nullptr;
    CDC* target = dc;
    // If either creation fails, drawing falls back to dc; the memory DC's origin is shifted so
    // page coordinates land in the bitmap, which first receives the pixels already there.
    if (!shown.IsRectEmpty() && memory.CreateCompatibleDC(dc) &&
        bitmap.CreateCompatibleBitmap(dc, shown.Width(), shown.Height())) {
        memory.SetMapMode(MM_TEXT);
        memory.SetViewportOrg(-shown.left, -shown.top);
        oldBitmap = memory.SelectObject(&bitmap);
        memory.BitBlt(shown.left, shown.top, shown.Width(), shown.Height(), dc, shown.left, shown.top,
                      SRCCOPY);
        target = &memory;
    }

    CFont font;
    const LOGFONT resolved = ResolveFont(&m_font.m_logFont);
    font.CreateFontIndirect(&resolved);
    CFont* oldFont = target->SelectObject(&font);
    const COLORREF oldColour = target->SetTextColor(colour);
    const int oldMode = target->SetBkMode(TRANSPARENT);
    COLORREF page = RGB(255, 255, 255);
    if (view != nullptr)
        if (CHyperViewOb* pageOb = view->GetPageObject())
            page = pageOb->GetPageColor();
    // The caption's background is painted in the page colour (white without a page object),
    // covering the line beneath it.
    CBrush brush(page);
    target->FillRect(&m_captionRect, &brush);
    CRect area = m_captionRect;
    target->DrawText(m_text, &area, DT_WORDBREAK | GetDrawTextAlign());
    target->SetBkMode(oldMode);
    target->SetTextColor(oldColour);
    target->SelectObject(oldFont);
    // The bitmap is copied back over the same area, and the old bitmap is reselected before memory
    // and bitmap are destroyed.
    if (target == &memory) {
        const int oldStretch = dc->SetStretchBltMode(BLACKONWHITE);
        dc->BitBlt(shown.left, shown.top, shown.Width(), shown.Height(), &memory, shown.left, shown.top,
                   SRCCOPY);
        dc->SetStretchBltMode(oldStretch);
        memory.SelectObject(oldBitmap);
    }
}

void CConnectOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CConnectOb;
    // Built once; "Text" and the default value both read and write m_text, and each put calls
    // OnUpdate.
    static const std::array members = {
        DispMemberGet<T, &T::m_text>("Text", DISPID_TEXTPROPERTY),
        DispMemberPut<T, &T::m_text, &T::OnUpdate>("Text", DISPID_TEXTPROPERTY),
        // The connector's default value is its caption.
        DispMemberGet<T, &T::m_text>(nullptr, DISPID_VALUE),
        DispMemberPut<T, &T::m_text, &T::OnUpdate>(nullptr, DISPID_VALUE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CConnectL0::GetDispatchMap(parts);
}
