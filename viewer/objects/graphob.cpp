/*
 * Draws an X/Y graph of sampled value pairs and, in its run-time class, feeds it from formulas.
 * CGraphOb keeps the axis limits, grid divisions, colours and a bounded queue of points. Draw lays
 * out the label strips, frame and plot; ComputeScale fixes the value-to-logical mapping that
 * MapPoint and DrawPoint then use, and DrawAxes writes the grid and labels. CGraphRt binds eight
 * formulas: the X and Y values, four limits, sample and clear. Each PumpData evaluates the limits,
 * may clear the points and, when sampling, adds a point. With live repaint it draws only that
 * point through DrawNewPoint, which relies on the scale left by an earlier Draw.
 */
#include "objects/graphob.h"

#include "objects/valuebinding.h"

#include "model/geometry.h"
#include "model/services/runtime.h"
#include "model/textforms.h"
#include "model/versioninfo.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Caption ids of the formulas: X value, Y value, X min, Y min, X max, Y max go in steps of two.
constexpr UINT kCaptionFirstValue = IDS_FORMULA_GRAPH_FIRST;
constexpr UINT kCaptionSample = 27241;
constexpr UINT kCaptionClear = IDS_FORMULA_GRAPH_LAST;
// The value formulas' default: the value itself ("$"), shown through this variable id.
constexpr LONG kValueVariable = 26625;
// The WM_LBUTTONDOWN message value; OnHotSpot zooms only on this message.
constexpr UINT kLeftButtonDown = 0x0201;
// A range narrower than this draws neither grid nor labels nor points.
constexpr double kSmallestRange = 1e-6;
// The widest point mark drawn, whatever a script sets.
constexpr LONGLONG kMaxMarkWidth = 0xFFFF;

// A copy that also carries a constant's value, which a copy of the slot alone leaves to Bind.
void CopyGraphFormula(CBasicRun& to, const CBasicRun& from)
{
    // Whatever the slot copy leaves of a constant's parsed value is rebuilt by setting the same
    // kind and text again.
    to.CopyFrom(from);
    if (to.m_kind == BASICRUN_CONSTANT)
        to.SetText(to.m_kind, to.m_text);
}

// Limit texts are kept as the runtime's equations normalise them.
CString NormaliseLimitText(const CString& text)
{
    return GetHyperRuntime().MakeEquationText(text);
}

CString LabelText(double value)
{
    CString text;
    // "%lf" gives six decimals, e.g. 0.25 becomes "0.250000" before the trim.
    text.Format("%lf", value);
    TrimTrailingZeros(text, '\0', TRUE);
    return text;
}

// Two results are the same when equal or both not a number.
bool SameValue(double a, double b)
{
    // Plain == is false for two NaNs, so without this a limit formula that yields NaN would count
    // as changed on every pump and force a redraw each time.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The number of grid intervals drawn.
LONG DrawnDivisions(LONG divisions)
{
    // Caps how many grid intervals are drawn; a script may set a larger count, which is still
    // stored and serialized as set.
    return std::min(divisions, kMaxGraphDivisions);
}

} // namespace

IMPLEMENT_DYNAMIC(CXyPoint, CObject)

// ---- CGraphOb

IMPLEMENT_SERIAL(CGraphOb, CHyperOb, 0)

CGraphOb::CGraphOb()
{
    // White plot and blue frame, grid and labels until a form record or a script sets others.
    m_backColor = RGB(255, 255, 255);
    m_foreColor = RGB(0, 0, 255);
}

CGraphOb::~CGraphOb() = default;

