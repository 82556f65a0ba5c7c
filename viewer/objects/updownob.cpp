/*
 * Turns a value into a percentage of a range and draws it. CUpDownOb stores the percentage,
 * orientation, caption, colours, ShowExtra flag and font, and keeps the orientation in step with a
 * mirrored rectangle. CUpDownRt registers its value, minimum and maximum formulas by address in a
 * CFormulaSet that binds, resets and lists them with the object; each PumpData evaluates them into
 * the percentage. CGaugeRt and CPointerRt only read the percentage and orientation when drawing.
 */
#include "objects/updownob.h"

#include "objects/valuebinding.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The value formula's default: the value itself ("$"), shown through this variable id.
constexpr LONG kUpDownValueVariable = 26625;

// A copy that also carries a constant's value, which a copy of the slot alone leaves to Bind.
void CopyUpDownFormula(CBasicRun& to, const CBasicRun& from)
{
    to.CopyFrom(from);
    if (to.m_kind == BASICRUN_CONSTANT)
        to.SetText(to.m_kind, to.m_text);
}

// The font of the object for drawing; FALSE when it has none.
BOOL MakeObjectFont(CHyperOb& object, CFont& font)
{
    // Short-circuits: no font is created when CopyLogFont answers FALSE, as CPointerRt's does.
    LOGFONT logFont{};
    return object.CopyLogFont(logFont, TRUE) && font.CreateFontIndirect(&logFont);
}

} // namespace

WORD PercentOfRange(double value, double minimum, double maximum)
{
    // Worked: value 25 in 0..200 gives floor(12.5 + 0.5) = 13; 99.6 in 0..100 gives 100; a
    // reversed range such as 100..0 measures from the minimum, so 25 gives 75.
    const double range = maximum - minimum;
    if (range == 0.0)
        return 0;
    // Clamped before it becomes an integer: NaN fails every comparison and ends at 0.
    const double percent = std::floor((value - minimum) * 100.0 / range + 0.5);
    if (!(percent >= 1.0))
        return 0;
    if (percent > 99.0)
        return 100;
    return WORD(percent);
}

// ---- CUpDownOb

IMPLEMENT_SERIAL(CUpDownOb, CHyperOb, 0)

CUpDownOb::CUpDownOb() = default;
CUpDownOb::~CUpDownOb() = default;

void CUpDownOb::Serialize(CArchive& ar)
{
    CHyperOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_caption << m_percentage << WORD(m_orientation) << DWORD(m_backColor) << DWORD(m_foreColor)
           << DWORD(m_showExtra);
        m_font.Serialize(ar);
        return;
    }
    // Only one layout is read, whatever version the tag carries; each field comes back through the
    // type it was written as, so an unset colour stored as 0xFFFFFFFF returns as COLORREF(-1).
    version.ReadTag();
    WORD orientation = 0;
    DWORD back = 0;
    DWORD fore = 0;
    DWORD showExtra = 0;
    ar >> m_caption >> m_percentage >> orientation >> back >> fore >> showExtra;
    m_orientation = short(orientation);
    m_backColor = COLORREF(back);
    m_foreColor = COLORREF(fore);
    m_showExtra = LONG(showExtra);
    m_font.Serialize(ar);
}

void CUpDownOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOb::CopyFrom(base);
    // Only the fields below come from another up-down object; any other source, or the object
    // itself, stops after the CHyperOb share, and colours and font are not copied here.
    const auto* other = dynamic_cast<const CUpDownOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_caption = other->m_caption;
    m_percentage = other->m_percentage;
    m_orientation = other->m_orientation;
    m_showExtra = other->m_showExtra;
}

