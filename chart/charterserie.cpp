// The chart's curves on the component: settings, points, their texts and the cursor values.
#include "charterserie.h"

#include "timetext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// VERSIONABLE_SCHEMA makes the archive hand its stored schema number to Serialize instead of
// rejecting a mismatch.
IMPLEMENT_SERIAL(CCharterSerie, CObject, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CCharterSeries, CObject, VERSIONABLE_SCHEMA | 1)

CCharterSerie::CCharterSerie(SeriesClassEnum cls, BarStyleEnum style, bool flag)
    : m_class(cls), m_barStyle(style)
{
    // For class 3, the low byte of the bar style is replaced by the flag as 0 or 1 and the higher
    // bits are kept. A style of 0x102 with the flag set becomes 0x101.
    if (cls == 3)
        m_barStyle = (m_barStyle & ~0xFF) | (flag ? 1 : 0);
}

CCharterSerie::CCharterSerie(const CCharterSerie& other) : CObject()
{
    // Settings, class, style and order are copied, with the order read live from the component
    // when the source is attached. The copy gets its own component through Initialize.
    CopySettings(other);
    m_class = other.m_class;
    m_barStyle = other.m_barStyle;
    m_order = other.GetXOrder();
}

// Only settings are copied here; nothing reaches the component until ApplySettings. Class, style,
// order and cursor data are left as they are.
void CCharterSerie::CopySettings(const CCharterSerie& o)
{
    m_tag = o.m_tag;
    m_name = o.m_name;
    m_units = o.m_units;
    m_description = o.m_description;
    m_lineWidth = o.m_lineWidth;
    m_lineColor = o.m_lineColor;
    m_valueFormat = o.m_valueFormat;
    m_pointVisibility = o.m_pointVisibility;
    m_marksVisibility = o.m_marksVisibility;
    m_digital = o.m_digital;
    m_invertedStairs = o.m_invertedStairs;
    m_offset = o.m_offset;
    m_zeroText = o.m_zeroText;
    m_oneText = o.m_oneText;
    m_showMSec = o.m_showMSec;
}

void CCharterSerie::ApplySettings()
{
    // This pushes the stored settings to the component. The offset and the zero and one texts stay
    // local and are applied through values and ValueText.
    SetLineWidth(m_lineWidth);
    SetLineColor(long(m_lineColor));
    SetValueFormat(m_valueFormat);
    SetPointVisibility(m_pointVisibility);
    SetMarksVisibility(m_marksVisibility);
    SetDigital(m_digital);
}

void CCharterSerie::Initialize(CVistrel* chart, int index)
{
    m_chart = chart;
    m_series = nullptr;
    if (!chart)
        return;
    // A negative result from AddSeries falls back to the given index. With no chart, the serie
    // stays detached and every setter then only stores its value.
    int at = chart->AddSeries(m_class);
    m_series = chart->Series(at >= 0 ? at : index);
    if (!m_series)
        return;
    // The marks are hidden first and then set from m_marksVisibility by ApplySettings.
    m_series->SetMarksVisible(false);
    m_series->SetOrder(m_order);
    ApplySettings();
}

void CCharterSerie::SetLineWidth(int width)
{
    m_lineWidth = width;
    // Line width, pointers and stairs reach the component only for class 0. Other classes just
    // keep the value.
    if (m_series && m_class == 0)
        m_series->SetLineWidth(width);
}

void CCharterSerie::SetPointVisibility(int visible)
{
    m_pointVisibility = visible;
    if (m_series && m_class == 0)
        m_series->SetPointerVisible(visible != 0);
}

void CCharterSerie::SetDigital(int digital)
{
    m_digital = digital;
    if (m_series && m_class == 0) {
        // Stairs and inverted stairs are never both on, and a digital value of 0 turns both off.
        m_series->SetStairs(digital != 0 && !m_invertedStairs);
        m_series->SetInvertedStairs(digital != 0 && m_invertedStairs);
    }
}

void CCharterSerie::SetInvertedStairs(bool inverted)
{
    m_invertedStairs = inverted;
    SetDigital(m_digital);
}

void CCharterSerie::SetLineColor(long color)
{
    m_lineColor = COLORREF(color);
    if (m_series)
        m_series->SetColor(m_lineColor);
}

void CCharterSerie::SetValueFormat(const CString& format)
{
    m_valueFormat = format;
    if (m_series)
        m_series->SetValueFormat(format.GetString());
}

void CCharterSerie::SetMarksVisibility(int visible)
{
    m_marksVisibility = visible;
    if (m_series)
        m_series->SetMarksVisible(visible != 0);
}