void CGraphOb::Serialize(CArchive& ar)
{
    CHyperOb::Serialize(ar);
    // Storing always writes the tagged layout. Loading reads the tagged layout or, without a tag,
    // picks each legacy field by a schema test.
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // The divisions and the point width go out as WORDs, so any value above 65535 is cut to
        // its low 16 bits on store.
        ar << WORD(m_xDivisions) << WORD(m_yDivisions) << DWORD(m_clockwise) << DWORD(m_backColor)
           << DWORD(m_foreColor) << DWORD(m_pointColor) << WORD(m_pointWidth) << DWORD(m_connectPoints);
        m_font.Serialize(ar);
        return;
    }
    // Locals start from the current values, so any field a legacy layout lacks keeps the object's
    // value; only the three colours fall back to 0.
    WORD xDivisions = WORD(m_xDivisions);
    WORD yDivisions = WORD(m_yDivisions);
    DWORD clockwise = DWORD(m_clockwise);
    DWORD back = 0;
    DWORD fore = 0;
    DWORD point = 0;
    WORD pointWidth = WORD(m_pointWidth);
    DWORD connect = DWORD(m_connectPoints);
    if (version.ReadTag()) {
        ar >> xDivisions >> yDivisions >> clockwise >> back >> fore >> point >> pointWidth >> connect;
    } else {
        if (CSchemaTest(ar, kLegacyMarker3).IsPresent()) {
            ar >> xDivisions >> yDivisions;
        } else {
            // This legacy layout carries two doubles in place of the division counts; they are
            // read only to move past them.
            double skipped = 0;
            ar >> skipped >> skipped;
        }
        if (CSchemaTest(ar, kMarkerClockwise).IsPresent())
            ar >> clockwise;
        // The limits come from the record only in this legacy case; every other layout leaves them
        // to the limit formulas at the next pump.
        if (!CSchemaTest(ar, kLegacyMarker4).IsPresent())
            ar >> m_xMin >> m_yMin >> m_xMax >> m_yMax;
        ar >> back >> fore >> point;
        if (CSchemaTest(ar, kLegacyMarker2).IsPresent())
            ar >> pointWidth >> connect;
    }
    m_font.Serialize(ar);
    m_xDivisions = xDivisions;
    m_yDivisions = yDivisions;
    m_clockwise = LONG(clockwise);
    m_backColor = COLORREF(back);
    m_foreColor = COLORREF(fore);
    m_pointColor = COLORREF(point);
    m_pointWidth = pointWidth;
    m_connectPoints = LONG(connect);
}

void CGraphOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOb::CopyFrom(base);
    // A source of another class copies only the base part, and copying from itself is skipped. The
    // points and the font are not copied.
    const auto* other = dynamic_cast<const CGraphOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_xMin = other->m_xMin;
    m_yMin = other->m_yMin;
    m_xMax = other->m_xMax;
    m_yMax = other->m_yMax;
    m_pointColor = other->m_pointColor;
    m_pointWidth = other->m_pointWidth;
    m_connectPoints = other->m_connectPoints;
    m_xDivisions = other->m_xDivisions;
    m_yDivisions = other->m_yDivisions;
    m_clockwise = other->m_clockwise;
}

BOOL CGraphOb::ClearData()
{
    // TRUE only when points were dropped, so callers can tell whether a redraw is needed.
    const BOOL had = !m_points.empty();
    m_points.clear();
    return had;
}

BOOL CGraphOb::GetForeColor(COLORREF& color)
{
    // A foreground of -1 stands for the default blue.
    color = m_foreColor == COLORREF(-1) ? RGB(0, 0, 255) : m_foreColor;
    return TRUE;
}

void CGraphOb::AddPoint(double x, double y)
{
    m_points.emplace_back(x, y);
    // The oldest points go first, so the queue holds at most kMaxGraphPoints and the curve
    // scrolls.
    while (m_points.size() > kMaxGraphPoints)
        m_points.pop_front();
}

void CGraphOb::ComputeScale(const CRect& plot, CPoint origin)
{
    m_plot = plot;
    m_origin = origin;
    const double xRange = m_xMax - m_xMin;
    const double yRange = m_yMax - m_yMin;
    // Maps a value to a logical offset. E.g. plot left 10, right 110, X from 0 to 1: m_sx = 100,
    // m_ox = 10, so x = 0.5 lands at 60. A zero range gives scale 1 and avoids a division by zero.
    m_sx = xRange != 0.0 ? (double(plot.right) - plot.left) / xRange : 1.0;
    m_ox = plot.left - m_sx * m_xMin;
    // With Clockwise 1 the Y scale is negative and anchored at the bottom, so larger values rise.
    // E.g. top 0, bottom 50, Y from -0.5 to 0.5: m_sy = -50, m_oy = 25, and y = 0.5 maps to 0.
    // Otherwise the minimum sits at the top.
    const BOOL upwards = m_clockwise == 1;
    m_sy = yRange != 0.0 ? (double(plot.bottom) - plot.top) / yRange * (upwards ? -1.0 : 1.0) : 1.0;
    m_oy = (upwards ? plot.bottom : plot.top) - m_sy * m_yMin;
    // Lets DrawNewPoint tell whether a full Draw has run yet.
    m_scaled = TRUE;
}

