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
}
