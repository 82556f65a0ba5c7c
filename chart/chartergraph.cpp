// The chart's logic: curves and axes, settings, layout in stages and the data stream.
#include "chartergraph.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "exceptions.h"
#include "timetext.h"

// Registers the class for MFC serialization with a versionable schema, so a read can learn which
// schema number wrote the record.
IMPLEMENT_SERIAL(CCharterGraph, CVistrel, VERSIONABLE_SCHEMA | 1)

CCharterGraph::CCharterGraph() : m_panelColor(GetSysColor(COLOR_MENU)) {}

// Copies only the settings members. Mouse, cursor, stream, provider and tracking state keep their
// defaults. m_life is created afresh by its initializer, so the copy's WatchLife follows the copy
// and not the original.
CCharterGraph::CCharterGraph(const CCharterGraph& o)
    : CVistrel(), IChartEvents(), m_series(o.m_series), m_axes(o.m_axes), m_panelTitle(o.m_panelTitle),
      m_panelTitleColor(o.m_panelTitleColor), m_panelColor(o.m_panelColor), m_cursorsColor(o.m_cursorsColor),
      m_autoZoom(o.m_autoZoom), m_autoScroll(o.m_autoScroll), m_verticalScroll(o.m_verticalScroll),
      m_showMSec(o.m_showMSec)
{
}

CCharterGraph::~CCharterGraph() = default;

// Stores the flag and hands it to every existing curve; AddCurve gives it to curves created later.
void CCharterGraph::SetShowMSec(bool show)
{
    m_showMSec = show;
    m_series.SetShowMSec(show);
    Repaint();
}

// Pushes the stored settings into the component in a fixed order. Margins are zeroed first because
// the layout recomputes them later. Panel and states follow, then axes and series are initialized
// against this chart before AttachCurves binds each series to its axis. ShowTodayWhenEmpty runs
// after the axes are set up, and Positionning starts the staged layout last.
void CCharterGraph::Initialize()
{
    SetMarginLeft(0);
    SetMarginTop(0);
    SetMarginRight(0);
    SetMarginBottom(0);
    SetPanelColor(long(m_panelColor));
    SetPanelTitle(m_panelTitle);
    SetAutomaticZoomState(m_autoZoom);
    SetAutomaticScrollState(m_autoScroll);
    SetAutomaticVerticalScrollState(m_verticalScroll);
    SetCursorsColor(long(m_cursorsColor));
    m_axes.Initialize(this);
    m_series.Initialize(this);
    AttachCurves();
    ShowTodayWhenEmpty();
    Positionning();
}

void CCharterGraph::ShowTodayWhenEmpty()
{
    // With no point to scale to, the component keeps its first range: days from the calendar's
    // day zero (1899). An operator reads today better; the first point scales the axis again.
    if (!m_axes.GetBottomAxis().GetAutoScale())
        return;
    // Any curve that already holds a point leaves the axis alone, because its automatic scaling
    // will fit the data.
    for (int i = 0; i < GetCurveCount(); ++i)
        if (m_series.GetSerie(i)->GetValueCount() > 0)
            return;
    // TimeLongToDouble returns 0 when localtime fails or the year falls outside 100..9999, so a
    // non-positive result stops here.
    const double now = TimeLongToDouble(int64_t(std::time(nullptr)));
    if (!(now > 0))
        return;
    // floor drops the time of day: a value of 45000.6 gives the range 45000 to 45001, the whole
    // current day.
    const double today = std::floor(now);
    CChartAxis& axis = Axis(kChartBottomAxis);
    axis.SetMinMax(today, today + 1);
    axis.SetAutomatic(true);
}

// Series i is bound to custom axis i, so axes and series must always be added and removed as
// pairs. It is called again after every change to the curve list.
void CCharterGraph::AttachCurves()
{
    for (int i = 0; i < m_series.GetCount(); ++i)
        m_series.GetSerie(i)->AttachToCustomAxis(i);
}

// ---- curves