void CCharterSerie::SetOffset(double offset)
{
    // Negative, NaN and infinite offsets are ignored; NaN fails the >= 0 test.
    if (!(offset >= 0) || !std::isfinite(offset))
        return;
    if (m_series && offset != m_offset) {
        // The component keeps shifted values: move every point from the old offset to the new.
        std::vector<std::pair<double, double>> points;
        points.reserve(size_t(m_series->Count()));
        // A stored 12 under an old offset of 2 becomes 15 under a new offset of 5. The points are
        // re-added in their index order.
        for (int i = 0; i < m_series->Count(); ++i)
            points.emplace_back(m_series->XValue(i), m_series->YValue(i) - m_offset + offset);
        m_series->Clear();
        for (const auto& p : points)
            m_series->AddXY(p.first, p.second);
    }
    m_offset = offset;
}

void CCharterSerie::SetXOrder(int order)
{
    // Any value other than 0 or 1 selects descending order.
    m_order = order == 0 ? kChartOrderNone : (order == 1 ? kChartOrderAscending : kChartOrderDescending);
    if (m_series)
        m_series->SetOrder(m_order);
}

int CCharterSerie::GetXOrder() const
{
    return m_series ? m_series->GetOrder() : m_order;
}

bool CCharterSerie::IsInvertedStairs() const
{
    // Every class other than 0 counts as inverted stairs. For digital cursor values this means the
    // right-hand point of the bracket is used.
    if (m_class != 0)
        return true;
    return m_series && m_series->GetInvertedStairs();
}

void CCharterSerie::AddValue(COleDateTime time, double value)
{
    if (m_series)
        m_series->AddXY(time.m_dt, value + m_offset, std::string(), kChartDefaultColor);
}

void CCharterSerie::DeleteValue(COleDateTime time)
{
    if (!m_series)
        return;
    int index = m_series->Locate(time.m_dt);
    // Locate returns -1 when no point has that time, and only one point is removed.
    if (index != -1)
        m_series->Delete(index);
}

bool CCharterSerie::DeleteValue(COleDateTime time, double value)
{
    if (!m_series)
        return false;
    const double stored = value + m_offset;
    // NaN never equals itself, so a NaN value is matched explicitly to let NaN points be deleted.
    auto same = [stored](double v) { return v == stored || (std::isnan(v) && std::isnan(stored)); };
    const int count = m_series->Count();
    // Points of one time lie together in an ordered list; an unordered one is searched whole.
    int i = m_series->GetOrder() == kChartOrderNone ? 0 : m_series->Locate(time.m_dt);
    for (; i >= 0 && i < count; ++i) {
        if (m_series->XValue(i) != time.m_dt) {
            if (m_series->GetOrder() == kChartOrderNone)
                continue;
            break;
        }
        if (same(m_series->YValue(i))) {
            m_series->Delete(i);
            return true;
        }
    }
    return false;
}

void CCharterSerie::DeleteAllValues()
{
    if (m_series)
        m_series->Clear();
}

long CCharterSerie::GetValueCount() const
{
    return m_series ? m_series->Count() : 0;
}

double CCharterSerie::GetXValue(long index) const
{
    if (!m_series || index < 0 || index >= m_series->Count())
        return 0;
    return m_series->XValue(int(index));
}

CString CCharterSerie::TimeText(double time) const
{
    return TimeText(time, CTimeFormatInfo());
}

CString CCharterSerie::TimeText(double time, const CTimeFormatInfo& formats) const
{
    try {
        SYSTEMTIME st{};
        // MFC exceptions must be released with Delete. Any conversion failure gives an empty text.
        OleDateToSystemTime(time, st);
        return FormatSystemTime(st, m_showMSec ? TRUE : FALSE, formats);
    } catch (CException& e) {
        e.Delete();
        return CString();
    }
}

CString CCharterSerie::ValueText(double stored) const
{
    // A stored 3 with an offset of 2 reads as 1, which a digital serie shows as m_oneText. Zero,
    // negative values and NaN give m_zeroText.
    double value = stored - m_offset;
    if (m_digital)
        return value > 0 ? m_oneText : m_zeroText;
    if (!m_series)
        return CString();
    return CString(m_series->FormattedValue(value).c_str());
}

void CCharterSerie::GetXValueText(long index, CString* text) const
{
    if (!text)
        return;
    text->Empty();
    if (m_series && index >= 0 && index < m_series->Count())
        *text = TimeText(m_series->XValue(int(index)));
}

void CCharterSerie::GetYValueText(long index, CString* text) const
{
    if (!text)
        return;
    text->Empty();
    if (m_series && index >= 0 && index < m_series->Count())
        *text = ValueText(m_series->YValue(int(index)));
}