void CUpDownOb::UpdateRotatedBounds()
{
    // The transform's rectangle may be mirrored, left beyond right or top below bottom; the flags
    // record which before it is normalised.
    CRect rect = EnsureTransform()->m_rect;
    const bool swappedX = rect.left > rect.right;
    const bool swappedY = rect.top > rect.bottom;
    if (swappedX)
        std::swap(rect.left, rect.right);
    if (swappedY)
        std::swap(rect.top, rect.bottom);
    SetRect(rect);
    // Taller than wide means vertical; a square counts as horizontal. Example: a 20 by 100
    // rectangle stored upside down with orientation Left becomes Top, and a vertical one already
    // Top that is flipped becomes Bottom.
    const bool vertical = LONGLONG(rect.right) - rect.left < LONGLONG(rect.bottom) - rect.top;
    if (vertical) {
        if (m_orientation != Top && m_orientation != Bottom)
            m_orientation = swappedY ? Top : Bottom;
        else if (swappedY)
            m_orientation = m_orientation == Top ? Bottom : Top;
    } else {
        if (m_orientation != Left && m_orientation != Right)
            m_orientation = swappedX ? Right : Left;
        else if (swappedX)
            m_orientation = m_orientation == Left ? Right : Left;
    }
    CHyperOb::UpdateRotatedBounds();
}

CString CUpDownOb::FormatPercent() const
{
    CString text;
    // Padded to three places: 7 gives "  7%" and 100 gives "100%".
    text.Format("%3d%%", int(m_percentage));
    return text;
}

HRESULT CUpDownOb::GetOrientation(LONG* value)
{
    *value = m_orientation;
    return S_OK;
}

HRESULT CUpDownOb::SetOrientation(LONG value)
{
    // Any LONG is taken, cut to short; both drawings treat values other than Right, Top and Bottom
    // as Left.
    m_orientation = short(value);
    OnUpdate();
    return S_OK;
}

HRESULT CUpDownOb::DispRunClick()
{
    RunClick();
    return S_OK;
}

void CUpDownOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CUpDownOb;
    static const std::array members = {
        DispMemberGet<T, &T::m_showExtra>("ShowExtra", DISPID_SHOWEXTRA),
        DispMemberPut<T, &T::m_showExtra, &T::OnUpdate>("ShowExtra", DISPID_SHOWEXTRA),
        DispMethod<T, &T::DispRunClick>("RunClick", DISPID_RUNCLICK),
        DispGet<T, &T::GetOrientation>("Orientation", DISPID_ORIENTATION),
        DispPut<T, &T::SetOrientation>("Orientation", DISPID_ORIENTATION),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperOb::GetDispatchMap(parts);
}

// ---- CUpDownRt

IMPLEMENT_SERIAL(CUpDownRt, CUpDownOb, 0)

CUpDownRt::CUpDownRt()
{
    // New objects show the bound variable over 0 to 100, so until a pass runs the default
    // percentage of 50 stands.
    m_value.SetText(kUpDownValueVariable, "$");
    m_minimumEq.SetText(BASICRUN_CONSTANT, "0.0");
    m_maximumEq.SetText(BASICRUN_CONSTANT, "100.0");
    // Registered by address in value, minimum, maximum order, which is also the script-list order;
    // the set works on these very members.
    m_formulas.Add(m_value, IDS_FORMULA_VALUE, VT_R8);
    m_formulas.Add(m_minimumEq, IDS_FORMULA_MINIMUM, VT_R8);
    m_formulas.Add(m_maximumEq, IDS_FORMULA_MAXIMUM, VT_R8);
}

CUpDownRt::~CUpDownRt() = default;

void CUpDownRt::Serialize(CArchive& ar)
{
    CUpDownOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_minimum << m_maximum;
        m_value.Serialize(ar);
        m_minimumEq.Serialize(ar);
        m_maximumEq.Serialize(ar);
        return;
    }
    version.ReadTag();
    ar >> m_minimum >> m_maximum;
    if (version.GetVersion() >= 1) {
        m_value.Serialize(ar);
        m_minimumEq.Serialize(ar);
        m_maximumEq.Serialize(ar);
        return;
    }
    DWORD valueKind = 0;
    DWORD minimumKind = 0;
    DWORD maximumKind = 0;
    CString minimumText;
    CString maximumText;
    CString valueText;
    ar >> valueKind >> minimumKind >> maximumKind >> minimumText >> maximumText >> valueText;
    // Kinds and texts are paired by name, not by position, since the texts are stored in a
    // different order from the kinds.
    m_value.SetText(LONG(valueKind), valueText);
    m_minimumEq.SetText(LONG(minimumKind), minimumText);
    m_maximumEq.SetText(LONG(maximumKind), maximumText);
}

