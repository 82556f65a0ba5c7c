// The charting component's model: axes, series, settings, the layout, zoom and scroll by the
// mouse, and the window that shows it.
#include "chartctl/chartgeometry.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace chartctl {

// Caches the measured row height per font height under a static mutex, and the lock stays held
// across the GDI calls. Unmeasured estimates are returned without being cached, so a later call
// can still measure.
int CellHeight(int fontHeight)
{
    static std::mutex lock;
    static std::map<int, int> cells;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cells.find(fontHeight);
    if (it != cells.end())
        return it->second;
    // The estimate: a negative height -12 gives 15, zero gives 16, and a positive height is used
    // as it stands.
    int cell = fontHeight < 0 ? -fontHeight + 3 : (fontHeight == 0 ? 16 : fontHeight);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HFONT font = ::CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kFace);
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICA metrics{};
    bool measured = ::GetTextMetricsA(dc, &metrics);
    if (measured)
        cell = int(metrics.tmHeight);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
    // Without a Qt application no text is measured: keep the estimate but do not remember it.
    if (measured)
        cells.emplace(fontHeight, cell);
    return cell;
}

// Measures every time with no cache. If measuring fails, it falls back to 6 pixels per character,
// so "12.5" gives 24.
int TextWidth(const std::string& text, int fontHeight)
{
    HDC dc = ::CreateCompatibleDC(nullptr);
    HFONT font = ::CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kFace);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    if (!::GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size))
        size.cx = LONG(text.size()) * 6;
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
    return int(size.cx);
}

} // namespace chartctl

using namespace chartctl;

// ---- axes

void CChartAxis::Changed() const
{
    // Every axis change goes through the control, which repaints only when auto repaint is on.
    m_control->Changed();
}

// AutoScale runs while m_automatic is still true, so the range it computes from the data is what
// the axis keeps once it stops scaling automatically.
void CChartAxis::SetAutomatic(bool automatic)
{
    // Switched off, the axis keeps the range it shows.
    if (!automatic)
        m_control->AutoScale();
    m_automatic = automatic;
    Changed();
}

// AutoScale first, so an automatic axis reports the range of the current data rather than the
// range from its last layout.
double CChartAxis::GetMinimum() const
{
    m_control->AutoScale();
    return m_minimum;
}

double CChartAxis::GetMaximum() const
{
    m_control->AutoScale();
    return m_maximum;
}

// Values are stored as given, with no ordering check; equal values make MapAxis treat the axis as
// flat.
void CChartAxis::SetMinMax(double minimum, double maximum)
{
    m_automatic = false;
    m_minimum = minimum;
    m_maximum = maximum;
    Changed();
}

void CChartAxis::SetIncrement(double increment)
{
    // A NaN, infinite, zero or negative increment is stored as 0.
    m_increment = std::isfinite(increment) && increment > 0 ? increment : 0;
    Changed();
}

// Generates a setter that stores the value without checks and then notifies the control.
#define QX_CHART_SETTER(Class, Name, Type, member)                                                           \
    void Class::Name(Type value)                                                                             \
    {                                                                                                        \
        member = value;                                                                                      \
        Changed();                                                                                           \
    }

QX_CHART_SETTER(CChartAxis, SetVisible, bool, m_visible)
QX_CHART_SETTER(CChartAxis, SetOtherSide, bool, m_otherSide)
QX_CHART_SETTER(CChartAxis, SetGridVisible, bool, m_grid)
QX_CHART_SETTER(CChartAxis, SetPenColor, COLORREF, m_penColor)
QX_CHART_SETTER(CChartAxis, SetLabelsFontColor, COLORREF, m_labelsColor)
QX_CHART_SETTER(CChartAxis, SetTitleFontColor, COLORREF, m_titleColor)
QX_CHART_SETTER(CChartAxis, SetValueFormat, const std::string&, m_valueFormat)
QX_CHART_SETTER(CChartAxis, SetDateTimeFormat, const std::string&, m_dateTimeFormat)
QX_CHART_SETTER(CChartAxis, SetTitle, const std::string&, m_title)

namespace {
// Percentages from outside stay within what a picture can use.
double Percent(double value, double limit)
{
    // NaN and infinities become 0, and other values are limited to plus or minus limit, so 2500
    // with limit 1000 gives 1000.
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0;
}
} // namespace

void CChartAxis::SetPositionPercent(double percent)
{
    m_position = Percent(percent, 1000);
    Changed();
}

void CChartAxis::SetStartPosition(double percent)
{
    m_start = Percent(percent, 1000);
    Changed();
}

void CChartAxis::SetEndPosition(double percent)
{
    m_end = Percent(percent, 1000);
    Changed();
}

void CChartAxis::SetMinorTickCount(int count)
{
    // Limited to 0 to 100 minor ticks.
    m_minorTicks = std::clamp(count, 0, 100);
    Changed();
}

void CChartAxis::SetTitleAngle(int angle)
{
    // Only 90 is kept; any other angle, such as 45, becomes 0.
    m_titleAngle = angle == 90 ? 90 : 0;
    Changed();
}