BOOL CGraphOb::MapPoint(double x, double y, CPoint& point) const
{
    // Adding 0.5 before floor rounds to the nearest unit. The inside test is made before the
    // origin is added, because m_plot is relative to the object.
    const double dx = std::floor(m_sx * x + m_ox + 0.5);
    const double dy = std::floor(m_sy * y + m_oy + 0.5);
    const BOOL inside = dx >= m_plot.left && dx <= m_plot.right && dy >= m_plot.top && dy <= m_plot.bottom;
    // The point is clamped to the LONG range even when far outside the plot, so a huge value
    // cannot overflow the coordinate.
    point.x = ClampToLong(LONGLONG(CoordinateFromDouble(dx)) + m_origin.x);
    point.y = ClampToLong(LONGLONG(CoordinateFromDouble(dy)) + m_origin.y);
    return inside;
}

CRect CGraphOb::GetPlotRect() const
{
    CRect plot = m_plot;
    plot.OffsetRect(m_origin);
    return plot;
}

void CGraphOb::DrawPoint(CDC* dc, const CXyPoint& xy)
{
    CPoint point;
    const BOOL inside = MapPoint(xy.m_x, xy.m_y, point);
    if (inside) {
        // A line is drawn only between two consecutive inside points; a point outside breaks the
        // curve.
        if (m_previousInside && m_connectPoints != 0) {
            dc->MoveTo(m_previous);
            dc->LineTo(point);
        }
        const LONGLONG width = std::min<LONGLONG>(m_pointWidth, kMaxMarkWidth);
        // Width 0 draws no mark, and with ConnectPoints set width 1 draws only the line. E.g.
        // width 5 gives half 2 and the box x-2..x+3 by y-3..y+2.
        if (width - m_connectPoints > 0) {
            if (width == 1) {
                dc->SetPixel(point, m_pointColor);
            } else {
                const LONGLONG half = width / 2;
                dc->Ellipse(ClampToLong(point.x - half), ClampToLong(point.y - (width - half)),
                            ClampToLong(point.x + (width - half)), ClampToLong(point.y + half));
            }
        }
    }
    // The point is kept even when outside, so the next inside point does not join it.
    m_previous = point;
    m_previousInside = inside;
}