void CCharterGraph::AddCurve(int* index, int kind, SeriesClassEnum cls, BarStyleEnum style, bool flag)
{
    // The axis and its series are created as a pair. Later code reads axis n for series n through
    // GetVerticalAxis(n), so both lists must keep the same length and order.
    int axis = m_axes.AddVerticalAxis();
    int n = m_series.AddSerie(cls, style, flag);
    CCharterVerticalAxis* a = m_axes.GetVerticalAxis(axis);
    CCharterSerie* s = m_series.GetSerie(n);
    a->SetActive(1);
    s->SetShowMSec(m_showMSec);
    // Kind 1 makes an analog curve with its axis on the left. Any other kind makes a digital curve
    // with its axis on the right at position 0; PlaceDigitalSeriesAxis later gives that axis its
    // band.
    if (kind == 1) {
        a->SetDigital(0);
        a->SetRightSide(0);
    } else {
        s->SetDigital(1);
        a->SetDigital(1);
        a->SetRightSide(1);
        a->SetPosition(0);
    }
    // Bumped so that CChartWait::CurvesAsBefore reports that curve indices held across a wait may
    // now name other curves.
    ++m_curveNumbering;
    AttachCurves();
    CurveChange();
    Positionning();
    // index is optional; a null pointer just skips reporting the new curve's index.
    if (index)
        *index = n;
}

void CCharterGraph::RemoveCurve(int n)
{
    // Out-of-range indices are ignored, so removing twice is harmless.
    if (n < 0 || n >= GetCurveCount())
        return;
    ++m_curveNumbering;
    m_axes.RemoveVerticalAxis(n);
    m_series.RemoveSerie(n);
    // The tracked index follows its curve: with tracked 3 and curve 1 removed, it becomes 2.
    // Removing the tracked curve itself clears tracking.
    if (m_trackedSerie == n)
        m_trackedSerie = -1;
    else if (m_trackedSerie > n)
        --m_trackedSerie;
    if (m_markSerie == n)
        m_markShown = false;
    m_hoverSerie = -1;
    AttachCurves();
    CurveChange();
    Positionning();
}

// Generates the five text getters. An unknown index or a null text pointer leaves the caller's
// string untouched.
#define QX_CURVE_TEXT(Name)                                                                                  \
    void CCharterGraph::GetCurve##Name(int n, CString* text) const                                           \
    {                                                                                                        \
        if (CCharterSerie* s = m_series.GetSerie(n))                                                         \
            if (text)                                                                                        \
                *text = s->Get##Name();                                                                      \
    }

QX_CURVE_TEXT(Name)
QX_CURVE_TEXT(Description)
QX_CURVE_TEXT(Units)
QX_CURVE_TEXT(ValueZeroText)
QX_CURVE_TEXT(ValueOneText)
#undef QX_CURVE_TEXT

void CCharterGraph::SetCurveName(int n, const CString& text)
{
    if (CCharterSerie* s = m_series.GetSerie(n)) {
        s->SetName(text);
        CurveChange();
    }
}

void CCharterGraph::SetCurveDescription(int n, const CString& text)
{
    if (CCharterSerie* s = m_series.GetSerie(n)) {
        s->SetDescription(text);
        // The axis name is the description and the units joined by a space. The description and
        // units setters each rebuild it from the other's current value. This relies on series n
        // having axis n.
        m_axes.GetVerticalAxis(n)->SetName(text + " " + s->GetUnits());
        CurveChange();
    }
}

void CCharterGraph::SetCurveUnits(int n, const CString& text)
{
    if (CCharterSerie* s = m_series.GetSerie(n)) {
        s->SetUnits(text);
        m_axes.GetVerticalAxis(n)->SetName(s->GetDescription() + " " + text);
    }
}

void CCharterGraph::SetCurveValueZeroText(int n, const CString& text)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->SetValueZeroText(text);
}

void CCharterGraph::SetCurveValueOneText(int n, const CString& text)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->SetValueOneText(text);
}

void CCharterGraph::SetCurveLineColor(int n, long color)
{
    if (CCharterSerie* s = m_series.GetSerie(n)) {
        s->SetLineColor(color);
        // The line colour is also given to the curve's axis, so each axis can be matched to its
        // curve by colour.
        m_axes.GetVerticalAxis(n)->SetColor(color);
        CurveChange();
    }
}

long CCharterGraph::GetCurveLineColor(int n) const
{
    CCharterSerie* s = m_series.GetSerie(n);
    // Getters like this return 0 for an unknown index, which cannot be told apart from a stored 0.
    return s ? s->GetLineColor() : 0;
}

void CCharterGraph::SetCurveLineWidth(int n, long width)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->SetLineWidth(int(width));
}

long CCharterGraph::GetCurveLineWidth(int n) const
{
    CCharterSerie* s = m_series.GetSerie(n);
    return s ? s->GetLineWidth() : 0;
}

void CCharterGraph::SetCurvePointVisibility(int n, int visible)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->SetPointVisibility(visible);
}