// The four standard axes sit on the plot edges. A custom axis sits m_position percent of the plot
// width in from the left, or in from the right when m_otherSide is set. With a plot from 100 to
// 500 and 25 percent, the offset is 100, so the axis is at 200, or at 400 on the other side.
int CChartAxis::Position() const
{
    CChartControl::Geometry g = m_control->ComputeGeometry(m_control->m_width, m_control->m_height);
    if (this == m_control->m_axes[kChartBottomAxis].get())
        return g.bottom;
    if (this == m_control->m_axes[kChartTopAxis].get())
        return g.top;
    if (this == m_control->m_axes[kChartLeftAxis].get())
        return g.left;
    if (this == m_control->m_axes[kChartRightAxis].get())
        return g.right;
    double offset = m_position * (g.right - g.left) / 100;
    return ClampPixel(m_otherSide ? g.right - offset : g.left + offset);
}

// Pixel to value on this axis, after AutoScale, using a geometry computed fresh from the control's
// current size.
double CChartAxis::CalcPosPoint(int pixel) const
{
    m_control->AutoScale();
    return m_control->AxisValue(m_control->ComputeGeometry(m_control->m_width, m_control->m_height), *this,
                                pixel);
}

// Value to pixel, with the same fresh AutoScale and geometry as CalcPosPoint.
int CChartAxis::CalcPosValue(double value) const
{
    m_control->AutoScale();
    return m_control->AxisPixel(m_control->ComputeGeometry(m_control->m_width, m_control->m_height), *this,
                                value);
}

// Returns the width of the widest label that AxisLabels would produce for the axis's current pixel
// length. Horizontal axes use the plot width, and vertical ones the span from AxisSpan.
int CChartAxis::MaxLabelsWidth() const
{
    m_control->AutoScale();
    CChartControl::Geometry g = m_control->ComputeGeometry(m_control->m_width, m_control->m_height);
    int pixels = 0;
    if (m_horizontal) {
        pixels = g.right - g.left;
    } else {
        int lower = 0, upper = 0;
        m_control->AxisSpan(g, *this, lower, upper);
        // lower is the pixel with the larger y, because y grows downward, so this difference is
        // the positive length.
        pixels = lower - upper;
    }
    double step = 0;
    std::vector<double> labels = m_control->AxisLabels(*this, pixels, &step);
    int widest = 0;
    for (double value : labels)
        widest = std::max(widest, TextWidth(m_control->AxisLabelText(*this, value)));
    return widest;
}

// ---- series

void CChartSeries::Changed() const
{
    m_control->Changed();
}

namespace {
// Any order other than descending compares as ascending.
bool Before(double a, double b, int order)
{
    return order == kChartOrderDescending ? a > b : a < b;
}
} // namespace