void CUpDownRt::CopyFrom(const CHyperBaseOb* base)
{
    CUpDownOb::CopyFrom(base);
    // m_formulas is not copied: it already points at this object's own three members, whose
    // contents are replaced below.
    const auto* other = dynamic_cast<const CUpDownRt*>(base);
    if (other == nullptr || other == this)
        return;
    m_minimum = other->m_minimum;
    m_maximum = other->m_maximum;
    CopyUpDownFormula(m_value, other->m_value);
    CopyUpDownFormula(m_minimumEq, other->m_minimumEq);
    CopyUpDownFormula(m_maximumEq, other->m_maximumEq);
}

BOOL CUpDownRt::PumpData(int flag)
{
    const BOOL result = CUpDownOb::PumpData(flag);
    const double value = EvaluateDouble(m_value);
    // The bounds are kept on every pass, also when the percentage stays. Example: a value of 30
    // over 0..60 gives 50, equal to the default, so the base result is returned.
    m_minimum = EvaluateDouble(m_minimumEq);
    m_maximum = EvaluateDouble(m_maximumEq);
    const WORD percent = PercentOfRange(value, m_minimum, m_maximum);
    if (percent == m_percentage)
        return result;
    m_percentage = percent;
    return TRUE;
}

void CUpDownRt::BindScripts()
{
    CUpDownOb::BindScripts();
    m_formulas.Bind(this);
}

void CUpDownRt::RegisterName(BOOL remove)
{
    CUpDownOb::RegisterName(remove);
    // Only removal resets the formulas; registering leaves their binding to BindScripts.
    if (!remove)
        return;
    m_formulas.Reset();
}

void CUpDownRt::GetScriptList(CScriptList& list)
{
    CUpDownOb::GetScriptList(list);
    m_formulas.AppendScriptList(list);
}

BOOL CUpDownRt::GetForeColor(COLORREF& color)
{
    // COLORREF(-1) marks an unset colour; it is answered as blue, which the gauge's fill and the
    // pointer's outline then use.
    color = m_foreColor == COLORREF(-1) ? RGB(0, 0, 255) : m_foreColor;
    return TRUE;
}

HRESULT CUpDownRt::SetConstant(CBasicRun& formula, double value)
{
    // Only the number: a formula that is no constant keeps what it evaluates.
    formula.m_constantDouble = value;
    // The pass turns the new number into the percentage before the repaint is asked for; its
    // answer is ignored, so the repaint happens even when the percentage stays.
    PumpData(0);
    Invalidate(0, nullptr);
    return S_OK;
}

HRESULT CUpDownRt::GetMinimum(double* value)
{
    *value = m_minimumEq.m_constantDouble;
    return S_OK;
}

HRESULT CUpDownRt::SetMinimum(double value)
{
    return SetConstant(m_minimumEq, value);
}

HRESULT CUpDownRt::GetMaximum(double* value)
{
    *value = m_maximumEq.m_constantDouble;
    return S_OK;
}

HRESULT CUpDownRt::SetMaximum(double value)
{
    return SetConstant(m_maximumEq, value);
}

HRESULT CUpDownRt::GetValue(double* value)
{
    *value = m_value.m_constantDouble;
    return S_OK;
}

HRESULT CUpDownRt::SetValue(double value)
{
    return SetConstant(m_value, value);
}

void CUpDownRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CUpDownRt;
    static const std::array members = {
        DispGet<T, &T::GetMinimum>("Minimum", DISPID_MINIMUM),
        DispPut<T, &T::SetMinimum>("Minimum", DISPID_MINIMUM),
        DispGet<T, &T::GetMaximum>("Maximum", DISPID_MAXIMUM),
        DispPut<T, &T::SetMaximum>("Maximum", DISPID_MAXIMUM),
        DispGet<T, &T::GetValue>("Value", DISPID_VALUEPROPERTY),
        DispPut<T, &T::SetValue>("Value", DISPID_VALUEPROPERTY),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CUpDownOb::GetDispatchMap(parts);
}

// ---- CGaugeRt

IMPLEMENT_SERIAL(CGaugeRt, CUpDownRt, 0)

CGaugeRt::CGaugeRt() = default;
CGaugeRt::~CGaugeRt() = default;