int CCharterGraph::GetCurvePointVisibility(int n) const
{
    CCharterSerie* s = m_series.GetSerie(n);
    return s ? s->GetPointVisibility() : 0;
}

void CCharterGraph::SetCurveDigital(int n, int digital)
{
    CCharterSerie* s = m_series.GetSerie(n);
    if (!s)
        return;
    CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n);
    s->SetDigital(digital);
    a->SetDigital(digital);
    a->SetActive(1);
    // A digital axis goes to the right at position 0, and its band is set later by the layout. An
    // analog axis gets back the full 0..100 span, undoing any band it had. Either way the axis is
    // reactivated.
    if (digital) {
        a->SetRightSide(1);
        a->SetPosition(0);
    } else {
        a->SetStartPosition(0);
        a->SetEndPosition(100);
    }
    a->SetName(a->GetName()); // a digital axis shows its name cut
    AttachCurves();
    CurveChange();
    Positionning();
}

int CCharterGraph::GetCurveDigital(int n) const
{
    CCharterSerie* s = m_series.GetSerie(n);
    return s ? s->GetDigital() : 0;
}

void CCharterGraph::SetCurveAutoScale(int n, int on)
{
    if (CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n)) {
        a->SetAutoScale(on);
        // Scale changes can change label widths, so the layout is run again.
        Positionning();
    }
}

int CCharterGraph::GetCurveAutoScale(int n) const
{
    CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n);
    return a ? a->GetAutoScale() : 0;
}

void CCharterGraph::SetCurveMinMax(int n, double minimum, double maximum)
{
    if (CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n)) {
        a->SetMinMax(minimum, maximum);
        Positionning();
    }
}

void CCharterGraph::GetCurveMinMax(int n, double* minimum, double* maximum) const
{
    if (CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n))
        a->GetMinMax(minimum, maximum);
}

void CCharterGraph::SetCurveAxisVisibility(int n, int visible)
{
    if (CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n)) {
        a->SetVisibility(visible);
        Positionning();
    }
}

int CCharterGraph::GetCurveAxisVisibility(int n) const
{
    CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n);
    return a ? a->GetVisibility() : 0;
}

void CCharterGraph::SetCurveAxisRightSide(int n, int right)
{
    if (CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n)) {
        a->SetRightSide(right);
        Positionning();
    }
}

int CCharterGraph::GetCurveAxisRightSide(int n) const
{
    CCharterVerticalAxis* a = m_axes.GetVerticalAxis(n);
    return a ? a->GetRightSide() : 0;
}

void CCharterGraph::SetCurveTag(int n, DWORD tag)
{
    CCharterSerie* s = m_series.GetSerie(n);
    if (!s)
        return;
    s->SetTag(tag);
    // Keeps the stream's copy of the tag in step, so later requests use the new tag. Curves beyond
    // the stream's entries are skipped.
    if (m_stream && n < int(m_stream->m_series.size()))
        m_stream->m_series[size_t(n)].m_tag = tag;
}

DWORD CCharterGraph::GetCurveTag(int n) const
{
    CCharterSerie* s = m_series.GetSerie(n);
    return s ? s->GetTag() : 0;
}

long CCharterGraph::GetCurveValueCount(int n) const
{
    CCharterSerie* s = m_series.GetSerie(n);
    return s ? s->GetValueCount() : 0;
}

double CCharterGraph::GetCurveXValue(int n, long i) const
{
    CCharterSerie* s = m_series.GetSerie(n);
    return s ? s->GetXValue(i) : 0;
}

void CCharterGraph::GetCurveXYValueText(int n, long i, CString* time, CString* value) const
{
    // Both outputs are emptied first, so an unknown curve yields empty texts rather than stale
    // ones.
    if (time)
        time->Empty();
    if (value)
        value->Empty();
    if (CCharterSerie* s = m_series.GetSerie(n)) {
        s->GetXValueText(i, time);
        s->GetYValueText(i, value);
    }
}

SerieCursorsData* CCharterGraph::GetCurveCursorsData(int n)
{
    CCharterSerie* s = m_series.GetSerie(n);
    return s ? &s->GetCursorsData() : nullptr;
}

// ---- values

void CCharterGraph::CurveAddValue(int n, COleDateTime time, double value)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->AddValue(time, value);
}

void CCharterGraph::CurveAddValue(int n, int64_t time, double value)
{
    // The seconds value is converted by TimeLongToDouble, so a time it cannot place becomes the
    // date value 0.
    if (m_series.GetSerie(n))
        CurveAddValue(n, COleDateTime(TimeLongToDouble(time)), value);
}