// Rejects NaN times, while infinite times are accepted but left out of the extent. Returns the
// index the point was inserted at, or -1 with the last error set.
int CChartSeries::AddXY(double time, double value, const std::string& label, COLORREF color)
{
    // A time that is no number has no place in an ordered list: it would break every search.
    if (std::isnan(time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    size_t at = m_points.size();
    // The append path avoids a search. Otherwise upper_bound places the point after any points
    // with an equal time, so for times 1, 3, 5 a new 3 goes to index 2.
    if (m_order != kChartOrderNone && !m_points.empty() && Before(time, m_points.back().time, m_order))
        at = size_t(
            std::upper_bound(m_points.begin(), m_points.end(), time,
                             [this](double t, const ChartPoint& p) { return Before(t, p.time, m_order); }) -
            m_points.begin());
    try {
        m_points.insert(m_points.begin() + std::ptrdiff_t(at), ChartPoint{time, value, color, label});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    // The extent is updated here only while it is valid; after a Delete it stays invalid until
    // Extent rebuilds it. The value bounds start empty at plus and minus infinity until a finite
    // value arrives.
    if (m_extentValid && std::isfinite(time)) {
        if (!m_hasExtent) {
            m_minTime = m_maxTime = time;
            m_minValue = std::numeric_limits<double>::infinity();
            m_maxValue = -m_minValue;
            m_hasExtent = true;
        }
        m_minTime = std::min(m_minTime, time);
        m_maxTime = std::max(m_maxTime, time);
        if (std::isfinite(value)) {
            m_minValue = std::min(m_minValue, value);
            m_maxValue = std::max(m_maxValue, value);
        }
    }
    Changed();
    return int(at);
}

// shrink_to_fit also frees the memory. The extent becomes valid and empty, so the next AddXY can
// update it directly.
void CChartSeries::Clear()
{
    m_points.clear();
    m_points.shrink_to_fit();
    m_hasExtent = false;
    m_extentValid = true;
    Changed();
}

// Out-of-range indices are ignored. The extent is only marked stale, so Extent pays for the rescan
// later.
void CChartSeries::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_points.erase(m_points.begin() + index);
    m_extentValid = false;
    Changed();
}

// An out-of-range index gives 0.0, which cannot be told apart from a stored 0.
double CChartSeries::XValue(int index) const
{
    return index >= 0 && index < Count() ? m_points[size_t(index)].time : 0.0;
}

double CChartSeries::YValue(int index) const
{
    return index >= 0 && index < Count() ? m_points[size_t(index)].value : 0.0;
}

// Looks for an exact time match and returns -1 when there is none. An unordered series returns the
// first match found by a scan. An ordered one uses lower_bound, which gives the first point in a
// run of equal times. A NaN time is never found.
int CChartSeries::Locate(double time) const
{
    if (m_order == kChartOrderNone) {
        for (size_t i = 0; i < m_points.size(); ++i)
            if (m_points[i].time == time)
                return int(i);
        return -1;
    }
    auto it = std::lower_bound(m_points.begin(), m_points.end(), time,
                               [this](const ChartPoint& p, double t) { return Before(p.time, t, m_order); });
    return it != m_points.end() && it->time == time ? int(it - m_points.begin()) : -1;
}

// Unknown codes become kChartOrderNone. The points are re-sorted only when switching to an ordered
// mode, and the stable sort keeps equal times in insertion order. Switching to none leaves the
// points as they are.
void CChartSeries::SetOrder(int order)
{
    order = order == kChartOrderAscending || order == kChartOrderDescending ? order : kChartOrderNone;
    if (order != m_order && order != kChartOrderNone)
        std::stable_sort(m_points.begin(), m_points.end(), [order](const ChartPoint& a, const ChartPoint& b) {
            return Before(a.time, b.time, order);
        });
    m_order = order;
    Changed();
}

QX_CHART_SETTER(CChartSeries, SetColor, COLORREF, m_color)
QX_CHART_SETTER(CChartSeries, SetValueFormat, const std::string&, m_valueFormat)
QX_CHART_SETTER(CChartSeries, SetVerticalAxis, int, m_axis)
QX_CHART_SETTER(CChartSeries, SetStairs, bool, m_stairs)
QX_CHART_SETTER(CChartSeries, SetInvertedStairs, bool, m_inverted)
QX_CHART_SETTER(CChartSeries, SetPointerVisible, bool, m_pointers)
QX_CHART_SETTER(CChartSeries, SetMarksVisible, bool, m_marks)
QX_CHART_SETTER(CChartSeries, SetActive, bool, m_active)

void CChartSeries::SetLineWidth(int width)
{
    // Limited to 1 to 100.
    m_width = std::clamp(width, 1, 100);
    Changed();
}

std::string CChartSeries::FormattedValue(double value) const
{
    return FormatChartNumber(m_valueFormat, value, m_control->m_locale);
}

// Rebuilds the cached time and value bounds lazily, in a const method. A point with a non-finite
// time is skipped. A point with a finite time but a non-finite value widens only the time bounds,
// so the value bounds can stay empty even when m_hasExtent is true.
void CChartSeries::Extent() const
{
    if (m_extentValid)
        return;
    m_hasExtent = false;
    m_minValue = std::numeric_limits<double>::infinity();
    m_maxValue = -m_minValue;
    for (const ChartPoint& p : m_points) {
        if (!std::isfinite(p.time))
            continue;
        if (!m_hasExtent) {
            m_minTime = m_maxTime = p.time;
            m_hasExtent = true;
        }
        m_minTime = std::min(m_minTime, p.time);
        m_maxTime = std::max(m_maxTime, p.time);
        if (std::isfinite(p.value)) {
            m_minValue = std::min(m_minValue, p.value);
            m_maxValue = std::max(m_maxValue, p.value);
        }
    }
    m_extentValid = true;
}

// Sets first and last as a half-open index range, and an unordered or empty series gives all
// points. For ascending times 0 to 9 with t0=3.5 and t1=6.2, the searches give 4 and 7, widened to
// 3 and 8, which covers points 3 to 7.
void CChartSeries::VisibleRange(double t0, double t1, size_t& first, size_t& last) const
{
    first = 0;
    last = m_points.size();
    if (m_order == kChartOrderNone || m_points.empty())
        return;
    double lo = std::min(t0, t1), hi = std::max(t0, t1);
    auto cmp = [this](const ChartPoint& p, double t) { return Before(p.time, t, m_order); };
    auto rcmp = [this](double t, const ChartPoint& p) { return Before(t, p.time, m_order); };
    // One point beyond each end, so that lines into the plot from outside are drawn.
    if (m_order == kChartOrderAscending) {
        first = size_t(std::lower_bound(m_points.begin(), m_points.end(), lo, cmp) - m_points.begin());
        last = size_t(std::upper_bound(m_points.begin(), m_points.end(), hi, rcmp) - m_points.begin());
    } else {
        // In descending order the larger time comes first, so the search for first starts at hi.
        first = size_t(std::lower_bound(m_points.begin(), m_points.end(), hi, cmp) - m_points.begin());
        last = size_t(std::upper_bound(m_points.begin(), m_points.end(), lo, rcmp) - m_points.begin());
    }
    first = first > 0 ? first - 1 : 0;
    last = std::min(last + 1, m_points.size());
}

// Times always map through the bottom axis; an invalid index gives -1.
int CChartSeries::CalcXPos(int index) const
{
    if (index < 0 || index >= Count())
        return -1;
    return m_control->Axis(kChartBottomAxis).CalcPosValue(m_points[size_t(index)].time);
}

int CChartSeries::CalcYPos(int index) const
{
    if (index < 0 || index >= Count())
        return -1;
    // Values map through whichever axis SeriesAxis picks for this series.
    return m_control->SeriesAxis(*this).CalcPosValue(m_points[size_t(index)].value);
}

// Returns the point within 3 pixels of the click on both axes with the smallest dx plus dy, and
// the first one found wins ties. A point at (103,201) clicked at (100,200) has a distance of 4 and
// qualifies.
int CChartSeries::Clicked(int x, int y) const
{
    constexpr int kTolerance = 3;
    if (m_points.empty())
        return -1;
    // One mapping for the whole search: an unordered list is walked point by point.
    m_control->AutoScale();
    CChartControl::Geometry g = m_control->ComputeGeometry(m_control->m_width, m_control->m_height);
    const CChartAxis& bottom = *m_control->m_axes[kChartBottomAxis];
    CChartControl::AxisMap xs = m_control->MapAxis(g, bottom),
                           ys = m_control->MapAxis(g, m_control->SeriesAxis(*this));
    size_t first = 0, last = 0;
    // The time window is one pixel wider than the tolerance on each side, and VisibleRange then
    // adds one more point at each end.
    VisibleRange(m_control->AxisValue(g, bottom, x - kTolerance - 1),
                 m_control->AxisValue(g, bottom, x + kTolerance + 1), first, last);
    int best = -1, bestDistance = std::numeric_limits<int>::max();
    for (size_t i = first; i < last; ++i) {
        const ChartPoint& p = m_points[i];
        if (!std::isfinite(p.value) || !std::isfinite(p.time))
            continue;
        int dx = std::abs(xs.Pixel(p.time) - x), dy = std::abs(ys.Pixel(p.value) - y);
        if (dx <= kTolerance && dy <= kTolerance && dx + dy < bestDistance) {
            best = int(i);
            bestDistance = dx + dy;
        }
    }
    return best;
}

// ---- the control

CChartControl::CChartControl()
{
    // Four standard axes, where only the top and bottom axes are horizontal.
    for (int i = 0; i < 4; ++i)
        m_axes[i].reset(new CChartAxis(this, i == kChartTopAxis || i == kChartBottomAxis));
    // No series draws against the top or right axis: they show only when asked to.
    m_axes[kChartTopAxis]->m_visible = false;
    m_axes[kChartRightAxis]->m_visible = false;
}

CChartControl::~CChartControl()
{
    if (m_hWnd)
        DestroyWindow();
}

namespace {
// The registered class procedure only defers to DefWindowProcA.
LRESULT CALLBACK ChartDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(window, message, wParam, lParam);
}
} // namespace

// Registration happens once, through thread-safe static initialisation. The result of
// RegisterClassA is not checked, so the name is returned either way.
const char* CChartControl::ClassName()
{
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.style = CS_DBLCLKS;
        cls.lpfnWndProc = ChartDefaultProc;
        cls.lpszClassName = "QxChartControl";
        cls.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        ::RegisterClassA(&cls);
        return "QxChartControl";
    }();
    return name;
}