void CGaugeRt::CopyFrom(const CHyperBaseOb* base)
{
    CUpDownRt::CopyFrom(base);
}

CString CGaugeRt::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_GAUGE);
}

void CGaugeRt::Draw(CDC* dc)
{
    // In logical units: the view's DC maps them through the zoom.
    CRect object;
    // The frame takes the outer pixel in the button-text system colour; the two parts share what
    // is left.
    GetDeviceRect(object, nullptr);
    CRect inner = object;
    CBrush frame(GetSysColor(COLOR_BTNTEXT));
    dc->FrameRect(&inner, &frame);
    inner.DeflateRect(1, 1);

    const LONGLONG width = LONGLONG(inner.right) - inner.left;
    const LONGLONG height = LONGLONG(inner.bottom) - inner.top;
    // Lengths are taken in 64 bits from the inner size. Example: inner width 200 at 37 percent
    // fills 37 * 200 / 100 = 74 pixels, from the right edge for Right, from the top or bottom for
    // Top and Bottom, from the left otherwise.
    const LONG across = ClampToLong(m_percentage * width / 100);
    const LONG down = ClampToLong(m_percentage * height / 100);
    CRect filled = inner;
    CRect empty = inner;
    switch (m_orientation) {
    case Right:
        filled.left = ClampToLong(LONGLONG(inner.right) - across);
        empty.right = filled.left;
        break;
    case Top:
        filled.bottom = ClampToLong(LONGLONG(inner.top) + down);
        empty.top = filled.bottom;
        break;
    case Bottom:
        filled.top = ClampToLong(LONGLONG(inner.bottom) - down);
        empty.bottom = filled.top;
        break;
    default:
        filled.right = ClampToLong(LONGLONG(inner.left) + across);
        empty.left = filled.right;
        break;
    }

    CFont font;
    CFont* oldFont = nullptr;
    // With ShowExtra the caption is rebuilt on every drawing, otherwise emptied, so a stored
    // caption is never what is shown; without a font the DC's current one writes it.
    if (m_showExtra != 0) {
        if (MakeObjectFont(*this, font))
            oldFont = dc->SelectObject(&font);
        m_caption = FormatPercent();
    } else {
        m_caption.Empty();
    }
    const CSize extent = m_caption.IsEmpty() ? CSize(0, 0) : dc->GetTextExtent(m_caption);
    COLORREF back = 0;
    COLORREF fore = 0;
    GetBackColor(back);
    GetForeColor(fore);
    const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
    const COLORREF oldBack = dc->GetBkColor();
    const COLORREF oldText = dc->GetTextColor();
    // One caption across both parts: each part clips it, in its own colours.
    const BOOL writes = LONGLONG(extent.cy) + 2 < height;
    // Example: object.left 10, inner width 100 and a text 30 wide give x = 35 + 10 - 1 = 44.
    const int x = ClampToLong((width - extent.cx) / 2 + object.left - 1);
    const int y = ClampToLong((height - extent.cy) / 2 + object.top + 1);
    const std::pair<const CRect*, std::pair<COLORREF, COLORREF>> parts[] = {
        {&empty, {back, fore}},
        {&filled, {fore, back}},
    };
    for (const auto& [part, colours] : parts) {
        // At 0 percent the filled part has no width and at 100 the empty part none; such a part is
        // skipped.
        if (part->IsRectEmpty())
            continue;
        if (writes) {
            dc->SetBkColor(colours.first);
            dc->SetTextColor(colours.second);
            dc->ExtTextOut(x, y, ETO_OPAQUE | ETO_CLIPPED, part, m_caption, nullptr);
        } else {
            dc->FillSolidRect(part, colours.first);
        }
    }
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBack);
    dc->SetTextAlign(oldAlign);
    if (oldFont != nullptr)
        dc->SelectObject(oldFont);
}

// ---- CPointerRt

IMPLEMENT_SERIAL(CPointerRt, CUpDownRt, 0)

CPointerRt::CPointerRt()
{
    m_backColor = RGB(255, 255, 0);
    m_showExtra = 0;
}

CPointerRt::~CPointerRt() = default;