void CCharterGraph::CurveDeleteValue(int n, COleDateTime time)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->DeleteValue(time);
}

void CCharterGraph::CurveDeleteValue(int n, int64_t time)
{
    if (m_series.GetSerie(n))
        CurveDeleteValue(n, COleDateTime(TimeLongToDouble(time)));
}

void CCharterGraph::CurveDeleteValue(int n, COleDateTime time, double value)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->DeleteValue(time, value);
}

void CCharterGraph::CurveDeleteAllValues()
{
    for (int i = 0; i < m_series.GetCount(); ++i)
        m_series.GetSerie(i)->DeleteAllValues();
    // The point mark refers to a point that is now gone, so it is hidden.
    m_markShown = false;
}

void CCharterGraph::CurveDeleteAllValues(int n)
{
    if (CCharterSerie* s = m_series.GetSerie(n))
        s->DeleteAllValues();
    // The mark is hidden only when it was on the cleared curve.
    if (m_markSerie == n)
        m_markShown = false;
}

// ---- time axis, panel and states

void CCharterGraph::SetBottomAxisMinMax(double minimum, double maximum)
{
    m_axes.GetBottomAxis().SetMinMax(minimum, maximum);
}

void CCharterGraph::GetBottomAxisMinMax(double* minimum, double* maximum) const
{
    m_axes.GetBottomAxis().GetMinMax(minimum, maximum);
}

void CCharterGraph::SetBottomAxisAutoScale(int on)
{
    m_axes.GetBottomAxis().SetAutoScale(on);
}

int CCharterGraph::GetBottomAxisAutoScale() const
{
    return m_axes.GetBottomAxis().GetAutoScale();
}

bool CCharterGraph::BottomAxisDifferent(const CCharterGraph& other) const
{
    return !(m_axes.GetBottomAxis() == other.m_axes.GetBottomAxis());
}

void CCharterGraph::SetPanelTitle(const CString& title)
{
    m_panelTitle = title;
    // The title is cleared and added again, so an empty title leaves no line behind. The layout
    // reruns because PlaceTopMargin depends on the title's height.
    TitleClear();
    if (!title.IsEmpty())
        TitleAdd(title.GetString());
    Positionning();
}

void CCharterGraph::SetPanelTitleColor(long color)
{
    m_panelTitleColor = COLORREF(color);
    SetTitleFontColor(m_panelTitleColor);
}

void CCharterGraph::SetPanelColor(long color)
{
    m_panelColor = COLORREF(color);
    CChartControl::SetPanelColor(m_panelColor);
}

void CCharterGraph::SetCursorsColor(long color)
{
    m_cursorsColor = COLORREF(color);
    Repaint();
}

void CCharterGraph::SetAutomaticZoomState(int on)
{
    m_autoZoom = on;
    SetZoomAllowed(on != 0);
}

void CCharterGraph::SetAutomaticScrollState(int on)
{
    m_autoScroll = on;
    // Mode 0 when automatic scroll is off; otherwise 3 or 1 depending on the stored vertical flag.
    SetScrollMode(!on ? 0 : (m_verticalScroll ? 3 : 1));
}

void CCharterGraph::SetAutomaticVerticalScrollState(int on)
{
    m_verticalScroll = on;
    // Takes effect only while automatic scroll is on. Otherwise the flag is just stored, and
    // SetAutomaticScrollState picks it up later.
    if (m_autoScroll)
        SetScrollMode(on ? 3 : 1);
}

void CCharterGraph::SetAutoRepaint(int on)
{
    CChartControl::SetAutoRepaint(on != 0);
    // Turning repainting back on draws the current state at once.
    if (on)
        Repaint();
}

// ---- settings copies

bool CCharterGraph::SettingsEqual(const CCharterGraph& o) const
{
    // m_showMSec is not part of this comparison.
    return m_autoZoom == o.m_autoZoom && m_autoScroll == o.m_autoScroll &&
           m_verticalScroll == o.m_verticalScroll && m_panelTitle == o.m_panelTitle &&
           m_panelTitleColor == o.m_panelTitleColor && m_panelColor == o.m_panelColor &&
           m_cursorsColor == o.m_cursorsColor && m_series == o.m_series && m_axes == o.m_axes;
}