void CGraphOb::Draw(CDC* dc)
{
    // In logical units, points and labels too: the view's DC maps them through the zoom.
    CRect object;
    GetDeviceRect(object, nullptr);
    LOGFONT logFont{};
    CFont font;
    CFont* oldFont = nullptr;
    // When the font cannot be made the DC's current font stays, and logFont stays zeroed for
    // DrawAxes.
    if (CopyLogFont(logFont, TRUE) && font.CreateFontIndirect(&logFont))
        oldFont = dc->SelectObject(&font);
    // The height of "0" sizes both label strips.
    const CSize zero = dc->GetTextExtent("0", 1);

    // One text height left of the plot for the Y labels and one below it for the X labels.
    CRect plot(0, 0, object.Width(), object.Height());
    plot.left += zero.cy;
    plot.bottom -= zero.cy;
    const COLORREF page = GetPageColor();
    // The two label strips take the page colour, so labels from an earlier paint do not remain.
    dc->FillSolidRect(CRect(object.left, object.top, object.left + plot.left, object.bottom), page);
    dc->FillSolidRect(CRect(object.left, object.top + plot.bottom, object.right, object.bottom), page);

    COLORREF fore = 0;
    COLORREF back = 0;
    GetForeColor(fore);
    GetBackColor(back);
    CRect frame = plot;
    frame.OffsetRect(object.TopLeft());
    CBrush frameBrush(fore);
    dc->FrameRect(&frame, &frameBrush);
    // Shrinking by 1 keeps the plot fill and the points off the frame just drawn.
    plot.DeflateRect(1, 1);
    ComputeScale(plot, object.TopLeft());
    dc->FillSolidRect(GetPlotRect(), back);

    // A range that is too small or reversed (max below min) gets only the frame and fill, with no
    // grid, labels or points.
    const BOOL drawable = m_xMax - m_xMin >= kSmallestRange && m_yMax - m_yMin >= kSmallestRange;
    if (drawable)
        DrawAxes(dc, object, logFont);
    // The font goes back before DrawExtra and the points, which do not use it.
    if (oldFont != nullptr)
        dc->SelectObject(oldFont);
    if (!drawable)
        return;
    DrawExtra(dc, object);

    CPen pen(PS_SOLID, 1, m_pointColor);
    CBrush brush(m_pointColor);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    // Each paint starts a new curve, so its first point is never joined to the last point of an
    // earlier paint.
    m_previousInside = FALSE;
    for (const CXyPoint& point : m_points)
        DrawPoint(dc, point);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

void CGraphOb::DrawAxes(CDC* dc, const CRect& object, const LOGFONT& logFont)
{
    COLORREF fore = 0;
    GetForeColor(fore);
    CPen dotted(PS_DOT, 1, fore);
    CPen* oldPen = dc->SelectObject(&dotted);
    const COLORREF oldText = dc->SetTextColor(fore);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const UINT oldAlign = dc->GetTextAlign();
    const CRect plot = GetPlotRect();
    // Grid ends and label positions use MapPoint's clamped point; its inside result is ignored
    // here.
    auto map = [this](double x, double y) {
        CPoint point;
        MapPoint(x, y, point);
        return point;
    };
    auto write = [dc](int x, int y, UINT align, const CString& text) {
        dc->SetTextAlign(align | TA_TOP);
        dc->TextOut(x, y, text);
    };

    // X: labels on the line above the object's bottom, each where it leaves room for the last.
    const LONG xDivisions = DrawnDivisions(m_xDivisions);
    // A division count of 0 is treated as 1, which avoids a division by zero; it then draws only
    // the two end labels.
    const double xStep = (m_xMax - m_xMin) / std::max<LONG>(xDivisions, 1);
    UINT align = TA_LEFT;
    // The first x at which the next X label may start. Each drawn label moves it past the label's
    // end plus one text height of gap.
    LONGLONG free = 0;
    for (LONG i = 0; i <= xDivisions; ++i) {
        const double x = m_xMin + i * xStep;
        const CPoint p = map(x, m_yMin);
        // Only the inner divisions get dotted lines, because the frame already marks the two ends.
        if (i > 0 && i < xDivisions) {
            dc->MoveTo(p);
            dc->LineTo(map(x, m_yMax));
        }
        const CString label = LabelText(x);
        const CSize size = dc->GetTextExtent(label);
        const LONGLONG w = size.cx;
        const LONGLONG h = size.cy;
        const int y = ClampToLong(object.bottom - h);
        if (i == 0) {
            // The first label is centred on its tick when half its width fits left of it inside
            // the plot, otherwise it starts at the tick.
            if (w / 2 < LONGLONG(p.x) - plot.left) {
                align = TA_CENTER;
                free = p.x + w / 2 + h;
            } else {
                align = TA_LEFT;
                free = p.x + w + h;
            }
            write(p.x, y, align, label);
        } else if (i == xDivisions) {
            // The last label is always drawn. It goes right-aligned when it would run past the
            // plot or into the previous label, otherwise it keeps the last alignment used.
            if (p.x + w / 2 > plot.right || free >= p.x - w / 2)
                align = TA_RIGHT;
            write(p.x, y, align, label);
        } else if (free < p.x - w / 2) {
            align = TA_CENTER;
            write(p.x, y, align, label);
            free = p.x + w / 2 + h;
        }
    }

    // Y: the same font turned upward, labels along the object's left edge.
    LOGFONT turned = logFont;
    // Tenths of a degree: 900 turns the text 90 degrees, so the Y labels read upward.
    turned.lfEscapement = 900;
    turned.lfOrientation = 900;
    CFont turnedFont;
    CFont* oldFont = turnedFont.CreateFontIndirect(&turned) ? dc->SelectObject(&turnedFont) : nullptr;
    const double sign = m_clockwise == 1 ? 1.0 : -1.0;
    const LONG yDivisions = DrawnDivisions(m_yDivisions);
    const double yStep = (m_yMax - m_yMin) * sign / std::max<LONG>(yDivisions, 1);
    // Both directions step from the value at the plot's bottom. With Clockwise 1 that is the
    // minimum, stepping up; otherwise the maximum, stepping down.
    const double yStart = m_clockwise == 1 ? m_yMin : m_yMax;
    align = TA_LEFT;
    // On this axis the free mark falls as the labels rise, so the overlap tests use the opposite
    // sense of the X axis.
    free = 0;
    for (LONG i = 0; i <= yDivisions; ++i) {
        const double yValue = yStart + i * yStep;
        const CPoint p = map(m_xMin, yValue);
        if (i > 0 && i < yDivisions) {
            dc->MoveTo(p);
            dc->LineTo(map(m_xMax, yValue));
        }
        const CString label = LabelText(yValue);
        const CSize size = dc->GetTextExtent(label);
        const LONGLONG w = size.cx;
        const LONGLONG h = size.cy;
        if (i == 0) {
            if (w / 2 < LONGLONG(plot.bottom) - p.y) {
                align = TA_CENTER;
                free = p.y - w / 2 - h;
            } else {
                align = TA_LEFT;
                free = p.y - w - h;
            }
            write(object.left, p.y, align, label);
        } else if (i == yDivisions) {
            if (p.y - w / 2 < plot.top || free <= p.y + w / 2)
                align = TA_RIGHT;
            write(object.left, p.y, align, label);
        } else if (p.y + w / 2 < free) {
            align = TA_CENTER;
            write(object.left, p.y, align, label);
            free = p.y - w / 2 - h;
        }
    }
    if (oldFont != nullptr)
        dc->SelectObject(oldFont);
    dc->SetTextAlign(oldAlign);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldText);
    dc->SelectObject(oldPen);
}