void CPointerRt::CopyFrom(const CHyperBaseOb* base)
{
    CUpDownRt::CopyFrom(base);
}

CString CPointerRt::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_POINTER);
}

void CPointerRt::GetPointerTriangle(const CRect& rect, POINT points[3]) const
{
    const LONGLONG percent = m_percentage;
    const LONGLONG left = rect.left;
    const LONGLONG top = rect.top;
    const LONGLONG right = LONGLONG(rect.right) - 1;
    const LONGLONG bottom = LONGLONG(rect.bottom) - 1;
    auto at = [](LONGLONG x, LONGLONG y) { return POINT{ClampToLong(x), ClampToLong(y)}; };
    // Vertical: a triangle as tall as the rectangle is wide, climbing from the bottom as the
    // percentage grows. Example: 20 by 120 at (0, 0), 50 percent: offset 50, centre 120 - (10 + 50
    // + 1) = 59; Top gives apex (0, 59), base (19, 49) and (19, 69).
    if (m_orientation == Top || m_orientation == Bottom) {
        const LONGLONG w = LONGLONG(rect.right) - rect.left;
        const LONGLONG offset = percent * (LONGLONG(rect.bottom) - rect.top - w) / 100;
        const LONGLONG centre = LONGLONG(rect.bottom) - (w / 2 + offset + 1);
        const LONGLONG apex = m_orientation == Top ? left : right;
        const LONGLONG base = m_orientation == Top ? right : left;
        points[0] = at(apex, centre);
        points[1] = at(base, centre - w / 2);
        points[2] = at(base, centre + w / 2);
        return;
    }
    // Horizontal: moving right as the percentage grows. Example: 120 by 20 at 25 percent: offset
    // 25, centre 0 + 25 + 10 = 35, apex (35, 0), base (25, 19) and (45, 19).
    const LONGLONG h = LONGLONG(rect.bottom) - rect.top;
    const LONGLONG offset = percent * (LONGLONG(rect.right) - rect.left - h) / 100;
    const LONGLONG centre = left + offset + h / 2;
    const LONGLONG apex = m_orientation == Right ? bottom : top;
    const LONGLONG base = m_orientation == Right ? top : bottom;
    points[0] = at(centre, apex);
    points[1] = at(centre - h / 2, base);
    points[2] = at(centre + h / 2, base);
}

void CPointerRt::Draw(CDC* dc)
{
    // The old triangle is erased before the new one is drawn, so the erase never wipes pixels of
    // the new one.
    if (!m_lastPointer.IsRectEmpty()) {
        dc->FillSolidRect(&m_lastPointer, GetPageColor());
        m_lastPointer.SetRectEmpty();
    }
    // In logical units, as the erase rectangle kept for the next drawing.
    CRect rect;
    GetDeviceRect(rect, nullptr);
    POINT points[3];
    GetPointerTriangle(rect, points);
    // Unset colours: the outline blue (as the fore colour answers), the fill the page's.
    COLORREF fore = 0;
    COLORREF back = 0;
    GetForeColor(fore);
    GetBackColor(back);
    CPen pen(PS_SOLID, 1, fore);
    CBrush brush(back);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    dc->Polygon(points, 3);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    // The box of the three corners, once grown, is what the next Draw erases and InvalidateArea
    // repaints.
    CRect bounds(points[0].x, points[0].y, points[0].x, points[0].y);
    for (const POINT& point : points) {
        bounds.left = std::min(bounds.left, point.x);
        bounds.top = std::min(bounds.top, point.y);
        bounds.right = std::max(bounds.right, point.x);
        bounds.bottom = std::max(bounds.bottom, point.y);
    }
    InflateRectWithin(bounds, 1, 1);
    m_lastPointer = bounds;
}

void CPointerRt::InvalidateArea(CRect& area)
{
    CUpDownRt::InvalidateArea(area);
    IHyperRunView* view = GetOwner();
    // Only outside edit mode; the kept rectangle is in logical units and is turned into device
    // units before it is invalidated with erasing.
    if (view != nullptr && !view->IsEditMode() && !m_lastPointer.IsRectEmpty()) {
        CRect last = m_lastPointer;
        view->LPtoDPRect(&last);
        view->InvalidateRect(&last, TRUE);
    }
}