void CCharterGraph::ApplySettings(const CCharterGraph& o)
{
    // The three fields are assigned before their setters run, because SetAutomaticScrollState
    // reads m_verticalScroll. Curves and axes are taken with operator<<, not the plain assignment
    // that ReplaceCurvesAndAxes uses.
    m_autoZoom = o.m_autoZoom;
    m_autoScroll = o.m_autoScroll;
    m_verticalScroll = o.m_verticalScroll;
    SetAutomaticZoomState(m_autoZoom);
    SetAutomaticScrollState(m_autoScroll);
    SetAutomaticVerticalScrollState(m_verticalScroll);
    SetPanelTitle(o.m_panelTitle);
    SetPanelTitleColor(long(o.m_panelTitleColor));
    SetPanelColor(long(o.m_panelColor));
    SetCursorsColor(long(o.m_cursorsColor));
    m_series << o.m_series;
    m_axes << o.m_axes;
    CurveChange();
}

void CCharterGraph::ReplaceCurvesAndAxes(const CCharterGraph& o)
{
    // Indices may now name other curves, so the numbering is bumped, tracking is cleared if its
    // index no longer exists, and the mark and hover are reset.
    ++m_curveNumbering;
    m_series = o.m_series;
    m_axes = o.m_axes;
    if (m_trackedSerie >= m_series.GetCount())
        m_trackedSerie = -1;
    m_markShown = false;
    m_hoverSerie = -1;
}

// ---- layout

void CCharterGraph::Positionning()
{
    // m_positioning counts the layout stages still to run on the coming paints (three, per the
    // header). Setting it to 3 restarts the sequence, and the repaint starts it.
    m_positioning = 3;
    Repaint();
}

void CCharterGraph::PlaceTopMargin()
{
    // With no height yet there is nothing to divide by, so the margin is left as it was.
    int h = GetHeight();
    if (h == 0)
        return;
    // The margin is worked out in pixels, then stored as a rounded percent of the height. With
    // cursors, it is 70 px minus the title's height plus 7. For example, font height -16 gives
    // a=23 and a margin of 47 px; at a 470 px height that is 10.
    int margin = 40;
    if (m_cursorCount) {
        int a = 0;
        if (!m_panelTitle.IsEmpty()) {
            a = std::abs(GetTitleFontHeight()) + 7;
            // A title taller than 63 px takes nothing off, so the margin stays at 70.
            if (a > 70)
                a = 0;
        }
        margin = 70 - a;
    }
    SetMarginTop(int(margin * 100.0 / h + 0.5));
}

bool CCharterGraph::PlaceDigitalSeriesAxis()
{
    int n = 0;
    for (int i = 0; i < GetCurveCount(); ++i)
        if (m_series.GetSerie(i)->GetDigital())
            ++n;
    if (n == 0)
        return false;
    // At least 4 bands are assumed, so one band never exceeds a quarter of the span.
    if (n < 4)
        n = 4;
    // Integer division gives the band sizes. With 2 digital curves: n=4, band=25, gap=4. The first
    // band runs 79..96, and the second runs from 54 to 75 (end = 79-4, start = 79-25).
    int band = 100 / n, gap = 20 / (n + 1);
    bool first = true;
    double previousStart = 0;
    for (int i = 0; i < GetCurveCount(); ++i) {
        if (!m_series.GetSerie(i)->GetDigital())
            continue;
        CCharterVerticalAxis* a = m_axes.GetVerticalAxis(i);
        double start = 0, end = 0;
        if (first) {
            start = 100 - band + gap;
            end = 100 - gap;
            first = false;
        } else {
            end = previousStart - gap;
            start = previousStart - band;
        }
        a->SetStartPosition(start);
        a->SetEndPosition(end);
        previousStart = start;
    }
    return true;
}