// This binary search on pixel positions stops when hi and lo are at most one apart around x. It
// needs an attached component with at least one point; with a single point, both lo and hi are 0.
void CCharterSerie::Bracket(long x, bool ascending, int& lo, int& hi) const
{
    lo = 0;
    hi = m_series->Count() - 1;
    int mid = hi / 2;
    while (hi - lo > 1) {
        int pos = m_series->CalcXPos(mid);
        bool before = ascending ? x < pos : pos < x;
        if (before) {
            hi = mid;
            mid = lo + (mid - lo) / 2;
        } else {
            lo = mid;
            mid = mid + (hi - mid) / 2;
        }
    }
}

// Returns false when the serie is detached, empty or unordered, or when x lies outside the pixel
// span of its first and last points. Otherwise x becomes the bracket's left or right pixel. With
// points at 100, 140 and 180 and x at 140, Bracket gives points 1 and 2, so left gives 140 and
// right gives 180.
bool CCharterSerie::GetNearestPoint(long* x, bool left) const
{
    if (!m_series || !x || m_series->Count() == 0 || m_series->GetOrder() == kChartOrderNone)
        return false;
    bool ascending = m_series->GetOrder() == kChartOrderAscending;
    int first = m_series->CalcXPos(0), last = m_series->CalcXPos(m_series->Count() - 1);
    if (ascending ? (*x < first || *x > last) : (*x > first || *x < last))
        return false;
    int lo = 0, hi = 0;
    Bracket(*x, ascending, lo, hi);
    int a = m_series->CalcXPos(lo), b = m_series->CalcXPos(hi);
    *x = left ? std::min(a, b) : std::max(a, b);
    return true;
}

void CCharterSerie::GetCursorValue(long x, int cursor)
{
    if (cursor != 0 && cursor != 1)
        return;
    SerieCursorsData& d = m_cursors;
    if (!m_series || !m_chart)
        return;
    // The cursor's pixel becomes a bottom-axis time, which is used for interpolation and for the
    // range shown between the cursors.
    double t = m_chart->BottomAxis().CalcPosPoint(int(x));
    int count = m_series->Count();
    if (count == 0) {
        d.time[cursor] = 0;
        d.value[cursor] = 0;
        d.valueText[cursor].Empty();
        return;
    }
    if (m_series->GetOrder() == kChartOrderNone) {
        // An unordered serie gets only this text; the slot's other fields keep their earlier
        // values.
        d.valueText[cursor] = "Not Ordered !";
        return;
    }
    bool ascending = m_series->GetOrder() == kChartOrderAscending;
    int first = m_series->CalcXPos(0), last = m_series->CalcXPos(count - 1);
    if (ascending ? (x < first || x > last) : (x > first || x < last)) {
        d.outOfRange[cursor] = 1;
        d.valueText[cursor].Empty();
        return;
    }
    d.outOfRange[cursor] = 0;
    d.exact[cursor] = 0;
    int a = 0, b = 0;
    Bracket(x, ascending, a, b);
    double value = 0;
    // An exact pixel hit takes that point's value. Otherwise the index keeps the bracket's left
    // point, which CalcCursorValue uses as the start of the range.
    if (m_series->CalcXPos(a) == x || m_series->CalcXPos(b) == x) {
        int hit = m_series->CalcXPos(a) == x ? a : b;
        value = m_series->YValue(hit);
        d.exact[cursor] = 1;
        d.index[cursor] = hit;
    } else {
        d.index[cursor] = a;
        if (!m_digital) {
            double xa = m_series->XValue(a), xb = m_series->XValue(b);
            double ya = m_series->YValue(a), yb = m_series->YValue(b);
            // An analog value interpolates linearly in time. For points at times 10 and 20 with
            // values 1 and 5, a time of 12.5 gives a weight of 0.25 and a value of 2. Two points
            // with the same time give weight 0.
            double weight = xb == xa ? 0 : (t - xa) / (xb - xa);
            value = ya + (yb - ya) * weight;
        } else {
            value = m_series->YValue(IsInvertedStairs() ? b : a);
        }
    }
    d.time[cursor] = t;
    d.value[cursor] = value;
    d.valueText[cursor] = ValueText(value);
}

