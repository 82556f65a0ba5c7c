/* Figures far larger than the clip box, and pens far wider than it: the work follows what can be
 * seen, the pixels in view stay those of GDI's rules. */
#include "gditest.h"

#include "gdi/shapes.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>
#include <tuple>

namespace {

constexpr int kHuge = 1 << 30;

// Generous: before the bound these calls took seconds to minutes each.
constexpr auto kLimit = std::chrono::seconds(20);

struct Drawing
{
    const char* name;
    std::function<void(HDC)> draw;
};

const Drawing kHugeFigures[] = {
    {"Chord", [](HDC dc) { Chord(dc, -kHuge, -kHuge + 32, kHuge, kHuge + 32, 0, 0, 10, 0); }},
    {"Pie", [](HDC dc) { Pie(dc, -kHuge, -kHuge + 32, kHuge, kHuge + 32, 0, 0, 10, 0); }},
    {"Arc", [](HDC dc) { Arc(dc, -kHuge, -kHuge + 32, kHuge, kHuge + 32, 0, 0, 10, 0); }},
    {"Ellipse", [](HDC dc) { Ellipse(dc, -kHuge, -kHuge + 32, kHuge, kHuge + 32); }},
    {"Ellipse at its top", [](HDC dc) { Ellipse(dc, -kHuge, 20, kHuge, kHuge); }},
    {"RoundRect", [](HDC dc) { RoundRect(dc, -kHuge, -kHuge, kHuge, kHuge + 32, kHuge, kHuge); }},
    {"Polygon",
     [](HDC dc) {
         POINT p[] = {{-kHuge, -kHuge}, {kHuge, 20}, {-kHuge, kHuge}};
         Polygon(dc, p, 3);
     }},
};

struct PenCase
{
    const char* name;
    std::function<HPEN()> make;
};

HPEN Geometric(DWORD style, DWORD width)
{
    LOGBRUSH lb{BS_SOLID, RGB(0, 160, 0), 0};
    return ExtCreatePen(PS_GEOMETRIC | PS_SOLID | style, width, &lb, 0, nullptr);
}

const PenCase kHugePens[] = {
    {"pen of 10^9", [] { return CreatePen(PS_SOLID, 1000000000, RGB(200, 0, 0)); }},
    {"geometric round pen of 10^9", [] { return Geometric(PS_ENDCAP_ROUND | PS_JOIN_ROUND, 1000000000); }},
    {"geometric square mitred pen of 10^9",
     [] { return Geometric(PS_ENDCAP_SQUARE | PS_JOIN_MITER, 1000000000); }},
};

class Bounded : public SurfaceTest
{
protected:
    /* Runs the drawing on a worker; false when it has not ended within the limit (the worker is
     * then left behind: the process is failing anyway). */
    bool EndsInTime(const std::function<void()>& draw)
    {
        auto task = std::make_shared<std::packaged_task<void()>>(draw);
        std::future<void> done = task->get_future();
        std::thread([task] { (*task)(); }).detach();
        return done.wait_for(kLimit) == std::future_status::ready;
    }

    /* Draws a figure of an ellipse whose top is on row `top` a thousand times, then checks
     * rows about it. */
    void DrawHuge(const Drawing& d, int top);
};

} // namespace

TEST_F(Bounded, HugeFiguresWithHugePensEndAtOnce)
{
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(m_dc, brush);
    for (const PenCase& p : kHugePens) {
        HPEN pen = p.make();
        HGDIOBJ old = SelectObject(m_dc, pen);
        for (const Drawing& d : kHugeFigures) {
            SCOPED_TRACE(std::string(p.name) + ", " + d.name);
            HDC dc = m_dc;
            EXPECT_TRUE(EndsInTime([&] { d.draw(dc); }));
        }
        SelectObject(m_dc, old);
        DeleteObject(pen);
    }
    SelectObject(m_dc, oldBrush);
    DeleteObject(brush);
}

TEST_F(Bounded, HugePenCoversWhatAWideEnoughPenCovers)
{
    // On a 64-pixel surface, a pen of 400 already reaches past every pixel from any point of
    // these figures: a wider one paints exactly the same.
    const Drawing small[] = {
        {"Ellipse", [](HDC dc) { Ellipse(dc, 10, 12, 50, 40); }},
        {"Arc", [](HDC dc) { Arc(dc, 10, 12, 50, 40, 50, 26, 30, 12); }},
        {"Pie", [](HDC dc) { Pie(dc, 10, 12, 50, 40, 50, 26, 30, 12); }},
        {"RoundRect", [](HDC dc) { RoundRect(dc, 10, 12, 50, 40, 12, 8); }},
        {"Polyline",
         [](HDC dc) {
             POINT p[] = {{10, 10}, {50, 20}, {20, 50}};
             Polyline(dc, p, 3);
         }},
        {"flat line",
         [](HDC dc) {
             POINT p[] = {{20, 30}, {40, 30}};
             Polyline(dc, p, 2);
         }},
    };
    const std::function<HPEN(int)> pens[] = {
        [](int w) { return CreatePen(PS_SOLID, w, RGB(200, 0, 0)); },
        [](int w) { return Geometric(PS_ENDCAP_FLAT | PS_JOIN_ROUND, DWORD(w)); },
        [](int w) { return Geometric(PS_ENDCAP_SQUARE | PS_JOIN_MITER, DWORD(w)); },
    };
    for (size_t k = 0; k < std::size(pens); ++k) {
        for (const Drawing& d : small) {
            SCOPED_TRACE(std::string(d.name) + ", pen " + std::to_string(k));
            QImage images[2];
            for (int i = 0; i < 2; ++i) {
                m_image.fill(0xFFFFFFFF);
                HPEN pen = pens[k](i == 0 ? 400 : 1000000000);
                HGDIOBJ old = SelectObject(m_dc, pen);
                HDC dc = m_dc;
                ASSERT_TRUE(EndsInTime([&] { d.draw(dc); }));
                SelectObject(m_dc, old);
                DeleteObject(pen);
                images[i] = m_image.copy();
            }
            EXPECT_TRUE(images[0] == images[1]);
        }
    }
}