void CCharterGraph::PlaceAxes()
{
    // Without a width, the percentages below cannot be computed, so nothing changes.
    int w = GetWidth();
    if (w == 0)
        return;
    bool digital = PlaceDigitalSeriesAxis();
    const int count = GetCurveCount();
    auto placed = [&](int i) {
        CCharterVerticalAxis* a = m_axes.GetVerticalAxis(i);
        return a && a->GetVisibility() && !m_series.GetSerie(i)->GetDigital();
    };
    // widths[i] is -1 for an axis the layout does not place. These are hidden, digital, or dropped
    // below.
    std::vector<int> widths(size_t(count), -1);
    for (int i = 0; i < count; ++i)
        if (placed(i))
            widths[size_t(i)] = int(m_axes.GetVerticalAxis(i)->GetLabelsMaxWidth());
    int rightSum = 0, leftSum = 0;
    // Each placed axis costs its widest label plus 33 px on its side. Digital curves reserve 50 px
    // on the right, and an empty side still gets 33. For example, left labels of 40 and 30 give
    // leftSum = 73 + 63 = 136.
    auto sums = [&] {
        rightSum = digital ? 50 : 0;
        leftSum = 0;
        for (int i = 0; i < count; ++i)
            if (widths[size_t(i)] >= 0)
                (m_axes.GetVerticalAxis(i)->GetRightSide() ? rightSum : leftSum) += widths[size_t(i)] + 33;
        if (leftSum == 0)
            leftSum = 33;
        if (rightSum == 0)
            rightSum = 33;
    };
    sums();
    // Labels wider than the window: the outermost axis of the fuller side is left out (not
    // drawn; its curve stays) until the others fit, rather than labels drawn over each other.
    while (w - (leftSum + rightSum) < 0) {
        int drop = -1;
        for (int side = 0; side < 2 && drop < 0; ++side) {
            // The first pass looks at the fuller side, and a tie counts as left. Within a side,
            // the highest index is dropped first. The second pass tries the other side when the
            // fuller one has no axis to drop, as when only the 50 px digital reserve is there.
            const bool right = (rightSum > leftSum) == (side == 0);
            for (int i = count - 1; i >= 0 && drop < 0; --i)
                if (widths[size_t(i)] >= 0 && (m_axes.GetVerticalAxis(i)->GetRightSide() != 0) == right)
                    drop = i;
        }
        // Nothing is left to drop. r below is then negative, and the method returns without
        // touching margins or positions.
        if (drop < 0)
            break;
        widths[size_t(drop)] = -1;
        sums();
    }
    int r = w - (leftSum + rightSum);
    if (r < 0)
        return;
    // Dropped axes are hidden in the component; their curves still draw.
    for (int i = 0; i < count; ++i)
        if (placed(i))
            if (CChartAxis* axis = m_axes.GetVerticalAxis(i)->GetAxis())
                axis->SetVisible(widths[size_t(i)] >= 0);
    // Stored so that AxisLabelsOutgrown can detect when labels no longer match this layout.
    m_placedLabelWidths = widths;
    SetMarginLeft(int(leftSum * 100.0 / w + 0.5));
    SetMarginRight(int(rightSum * 100.0 / w + 0.5));
    // u[0] and u[1] are the pixel offsets so far on the left and right. The right one starts at 20
    // when digital curves exist. Each later axis is pushed out by the previous widths plus 33, as
    // a negative percent of r. With r=400 and widths 40 then 30, positions are 0 and -18.25.
    double u[2] = {0, digital ? 20.0 : 0.0};
    for (int i = 0; i < count; ++i) {
        if (widths[size_t(i)] < 0)
            continue;
        CCharterVerticalAxis* a = m_axes.GetVerticalAxis(i);
        double& offset = u[a->GetRightSide() ? 1 : 0];
        if (offset != 0)
            offset += 33;
        double position = r > 0 ? -(offset / r * 100) : 0;
        a->SetPosition(position == 0 ? 0 : position); // never -0 for the first axis
        offset += double(widths[size_t(i)]);
    }
}

bool CCharterGraph::AxisLabelsOutgrown() const
{
    const int count = GetCurveCount();
    // Only indices recorded by the last PlaceAxes are checked, and axes it dropped (-1) are
    // ignored.
    for (int i = 0; i < count && size_t(i) < m_placedLabelWidths.size(); ++i) {
        const int was = m_placedLabelWidths[size_t(i)];
        const CCharterVerticalAxis* a = m_axes.GetVerticalAxis(i);
        if (was >= 0 && a && a->GetVisibility() && int(a->GetLabelsMaxWidth()) != was)
            return true;
    }
    return false;
}

void CCharterGraph::AutomaticBottomAxisFormat()
{
    const CChartAxis& axis = BottomAxis();
    int64_t minimum = 0, maximum = 0;
    // TimeDoubleToLong throws for invalid dates and years before 1900.
    try {
        minimum = TimeDoubleToLong(COleDateTime(axis.GetMinimum()));
        maximum = TimeDoubleToLong(COleDateTime(axis.GetMaximum()));
    } catch (CException& e) {
        e.Delete();
        return; // a range the calendar cannot hold keeps its labels
    }
    // The span is in seconds. Under 3600 the first format is used, under 86400 the second,
    // otherwise plain "ddddd". A 1800 s view takes the first.
    int64_t span = maximum - minimum;
    CString format = "ddddd";
    if (span < 3600)
        format = "ddddd tt";
    else if (span < 86400)
        format = "ddddd t";
    m_axes.GetBottomAxis().SetLabelFormat(format);
}