HRESULT CGraphOb::DispRunChange()
{
    RunClick();
    return S_OK;
}

void CGraphOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CGraphOb;
    // Built once for the class. Each Put stores the value and then calls OnUpdate, so a script's
    // change is repainted.
    static const std::array members = {
        DispMemberGet<T, &T::m_pointColor>("PointColor", DISPID_POINTCOLOR),
        DispMemberPut<T, &T::m_pointColor, &T::OnUpdate>("PointColor", DISPID_POINTCOLOR),
        DispMemberGet<T, &T::m_connectPoints>("ConnectPoints", DISPID_CONNECTPOINTS),
        DispMemberPut<T, &T::m_connectPoints, &T::OnUpdate>("ConnectPoints", DISPID_CONNECTPOINTS),
        DispMemberGet<T, &T::m_clockwise>("Clockwise", DISPID_CLOCKWISE),
        DispMemberPut<T, &T::m_clockwise, &T::OnUpdate>("Clockwise", DISPID_CLOCKWISE),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
        DispMemberGet<T, &T::m_pointWidth>("PointWidth", DISPID_POINTWIDTH),
        DispMemberPut<T, &T::m_pointWidth, &T::OnUpdate>("PointWidth", DISPID_POINTWIDTH),
        DispMemberGet<T, &T::m_xDivisions>("XDivisions", DISPID_XDIVISIONS),
        DispMemberPut<T, &T::m_xDivisions, &T::OnUpdate>("XDivisions", DISPID_XDIVISIONS),
        DispMemberGet<T, &T::m_yDivisions>("YDivisions", DISPID_YDIVISIONS),
        DispMemberPut<T, &T::m_yDivisions, &T::OnUpdate>("YDivisions", DISPID_YDIVISIONS),
    };
    parts.push_back(DispatchMapPart<T>(members));
    // This class's entries come before the base's in the parts list.
    CHyperOb::GetDispatchMap(parts);
}

// ---- CGraphRt

IMPLEMENT_SERIAL(CGraphRt, CGraphOb, 0)

