// Painting the chart through the drawing layer: panel, title, axes, series, the zoom rectangle,
// then the host's own drawing on the canvas.
#include "chartctl/chartgeometry.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace chartctl;

namespace {

// A font, pen or brush selected for a scope.
class Selected
{
public:
    // Selects the object and keeps the one it replaced; the destructor puts that one back before
    // deleting, since a GDI object must not be deleted while selected. Nested scopes unwind in
    // reverse, each restoring what the one before saw; copying is deleted because a copy would
    // restore and delete twice.
    Selected(CDC& dc, HGDIOBJ object) : m_dc(dc), m_object(object), m_old(dc.SelectObject(object)) {}
    ~Selected()
    {
        m_dc.SelectObject(m_old);
        ::DeleteObject(m_object);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    CDC& m_dc;
    HGDIOBJ m_object;
    HGDIOBJ m_old;
};

HFONT MakeFont(int height, int angle = 0)
{
    // Escapement and orientation take tenths of a degree, so 90 gives 900; width 0 lets the font
    // mapper choose the width for the height.
    return ::CreateFontA(height, 0, angle * 10, angle * 10, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                         kFace);
}

// A nice step (1, 2 or 5 times a power of ten) at least as large as `raw`.
double NiceStep(double raw)
{
    // power is the largest power of ten not above raw, and the first of 1, 2, 5 or 10 times it
    // that reaches raw is the step: 37 gives power 10 and step 50, 0.3 gives power 0.1 and step
    // 0.5.
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

// Collapses a polyline's vertices column by column: of the vertices that fall in one pixel
// column it keeps the first, the lowest, the highest and the last, in their order, which draws
// the same pixels as the whole run.
class ColumnReducer
{
public:
    explicit ColumnReducer(std::vector<POINT>& out) : m_out(out) {}
    // A vertex in the current run's column only updates it: m_seq numbers the run's vertices from
    // 0 for the first, and the strict comparisons keep the earliest of equal lows or highs. A
    // vertex in a new column flushes the run first, so the caller must Flush after the last
    // vertex.
    void Add(int x, int y)
    {
        if (m_count > 0 && x == m_x) {
            ++m_count;
            m_lastY = y;
            m_lastSeq = m_seq;
            if (y < m_minY) {
                m_minY = y;
                m_minSeq = m_seq;
            }
            if (y > m_maxY) {
                m_maxY = y;
                m_maxSeq = m_seq;
            }
            ++m_seq;
            return;
        }
        Flush();
        m_x = x;
        m_firstY = m_lastY = m_minY = m_maxY = y;
        m_count = 1;
        m_seq = 1;
        m_minSeq = m_maxSeq = m_lastSeq = 0;
    }
    void Flush()
    {
        if (m_count == 0)
            return;
        // Emits the first, then the low and the high in the order they came, skipping either when
        // it is the first or the last vertex, then the last: ys 10, 3, 8, 12, 7 in one column give
        // 10, 3, 12, 7.
        Emit(m_firstY);
        if (m_count > 1) {
            int aSeq = m_minSeq, aY = m_minY, bSeq = m_maxSeq, bY = m_maxY;
            if (bSeq < aSeq) {
                std::swap(aSeq, bSeq);
                std::swap(aY, bY);
            }
            if (aSeq != 0 && aSeq != m_lastSeq)
                Emit(aY);
            if (bSeq != 0 && bSeq != m_lastSeq && bSeq != aSeq)
                Emit(bY);
            Emit(m_lastY);
        }
        m_count = 0;
    }

private:
    void Emit(int y)
    {
        // Drops a point equal to the one just written, which also removes repeats across runs.
        if (!m_out.empty() && m_out.back().x == m_x && m_out.back().y == y)
            return;
        m_out.push_back(POINT{m_x, y});
    }
    std::vector<POINT>& m_out;
    int m_x = 0, m_firstY = 0, m_lastY = 0, m_minY = 0, m_maxY = 0;
    int m_count = 0, m_seq = 0, m_minSeq = 0, m_maxSeq = 0, m_lastSeq = 0;
};

void DrawPath(CDC& dc, std::vector<POINT>& path)
{
    // Polyline needs two points; a path of one draws nothing and is dropped, and clearing lets the
    // next segment start fresh.
    if (path.size() >= 2)
        dc.Polyline(path.data(), int(path.size()));
    path.clear();
}

// A mark's text: lines broken at CR, LF or both.
std::string MarkLines(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // CR and CR LF both become one LF; a lone LF is kept.
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::vector<double> CChartControl::AxisLabels(const CChartAxis& axis, int pixels, double* stepOut) const
{
    std::vector<double> labels;
    // Ordered ends make a reversed axis give the same labels.
    double lo = std::min(axis.m_minimum, axis.m_maximum), hi = std::max(axis.m_minimum, axis.m_maximum);
    if (stepOut)
        *stepOut = 0;
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return labels;
    // A range without length or an axis without pixels gets one label at its end and a step of 0,
    // which turns off minor ticks.
    if (hi - lo <= 0 || !std::isfinite(hi - lo) || pixels <= 0) {
        labels.push_back(lo);
        return labels;
    }
    double step = axis.m_increment;
    // The axis's increment is used when positive and giving at most kMaxLabels labels; otherwise
    // labels are spaced by the first label's text width plus 16 pixels on a horizontal axis, or
    // two label cells on a vertical one, and count is how many spaces fit, at least one.
    if (!(step > 0) || (hi - lo) / step > kMaxLabels) {
        int spacing =
            axis.m_horizontal ? TextWidth(AxisLabelText(axis, lo)) + 16 : 2 * CellHeight(kLabelFontHeight);
        double count = std::max(1, pixels / std::max(spacing, 1));
        double raw = (hi - lo) / count;
        step = 0;
        // A horizontal axis takes TimeStepSpan's spans in code order until one reaches raw or a
        // span of 0 ends them; if none does, a raw of a year or more steps by 365 times NiceStep
        // of the years (raw 800 gives 1825) and the rest by NiceStep.
        if (axis.m_horizontal)
            for (int code = 0; step < raw; ++code) {
                double span = TimeStepSpan(code);
                if (span == 0)
                    break;
                step = span;
            }
        if (step < raw)
            step = axis.m_horizontal && raw >= 365 ? 365 * NiceStep(raw / 365) : NiceStep(raw);
    }
    if (!(step > 0) || !std::isfinite(step))
        return labels;
    // The first label is the first multiple of step at or above lo; the 1e-9 slack keeps a lo that
    // divides to just above a whole number by rounding from being skipped. Each label is first +
    // k*step rather than a running sum, so rounding does not build up.
    double first = std::ceil(lo / step - 1e-9) * step;
    for (int k = 0; k < kMaxLabels; ++k) {
        double value = first + k * step;
        if (value > hi + step * 1e-9)
            break;
        // Steps of ten and tenths leave rounding noise: a label at zero reads 0.
        labels.push_back(std::fabs(value) < step * 1e-9 ? 0.0 : value);
    }
    if (stepOut)
        *stepOut = step;
    return labels;
}

std::string CChartControl::AxisLabelText(const CChartAxis& axis, double value) const
{
    if (axis.m_horizontal)
        return FormatChartDateTime(axis.m_dateTimeFormat, value, m_locale);
    return FormatChartNumber(axis.m_valueFormat, value, m_locale);
}

void CChartControl::DrawAxis(CDC& dc, const Geometry& g, const CChartAxis& axis, bool custom)
{
    const int cell = CellHeight(kLabelFontHeight);
    Selected font(dc, MakeFont(kLabelFontHeight));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(axis.m_labelsColor);
    Selected pen(dc, ::CreatePen(PS_SOLID, 1, axis.m_penColor));
    if (axis.m_horizontal) {
        // The top axis is known by identity with the control's top axis; its ticks and labels go
        // upwards, the bottom axis's downwards.
        bool top = &axis == m_axes[kChartTopAxis].get();
        int y = top ? g.top : g.bottom;
        int dir = top ? -1 : 1;
        dc.MoveTo(g.left, y);
        dc.LineTo(g.right + 1, y);
        double step = 0;
        std::vector<double> labels = AxisLabels(axis, g.right - g.left, &step);
        // A label stays inside the window: one centred past an edge is moved in, and one that then
        // comes within a few pixels of the label before it is left out (the last one is kept, its
        // neighbour left out in its place), so that the first and last times are read whole.
        struct SPlacedLabel
        {
            int left;
            int right;
            std::string text;
        };
        std::vector<SPlacedLabel> placed;
        const int windowWidth = std::max(m_width, 0);
        for (const double& value : labels) {
            int x = AxisPixel(g, axis, value);
            dc.MoveTo(x, y + dir);
            dc.LineTo(x, y + dir * (kTickLength + 1));
            std::string text = AxisLabelText(axis, value);
            const int width = int(dc.GetTextExtent(text.c_str(), int(text.size())).cx);
            // The label's left edge, centred on its tick and then held between 0 and the window
            // width less the label's width.
            const int left = std::clamp(x - width / 2, 0, std::max(0, windowWidth - width));
            const bool last = &value == &labels.back();
            // Only the last label removes earlier ones, and never the first; any other label too
            // close to the one before is not placed.
            while (!placed.empty() && left < placed.back().right + kLabelGap * 2 && last && placed.size() > 1)
                placed.pop_back();
            if (placed.empty() || left >= placed.back().right + kLabelGap * 2)
                placed.push_back({left, left + width, std::move(text)});
            // Minor ticks split each step into m_minorTicks + 1 parts: 4 on a step of 10 fall at
            // 2, 4, 6 and 8 past the label. They stop past the plot's right edge and are left out
            // when there are 200 labels or more.
            for (int m = 1; m <= axis.m_minorTicks && step > 0 && labels.size() < 200; ++m) {
                int mx = AxisPixel(g, axis, value + step * m / (axis.m_minorTicks + 1));
                if (mx > g.right)
                    break;
                dc.MoveTo(mx, y + dir);
                dc.LineTo(mx, y + dir * (kMinorTickLength + 1));
            }
        }
        // Labels are drawn only after every overlap check; TA_LEFT because each left edge is
        // already worked out.
        dc.SetTextAlign(TA_LEFT | (top ? TA_BOTTOM : TA_TOP));
        for (const SPlacedLabel& label : placed)
            dc.TextOut(label.left, y + dir * (kTickLength + kLabelGap), label.text.c_str(),
                       int(label.text.size()));
        dc.SetTextAlign(TA_CENTER | (top ? TA_BOTTOM : TA_TOP));
        if (!axis.m_title.empty()) {
            dc.SetTextColor(axis.m_titleColor);
            // The title sits one label cell further out than the labels.
            int ty = y + dir * (kTickLength + 2 * kLabelGap + cell);
            dc.TextOut((g.left + g.right) / 2, ty, axis.m_title.c_str(), int(axis.m_title.size()));
        }
        return;
    }
    int lower = 0, upper = 0;
    AxisSpan(g, axis, lower, upper);
    // A custom axis takes its side from m_otherSide and stands m_position percent of the plot
    // width in from that side: 25 on a plot from 100 to 500 puts a left one at 200.
    bool right = custom ? axis.m_otherSide : &axis == m_axes[kChartRightAxis].get();
    int x = custom ? ClampPixel(right ? g.right - axis.m_position * (g.right - g.left) / 100
                                      : g.left + axis.m_position * (g.right - g.left) / 100)
                   : (right ? g.right : g.left);
    int dir = right ? 1 : -1;
    dc.MoveTo(x, upper);
    dc.LineTo(x, lower + 1);
    double step = 0;
    std::vector<double> labels = AxisLabels(axis, lower - upper, &step);
    dc.SetTextAlign((right ? TA_LEFT : TA_RIGHT) | TA_TOP);
    int widest = 0;
    for (double value : labels) {
        int y = AxisPixel(g, axis, value);
        dc.MoveTo(x + dir, y);
        dc.LineTo(x + dir * (kTickLength + 1), y);
        std::string text = AxisLabelText(axis, value);
        // Half a cell up centres the text on its tick; widest lets the title stand clear of the
        // longest label.
        dc.TextOut(x + dir * (kTickLength + kLabelGap), y - cell / 2, text.c_str(), int(text.size()));
        widest = std::max(widest, int(dc.GetTextExtent(text.c_str(), int(text.size())).cx));
        for (int m = 1; m <= axis.m_minorTicks && step > 0 && labels.size() < 200; ++m) {
            int my = AxisPixel(g, axis, value + step * m / (axis.m_minorTicks + 1));
            // y grows downwards, so a minor tick above upper is past the axis's top.
            if (my < upper)
                break;
            dc.MoveTo(x + dir, my);
            dc.LineTo(x + dir * (kMinorTickLength + 1), my);
        }
    }
    if (!axis.m_title.empty()) {
        Selected titleFont(dc, MakeFont(kLabelFontHeight, axis.m_titleAngle));
        dc.SetTextColor(axis.m_titleColor);
        int outside = kTickLength + 2 * kLabelGap + widest + 2;
        // At 90 degrees the title reads upwards, centred on the axis's middle, and on the left
        // moves a further cell out because the glyphs extend rightwards from the reference point;
        // any other angle puts it above the axis's top.
        if (axis.m_titleAngle == 90) {
            // The text reads upwards: its cell's top faces the left.
            dc.SetTextAlign(TA_CENTER | TA_TOP);
            int tx = right ? x + outside : x - outside - cell;
            dc.TextOut(tx, (upper + lower) / 2, axis.m_title.c_str(), int(axis.m_title.size()));
        } else {
            dc.SetTextAlign((right ? TA_LEFT : TA_RIGHT) | TA_BOTTOM);
            dc.TextOut(x, upper - kLabelGap, axis.m_title.c_str(), int(axis.m_title.size()));
        }
    }
}

void CChartControl::DrawSeries(CDC& dc, const Geometry& g, int index)
{
    const CChartSeries& s = *m_series[size_t(index)];
    if (!s.m_active || s.m_points.empty())
        return;
    const CChartAxis& bottom = *m_axes[kChartBottomAxis];
    const CChartAxis& vertical = SeriesAxis(s);
    size_t first = 0, last = 0;
    // first and last bound, as [first, last), the points VisibleRange finds for the bottom axis's
    // range; every pass below walks only those.
    s.VisibleRange(bottom.m_minimum, bottom.m_maximum, first, last);

    const AxisMap xs = MapAxis(g, bottom), ys = MapAxis(g, vertical);
    auto px = [&xs](double t) { return xs.Pixel(t); };
    auto py = [&ys](double v) { return ys.Pixel(v); };
    const int vMid = ys.middle;

    {
        // Colours are masked to their low 24 bits, the RGB bytes a COLORREF holds.
        Selected pen(dc, ::CreatePen(PS_SOLID, s.m_width, s.m_color & 0xFFFFFF));
        std::vector<POINT> path;
        ColumnReducer reducer(path);
        bool have = false;
        int prevX = 0, prevY = 0;
        for (size_t i = first; i < last; ++i) {
            const ChartPoint& p = s.m_points[i];
            if (!std::isfinite(p.value) || !std::isfinite(p.time)) {
                // A value that is no number is a gap in the line.
                reducer.Flush();
                DrawPath(dc, path);
                have = false;
                continue;
            }
            int x = px(p.time), y = py(p.value);
            // An extra corner before each point: an inverted series moves to the new y at the
            // previous x first, a stair series to the new x at the previous y first.
            if (have && s.m_inverted)
                reducer.Add(prevX, y);
            else if (have && s.m_stairs)
                reducer.Add(x, prevY);
            reducer.Add(x, y);
            have = true;
            prevX = x;
            prevY = y;
        }
        reducer.Flush();
        DrawPath(dc, path);
    }

    if (s.m_pointers) {
        Selected pen(dc, ::CreatePen(PS_SOLID, 1, 0));
        int lastX = INT32_MIN, lastY = INT32_MIN;
        for (size_t i = first; i < last; ++i) {
            const ChartPoint& p = s.m_points[i];
            if (!std::isfinite(p.value) || !std::isfinite(p.time))
                continue;
            int x = px(p.time), y = py(p.value);
            // A point on the same pixel as the one just marked is not drawn again; the square
            // covers x-3 to x+3 because Rectangle leaves out its right and bottom edges.
            if (x == lastX && y == lastY)
                continue;
            lastX = x;
            lastY = y;
            Selected brush(
                dc, ::CreateSolidBrush((p.color == kChartDefaultColor ? s.m_color : p.color) & 0xFFFFFF));
            dc.Rectangle(x - 3, y - 3, x + 4, y + 4);
        }
    }

    if (s.m_marks && m_sink) {
        // Every visible point is asked for its text, but no more than this a paint.
        constexpr size_t kMaxMarks = size_t(1) << 20;
        Selected font(dc, MakeFont(kLabelFontHeight));
        Selected pen(dc, ::CreatePen(PS_SOLID, 1, 0));
        Selected brush(dc, ::CreateSolidBrush(RGB(255, 255, 192)));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(0);
        for (size_t i = first; i < last && i - first < kMaxMarks; ++i) {
            std::string text;
            m_sink->OnGetSeriesMark(index, int(i), text);
            // The host may have changed the series from its handler: look again.
            if (index >= SeriesCount() || m_series[size_t(index)].get() != &s)
                return;
            if (text.empty() || i >= s.m_points.size())
                continue;
            const ChartPoint& p = s.m_points[i];
            // A point whose value is not a number gets its mark at the vertical axis's middle
            // pixel.
            int x = px(p.time), y = std::isfinite(p.value) ? py(p.value) : vMid;
            std::string lines = MarkLines(text);
            CRect box(0, 0, 0, 0);
            // DT_CALCRECT only measures; the box adds 3 pixels each side and 2 above and below,
            // stands 8 pixels above the point, and is held within g.width and g.height.
            dc.DrawText(lines.c_str(), int(lines.size()), &box, DT_CALCRECT | DT_NOPREFIX);
            int w = box.Width() + 6, h = box.Height() + 4;
            int left = std::clamp(x - w / 2, 0, std::max(0, g.width - w));
            int top = std::clamp(y - 8 - h, 0, std::max(0, g.height - h));
            dc.Rectangle(left, top, left + w, top + h);
            CRect inner(left + 3, top + 2, left + w - 3, top + h - 2);
            dc.DrawText(lines.c_str(), int(lines.size()), &inner, DT_NOPREFIX);
        }
    }
}

void CChartControl::Draw(CDC& dc, int width, int height)
{
    // m_drawing makes a Draw started while one runs, such as one from the host's OnAfterDraw,
    // return at once.
    if (width <= 0 || height <= 0 || m_drawing)
        return;
    m_drawing = true;
    AutoScale();
    Geometry g = ComputeGeometry(width, height);
    int saved = dc.SaveDC();
    dc.FillSolidRect(CRect(0, 0, width, height), m_panelColor);

    if (!m_title.empty()) {
        Selected font(dc, MakeFont(m_titleHeight));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(m_titleColor);
        dc.SetTextAlign(TA_CENTER | TA_TOP);
        int cell = CellHeight(m_titleHeight);
        // Each title line sits one cell below the one before.
        for (size_t i = 0; i < m_title.size(); ++i)
            dc.TextOut(width / 2, g.titleTop + 3 + int(i) * cell, m_title[i].c_str(), int(m_title[i].size()));
    }

    // Grids under everything else.
    auto grid = [&](const CChartAxis& axis) {
        if (!axis.m_grid || !axis.m_visible)
            return;
        Selected pen(dc, ::CreatePen(PS_DOT, 1, RGB(128, 128, 128)));
        if (axis.m_horizontal) {
            for (double value : AxisLabels(axis, g.right - g.left, nullptr)) {
                int x = AxisPixel(g, axis, value);
                dc.MoveTo(x, g.top);
                dc.LineTo(x, g.bottom);
            }
        } else {
            int lower = 0, upper = 0;
            AxisSpan(g, axis, lower, upper);
            for (double value : AxisLabels(axis, lower - upper, nullptr)) {
                int y = AxisPixel(g, axis, value);
                dc.MoveTo(g.left, y);
                dc.LineTo(g.right, y);
            }
        }
    };
    for (const auto& axis : m_axes)
        grid(*axis);
    for (const auto& axis : m_custom)
        grid(*axis);

    {
        int inner = dc.SaveDC();
        // Series are clipped to the plot area; +1 because a clip rectangle leaves out its right
        // and bottom edges.
        dc.IntersectClipRect(g.left, g.top, g.right + 1, g.bottom + 1);
        for (int i = 0; i < SeriesCount(); ++i)
            DrawSeries(dc, g, i);
        dc.RestoreDC(inner);
    }

    for (int i = 0; i < 4; ++i)
        if (m_axes[i]->m_visible)
            DrawAxis(dc, g, *m_axes[i], false);
    for (const auto& axis : m_custom)
        if (axis->m_visible)
            DrawAxis(dc, g, *axis, true);

    if (m_drag == Drag::Zoom) {
        Selected pen(dc, ::CreatePen(PS_DOT, 1, 0));
        dc.SelectStockObject(NULL_BRUSH);
        // Outline only: the null brush leaves the inside unfilled, and +1 takes in the far corner,
        // which Rectangle would leave out.
        dc.Rectangle(std::min(m_dragX, m_lastX), std::min(m_dragY, m_lastY), std::max(m_dragX, m_lastX) + 1,
                     std::max(m_dragY, m_lastY) + 1);
    }
    dc.RestoreDC(saved);

    // The canvas draws only while m_dc points at this dc, during OnAfterDraw; this SaveDC and
    // RestoreDC undo whatever the host and the canvas change on the dc.
    if (m_sink) {
        int before = dc.SaveDC();
        m_canvas.m_dc = &dc;
        m_sink->OnAfterDraw();
        m_canvas.m_dc = nullptr;
        dc.RestoreDC(before);
    }
    m_drawing = false;
}

// ---- the canvas

void CChartCanvas::MoveTo(int x, int y)
{
    if (m_dc)
        m_dc->MoveTo(x, y);
}

void CChartCanvas::LineTo(int x, int y)
{
    if (!m_dc)
        return;
    // A pen is built from the canvas's current style, width and colour for each line, and deleted
    // once the old pen is back.
    HPEN pen = ::CreatePen(m_penStyle, m_penWidth, m_penColor & 0xFFFFFF);
    HGDIOBJ old = m_dc->SelectObject(pen);
    m_dc->LineTo(x, y);
    m_dc->SelectObject(old);
    ::DeleteObject(pen);
}

void CChartCanvas::TextOut(int x, int y, const std::string& text)
{
    if (!m_dc)
        return;
    HFONT font = MakeFont(m_fontHeight);
    HGDIOBJ old = m_dc->SelectObject(font);
    m_dc->SetTextAlign(TA_LEFT | TA_TOP);
    m_dc->SetTextColor(m_fontColor & 0xFFFFFF);
    m_dc->SetBkColor(m_brushColor & 0xFFFFFF);
    // A BS_NULL brush style draws text without a background; any other fills it with the brush
    // colour.
    m_dc->SetBkMode(m_brushStyle == BS_NULL ? TRANSPARENT : OPAQUE);
    m_dc->TextOut(x, y, text.c_str(), int(text.size()));
    m_dc->SelectObject(old);
    ::DeleteObject(font);
}