CRect CCharterGraph::GetPlotRect()
{
    // The plot area is built from the pixel positions of the four component axes.
    return CRect(Axis(kChartLeftAxis).Position(), Axis(kChartTopAxis).Position(),
                 Axis(kChartRightAxis).Position(), Axis(kChartBottomAxis).Position());
}

void CCharterGraph::SetCursorPosition(int cursor, int x)
{
    // Only cursors 0 and 1 exist; any other index is ignored.
    if (cursor == 0 || cursor == 1) {
        m_cursorX[cursor] = x;
        Repaint();
    }
}

void CCharterGraph::SetTrackingSerie(int index)
{
    // The previous tracked curve gets back the point visibility saved for it. The new one has its
    // own setting saved, then points forced visible. An out-of-range index just ends tracking.
    if (CCharterSerie* s = m_series.GetSerie(m_trackedSerie))
        s->SetPointVisibility(m_savedPointVisibility);
    m_trackedSerie = index >= 0 && index < GetCurveCount() ? index : -1;
    if (CCharterSerie* s = m_series.GetSerie(m_trackedSerie)) {
        m_savedPointVisibility = s->GetPointVisibility();
        s->SetPointVisibility(1);
    }
}

// ---- the data stream and tag descriptions

static float g_periodDelta = 0.25f;

// This fraction of the requested span is added before and after it by InitializeDataStream. It is
// one value shared by every chart.
float GetDataStreamPeriodDelta()
{
    return g_periodDelta;
}

void SetDataStreamPeriodDelta(float delta)
{
    g_periodDelta = delta;
}

int64_t CCharterGraph::TimeDoubleToLong(COleDateTime time)
{
    // The OLE date is split into calendar fields, then turned into seconds through local time by
    // mktime. tm_isdst = -1 lets mktime decide on daylight saving time.
    SYSTEMTIME st{};
    bool valid = true;
    try {
        OleDateToSystemTime(time.m_dt, st);
    } catch (CException& e) {
        e.Delete();
        valid = false;
    }
    // Invalid dates, failed conversions and years before 1900 throw a CWin32Exception instead of
    // returning a value.
    if (!valid || time.GetStatus() != COleDateTime::valid || st.wYear < 1900)
        throw CWin32Exception("TimeDoubleToLong", DWORD(ERROR_INVALID_PARAMETER));
    std::tm tm{};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    tm.tm_isdst = -1;
    errno = 0;
    time_t t = std::mktime(&tm);
    // mktime can legitimately return -1 for one second before the epoch. So only -1 with errno set
    // counts as failure, which is why errno is cleared first.
    if (t == time_t(-1) && errno != 0)
        throw CWin32Exception("TimeDoubleToLong", DWORD(ERROR_INVALID_PARAMETER));
    return int64_t(t);
}

double CCharterGraph::TimeLongToDouble(int64_t time)
{
    time_t t = time_t(time);
    std::tm tm{};
    // This is the inverse through local time. Failure, or a year outside 100..9999, yields 0
    // rather than an exception.
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 100 || tm.tm_year + 1900 > 9999)
        return 0;
    ChartDateParts parts;
    parts.year = tm.tm_year + 1900;
    parts.month = tm.tm_mon + 1;
    parts.day = tm.tm_mday;
    parts.hour = tm.tm_hour;
    parts.minute = tm.tm_min;
    parts.second = tm.tm_sec;
    return ChartDateFromParts(parts);
}

void CCharterGraph::InitializeDataStream(CCharterDataStream* stream, int64_t start, int64_t end)
{
    m_stream = stream;
    if (!stream)
        return;
    stream->m_loadedStart = 0;
    stream->m_loadedEnd = 0;
    // Automatic scaling is turned off so that the incoming stream points do not move the requested
    // window.
    m_axes.GetBottomAxis().SetAutoScale(0);
    m_axes.GetBottomAxis().SetMinMax(TimeLongToDouble(start), TimeLongToDouble(end));
    // One stream entry per curve, carrying its tag. RequestDataStream fills curve i from entry i.
    stream->m_series.clear();
    for (int i = 0; i < GetCurveCount(); ++i)
        stream->m_series.emplace_back(GetCurveTag(i));
    // A margin is requested on both sides. A one-hour window with delta 0.25 gives 900 s of
    // margin, so the request runs from start-900 to end+900.
    int64_t margin = int64_t(double(end - start) * double(GetDataStreamPeriodDelta()));
    RequestDataStream(start - margin, end + margin);
    AutomaticBottomAxisFormat();
}