CGraphRt::CGraphRt()
{
    // The value formulas default to the variable's own value.
    m_xValue.SetText(kValueVariable, "$");
    m_yValue.SetText(kValueVariable, "$");
    m_xMinEq.SetText(BASICRUN_CONSTANT, "0.0");
    m_yMinEq.SetText(BASICRUN_CONSTANT, "-0.5");
    m_xMaxEq.SetText(BASICRUN_CONSTANT, "1.0");
    m_yMaxEq.SetText(BASICRUN_CONSTANT, "0.5");
    m_sampleEq.SetText(BASICRUN_CONSTANT, "1");
    m_clearEq.SetText(BASICRUN_CONSTANT, "0");
    // The order of ValueFormulas matches the caption steps: X value, Y value, X min, Y min, X max,
    // Y max. They are evaluated as doubles; sample and clear as integers.
    for (int i = 0; i < 6; ++i)
        m_formulas.Add(*ValueFormulas(i), kCaptionFirstValue + 2 * UINT(i), VT_R8);
    m_formulas.Add(m_sampleEq, kCaptionSample, VT_I4);
    m_formulas.Add(m_clearEq, kCaptionClear, VT_I4);
}

CGraphRt::~CGraphRt() = default;

CBasicRun* CGraphRt::ValueFormulas(int index)
{
    CBasicRun* formulas[] = {&m_xValue, &m_yValue, &m_xMinEq, &m_yMinEq, &m_xMaxEq, &m_yMaxEq};
    // The index must be 0 to 5; nothing checks it.
    return formulas[index];
}

void CGraphRt::Serialize(CArchive& ar)
{
    CGraphOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        for (int i = 0; i < 6; ++i)
            ValueFormulas(i)->Serialize(ar);
        m_sampleEq.Serialize(ar);
        m_clearEq.Serialize(ar);
        return;
    }
    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    // Version 2 and later keep whole formula records. Older layouts have only kinds and texts,
    // with default texts for sample and clear.
    if (tagged && v >= 2) {
        for (int i = 0; i < 6; ++i)
            ValueFormulas(i)->Serialize(ar);
        m_sampleEq.Serialize(ar);
        m_clearEq.Serialize(ar);
        return;
    }
    // Older records give all six kinds first and then all six texts.
    DWORD kinds[6] = {};
    for (DWORD& kind : kinds)
        ar >> kind;
    for (int i = 0; i < 6; ++i) {
        CString text;
        ar >> text;
        ValueFormulas(i)->SetText(LONG(kinds[i]), text);
    }
    DWORD kind = 0;
    if (tagged) {
        ar >> kind;
        // A nonzero kind binds the formula to its value ("$"). Kind 0 keeps the default constant.
        m_sampleEq.SetText(LONG(kind), kind != 0 ? "$" : "1");
        if (v >= 1) {
            ar >> kind;
            m_clearEq.SetText(LONG(kind), kind != 0 ? "$" : "0");
        }
    } else if (CSchemaTest(ar, kLegacyMarker2).IsPresent()) {
        ar >> kind;
        m_sampleEq.SetText(LONG(kind), "$");
    }
}

void CGraphRt::CopyFrom(const CHyperBaseOb* base)
{
    CGraphOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CGraphRt*>(base);
    if (other == nullptr || other == this)
        return;
    // Needed because ValueFormulas is not const.
    auto* source = const_cast<CGraphRt*>(other);
    for (int i = 0; i < 6; ++i)
        CopyGraphFormula(*ValueFormulas(i), *source->ValueFormulas(i));
    CopyGraphFormula(m_sampleEq, other->m_sampleEq);
    CopyGraphFormula(m_clearEq, other->m_clearEq);
}

