/* Figures far larger than the clip box, and pens far wider than it: the work follows what can be
 * seen, the pixels in view stay those of GDI's rules. */
#include "gditest.h"

#include "gdi/shapes.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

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
    // Whole ellipses go by their flattened outlines here, as the other figures do.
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
                if (++wrong <= 5)
                    ADD_FAILURE() << x << "," << y << (fromCurve ? " is off the pen's edge" : " differs");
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
                if (At(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << x << "," << y << " at " << d - e.width / 2.0 << " from the pen's edge";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