// WS_CHILD is always added. The size is read from the client rectangle, so m_width and m_height
// hold the real size before the first WM_SIZE.
BOOL CChartControl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CWnd::Create(ClassName(), "", style | WS_CHILD, rect, parent, id))
        return FALSE;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    m_width = int(client.right);
    m_height = int(client.bottom);
    return TRUE;
}

void CChartControl::SetLocale(const ChartLocale& locale)
{
    m_locale = locale;
    Changed();
}

// With auto repaint off, changes are stored but appear only at the next explicit Repaint or paint.
void CChartControl::Changed()
{
    if (m_autoRepaint)
        Repaint();
}

// Negative sizes become 0. With a window, only the top-left corner is converted to parent
// coordinates, so the window keeps its place and gets the new size. Without a window, the sink
// hears only of a real change.
void CChartControl::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (m_hWnd) {
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        ::ScreenToClient(::GetParent(m_hWnd), reinterpret_cast<POINT*>(&r));
        ::MoveWindow(m_hWnd, r.left, r.top, width, height, TRUE);
        return; // WM_SIZE does the rest
    }
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    if (m_sink)
        m_sink->OnResize();
}

// m_invalidated is cleared by WM_PAINT, so at most one invalidation is outstanding at a time.
void CChartControl::Repaint()
{
    if (!m_hWnd)
        return;
    // Asked while painting (a host laying out in OnAfterDraw): another paint follows this one.
    if (m_drawing) {
        m_repaintAfter = true;
        return;
    }
    // Adding points asks for a paint each time; one pending is enough.
    if (!m_invalidated) {
        m_invalidated = true;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CChartControl::SetAutoRepaint(bool on)
{
    m_autoRepaint = on;
}

// Sending WM_SETCURSOR shows the new cursor at once instead of on the next mouse move, but only
// while the pointer is over the window or the window holds capture.
void CChartControl::SetCursorCode(int code)
{
    m_cursorCode = code;
    if (!m_hWnd)
        return;
    POINT p{};
    ::GetCursorPos(&p);
    if (::WindowFromPoint(p) == m_hWnd || ::GetCapture() == m_hWnd)
        ::SendMessageA(m_hWnd, WM_SETCURSOR, WPARAM(m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// Returns the step in days. Code 6 is 300 seconds, which gives about 0.00347; a code outside the
// table gives 0.
double CChartControl::TimeStepSpan(int code)
{
    // Our table of time steps, in seconds.
    static const double kSteps[] = {1,          5,          10,         15,          30,         60,
                                    300,        600,        900,        1800,        3600,       7200,
                                    6 * 3600,   43200,      86400,      2 * 86400,   3 * 86400,  7 * 86400,
                                    15 * 86400, 30 * 86400, 60 * 86400, 182 * 86400, 365 * 86400};
    if (code < 0 || code >= int(std::size(kSteps)))
        return 0;
    return kSteps[code] / 86400.0;
}

void CChartControl::TitleClear()
{
    m_title.clear();
    Changed();
}

// After 32 lines, further lines are dropped without error, though a repaint is still requested.
void CChartControl::TitleAdd(const std::string& line)
{
    constexpr size_t kMaxTitleLines = 32;
    if (m_title.size() < kMaxTitleLines)
        m_title.push_back(line);
    Changed();
}

void CChartControl::SetTitleFontColor(COLORREF color)
{
    m_titleColor = color;
    Changed();
}

void CChartControl::SetTitleFontHeight(int height)
{
    // Limited to -200 to 200, the same signed height convention that CellHeight uses.
    m_titleHeight = std::clamp(height, -200, 200);
    Changed();
}

void CChartControl::SetPanelColor(COLORREF color)
{
    // Only the low 24 bits are kept, so any high byte is dropped.
    m_panelColor = color & 0xFFFFFF;
    Changed();
}

// Slots 0 to 3 are left, top, right and bottom, the order ComputeGeometry reads them in, and each
// margin is 0 to 100 percent.
#define QX_CHART_MARGIN(Name, slot)                                                                          \
    void CChartControl::Name(int percent)                                                                    \
    {                                                                                                        \
        m_margins[slot] = std::clamp(percent, 0, 100);                                                       \
        Changed();                                                                                           \
    }
QX_CHART_MARGIN(SetMarginLeft, 0)
QX_CHART_MARGIN(SetMarginTop, 1)
QX_CHART_MARGIN(SetMarginRight, 2)
QX_CHART_MARGIN(SetMarginBottom, 3)

void CChartControl::SetScrollMode(int mode)
{
    // Modes 1 and 3 are kept and anything else becomes 0. Mode 0 stops right-drag scrolling in
    // MouseDown, and only mode 3 also scrolls vertically in ScrollBy.
    m_scrollMode = mode == 1 || mode == 3 ? mode : 0;
}

void CChartControl::SetZoomAllowed(bool allowed)
{
    m_zoomAllowed = allowed;
}

CChartAxis& CChartControl::Axis(int index)
{
    // Out-of-range indices are clamped, so 7 gives axis 3 and -1 gives axis 0.
    return *m_axes[std::clamp(index, 0, 3)];
}

// Returns the new axis's index; removing an earlier custom axis shifts this index down.
int CChartControl::AddCustomAxis()
{
    auto axis = std::unique_ptr<CChartAxis>(new CChartAxis(this, false));
    m_custom.push_back(std::move(axis));
    Changed();
    return int(m_custom.size()) - 1;
}

// Series hold axis numbers, not pointers. After a removal, a series' m_axis names whichever axis
// now has that index, or the left axis if none does.
void CChartControl::RemoveCustomAxis(int index)
{
    if (index < 0 || index >= CustomAxisCount())
        return;
    m_custom.erase(m_custom.begin() + index);
    Changed();
}

void CChartControl::RemoveAllCustomAxes()
{
    m_custom.clear();
    Changed();
}

CChartAxis* CChartControl::CustomAxis(int index)
{
    return index >= 0 && index < CustomAxisCount() ? m_custom[size_t(index)].get() : nullptr;
}

// Returns the new series' index; removals shift the indices of later series.
int CChartControl::AddSeries(int cls)
{
    m_series.push_back(std::unique_ptr<CChartSeries>(new CChartSeries(this, cls)));
    Changed();
    return int(m_series.size()) - 1;
}

void CChartControl::RemoveSeries(int index)
{
    if (index < 0 || index >= SeriesCount())
        return;
    m_series.erase(m_series.begin() + index);
    Changed();
}

void CChartControl::RemoveAllSeries()
{
    m_series.clear();
    Changed();
}

CChartSeries* CChartControl::Series(int index)
{
    return index >= 0 && index < SeriesCount() ? m_series[size_t(index)].get() : nullptr;
}

// m_axis indexes the custom axes; any other value, negative or too large, means the left axis.
const CChartAxis& CChartControl::SeriesAxis(const CChartSeries& series) const
{
    if (series.m_axis >= 0 && series.m_axis < int(m_custom.size()))
        return *m_custom[size_t(series.m_axis)];
    return *m_axes[kChartLeftAxis];
}

// ---- layout

void CChartControl::AutoScale()
{
    // For an automatic axis, takes the union of the extents of the active series it accepts. When
    // no series has bounds, so lo stays above hi, the axis keeps its previous range.
    auto scale = [this](CChartAxis& axis, bool times, auto&& takes) {
        if (!axis.m_automatic)
            return;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const auto& s : m_series) {
            if (!s->m_active || !takes(*s))
                continue;
            s->Extent();
            if (!s->m_hasExtent)
                continue;
            lo = std::min(lo, times ? s->m_minTime : s->m_minValue);
            hi = std::max(hi, times ? s->m_maxTime : s->m_maxValue);
        }
        if (lo <= hi) {
            axis.m_minimum = lo;
            axis.m_maximum = hi;
        }
    };
    auto all = [](const CChartSeries&) { return true; };
    // Both horizontal axes scale to the times of every active series. The right axis is never
    // scaled here.
    scale(*m_axes[kChartBottomAxis], true, all);
    scale(*m_axes[kChartTopAxis], true, all);
    scale(*m_axes[kChartLeftAxis], false,
          [this](const CChartSeries& s) { return &SeriesAxis(s) == m_axes[kChartLeftAxis].get(); });
    for (size_t i = 0; i < m_custom.size(); ++i)
        scale(*m_custom[i], false, [i](const CChartSeries& s) { return s.m_axis == int(i); });
}

// Margins are percentages of the window, computed in 64 bits so large sizes do not overflow. With
// width 800, a left margin of 5 and a right margin of 10, the plot spans 40 to 720.
CChartControl::Geometry CChartControl::ComputeGeometry(int width, int height)
{
    Geometry g;
    g.width = width;
    g.height = height;
    int64_t w = width, h = height;
    g.left = int(w * m_margins[0] / 100);
    g.right = int(w - w * m_margins[2] / 100);
    g.titleTop = int(h * m_margins[1] / 100);
    g.top = g.titleTop;
    // Each title line takes one row of the title font, plus 7 pixels in all.
    if (!m_title.empty())
        g.top += int(m_title.size()) * CellHeight(m_titleHeight) + 7;
    g.bottom = int(h - h * m_margins[3] / 100);
    const CChartAxis& bottom = *m_axes[kChartBottomAxis];
    if (bottom.m_visible) {
        // Only the bottom axis reserves room: a tick, a gap and a label row, plus a second row
        // when it has a title.
        g.bottom -= kTickLength + kLabelGap + CellHeight(kLabelFontHeight);
        if (!bottom.m_title.empty())
            g.bottom -= CellHeight(kLabelFontHeight) + kLabelGap;
    }
    // A window too small for its margins keeps an empty plot rather than a turned one.
    g.right = std::max(g.right, g.left);
    g.bottom = std::max(g.bottom, g.top);
    return g;
}

ChartLayout CChartControl::Layout()
{
    AutoScale();
    Geometry g = ComputeGeometry(m_width, m_height);
    return ChartLayout{g.width, g.height, g.left, g.top, g.right, g.bottom};
}

// The left and right axes span the full plot height. Any other axis spans from m_start to m_end
// percent of the height, measured from the top. With a top of 50, a bottom of 450, a start of 0
// and an end of 50, upper is 50 and lower is 250.
void CChartControl::AxisSpan(const Geometry& g, const CChartAxis& axis, int& lower, int& upper) const
{
    if (&axis == m_axes[kChartLeftAxis].get() || &axis == m_axes[kChartRightAxis].get()) {
        lower = g.bottom;
        upper = g.top;
        return;
    }
    double height = g.bottom - g.top;
    upper = ClampPixel(g.top + height * axis.m_start / 100);
    lower = ClampPixel(g.top + height * axis.m_end / 100);
}

// Builds the linear map used for many conversions, so one geometry and one axis range serve a
// whole search.
CChartControl::AxisMap CChartControl::MapAxis(const Geometry& g, const CChartAxis& axis) const
{
    AxisMap map;
    double span = axis.m_maximum - axis.m_minimum;
    map.minimum = axis.m_minimum;
    // A zero, infinite or NaN span counts as flat, and its scale is 0.
    map.flat = !(span != 0) || !std::isfinite(span);
    if (axis.m_horizontal) {
        map.origin = g.left;
        map.middle = (g.left + g.right) / 2;
        map.scale = map.flat ? 0 : (g.right - g.left) / span;
    } else {
        int lower = 0, upper = 0;
        AxisSpan(g, axis, lower, upper);
        map.origin = lower;
        map.middle = (lower + upper) / 2;
        // Negative because screen y grows downward. With lower at 450, upper at 50 and a range of
        // 0 to 100, the scale is -4 pixels per unit.
        map.scale = map.flat ? 0 : -(lower - upper) / span;
    }
    return map;
}

int CChartControl::AxisPixel(const Geometry& g, const CChartAxis& axis, double value) const
{
    return MapAxis(g, axis).Pixel(value);
}

// The inverse of MapAxis, computed directly; it does not call AutoScale, so callers must do that
// first. With a plot from 100 to 500 and a range of 0 to 40, pixel 300 gives 20. Pixels outside
// the plot give values outside the range, and a plot of zero length gives the minimum.
double CChartControl::AxisValue(const Geometry& g, const CChartAxis& axis, int pixel) const
{
    double span = axis.m_maximum - axis.m_minimum;
    if (axis.m_horizontal)
        return g.right == g.left ? axis.m_minimum
                                 : axis.m_minimum + (pixel - g.left) * span / (g.right - g.left);
    int lower = 0, upper = 0;
    AxisSpan(g, axis, lower, upper);
    return lower == upper ? axis.m_minimum : axis.m_minimum + (lower - pixel) * span / (lower - upper);
}

// ---- zoom and scroll by the mouse

void CChartControl::SaveAxesOnce()
{
    // Only the first zoom or scroll saves the axes, so undo returns to the view before the whole
    // series of changes. AutoScale runs first so automatic axes save their real range.
    if (!m_saved.empty())
        return;
    AutoScale();
    for (const auto& axis : m_axes)
        m_saved.push_back({axis->m_automatic, axis->m_minimum, axis->m_maximum});
    for (const auto& axis : m_custom)
        m_saved.push_back({axis->m_automatic, axis->m_minimum, axis->m_maximum});
}

// Restores the standard axes from the first four entries and the custom axes by position. Custom
// axes added since the save are left alone, and entries for removed ones are skipped.
void CChartControl::UndoZoom()
{
    auto restore = [](CChartAxis& axis, const SavedAxis& saved) {
        axis.m_automatic = saved.automatic;
        axis.m_minimum = saved.minimum;
        axis.m_maximum = saved.maximum;
    };
    for (size_t i = 0; i < m_saved.size(); ++i) {
        if (i < 4)
            restore(*m_axes[i], m_saved[i]);
        else if (i - 4 < m_custom.size())
            restore(*m_custom[i - 4], m_saved[i]);
    }
    // With the saved list empty, the next zoom or scroll takes a fresh snapshot.
    m_saved.clear();
    Changed();
    if (m_sink)
        m_sink->OnUndoZoom();
}

// The bottom axis moves against dx, so the data follows the mouse. With a plot 400 pixels wide
// showing 0 to 40, dx=20 shifts the range by -2, to -2 to 38. Any axis that moves stops scaling
// automatically, and the top axis is not moved.
void CChartControl::ScrollBy(int dx, int dy)
{
    // Vertical motion alone counts only in mode 3.
    if (dx == 0 && (dy == 0 || m_scrollMode != 3))
        return;
    SaveAxesOnce();
    Geometry g = ComputeGeometry(m_width, m_height);
    auto shift = [](CChartAxis& axis, int pixels, int length) {
        if (length == 0 || pixels == 0)
            return;
        double by = pixels * (axis.m_maximum - axis.m_minimum) / length;
        axis.m_automatic = false;
        axis.m_minimum += by;
        axis.m_maximum += by;
    };
    shift(*m_axes[kChartBottomAxis], -dx, g.right - g.left);
    if (m_scrollMode == 3) {
        auto vertical = [&](CChartAxis& axis) {
            int lower = 0, upper = 0;
            AxisSpan(g, axis, lower, upper);
            shift(axis, dy, lower - upper);
        };
        vertical(*m_axes[kChartLeftAxis]);
        vertical(*m_axes[kChartRightAxis]);
        for (auto& axis : m_custom)
            vertical(*axis);
    }
    // Tells MouseUp that this drag really scrolled, so OnScroll fires only then.
    m_scrolled = true;
    Changed();
}

// The sink sees every press first, even outside the plot or during a drag. A drag starts only
// inside the plot rectangle, edges included.
void CChartControl::MouseDown(int button, int shift, int x, int y)
{
    if (m_sink)
        m_sink->OnMouseDown(button, shift, x, y);
    if (m_drag != Drag::None)
        return;
    // The host may have changed the settings from its handler: they decide now.
    Geometry g = ComputeGeometry(m_width, m_height);
    bool inside = x >= g.left && x <= g.right && y >= g.top && y <= g.bottom;
    if (!inside)
        return;
    if (button == kChartButtonLeft && m_zoomAllowed)
        m_drag = Drag::Zoom;
    else if (button == kChartButtonRight && m_scrollMode != 0)
        m_drag = Drag::Scroll;
    else
        return;
    m_dragX = m_lastX = x;
    m_dragY = m_lastY = y;
    m_scrolled = false;
}

// A zoom drag only records the moving corner and repaints. A scroll drag uses the change since the
// last event, so each move scrolls by a small step.
void CChartControl::MouseMove(int shift, int x, int y)
{
    if (m_sink)
        m_sink->OnMouseMove(shift, x, y);
    if (m_drag == Drag::Zoom) {
        m_lastX = x;
        m_lastY = y;
        Repaint();
    } else if (m_drag == Drag::Scroll) {
        int dx = x - m_lastX, dy = y - m_lastY;
        m_lastX = x;
        m_lastY = y;
        ScrollBy(dx, dy);
    }
}

// Only the release of the button that started a drag ends it. A sink's OnMouseUp still follows
// every release.
void CChartControl::MouseUp(int button, int shift, int x, int y)
{
    // A drag shorter than this is a click.
    constexpr int kMinimumDrag = 3;
    if (m_drag == Drag::Zoom && button == kChartButtonLeft) {
        m_drag = Drag::None;
        int dx = x - m_dragX, dy = y - m_dragY;
        // Dragging down and to the right by at least 3 pixels on both axes zooms only the bottom
        // axis to the dragged x span. With the mapping from AxisValue, a drag from pixel 100 to
        // 300 gives 0 to 20.
        if (dx >= kMinimumDrag && dy >= kMinimumDrag) {
            SaveAxesOnce();
            Geometry g = ComputeGeometry(m_width, m_height);
            CChartAxis& bottom = *m_axes[kChartBottomAxis];
            double from = AxisValue(g, bottom, m_dragX), to = AxisValue(g, bottom, x);
            bottom.m_automatic = false;
            bottom.m_minimum = from;
            bottom.m_maximum = to;
            Changed();
            if (m_sink)
                m_sink->OnZoom();
        } else if (dx <= -kMinimumDrag && dy <= -kMinimumDrag) {
            // Dragging up and to the left by at least 3 pixels undoes every zoom and scroll.
            UndoZoom();
        } else {
            // Anything shorter or diagonal the other way only repaints, which removes whatever the
            // zoom drag showed.
            Repaint();
        }
    } else if (m_drag == Drag::Scroll && button == kChartButtonRight) {
        m_drag = Drag::None;
        if (m_scrolled && m_sink)
            m_sink->OnScroll();
    }
    if (m_sink)
        m_sink->OnMouseUp(button, shift, x, y);
}

void CChartControl::DblClick()
{
    if (m_sink)
        m_sink->OnDblClick();
}

// ---- the window

namespace {
int ShiftOf(WPARAM keys)
{
    return (keys & MK_SHIFT ? kChartShift : 0) | (keys & MK_CONTROL ? kChartControl : 0);
}
// Both the horizontal-size and split codes use the west-east size cursor; unknown codes give the
// arrow.
LPCSTR CursorOf(int code)
{
    switch (code) {
    case kChartCursorHorizontalSize:
    case kChartCursorSplit:
        return IDC_SIZEWE;
    case kChartCursorHand:
        return IDC_HAND;
    default:
        return IDC_ARROW;
    }
}
} // namespace

LRESULT CChartControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Signed 16-bit, so positions left of or above the window while it holds capture come out
    // negative: a low word of 0xFFFB gives -5.
    int x = int(short(LOWORD(lParam))), y = int(short(HIWORD(lParam)));
    switch (message) {
    case WM_ERASEBKGND:
        // Reports the background as erased, so nothing is cleared before WM_PAINT.
        return 1;
    case WM_PAINT: {
        // Cleared before drawing, so a Repaint made from here on can invalidate again.
        m_invalidated = false;
        {
            // The inner scope ends the paint DC before m_repaintAfter is handled, so the follow-up
            // invalidation comes after this paint has finished.
            CPaintDC dc(this);
            Draw(dc, m_width, m_height);
        }
        if (m_repaintAfter) {
            m_repaintAfter = false;
            Repaint();
        }
        return 0;
    }
    case WM_SIZE:
        // The sizes are unsigned 16-bit words; an unchanged size is ignored.
        if (m_width == LOWORD(lParam) && m_height == HIWORD(lParam))
            return 0;
        m_width = LOWORD(lParam);
        m_height = HIWORD(lParam);
        // The same bookkeeping as Repaint, but this invalidates even when auto repaint is off,
        // because a resize always needs a new picture.
        m_invalidated = true;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        if (m_sink)
            m_sink->OnResize();
        return 0;
    case WM_SETCURSOR:
        // Sets the chart cursor only over the client area; other hit-test codes go to the default
        // handling.
        if (LOWORD(lParam) == HTCLIENT) {
            ::SetCursor(::LoadCursorA(nullptr, CursorOf(m_cursorCode)));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        ::SetCapture(m_hWnd);
        MouseDown(message == WM_LBUTTONDOWN
                      ? kChartButtonLeft
                      : (message == WM_RBUTTONDOWN ? kChartButtonRight : kChartButtonMiddle),
                  ShiftOf(wParam), x, y);
        return 0;
    case WM_MOUSEMOVE:
        MouseMove(ShiftOf(wParam), x, y);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        MouseUp(message == WM_LBUTTONUP ? kChartButtonLeft
                                        : (message == WM_RBUTTONUP ? kChartButtonRight : kChartButtonMiddle),
                ShiftOf(wParam), x, y);
        // Releases capture only when no button is still held, as reported in wParam with this
        // release.
        if (::GetCapture() == m_hWnd && !(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)))
            ::ReleaseCapture();
        return 0;
    case WM_LBUTTONDBLCLK:
        DblClick();
        return 0;
    case WM_CAPTURECHANGED:
        // Losing capture abandons any drag without a zoom, undo or scroll event, then continues to
        // the default handling.
        m_drag = Drag::None;
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