BOOL CGraphRt::PumpData(int flag)
{
    BOOL result = CGraphOb::PumpData(flag);
    const double limits[4] = {EvaluateDouble(m_xMinEq), EvaluateDouble(m_yMinEq), EvaluateDouble(m_xMaxEq),
                              EvaluateDouble(m_yMaxEq)};
    double* stored[4] = {&m_xMin, &m_yMin, &m_xMax, &m_yMax};
    // The limits are adopted only on a change, so the result reports a redraw only when one is
    // needed.
    if (!SameValue(limits[0], m_xMin) || !SameValue(limits[1], m_yMin) || !SameValue(limits[2], m_xMax) ||
        !SameValue(limits[3], m_yMax)) {
        for (int i = 0; i < 4; ++i)
            *stored[i] = limits[i];
        result = TRUE;
    }
    IHyperRunView* view = GetOwner();
    // A zero flag only refreshes the limits. Clearing also waits while the view has its updates
    // suspended.
    if (flag && (view == nullptr || !view->IsUpdateSuspended()) && EvaluateLong(m_clearEq) != 0) {
        ClearData();
        result = TRUE;
    }
    if (!flag || EvaluateLong(m_sampleEq) == 0)
        return result;
    const double x = EvaluateDouble(m_xValue);
    const double y = EvaluateDouble(m_yValue);
    const BOOL live = view != nullptr && view->IsLiveRepaint();
    const BOOL inRange = m_xMin <= x && x <= m_xMax;
    // With two or more points, a point within 1% of both ranges of the last one is dropped. E.g.
    // ranges 0..1 and last (0.5, 0.2): (0.505, 0.203) adds nothing.
    if (m_points.size() > 1) {
        const CXyPoint& last = m_points.back();
        // This applies only with live repaint; otherwise an X outside its range just skips the
        // point.
        if (live && !inRange) {
            // The curve starts again when X leaves its range.
            ClearData();
            result = TRUE;
        } else if (std::fabs(x - last.m_x) < (m_xMax - m_xMin) / 100 &&
                   std::fabs(y - last.m_y) < (m_yMax - m_yMin) / 100) {
            return result;
        }
    }
    // Only points within the X limits are stored. A Y outside its range is kept and cut off at
    // drawing.
    if (!inRange)
        return result;
    AddPoint(x, y);
    if (live)
        DrawNewPoint();
    return result;
}

void CGraphRt::DrawNewPoint()
{
    IHyperRunView* view = GetOwner();
    if (!IsVisible())
        return;
    // The DC gets the view's mapping first, so the logical units match those of the full Draw.
    CDC* dc = view->GetDC();
    if (dc == nullptr)
        return;
    view->OnPrepareDC(dc, nullptr);
    // The first point, or a point before any Draw has set the scale, needs the whole graph; later
    // points draw only the new segment and mark.
    if (m_points.size() == 1 || !m_scaled) {
        Draw(dc);
    } else {
        CPen pen(PS_SOLID, 1, m_pointColor);
        CBrush brush(m_pointColor);
        CPen* oldPen = dc->SelectObject(&pen);
        CBrush* oldBrush = dc->SelectObject(&brush);
        // The previous point again, without a mark, so that the line starts where it lies.
        const CXyPoint& before = m_points[m_points.size() - 2];
        // MapPoint uses the scale of the last Draw, so this segment matches what is on screen only
        // while the size and limits are unchanged.
        m_previousInside = MapPoint(before.m_x, before.m_y, m_previous);
        DrawPoint(dc, m_points.back());
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    }
    view->ReleaseDC(dc);
}

void CGraphRt::BindScripts()
{
    CGraphOb::BindScripts();
    // The base's scripts are bound before the graph's own formulas.
    m_formulas.Bind(this);
}

BOOL CGraphRt::ExchangeState(CHyperBaseOb* base)
{
    auto* other = dynamic_cast<CGraphRt*>(base);
    if (other == nullptr || other == this)
        return TRUE;
    // Only the four limit formulas change places; the value, sample and clear formulas stay with
    // each object.
    for (auto member : {&CGraphRt::m_xMinEq, &CGraphRt::m_yMinEq, &CGraphRt::m_xMaxEq, &CGraphRt::m_yMaxEq}) {
        CBasicRun kept;
        CopyGraphFormula(kept, this->*member);
        CopyGraphFormula(this->*member, other->*member);
        CopyGraphFormula(other->*member, kept);
    }
    return TRUE;
}

void CGraphRt::RegisterName(BOOL remove)
{
    // On removal the formulas are let go before the base unregisters.
    if (remove)
        m_formulas.Reset();
    CGraphOb::RegisterName(remove);
}