TEST_F(Bounded, CutOutlineKeepsItsJoinWhereItStarts)
{
    // A wide pen strokes only the part of an outline near the surface. A closed outline whose
    // first point is in view and whose other points lie far off is cut into a piece that ends
    // and starts there: the pen still joins it there, as the same outline started elsewhere is
    // joined.
    const POINT points[] = {{30, 20}, {100000, 30}, {40, 100000}, {30, 20}, {100000, 30}};
    const std::function<HPEN()> pens[] = {
        [] { return Geometric(PS_ENDCAP_SQUARE | PS_JOIN_MITER, 11); },
        [] { return Geometric(PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 11); },
        [] { return Geometric(PS_ENDCAP_ROUND | PS_JOIN_MITER, 11); },
    };
    for (size_t k = 0; k < std::size(pens); ++k) {
        SCOPED_TRACE("pen " + std::to_string(k));
        QImage images[2];
        for (int i = 0; i < 2; ++i) {
            m_image.fill(0xFFFFFFFF);
            HPEN pen = pens[k]();
            HGDIOBJ old = SelectObject(m_dc, pen);
            HGDIOBJ oldBrush = SelectObject(m_dc, GetStockObject(NULL_BRUSH));
            Polygon(m_dc, points + i, 3); // from the point in view, then from one far off
            SelectObject(m_dc, oldBrush);
            SelectObject(m_dc, old);
            DeleteObject(pen);
            images[i] = m_image.copy();
        }
        EXPECT_TRUE(images[0] == images[1]);
        EXPECT_NE(images[0].pixel(30, 20) & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST_F(Bounded, HugeCurvesAreMadeOnlyWhereTheyShow)
{
    // The top of an ellipse 2^31 pixels wide runs flat along its row across the surface (it
    // drops by less than a millionth of a pixel): the outline on that row, the inside below;
    // the surface's centre below the row and above it.
    for (int top : {20, 50}) {
        const Drawing curves[] = {
            {"Ellipse", [top](HDC dc) { Ellipse(dc, -kHuge, top, kHuge, kHuge); }},
            {"Chord", [top](HDC dc) { Chord(dc, -kHuge, top, kHuge, kHuge, kHuge, 0, -kHuge, 0); }},
            {"Pie", [top](HDC dc) { Pie(dc, -kHuge, top, kHuge, kHuge, kHuge, 0, -kHuge, 0); }},
            {"Pie turned",
             [top](HDC dc) {
                 SetArcDirection(dc, AD_CLOCKWISE);
                 Pie(dc, -kHuge, top, kHuge, kHuge, -kHuge, 0, kHuge, 0);
                 SetArcDirection(dc, AD_COUNTERCLOCKWISE);
             }},
            {"RoundRect", [top](HDC dc) { RoundRect(dc, -kHuge, top, kHuge, kHuge, kHuge, kHuge); }},
            {"Arc", [top](HDC dc) { Arc(dc, -kHuge, top, kHuge, kHuge, kHuge, 0, -kHuge, 0); }},
        };
        for (const Drawing& d : curves) {
            SCOPED_TRACE(std::string(d.name) + " from row " + std::to_string(top));
            DrawHuge(d, top);
        }
    }
}

void Bounded::DrawHuge(const Drawing& d, int top)
{
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
    HGDIOBJ oldBrush = SelectObject(m_dc, brush);
    HGDIOBJ oldPen = SelectObject(m_dc, pen);
    {
        m_image.fill(0xFFFFFFFF);
        HDC dc = m_dc;
        // Before the bound a thousand of them took most of a minute.
        ASSERT_TRUE(EndsInTime([&] {
            for (int i = 0; i < 1000; ++i)
                d.draw(dc);
        }));
        bool filled = std::string(d.name) != "Arc";
        for (int y : {0, top - 1, top, top + 1, 63}) {
            COLORREF want = y < top    ? RGB(255, 255, 255)
                            : y == top ? RGB(200, 0, 0)
                            : filled   ? RGB(0, 0, 255)
                                       : RGB(255, 255, 255);
            for (int x : {0, 31, 63})
                EXPECT_EQ(At(x, y), want) << x << "," << y;
        }
    }
    SelectObject(m_dc, oldPen);
    SelectObject(m_dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

namespace {

constexpr int kBig = 100000000;

/* A surface at the centre of curves 10^8 pixels across. */
class BoundedWide : public SurfaceTest
{
protected:
    BoundedWide() : SurfaceTest(200, 200) {}
    ~BoundedWide() override { qxgdi::SetStrokedSegments(m_strokedSegments); }

    /* Draws with the pen (deleted after) and a blue brush on a white surface. */
    void DrawWith(HPEN pen, const std::function<void(HDC)>& draw)
    {
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        HGDIOBJ oldBrush = SelectObject(m_dc, brush);
        HGDIOBJ oldPen = SelectObject(m_dc, pen);
        m_image.fill(0xFFFFFFFF);
        draw(m_dc);
        SelectObject(m_dc, oldPen);
        SelectObject(m_dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }

    const size_t m_strokedSegments = qxgdi::SetStrokedSegments(8192);
};

} // namespace

TEST_F(BoundedWide, RoundPenAsWideAsAHugeCurveEndsAtOnce)
{
    // Every segment of the curve comes within the pen's reach of the surface, none holds it
    // whole: the cover is worked out over the surface, not stroked segment by segment. The
    // ellipse's points lie 10^8 - 1/2 from (99.5, 99.5); a pen 100 narrower than its diameter
    // leaves a hole of radius 49.5 there (the chords stray from the curve by 10^-4).
    const int l = 100 - kBig, r = 100 + kBig;
    struct Case
    {
        const char* name;
        int narrower; // than the curve's diameter
        bool filled;  // the brush shows in the hole
        std::function<void(HDC)> draw;
    };
    const Case cases[] = {
        {"Ellipse", 0, true, [=](HDC dc) { Ellipse(dc, l, l, r, r); }},
        {"Ellipse with a hole", 100, true, [=](HDC dc) { Ellipse(dc, l, l, r, r); }},
        {"Arc with a hole", 100, false, [=](HDC dc) { Arc(dc, l, l, r, r, 100, l, 100, l); }},
        {"RoundRect", 0, true, [=](HDC dc) { RoundRect(dc, l, l, r, r, 2 * kBig, 2 * kBig); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawWith(CreatePen(PS_SOLID, 2 * kBig - c.narrower, RGB(200, 0, 0)), c.draw);
        const double radius = c.narrower / 2.0 - 0.5;
        const COLORREF hole = c.filled ? RGB(0, 0, 255) : RGB(255, 255, 255);
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                double d = std::hypot(x - 99.5, y - 99.5);
                if (std::abs(d - radius) > 0.01 && At(x, y) != (d < radius ? hole : RGB(200, 0, 0)))
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(BoundedWide, RoundCoverKeepsToTheStrokesEdge)
{
    // Worked out directly, a round pen is the set of pixels within half its width of the
    // figure; the toolkit strokes flattened curves. On figures small enough to stroke whole the
    // two agree but for pixels on the stroke's edge, whatever the width.
    const int c = 100;
    const std::pair<const char*, std::function<void(HDC)>> figures[] = {
        {"Ellipse", [](HDC dc) { Ellipse(dc, 40, 52, 160, 130); }},
        {"Arc", [](HDC dc) { Arc(dc, 40, 52, 160, 130, 160, 90, 100, 52); }},
        {"Pie", [](HDC dc) { Pie(dc, 40, 52, 160, 130, 160, 90, 100, 52); }},
        {"RoundRect", [](HDC dc) { RoundRect(dc, 40, 52, 160, 130, 30, 20); }},
        {"Polyline",
         [](HDC dc) {
             POINT p[] = {{40, 40}, {160, 70}, {60, 160}, {61, 160}};
             Polyline(dc, p, 4);
         }},
        {"Polygon of a dot",
         [](HDC dc) {
             POINT p[] = {{100, 100}, {100, 100}};
             Polygon(dc, p, 2);
         }},
        {"circle round the surface", [=](HDC dc) { Ellipse(dc, c - 1000, c - 1000, c + 1000, c + 1000); }},
        {"arc across the surface", [=](HDC dc) { Arc(dc, c - 700, 20, c + 700, 1420, 0, 0, 200, 0); }},
    };
    for (const auto& [name, draw] : figures) {
        for (int width : {2, 3, 8, 13, 61, 1950, 2000}) {
            SCOPED_TRACE(std::string(name) + ", pen " + std::to_string(width));
            QImage images[2];
            for (int k = 0; k < 2; ++k) {
                qxgdi::SetStrokedSegments(k == 0 ? 0 : SIZE_MAX);
                DrawWith(CreatePen(PS_SOLID, width, RGB(200, 0, 0)), draw);
                images[k] = m_image.copy();
            }
            const QImage& stroked = images[1];
            auto pen = [&](int x, int y) {
                return x >= 0 && y >= 0 && x < 200 && y < 200 && (stroked.pixel(x, y) & 0xFFFFFF) == 0xC80000;
            };
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 200; ++x) {
                    if (images[0].pixel(x, y) == stroked.pixel(x, y))
                        continue;
                    bool in = false, out = false;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            (pen(x + dx, y + dy) ? in : out) = true;
                    EXPECT_TRUE(in && out) << x << "," << y << " is off the edge";
                }
            }
        }
    }
}

namespace {

/* A closed polygon of `n` points round (100, 100), every other one `dent` pixels further in. */
std::vector<POINT> GearRoundTheSurface(int radius, int dent, int n)
{
    std::vector<POINT> p;
    for (int i = 0; i < n; ++i) {
        double a = 2 * 3.14159265358979323846 * i / n, rr = radius - (i % 2 ? dent : 0);
        p.push_back(POINT{100 + int(std::lround(rr * std::cos(a))), 100 + int(std::lround(rr * std::sin(a)))});
    }
    return p;
}

} // namespace

TEST_F(BoundedWide, RoundPenRoundAHugeConvexFigureKeepsItsPixels)
{
    // A form may draw these at every update pass: a closed convex outline holding the whole
    // surface, a round pen wider than the surface and nearly as wide as the figure. The short
    // way round such an outline must paint exactly what the general cover paints; outlines it
    // does not take (a concave one) go the general way.
    const int l = 100 - kBig, r = 100 + kBig;
    struct Case
    {
        const char* name;
        int width;
        bool showsBare; // some pixels lie beyond the pen's reach
        std::function<void(HDC)> draw;
    };
    const Case cases[] = {
        {"circle with a hole", 2 * kBig - 100, true, [=](HDC dc) { Ellipse(dc, l, l, r, r); }},
        {"circle whose hole is off the centre", 2 * kBig - 100, true,
         [=](HDC dc) { Ellipse(dc, l + 37, l - 23, r + 37, r - 23); }},
        {"flat ellipse with a hole", kBig - 120, true,
         [=](HDC dc) { Ellipse(dc, l, 100 - kBig / 2, r, 100 + kBig / 2); }},
        {"circle wholly covered", 2 * kBig, false, [=](HDC dc) { Ellipse(dc, l, l, r, r); }},
        {"round rectangle with a hole", 2 * kBig - 90, true,
         [=](HDC dc) { RoundRect(dc, l, l, r, r, kBig / 2, kBig / 3); }},
        {"chord with a hole", kBig - 60, true,
         [=](HDC dc) { Chord(dc, l, 100 - kBig / 2, r, 100 + 3 * kBig / 2, r, 100 + kBig / 2, l, 100 + kBig / 2); }},
        {"concave gear with a hole", 2 * kBig - 2100, true,
         [=](HDC dc) {
             std::vector<POINT> p = GearRoundTheSurface(kBig, 1000, 2000);
             Polygon(dc, p.data(), int(p.size()));
         }},
    };
    // Whole ellipses and outlines of arcs go by their flattened outlines here, as the other
    // figures do.
    const bool ellipseCover = qxgdi::SetEllipseCover(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage images[2];
        for (int k = 0; k < 2; ++k) {
            bool was = qxgdi::SetConvexCover(k == 0);
            DrawWith(CreatePen(PS_SOLID, c.width, RGB(200, 0, 0)), c.draw);
            qxgdi::SetConvexCover(was);
            images[k] = m_image.copy();
        }
        bool same = true, bare = false;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                same = same && images[0].pixel(x, y) == images[1].pixel(x, y);
                bare = bare || (images[0].pixel(x, y) & 0xFFFFFF) != 0xC80000;
            }
        }
        EXPECT_TRUE(same);
        EXPECT_EQ(bare, c.showsBare);
    }
    qxgdi::SetEllipseCover(ellipseCover);
}

namespace {

/* The distance from (px, py) to the ellipse about (cx, cy) with radii rx, ry: the least over
 * the parameter, from a grid and each of its dips refined (a point near the centre of a flat
 * ellipse has two). */
double DistanceToEllipse(double px, double py, double cx, double cy, double rx, double ry)
{
    const double X = px - cx, Y = py - cy, kTurn = 2 * 3.14159265358979323846;
    auto d = [&](double t) { return std::hypot(X - rx * std::cos(t), Y - ry * std::sin(t)); };
    constexpr int kGrid = 256;
    double g[kGrid];
    for (int i = 0; i < kGrid; ++i)
        g[i] = d(kTurn * i / kGrid);
    double best = HUGE_VAL;
    for (int i = 0; i < kGrid; ++i) {
        if (g[i] > g[(i + 1) % kGrid] || g[i] > g[(i + kGrid - 1) % kGrid])
            continue;
        double a = kTurn * (i - 1) / kGrid, b = kTurn * (i + 1) / kGrid;
        for (int k = 0; k < 100; ++k) {
            double m1 = a + (b - a) * 0.382, m2 = b - (b - a) * 0.382;
            (d(m1) < d(m2) ? b : a) = d(m1) < d(m2) ? m2 : m1;
        }
        best = std::min({best, d(a), g[i]});
    }
    return best;
}

/* An ellipse in pixel bounds l..r x t..b (as Ellipse draws it) and the round pen round it. */
struct RoundEllipse
{
    const char* name;
    long long l, t, r, b;
    int width;
    DWORD style;    // of CreatePen
    RECT clip;      // empty: none
    DWORD join = 0; // a geometric pen with flat ends and this join, when not 0 (PS_JOIN_ROUND)

    double Cx() const { return (double(l) + double(r)) / 2; }
    double Cy() const { return (double(t) + double(b)) / 2; }
    double Rx() const { return (double(r) - double(l)) / 2; }
    double Ry() const { return (double(b) - double(t)) / 2; }
    /* Whether a pixel's sample (a hair right and below its point, as the fill rule ties) lies
     * within `slack` of the pen's edge. */
    bool OnEdge(int x, int y, double slack) const
    {
        return std::abs(DistanceToEllipse(x + 1e-6, y + 1e-8, Cx(), Cy(), Rx(), Ry()) - width / 2.0) <= slack;
    }
};

class BoundedEllipse : public BoundedWide
{
protected:
    void Draw(const RoundEllipse& e)
    {
        if (e.clip.right > e.clip.left)
            IntersectClipRect(m_dc, e.clip.left, e.clip.top, e.clip.right, e.clip.bottom);
        // Inside-frame pens shrink the rectangle; the cases give the ellipse's own bounds.
        int in = e.style == PS_INSIDEFRAME ? e.width / 2 : 0,
            out = e.style == PS_INSIDEFRAME ? (e.width - 1) / 2 : 0;
        LOGBRUSH red{BS_SOLID, RGB(200, 0, 0), 0};
        HPEN pen = e.join ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | e.join, DWORD(e.width),
                                         &red, 0, nullptr)
                          : CreatePen(int(e.style), e.width, RGB(200, 0, 0));
        DrawWith(pen, [&](HDC dc) {
            Ellipse(dc, int(e.l - in), int(e.t - in), int(e.r + 1 + out), int(e.b + 1 + out));
        });
        SelectClipRgn(m_dc, nullptr);
        SetArcDirection(m_dc, AD_COUNTERCLOCKWISE);
    }
};

} // namespace

TEST_F(BoundedEllipse, WidePenRoundAnEllipseKeepsItsPixels)
{
    // A whole ellipse whose outline is too long to stroke has its pen worked out from the curve,
    // row by row, not from its flattened outline. Where the outline is short enough the pixels
    // are those of the flattened outline, exactly; beyond, they may differ only in pixels that
    // lie on the pen's edge within the flattening's stray from the curve (chords of two pixels:
    // less than 10^-3 of a pixel here) and a mitred or bevelled join's from a round one (kept
    // below 10^-3; a sharper turn keeps the outline).
    const RECT none{0, 0, 0, 0}, part{30, 20, 170, 150};
    const RoundEllipse cases[] = {
        {"small circle", 40, 40, 159, 159, 8, PS_SOLID, none},
        {"small flat ellipse, clipped", 20, 60, 179, 139, 61, PS_SOLID, part},
        {"small ellipse inside its frame", 20, 60, 179, 139, 30, PS_INSIDEFRAME, none},
        {"mid circle across the surface", -1400, 60, 1600, 3060, 13, PS_SOLID, none},
        {"long circle across the surface", -2900, 60, 3100, 6060, 5, PS_SOLID, none},
        {"long circle across the surface, clipped", -2900, 60, 3100, 6060, 100, PS_SOLID, part},
        {"long circle round the surface with a hole", -2900, -2900, 3100, 3100, 5880, PS_SOLID, none},
        {"long circle wholly covered", -2900, -2900, 3100, 3100, 6000, PS_SOLID, none},
        {"long flat ellipse, a hole with corners", -3900, -1100, 4100, 1300, 2300, PS_SOLID, none},
        {"long tall ellipse, a hole with corners, clipped", -1100, -3900, 1300, 4100, 2300, PS_SOLID, part},
        {"long flat ellipse, the pen past its centre", -3900, -1100, 4100, 1300, 2500, PS_SOLID, none},
        {"wider pen than 4096 round a mid circle", -2400, -2400, 2600, 2600, 4900, PS_SOLID, none},
        {"long circle inside its frame", -2900, 60, 3100, 6060, 300, PS_INSIDEFRAME, none},
        {"long ellipse of no height", -4900, 100, 5100, 100, 40, PS_SOLID, none},
        {"long ellipse of no width", 100, -4900, 100, 5100, 41, PS_SOLID, part},
        {"mitred pen round a small circle", 40, 40, 159, 159, 9, PS_SOLID, none, PS_JOIN_MITER},
        {"mitred pen round a long circle with a hole", -2900, -2900, 3100, 3100, 5880, PS_SOLID, none,
         PS_JOIN_MITER},
        {"bevelled pen round a long flat ellipse", -3900, -1100, 4100, 1300, 2300, PS_SOLID, part,
         PS_JOIN_BEVEL},
        {"mitred pen round a long needle", -4900, 98, 5100, 102, 30, PS_SOLID, none, PS_JOIN_MITER},
    };
    for (const RoundEllipse& e : cases) {
        SCOPED_TRACE(e.name);
        QImage images[2];
        for (int k = 0; k < 2; ++k) {
            bool was = qxgdi::SetEllipseCover(k == 0);
            Draw(e);
            qxgdi::SetEllipseCover(was);
            images[k] = m_image.copy();
        }
        double chords = std::ceil(3.14159265358979323846 * std::max(e.Rx(), e.Ry()));
        double turn =
            2 * 3.14159265358979323846 / chords * std::max(e.Rx(), e.Ry()) / std::min(e.Rx(), e.Ry());
        bool fromCurve = (chords > 8192 || (chords > 1024 && e.width > 4096)) &&
                         (!e.join || e.width / 2.0 * turn * turn / 8 <= 1e-3);
        bool pen = false;
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                pen = pen || (images[0].pixel(x, y) & 0xFFFFFF) == 0xC80000;
                if (images[0].pixel(x, y) == images[1].pixel(x, y) || (fromCurve && e.OnEdge(x, y, 2e-3)))
                    continue;
                if (++wrong <= 5) {
                    ADD_FAILURE() << x << "," << y << (fromCurve ? " is off the pen's edge" : " differs");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(pen);
    }
}

TEST_F(BoundedEllipse, WidePenRoundAHugeEllipsePaintsItsPixels)
{
    // Ellipses 10^8 pixels across about the surface (10^6 for geometric pens), pens nearly as
    // wide: what shows is the pen where a pixel lies within half its width of the curve, the
    // brush elsewhere inside. These come at once, however wide the figure and the pen.
    const int l = 100 - kBig, r = 99 + kBig;
    const RECT none{0, 0, 0, 0}, part{30, 20, 170, 150};
    const RoundEllipse cases[] = {
        {"circle with a hole", l, l, r, r, 2 * kBig - 100, PS_SOLID, none},
        {"circle with a hole, clipped", l, l, r, r, 2 * kBig - 100, PS_SOLID, part},
        {"circle whose hole is off the centre", l + 37, l - 23, r + 37, r - 23, 2 * kBig - 100, PS_SOLID,
         none},
        {"flat ellipse, a hole with corners", l, 100 - kBig / 2, r, 99 + kBig / 2, kBig - 120, PS_SOLID,
         none},
        {"tall ellipse, a hole with corners", 100 - kBig / 2, l, 99 + kBig / 2, r, kBig - 120, PS_SOLID,
         part},
        {"circle wholly covered", l, l, r, r, 2 * kBig, PS_SOLID, none},
        {"circle whose pen misses the surface", l, l, r, r, 2 * kBig - 1000, PS_SOLID, none},
        {"ellipse of no height", l, 100, r, 100, 101, PS_SOLID, none},
        // Geometric pens are at most 2^20 wide.
        {"mitred pen of 10^6 round a circle with a hole", -499950, -499950, 500149, 500149, 1000000, PS_SOLID,
         none, PS_JOIN_MITER},
        {"bevelled pen of 10^6 round a circle with a hole, clipped", -499950, -499950, 500149, 500149,
         1000000, PS_SOLID, part, PS_JOIN_BEVEL},
    };
    for (const RoundEllipse& e : cases) {
        SCOPED_TRACE(e.name);
        Draw(e);
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                bool clipped = e.clip.right > e.clip.left &&
                               (x < e.clip.left || x >= e.clip.right || y < e.clip.top || y >= e.clip.bottom);
                double u = (x - e.Cx()) / e.Rx(), v = (y - e.Cy()) / e.Ry(), rho = std::hypot(u, v);
                bool inside = e.Rx() > 0 && e.Ry() > 0 && rho < 1;
                // From a point inside, the curve lies at least (1 - rho) min(rx, ry) away (the
                // ellipse holds the one through the point grown by that) and at most as far as
                // along the ray from the centre: most pixels are told by these.
                double d = HUGE_VAL, half = e.width / 2.0;
                if (inside && (1 - rho) * std::min(e.Rx(), e.Ry()) > half + 1e-3)
                    d = half + 1;
                else if (inside && rho > 0 &&
                         (1 - rho) * std::hypot(x - e.Cx(), y - e.Cy()) / rho < half - 1e-3)
                    d = half - 1;
                else
                    d = DistanceToEllipse(x + 1e-6, y + 1e-8, e.Cx(), e.Cy(), e.Rx(), e.Ry());
                if (!clipped && std::abs(d - half) < 1e-5)
                    continue; // on the edge, to the rounding of the figure's coordinates
                COLORREF want = clipped     ? RGB(255, 255, 255)
                                : d <= half ? RGB(200, 0, 0)
                                : inside    ? RGB(0, 0, 255)
                                            : RGB(255, 255, 255);
                if (At(x, y) != want && ++wrong <= 5) {
                    ADD_FAILURE() << x << "," << y << " at " << d - e.width / 2.0 << " from the pen's edge";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

constexpr double kTestPi = 3.14159265358979323846;

/* The distance from (px, py) to the arc of the ellipse about (cx, cy) (y downwards on the
 * surface, the parameter counter-clockwise on it) from t0 over `sweep` >= 0: the least over a
 * grid of the parameter, its ends, and each dip of the grid refined by golden sections. */
double DistanceToArc(double px, double py, double cx, double cy, double rx, double ry, double t0,
                     double sweep)
{
    auto d = [&](double t) { return std::hypot(px - cx - rx * std::cos(t), py - cy + ry * std::sin(t)); };
    constexpr int kGrid = 64;
    double g[kGrid + 1];
    for (int i = 0; i <= kGrid; ++i)
        g[i] = d(t0 + sweep * i / kGrid);
    double best = std::min(g[0], g[kGrid]);
    for (int i = 0; i <= kGrid; ++i) {
        if ((i > 0 && g[i] > g[i - 1]) || (i < kGrid && g[i] > g[i + 1]))
            continue;
        double a = t0 + sweep * std::max(i - 1, 0) / kGrid, b = t0 + sweep * std::min(i + 1, kGrid) / kGrid;
        const double k = 0.381966011250105;
        double m1 = a + (b - a) * k, m2 = b - (b - a) * k, f1 = d(m1), f2 = d(m2);
        for (int n = 0; n < 90; ++n) {
            if (f1 < f2) {
                b = m2, m2 = m1, f2 = f1, m1 = a + (b - a) * k, f1 = d(m1);
            } else {
                a = m1, m1 = m2, f1 = f2, m2 = b - (b - a) * k, f2 = d(m2);
            }
        }
        best = std::min({best, g[i], f1, f2});
    }
    return best;
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    double t = len > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len, 0.0, 1.0) : 0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

/* A round rectangle, chord or pie (as the calls take them, the arc counter-clockwise) and the
 * round pen round it; its outline worked out here as arcs about their centres joined by sides. */
struct RoundOutline
{
    enum Kind { kRoundRect, kChord, kPie };
    const char* name;
    Kind kind;
    int l, t, r, b; // of the call
    int a, c, e, f; // the corner's width and height, or the rays' points (xStart, yStart, xEnd, yEnd)
    int width;
    RECT clip; // empty: none
    bool clockwise = false;
    int join = PS_JOIN_ROUND;
    bool keeps = false; // its outline, however long its arcs (a sharp corner's join in view)

    struct Arc
    {
        double cx, cy, rx, ry, t0, sweep;
    };
    /* The arcs, in order round the outline, and the points between them (the pie's centre). */
    void Outline(std::vector<Arc>& arcs, std::vector<std::pair<double, double>>& corners) const
    {
        // The pixel box, right and bottom in.
        double L = l, T = t, R = r - 1, B = b - 1, cx = (L + R) / 2, cy = (T + B) / 2;
        if (kind == kRoundRect) {
            double rx = std::max(std::min(double(a) - 1, R - L) / 2, 0.0),
                   ry = std::max(std::min(double(c) - 1, B - T) / 2, 0.0);
            arcs = {{R - rx, T + ry, rx, ry, 0, kTestPi / 2},
                    {L + rx, T + ry, rx, ry, kTestPi / 2, kTestPi / 2},
                    {L + rx, B - ry, rx, ry, kTestPi, kTestPi / 2},
                    {R - rx, B - ry, rx, ry, 3 * kTestPi / 2, kTestPi / 2}};
            return;
        }
        double rx = (R - L) / 2, ry = (B - T) / 2;
        auto angle = [&](double x, double y) {
            double theta = std::atan2(-(y - cy), x - cx);
            return rx > 0 && ry > 0 ? std::atan2(rx * std::sin(theta), ry * std::cos(theta)) : theta;
        };
        // Clockwise from the start ray to the end ray: counter-clockwise from the end to the start.
        double a0 = clockwise ? angle(e, f) : angle(a, c), a1 = clockwise ? angle(a, c) : angle(e, f);
        double sweep = std::fmod(a1 - a0, 2 * kTestPi);
        if (sweep <= 1e-12)
            sweep += 2 * kTestPi;
        arcs = {{cx, cy, rx, ry, a0, sweep}};
        if (kind == kPie)
            corners.emplace_back(cx, cy);
    }
    /* The distance from a point to the outline, and whether the point lies inside. */
    std::pair<double, bool> Distance(double px, double py) const
    {
        std::vector<Arc> arcs;
        std::vector<std::pair<double, double>> corners;
        Outline(arcs, corners);
        std::vector<std::pair<double, double>> ends; // round the outline
        double best = HUGE_VAL;
        for (const Arc& k : arcs) {
            ends.emplace_back(k.cx + k.rx * std::cos(k.t0), k.cy - k.ry * std::sin(k.t0));
            ends.emplace_back(k.cx + k.rx * std::cos(k.t0 + k.sweep), k.cy - k.ry * std::sin(k.t0 + k.sweep));
        }
        ends.insert(ends.end(), corners.begin(), corners.end());
        if (kind == kPie)
            std::rotate(ends.begin() + 2, ends.end() - 1, ends.end()); // arc, centre
        bool inside = true;
        double mx = 0, my = 0;
        // A point inside: the mean of the ends and the arcs' middles.
        for (const auto& [x, y] : ends)
            mx += x, my += y;
        for (const Arc& k : arcs) {
            mx += k.cx + k.rx * std::cos(k.t0 + k.sweep / 2);
            my += k.cy - k.ry * std::sin(k.t0 + k.sweep / 2);
        }
        mx /= double(ends.size() + arcs.size());
        my /= double(ends.size() + arcs.size());
        for (size_t i = 1; i < ends.size(); i += kind == kRoundRect ? 2 : 1) {
            auto [ax, ay] = ends[i];
            auto [bx, by] = ends[(i + 1) % ends.size()];
            best = std::min(best, DistanceToSegment(px, py, ax, ay, bx, by));
            // Inside: on the side of each side's line that the middle of the ends is.
            double side = (bx - ax) * (py - ay) - (by - ay) * (px - ax),
                   mid = (bx - ax) * (my - ay) - (by - ay) * (mx - ax);
            if ((ax != bx || ay != by) && side * mid < 0)
                inside = false;
        }
        if (kind == kPie && arcs[0].rx > 0 && arcs[0].ry > 0) {
            // A pie of more than half a turn has a notch: inside where the parameter's angle
            // lies within the arc's.
            const Arc& k = arcs[0];
            double u = (px - k.cx) / k.rx, v = -(py - k.cy) / k.ry;
            double from = std::fmod(std::atan2(v, u) - k.t0, 2 * kTestPi);
            inside = u * u + v * v <= 1 && (from < 0 ? from + 2 * kTestPi : from) <= k.sweep;
        }
        for (const Arc& k : arcs) {
            // Past the arc's ellipse, unless the point is within the rectangle's core.
            double u = (px - k.cx) / k.rx, v = (py - k.cy) / k.ry;
            bool past = u * u + v * v > 1;
            if (kind == kRoundRect) {
                double ex = px - k.cx, ey = -(py - k.cy);
                double cos0 = std::cos(k.t0 + kTestPi / 4), sin0 = std::sin(k.t0 + kTestPi / 4);
                past = past && ex * cos0 > 0 && ey * sin0 > 0; // in the corner's own quarter
            }
            if (past)
                inside = false;
            if (std::hypot(px - k.cx, py - k.cy) - std::max(k.rx, k.ry) < best)
                best = std::min(best, DistanceToArc(px, py, k.cx, k.cy, k.rx, k.ry, k.t0, k.sweep));
        }
        return {best, inside};
    }
};

class BoundedOutline : public BoundedWide
{
protected:
    void Draw(const RoundOutline& o)
    {
        if (o.clip.right > o.clip.left)
            IntersectClipRect(m_dc, o.clip.left, o.clip.top, o.clip.right, o.clip.bottom);
        SetArcDirection(m_dc, o.clockwise ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
        LOGBRUSH red{BS_SOLID, RGB(200, 0, 0), 0};
        HPEN pen = o.join == PS_JOIN_ROUND ? CreatePen(PS_SOLID, o.width, RGB(200, 0, 0))
                                           : ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | o.join,
                                                          DWORD(o.width), &red, 0, nullptr);
        DrawWith(pen, [&](HDC dc) {
            switch (o.kind) {
            case RoundOutline::kRoundRect:
                RoundRect(dc, o.l, o.t, o.r, o.b, o.a, o.c);
                break;
            case RoundOutline::kChord:
                Chord(dc, o.l, o.t, o.r, o.b, o.a, o.c, o.e, o.f);
                break;
            case RoundOutline::kPie:
                Pie(dc, o.l, o.t, o.r, o.b, o.a, o.c, o.e, o.f);
                break;
            }
        });
        SelectClipRgn(m_dc, nullptr);
        SetArcDirection(m_dc, AD_COUNTERCLOCKWISE);
    }
};

} // namespace

TEST_F(BoundedOutline, RoundPenRoundLongArcsKeepsItsPixels)
{
    // A round rectangle, chord or pie (of at most half a turn) whose arcs are too long to stroke
    // has its round pen worked out from the curves, row by row, as the whole ellipse has. Where
    // the arcs are short enough the pixels are those of the flattened outline, exactly; beyond,
    // they may differ only in pixels on the pen's edge, within the flattening's stray from the
    // curve. So do a pie of more than half a turn (it has a notch) and a chord or pie of no
    // width or height (a segment).
    const RECT none{0, 0, 0, 0}, part{30, 20, 170, 150};
    using O = RoundOutline;
    const RoundOutline cases[] = {
        {"small round rectangle", O::kRoundRect, 20, 30, 180, 170, 60, 40, 0, 0, 9, none},
        {"small chord, clipped", O::kChord, 10, 10, 190, 190, 190, 40, 10, 120, 15, part},
        {"small pie", O::kPie, 20, 20, 180, 180, 180, 100, 100, 20, 12, none},
        {"long round rectangle with a hole, a pen wider than 4096", O::kRoundRect, -2900, -2900, 3100, 3100,
         5000, 4000, 0, 0, 5900, none},
        {"long flat round rectangle, a hole with corners", O::kRoundRect, -3900, -1100, 4100, 1300, 8000,
         2400, 0, 0, 2300, none},
        {"long tall round rectangle, its pen past the middle, clipped", O::kRoundRect, -1100, -3900, 1300,
         4100, 2000, 6000, 0, 0, 2300, part},
        {"long round rectangle, its hole's edge by a corner flatter than the pen", O::kRoundRect, -20000,
         -500, 451, 20000, 12001, 1201, 0, 0, 600, none},
        {"long round rectangle with round corners and a hole", O::kRoundRect, -2900, -2900, 3100, 3100, 3000,
         3000, 0, 0, 5900, none},
        {"long round rectangle with corners of no width", O::kRoundRect, -2900, -2900, 3100, 3100, 1, 6000, 0,
         0, 5900, part},
        {"long chord, a hole cut by its side", O::kChord, -3400, -3400, 3600, 3600, 3600, 100, 100, 3600,
         4800, none},
        {"long pie, its centre's sides across the surface", O::kPie, -12000, -9800, 10000, 12200, 10000, 1200,
         -1000, -9800, 2200, none},
        {"long pie of three quarters, clipped", O::kPie, -12000, -9800, 10000, 12200, 10000, 1200, -1000,
         12200, 2200, part},
        {"long pie of three quarters, its notch in view", O::kPie, -12000, -12000, 12200, 12200, 100, -12000,
         12000, 100, 60, none},
        {"long pie of three quarters clockwise, its notch in view, clipped", O::kPie, -12000, -12000, 12200,
         12200, 12000, 100, 100, -12000, 61, part, true},
        {"long pie just past half a turn", O::kPie, -20000, -20000, 20200, 20200, 20200, 103, -20000, 103, 80,
         none},
        {"long pie of a whole turn (its rays the same)", O::kPie, -2900, -2900, 3100, 3100, 3100, 100, 3100,
         100, 200, none},
        {"long pie of nearly a whole turn, a thin notch", O::kPie, -20000, -20000, 20200, 20200, 20200, 90,
         20200, 110, 40, none},
        {"long pie just past half a turn with a band bare, a pen wider than 4096", O::kPie, -4900, -2400,
         5100, 7600, 5100, 2603, -4900, 2603, 4900, none},
        {"long chord of no width, clipped", O::kChord, 60, -9000, 61, 9000, 100, 9000, 100, -9000, 90, part},
        {"long pie of no height, its centre in view", O::kPie, -9000, 120, 9000, 121, -9000, 0, 9000, 200, 61,
         none},
        {"long chord of no height, half a turn", O::kChord, -9000, 300, 9000, 301, 9000, 100, -9000, 100, 300,
         none},
        {"bevelled pen round a long chord of no height", O::kChord, -9000, 300, 9000, 301, 9000, 100, -9000,
         100, 300, none, false, PS_JOIN_BEVEL},
        {"bevelled pen round a long chord of no width, its square end in view", O::kChord, 60, 150, 61, 20150,
         100, 20150, 100, 150, 41, none, false, PS_JOIN_BEVEL},
        {"mitred pen round a long chord of no height keeps its outline", O::kChord, -9000, 120, 9000, 121,
         9000, 100, -9000, 100, 61, none, false, PS_JOIN_MITER, true},
        {"mitred pen round a long chord, its corners far", O::kChord, -20000, 50, 20200, 40250, 20200, 30000,
         -20000, 30000, 201, none, false, PS_JOIN_MITER},
        {"bevelled pen round a long pie just past half a turn, its corners far, clipped", O::kPie, -20000, 50,
         20200, 40250, 20200, 20150, -20000, 20150, 81, part, false, PS_JOIN_BEVEL},
        {"mitred pen round a long round rectangle with a hole", O::kRoundRect, -2900, -2900, 3100, 3100, 5000,
         4000, 0, 0, 5900, none, false, PS_JOIN_MITER},
        {"bevelled pen round a long round rectangle, clipped", O::kRoundRect, -2900, -2900, 3100, 3100, 3000,
         3000, 0, 0, 5900, part, false, PS_JOIN_BEVEL},
        {"mitred pen round a long chord keeps its outline where a corner is in view", O::kChord, -20000, 50,
         20200, 40250, 150, 0, -20000, 30000, 61, none, false, PS_JOIN_MITER, true},
    };
    for (const RoundOutline& o : cases) {
        SCOPED_TRACE(o.name);
        std::vector<RoundOutline::Arc> arcs;
        std::vector<std::pair<double, double>> corners;
        o.Outline(arcs, corners);
        double chords = 0;
        for (const auto& a : arcs)
            chords += std::clamp(std::ceil(a.sweep * std::max({1.0, a.rx, a.ry}) / 2), 8.0, 100000.0);
        bool fromCurve = !o.keeps && (chords > 8192 || (chords > 1024 && o.width > 4096));
        QImage images[2];
        for (int k = 0; k < 2; ++k) {
            bool was = qxgdi::SetEllipseCover(k == 0);
            // The flattened outline's cover: the pixels within half the width of its chords (the
            // toolkit's stroker, which the chords near a small clip box would take, flattens
            // its round joins within the circle: a tenth of a pixel off at a pie's centre).
            size_t segments = qxgdi::SetStrokedSegments(fromCurve && k == 1 ? 0 : 8192);
            Draw(o);
            qxgdi::SetStrokedSegments(segments);
            qxgdi::SetEllipseCover(was);
            images[k] = m_image.copy();
        }
        bool pen = false, brush = false;
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                pen = pen || (images[0].pixel(x, y) & 0xFFFFFF) == 0xC80000;
                brush = brush || (images[0].pixel(x, y) & 0xFFFFFF) == 0x0000FF;
                if (images[0].pixel(x, y) == images[1].pixel(x, y) ||
                    (fromCurve && std::abs(o.Distance(x + 1e-6, y + 1e-8).first - o.width / 2.0) <= 2e-3))
                    continue;
                if (++wrong <= 5) {
                    ADD_FAILURE() << x << "," << y << (fromCurve ? " is off the pen's edge" : " differs");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(pen && (brush || !(arcs[0].rx > 0 && arcs[0].ry > 0)));
    }
}

TEST_F(BoundedOutline, RoundPenRoundHugeArcsPaintsItsPixels)
{
    // Round rectangles, chords and pies 10^8 pixels across about the surface (and 10^6 as the
    // benchmark draws them), pens nearly as wide: the pen where a pixel lies within half its
    // width of the outline, the brush elsewhere inside. These come at once, however wide the
    // figure and the pen.
    const int l = 100 - kBig, r = 100 + kBig, R = 500000;
    const RECT none{0, 0, 0, 0}, part{30, 20, 170, 150};
    using O = RoundOutline;
    const RoundOutline cases[] = {
        {"round rectangle with a hole", O::kRoundRect, l, l, r, r, kBig / 2, kBig / 3, 0, 0, 2 * kBig - 90,
         none},
        {"round rectangle with a hole at its corner, clipped", O::kRoundRect, 60, 40, 60 + kBig, 40 + kBig,
         kBig / 4, kBig / 2, 0, 0, kBig / 4 - 40, part},
        {"round rectangle, its hole's edge by a corner flatter than the pen", O::kRoundRect, -150000000,
         -5999900, 3000151, 150000000, 120000001, 12000001, 0, 0, 6000000, none},
        {"round rectangle with corners of no height", O::kRoundRect, l, l, r, r, kBig, 1, 0, 0, 2 * kBig - 90,
         none},
        {"round rectangle of 5*10^5 with a hole", O::kRoundRect, 100 - R, 100 - R, 100 + R, 100 + R, R, R, 0,
         0, 2 * R - 100, none},
        {"chord with a hole", O::kChord, l, 100 - kBig / 2, r, 100 + 3 * kBig / 2, r, 100 + kBig / 2, l,
         100 + kBig / 2, kBig - 60, none},
        {"chord of 5*10^5 with a band bare", O::kChord, 100 - R, 100 - R / 2, 100 + R, 100 + 3 * R / 2,
         100 + R, 100 + R / 2, 100 - R, 100 + R / 2, R - 100, part},
        {"chord of a whole turn (its rays the same), clipped", O::kChord, l + 37, l - 23, r + 37, r - 23, r,
         100, r, 100, 2 * kBig - 100, part},
        {"pie with its centre in view", O::kPie, l, l, r, r, r, 100, 100, l, 101, none},
        {"pie of just under half a turn of 5*10^5 with a band bare", O::kPie, 100 - R, 100 - R / 2, 100 + R,
         100 + 3 * R / 2, 100 + R, 100 + R / 2 - 1, 100 - R, 100 + R / 2 - 1, R - 100, none},
        {"pie wholly covered", O::kPie, l, l, r, r, r, 100, 100, l, 2 * kBig, none},
        {"pie of three quarters, its notch in view", O::kPie, l, l, r, r, 100, l, r, 100, 61, none},
        {"pie of three quarters clockwise, its notch in view, clipped", O::kPie, l, l, r, r, r, 100, 100, l,
         41, part, true},
        {"pie just past half a turn of 5*10^5 with a band bare", O::kPie, 100 - R, 100 - R / 2, 100 + R,
         100 + 3 * R / 2, 100 + R, 100 + R / 2 + 1, 100 - R, 100 + R / 2 + 1, R - 100, none},
        {"pie of a whole turn (its rays the same) with a band bare", O::kPie, l, 100 - kBig / 2, r,
         100 + 3 * kBig / 2, r, 100 + kBig / 2, r, 100 + kBig / 2, kBig - 60, none},
        {"chord of no width", O::kChord, 60, l, 61, r, 100, r, 100, l, 91, none},
        {"pie of no height, clipped", O::kPie, l, 120, r, 121, l, 0, r, 200, 61, part},
        {"mitred pen round a chord of 5*10^5 with a band bare", O::kChord, 100 - R, 100 - R / 2, 100 + R,
         100 + 3 * R / 2, 100 + R, 100 + R / 2 - 1, 100 - R, 100 + R / 2 - 1, R - 100, none, false,
         PS_JOIN_MITER},
        {"bevelled pen round a round rectangle of 5*10^5 with a hole", O::kRoundRect, 100 - R, 100 - R,
         100 + R, 100 + R, R, R, 0, 0, 2 * R - 100, none, false, PS_JOIN_BEVEL},
    };
    for (const RoundOutline& o : cases) {
        SCOPED_TRACE(o.name);
        Draw(o);
        int wrong = 0;
        bool pen = false;
        const double half = o.width / 2.0;
        // The distance every fourth pixel each way: a pixel is told by the nearest of these when
        // that lies more than 3 from the pen's edge and from the outline (the distance moves
        // no faster than the point), else by its own.
        std::vector<std::pair<double, bool>> grid;
        for (int y = 0; y < 200; y += 4)
            for (int x = 0; x < 200; x += 4)
                grid.push_back(o.Distance(x + 1e-6, y + 1e-8));
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                bool clipped = o.clip.right > o.clip.left &&
                               (x < o.clip.left || x >= o.clip.right || y < o.clip.top || y >= o.clip.bottom);
                auto [d, inside] = grid[size_t(std::min((y + 2) / 4, 49) * 50 + std::min((x + 2) / 4, 49))];
                if (std::abs(d - half) <= 3 || d <= 3)
                    std::tie(d, inside) = o.Distance(x + 1e-6, y + 1e-8);
                else
                    d = d > half ? half + 1 : half - 1;
                if (!clipped && std::abs(d - half) < 1e-5)
                    continue; // on the edge, to the rounding of the figure's coordinates
                COLORREF want = clipped     ? RGB(255, 255, 255)
                                : d <= half ? RGB(200, 0, 0)
                                : inside    ? RGB(0, 0, 255)
                                            : RGB(255, 255, 255);
                pen = pen || want == RGB(200, 0, 0);
                if (At(x, y) != want && ++wrong <= 5) {
                    ADD_FAILURE() << x << "," << y << " at " << d - half << " from the pen's edge";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(pen);
    }
}