void CCharterGraph::RequestDataStream(int64_t start, int64_t end)
{
    // Points are added only when Request returns 1; any other result adds nothing.
    if (!m_stream || m_stream->Request(start, end) != 1)
        return;
    for (int i = 0; i < GetCurveCount() && i < int(m_stream->m_series.size()); ++i) {
        CCharterSerie* s = m_series.GetSerie(i);
        CChartSeries* series = s->GetSerie();
        if (!series)
            throw CWin32Exception("RequestDataStream", DWORD(ERROR_INVALID_HANDLE));
        // Stream points are values as the unit gave them, like single values: the offset goes on.
        for (const auto& p : m_stream->m_series[size_t(i)].m_points)
            series->AddXY(p.time, p.value + s->GetOffset(), std::string(), kChartDefaultColor);
    }
}

void CCharterGraph::RequestDataStream()
{
    if (!m_stream)
        return;
    // Loads more when the view comes within a quarter span of either loaded edge. With a view of
    // 10:00–11:00 and data loaded from 09:50, the 10 minutes left is under 15, so 08:50–09:50 is
    // requested.
    double minimum = BottomAxis().GetMinimum(), maximum = BottomAxis().GetMaximum();
    int64_t loadedStart = m_stream->m_loadedStart, loadedEnd = m_stream->m_loadedEnd;
    double start = TimeLongToDouble(loadedStart), end = TimeLongToDouble(loadedEnd);
    double span = maximum - minimum, q = span * 0.25;
    if (minimum - start < q)
        RequestDataStream(TimeDoubleToLong(COleDateTime(start - span)), loadedStart);
    if (end - maximum < q)
        RequestDataStream(loadedEnd, TimeDoubleToLong(COleDateTime(end + span)));
}

void CCharterGraph::ResetDataStream()
{
    if (!m_stream)
        return;
    // The loaded range and entries are rebuilt from the current tags. Then three times the visible
    // span is requested around it: a..b becomes 2a-b .. 2b-a, so 100..200 becomes 0..300.
    m_stream->m_loadedStart = 0;
    m_stream->m_loadedEnd = 0;
    m_stream->m_series.clear();
    for (int i = 0; i < GetCurveCount(); ++i)
        m_stream->m_series.emplace_back(GetCurveTag(i));
    double minimum = 0, maximum = 0;
    GetBottomAxisMinMax(&minimum, &maximum);
    int64_t a = TimeDoubleToLong(COleDateTime(minimum)), b = TimeDoubleToLong(COleDateTime(maximum));
    RequestDataStream(2 * a - b, 2 * b - a);
    AutomaticBottomAxisFormat();
}

void CCharterGraph::SetTagInfo(int curve, CTagInfoProvider::CTagInfo& info)
{
    CCharterSerie* s = m_series.GetSerie(curve);
    if (!s)
        return;
    // Copies the whole tag description into the curve and its axis. SetCurveDigital comes last
    // because it places the axis, notifies the owner and reruns the layout. Analog false makes the
    // curve digital.
    s->SetTag(info.tag);
    s->SetName(info.name);
    s->SetDescription(info.description);
    s->SetUnits(info.units);
    CCharterVerticalAxis* a = m_axes.GetVerticalAxis(curve);
    a->SetName(info.description + " " + info.units);
    s->SetValueZeroText(info.zeroText);
    s->SetValueOneText(info.oneText);
    a->SetMinMax(info.minimum, info.maximum);
    a->SetAutoScale(info.autoScale);
    SetCurveDigital(curve, info.analog ? 0 : 1);
}

void CCharterGraph::InitializeTagInfoProvider(CTagInfoProvider* provider)
{
    m_provider = provider;
    if (!provider)
        return;
    // version is set before each query. Curves for which GetTagInfo returns false keep their
    // current settings.
    for (int i = 0; i < GetCurveCount(); ++i) {
        CTagInfoProvider::CTagInfo info;
        info.version = 1;
        if (provider->GetTagInfo(GetCurveTag(i), info))
            SetTagInfo(i, info);
    }
}

CTagEditorSubDialog* CCharterGraph::CreateTagSubDialog(CDialog* parent)
{
    // Returns null when no provider has been set.
    return m_provider ? m_provider->CreateTagEditorSubDialog(parent, 0) : nullptr;
}