void CGraphRt::GetScriptList(CScriptList& list)
{
    CGraphOb::GetScriptList(list);
    m_formulas.AppendScriptList(list);
}

CString CGraphRt::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_GRAPH);
}

void CGraphRt::UpdateHotSpots()
{
    m_hotSpots.RemoveAll();
    // The zoom hot spot is offered only while both Y limits are constants, because Zoom rewrites
    // their constant texts.
    if (m_yMinEq.m_kind == BASICRUN_CONSTANT && m_yMaxEq.m_kind == BASICRUN_CONSTANT)
        AddZoomHotSpot(*this);
    CGraphOb::UpdateHotSpots();
}

BOOL CGraphRt::OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int, int y, UINT message)
{
    // FALSE lets any other command or message fall through to the other handlers.
    if (commandId != ID_HOTSPOT_ZOOM || message != kLeftButtonDown || hotSpot == nullptr)
        return FALSE;
    Zoom(GetZoomDirection(*hotSpot, y));
    return TRUE;
}

void CGraphRt::Zoom(int direction)
{
    auto rescale = [direction](CBasicRun& formula, double& limit) {
        // Rescales the constant and writes it back as normalised constant text, so the zoom is
        // stored with the form.
        limit = CRescale125::Rescale(formula.m_constantDouble, direction);
        CString text;
        text.Format("%lf", limit);
        TrimTrailingZeros(text, ' ', FALSE);
        formula.SetText(BASICRUN_CONSTANT, NormaliseLimitText(text));
    };
    // A range from 0 keeps its 0.
    if (m_yMinEq.m_constantDouble != 0.0)
        rescale(m_yMinEq, m_yMin);
    rescale(m_yMaxEq, m_yMax);
    Invalidate(1, nullptr);
}

HRESULT CGraphRt::SetLimit(CBasicRun& formula, double& limit, double value)
{
    SetFormulaNumber(formula, value);
    // Taken at once, as a zoom's limits are, so that the repaint shows it.
    limit = EvaluateDouble(formula);
    Invalidate(0, nullptr);
    return S_OK;
}

HRESULT CGraphRt::GetXMinEq(double* value)
{
    *value = EvaluateDouble(m_xMinEq);
    return S_OK;
}

HRESULT CGraphRt::SetXMinEq(double value)
{
    return SetLimit(m_xMinEq, m_xMin, value);
}

HRESULT CGraphRt::GetXMaxEq(double* value)
{
    *value = EvaluateDouble(m_xMaxEq);
    return S_OK;
}

HRESULT CGraphRt::SetXMaxEq(double value)
{
    return SetLimit(m_xMaxEq, m_xMax, value);
}

HRESULT CGraphRt::GetYMinEq(double* value)
{
    *value = EvaluateDouble(m_yMinEq);
    return S_OK;
}

HRESULT CGraphRt::SetYMinEq(double value)
{
    return SetLimit(m_yMinEq, m_yMin, value);
}

HRESULT CGraphRt::GetYMaxEq(double* value)
{
    *value = EvaluateDouble(m_yMaxEq);
    return S_OK;
}

HRESULT CGraphRt::SetYMaxEq(double value)
{
    return SetLimit(m_yMaxEq, m_yMax, value);
}

void CGraphRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CGraphRt;
    static const std::array members = {
        DispGet<T, &T::GetXMinEq>("XMinEq", DISPID_XMINEQ),
        DispPut<T, &T::SetXMinEq>("XMinEq", DISPID_XMINEQ),
        DispGet<T, &T::GetXMaxEq>("XMaxEq", DISPID_XMAXEQ),
        DispPut<T, &T::SetXMaxEq>("XMaxEq", DISPID_XMAXEQ),
        DispGet<T, &T::GetYMinEq>("YMinEq", DISPID_YMINEQ),
        DispPut<T, &T::SetYMinEq>("YMinEq", DISPID_YMINEQ),
        DispGet<T, &T::GetYMaxEq>("YMaxEq", DISPID_YMAXEQ),
        DispPut<T, &T::SetYMaxEq>("YMaxEq", DISPID_YMAXEQ),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CGraphOb::GetDispatchMap(parts);
}