void CCharterSerie::CalcCursorValue()
{
    SerieCursorsData& d = m_cursors;
    d.minText.Empty();
    d.maxText.Empty();
    d.diffText.Empty();
    // The texts stay empty for digital, empty or unordered series, and when either cursor is out
    // of range.
    if (!m_series || m_digital || m_series->Count() == 0 || d.outOfRange[0] || d.outOfRange[1] ||
        m_series->GetOrder() == kChartOrderNone)
        return;
    double v1 = d.value[0], v2 = d.value[1];
    double minimum = std::min(v1, v2), maximum = std::max(v1, v2), diff = std::fabs(v1 - v2);
    // The minimum and maximum start from the two cursor values and widen with every non-NaN point
    // between them. With cursor values 2 and 4 and a point of 7 between them, the minimum is 2,
    // the maximum 7 and the difference 2.
    int earlier = d.time[0] <= d.time[1] ? 0 : 1, later = 1 - earlier;
    int count = m_series->Count();
    auto widen = [&](int i) {
        double y = m_series->YValue(i);
        if (std::isnan(y))
            return;
        minimum = std::min(minimum, y);
        maximum = std::max(maximum, y);
    };
    if (m_series->GetOrder() == kChartOrderAscending) {
        int from = std::max(0, d.index[earlier]), to = std::min(count - 1, d.index[later]);
        for (int i = from; i <= to; ++i) {
            // A cursor's index is the left point of its bracket, so the first point may lie before
            // the earlier cursor and is skipped.
            if (i == from && m_series->XValue(i) < d.time[earlier])
                continue;
            widen(i);
        }
    } else {
        // In descending order, times fall as the index grows, so the later cursor's index comes
        // first.
        int from = std::max(0, d.index[later]), to = std::min(count - 1, d.index[earlier]);
        for (int i = from; i <= to; ++i) {
            if (i == from && m_series->XValue(i) > d.time[later])
                continue;
            widen(i);
        }
    }
    // The texts read as the operator's values: the offset taken off (the difference has none).
    d.minText = ValueText(minimum);
    d.maxText = ValueText(maximum);
    d.diffText = CString(m_series->FormattedValue(diff).c_str());
}

void CCharterSerie::AttachToLeftAxis()
{
    if (m_series)
        m_series->SetVerticalAxis(kChartLeftVerticalAxis);
}

void CCharterSerie::AttachToCustomAxis(int index)
{
    if (m_series)
        m_series->SetVerticalAxis(index);
}

bool CCharterSerie::operator==(const CCharterSerie& o) const
{
    // Inverted stairs, milliseconds, class, order and points are not compared.
    return m_tag == o.m_tag && m_name == o.m_name && m_units == o.m_units &&
           m_description == o.m_description && m_lineWidth == o.m_lineWidth && m_lineColor == o.m_lineColor &&
           m_valueFormat == o.m_valueFormat && m_pointVisibility == o.m_pointVisibility &&
           m_marksVisibility == o.m_marksVisibility && m_digital == o.m_digital && m_offset == o.m_offset &&
           m_zeroText == o.m_zeroText && m_oneText == o.m_oneText;
}

CCharterSerie& CCharterSerie::operator<<(const CCharterSerie& other)
{
    // The other serie's settings are taken, but this serie's milliseconds setting is kept. The old
    // offset is restored first so that SetOffset moves the existing points from it: an old offset
    // of 2 and a new one of 5 raise each point by 3.
    double offset = other.m_offset;
    bool showMSec = m_showMSec;
    double oldOffset = m_offset;
    CopySettings(other);
    m_showMSec = showMSec;
    m_offset = oldOffset;
    ApplySettings();
    SetOffset(offset);
    return *this;
}

// ---- the collection

CCharterSeries::CCharterSeries(const CCharterSeries& other) : CObject()
{
    // The collection owns its series through raw pointers, which Clear deletes, and each copy is
    // made with the serie copy constructor.
    for (const CCharterSerie* s : other.m_series)
        m_series.push_back(new CCharterSerie(*s));
}

CCharterSeries::~CCharterSeries()
{
    Clear();
}

void CCharterSeries::Clear()
{
    for (CCharterSerie* s : m_series)
        delete s;
    m_series.clear();
}

CCharterSeries& CCharterSeries::operator=(const CCharterSeries& other)
{
    if (this == &other)
        return *this;
    Clear();
    for (const CCharterSerie* s : other.m_series)
        m_series.push_back(new CCharterSerie(*s));
    return *this;
}

void CCharterSeries::Initialize(CVistrel* chart)
{
    m_chart = chart;
    // All component series are removed first, then each serie is attached again in collection
    // order, with its position used as the fallback index.
    if (chart)
        chart->RemoveAllSeries();
    for (size_t i = 0; i < m_series.size(); ++i)
        m_series[i]->Initialize(chart, int(i));
}

int CCharterSeries::AddSerie(SeriesClassEnum cls, BarStyleEnum style, bool flag)
{
    int index = GetCount();
    auto* serie = new CCharterSerie(cls, style, flag);
    m_series.push_back(serie);
    serie->Initialize(m_chart, index);
    CString name;
    // A new serie is named after its index, so the third one is "Serie 2".
    name.Format("Serie %d", index);
    serie->SetName(name);
    return index;
}

void CCharterSeries::RemoveSerie(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    // A component series is removed only when the component has that many; a detached collection
    // removes only its own entry.
    if (m_chart && index < m_chart->SeriesCount())
        m_chart->RemoveSeries(index);
    delete m_series[size_t(index)];
    m_series.erase(m_series.begin() + index);
}

void CCharterSeries::InitCursorsValue(int cursors)
{
    // A count of 2 keeps every text. A count of 1 clears the second cursor's text and the range
    // texts, and a count of 0 also clears the first cursor's text.
    if (cursors >= 2)
        return;
    for (CCharterSerie* s : m_series) {
        SerieCursorsData& d = s->GetCursorsData();
        if (cursors == 0)
            d.valueText[0].Empty();
        d.valueText[1].Empty();
        d.minText.Empty();
        d.maxText.Empty();
        d.diffText.Empty();
    }
}

void CCharterSeries::Cursor1Values(long x)
{
    for (CCharterSerie* s : m_series)
        s->GetCursorValue(x, 0);
}

void CCharterSeries::Cursor2Values(long x)
{
    for (CCharterSerie* s : m_series)
        s->GetCursorValue(x, 1);
}

void CCharterSeries::CalcCursorsValues()
{
    for (CCharterSerie* s : m_series)
        s->CalcCursorValue();
}

int CCharterSeries::GetMousePoint(long x, long y, long* point) const
{
    constexpr int kTolerance = 4;
    // The first serie in collection order with a point within 4 pixels both across and down wins,
    // even if a later serie's point is closer.
    for (size_t i = 0; i < m_series.size(); ++i) {
        CChartSeries* series = m_series[i]->GetSerie();
        if (!series || !m_chart)
            continue;
        int count = series->Count();
        // Look only at the points whose times can fall within the tolerance, when ordered.
        int first = 0, last = count;
        // For ascending series, the pixels x minus 5 and x plus 5 become times. A lower-bound
        // search then finds the first point at or after the earlier time, and the range is
        // extended while points stay at or before the later time. The swap covers an axis that
        // runs right to left. Other series are scanned whole.
        if (series->GetOrder() == kChartOrderAscending && count > 0) {
            const CChartAxis& bottom = m_chart->BottomAxis();
            double t0 = bottom.CalcPosPoint(int(x) - kTolerance - 1),
                   t1 = bottom.CalcPosPoint(int(x) + kTolerance + 1);
            if (t0 > t1)
                std::swap(t0, t1);
            int lo = 0, hi = count;
            while (lo < hi) {
                int mid = lo + (hi - lo) / 2;
                if (series->XValue(mid) < t0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            first = lo;
            last = first;
            while (last < count && series->XValue(last) <= t1)
                ++last;
        }
        // Distances within the tolerance never exceed 8, so this start value loses to any of them.
        // A tie keeps the earlier point.
        int best = -1, bestDistance = 1 << 30;
        for (int p = first; p < last; ++p) {
            int px = series->CalcXPos(p), py = series->CalcYPos(p);
            int dx = std::abs(px - int(x)), dy = std::abs(py - int(y));
            if (py == -1 || dx > kTolerance || dy > kTolerance)
                continue;
            if (dx + dy < bestDistance) {
                best = p;
                bestDistance = dx + dy;
            }
        }
        if (best >= 0) {
            if (point)
                *point = best;
            return int(i);
        }
    }
    return -1;
}

void CCharterSeries::SetShowMSec(bool show)
{
    for (CCharterSerie* s : m_series)
        s->SetShowMSec(show);
}

bool CCharterSeries::operator==(const CCharterSeries& other) const
{
    // Series are compared pairwise in order, so the same series in another order count as
    // different.
    if (m_series.size() != other.m_series.size())
        return false;
    for (size_t i = 0; i < m_series.size(); ++i)
        if (*m_series[i] != *other.m_series[i])
            return false;
    return true;
}

CCharterSeries& CCharterSeries::operator<<(const CCharterSeries& other)
{
    // Settings are applied pair by pair up to the shorter length; any extra series keep their own
    // settings.
    for (size_t i = 0; i < m_series.size() && i < other.m_series.size(); ++i)
        *m_series[i] << *other.m_series[i];
    return *this;
}
