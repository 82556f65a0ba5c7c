// Primitives cut to the clip before they are rasterised: the pixels inside the clip are those
// of the whole figure, and coordinates at the integer limits (under any mapping) take no
// longer than small ones and overflow nothing.
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gditest.h"

#include <chrono>
#include <climits>
#include <random>
#include <string>

namespace {

/* A clip of two rectangles (a notch between them), in device coordinates. */
HRGN TwoRectClip(int x, int y, int w, int h)
{
    HRGN clip = CreateRectRgn(x, y, x + w, y + h / 2);
    HRGN second = CreateRectRgn(x + w / 3, y + h / 2, x + w, y + h);
    CombineRgn(clip, clip, second, RGN_OR);
    DeleteObject(second);
    return clip;
}

class ClippedLines : public SurfaceTest
{
protected:
    ClippedLines() : SurfaceTest(400, 300) {}
};

// A line drawn whole on a surface that holds it is walked from its first pixel; drawn through
// a small clip it starts at the first pixel inside. Both must agree pixel for pixel, dashes
// included, along chains of LineTo that carry the dash phase from segment to segment.
TEST_F(ClippedLines, SetTheSamePixelsAsTheWholeWalk)
{
    QImage whole(400, 300, QImage::Format_RGB32);
    HDC wholeDc = CreateSurfaceDC(&whole, POINT{0, 0}, QRegion());
    std::mt19937 random(27);
    std::uniform_int_distribution<int> px(0, 399), py(0, 299), clipSize(3, 40);
    const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_ALTERNATE};
    int differences = 0;
    for (int round = 0; round < 400 && differences == 0; ++round) {
        int style = styles[round % 6];
        HPEN pen = style == PS_ALTERNATE ? nullptr : CreatePen(style, 1, kBlack);
        if (style == PS_ALTERNATE) {
            LOGBRUSH lb{BS_SOLID, kBlack, 0};
            pen = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &lb, 0, nullptr);
        }
        whole.fill(0xFFFFFFFF);
        m_image.fill(0xFFFFFFFF);
        int cx = px(random), cy = py(random), cw = clipSize(random), ch = clipSize(random);
        HRGN clip = TwoRectClip(cx, cy, cw, ch);
        SelectClipRgn(m_dc, clip);
        // A chain of three segments, in every direction (some of them along an axis, some
        // at 45 degrees, some of one pixel).
        POINT pts[4];
        for (POINT& p : pts)
            p = POINT{px(random), py(random)};
        if (round % 7 == 1)
            pts[1].y = pts[0].y;
        if (round % 7 == 2)
            pts[1].x = pts[0].x;
        if (round % 7 == 3)
            pts[2] = POINT{pts[1].x + 37, pts[1].y - 37};
        if (round % 7 == 4)
            pts[2] = POINT{pts[1].x + 1, pts[1].y};
        for (HDC dc : {wholeDc, m_dc}) {
            SelectObject(dc, pen);
            SetBkMode(dc, OPAQUE);
            SetBkColor(dc, kRed);
            MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
            for (int i = 1; i < 4; ++i)
                LineTo(dc, pts[i].x, pts[i].y);
            SelectObject(dc, GetStockObject(BLACK_PEN));
        }
        QRegion inside(cx, cy, cw, ch / 2);
        inside |= QRegion(cx + cw / 3, cy + ch / 2, cw - cw / 3, ch - ch / 2);
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x) {
                QRgb expected = inside.contains(QPoint(x, y)) ? whole.pixel(x, y) : qRgb(255, 255, 255);
                if (m_image.pixel(x, y) != expected && differences++ == 0) {
                    ADD_FAILURE() << "round " << round << " style " << style << " pixel " << x << "," << y;
                }
            }
        }
        SelectClipRgn(m_dc, nullptr);
        DeleteObject(clip);
        DeleteObject(pen);
    }
    EXPECT_EQ(differences, 0);
    DeleteDC(wholeDc);
}

/* A 64 x 64 surface, drawing clipped to device (16,16)-(48,48), and a stopwatch. */
class AtTheLimits : public SurfaceTest
{
protected:
    AtTheLimits() : SurfaceTest(64, 64)
    {
        IntersectClipRect(m_dc, 16, 16, 48, 48);
        m_start = std::chrono::steady_clock::now();
    }
    ~AtTheLimits() override
    {
        // Each of these took from 5 to 20 seconds when every pixel of the figure was walked;
        // cut to the clip they take well under a millisecond.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        EXPECT_LT(seconds, 5.0);
    }

    /* The clip's rows and columns as text. */
    std::string Picture(int x0 = 16, int y0 = 16, int x1 = 48, int y1 = 48) const
    {
        return SurfaceTest::Picture(x0, y0, x1, y1);
    }
    /* The same, from a rule for each device pixel. */
    template <class F> std::string Expected(F rule, int x0 = 16, int y0 = 16, int x1 = 48, int y1 = 48) const
    {
        std::string s;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x)
                s += rule(x, y);
            s += '\n';
        }
        return s;
    }
    /* Untouched outside the clip. */
    bool OutsideUntouched() const
    {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                bool in = x >= 16 && x < 48 && y >= 16 && y < 48;
                if (!in && At(x, y) != kWhite)
                    return false;
            }
        }
        return true;
    }
    void Zoom(int times)
    {
        SetMapMode(m_dc, MM_ANISOTROPIC);
        SetWindowExtEx(m_dc, 1, 1, nullptr);
        SetViewportExtEx(m_dc, times, times, nullptr);
    }

    std::chrono::steady_clock::time_point m_start;
};

TEST_F(AtTheLimits, LinesKeepTheirSlopeAndDashPhase)
{
    // Twice as wide as high, from one end of the integers to the other: through the origin
    // the walk steps down every second pixel, y = floor(x / 2).
    SetViewportOrgEx(m_dc, 32, 32, nullptr);
    MoveToEx(m_dc, INT_MIN + 2, -(1 << 30) + 1, nullptr);
    LineTo(m_dc, INT_MAX - 1, (1 << 30) - 1);
    auto half = [](int x, int y) {
        int dx = x - 32, dy = y - 32;
        return dy == (dx >= 0 ? dx / 2 : -((-dx + 1) / 2)) ? '#' : '.';
    };
    EXPECT_EQ(Picture(), Expected(half));
    EXPECT_TRUE(OutsideUntouched());

    // Nearly vertical over the whole range: the one step aside comes half way, at y 0.
    m_image.fill(0xFFFFFFFF);
    MoveToEx(m_dc, 0, INT_MIN, nullptr);
    LineTo(m_dc, 1, INT_MAX);
    EXPECT_EQ(Picture(), Expected([](int x, int y) { return x == (y < 32 ? 32 : 33) ? '#' : '.'; }));

    // A dotted line from far left: three on, three off, counted from its first pixel.
    m_image.fill(0xFFFFFFFF);
    HPEN dot = CreatePen(PS_DOT, 1, kBlack);
    SelectObject(m_dc, dot);
    SetBkMode(m_dc, TRANSPARENT);
    const long long from = INT_MIN + 5;
    MoveToEx(m_dc, int(from), 0, nullptr);
    LineTo(m_dc, INT_MAX, 0);
    EXPECT_EQ(Picture(16, 32, 48, 33),
              Expected([&](int x, int) { return (x - 32 - from) % 6 < 3 ? '#' : '.'; }, 16, 32, 48, 33));
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);

    // Zoomed sixteen times, the diagonal through the origin stays one.
    m_image.fill(0xFFFFFFFF);
    Zoom(16);
    MoveToEx(m_dc, INT_MIN + 1, INT_MIN + 1, nullptr);
    LineTo(m_dc, INT_MAX, INT_MAX);
    EXPECT_EQ(Picture(), Expected([](int x, int y) { return x == y ? '#' : '.'; }));
    EXPECT_TRUE(OutsideUntouched());
}

TEST_F(AtTheLimits, ShapesFillTheClipAndKeepTheEdgesThatFallInIt)
{
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(m_dc, red);
    const std::string allRed = Expected([](int, int) { return 'r'; });
    for (int zoom : {1, 16}) {
        SCOPED_TRACE(zoom);
        SetMapMode(m_dc, MM_TEXT);
        if (zoom > 1)
            Zoom(zoom);

        m_image.fill(0xFFFFFFFF);
        Rectangle(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
        EXPECT_EQ(Picture(), allRed) << "rectangle";
        m_image.fill(0xFFFFFFFF);
        Ellipse(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
        EXPECT_EQ(Picture(), allRed) << "ellipse";
        m_image.fill(0xFFFFFFFF);
        RoundRect(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
        EXPECT_EQ(Picture(), allRed) << "round rectangle";
        m_image.fill(0xFFFFFFFF);
        // From the downward ray round to the right one: the quarter below and right of the
        // centre, where the clip lies.
        Pie(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, INT_MAX, INT_MAX, 0);
        EXPECT_EQ(Picture(), allRed) << "pie";
        m_image.fill(0xFFFFFFFF);
        const POINT square[] = {
            {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
        Polygon(m_dc, square, 4);
        EXPECT_EQ(Picture(), allRed) << "polygon";
        EXPECT_TRUE(OutsideUntouched());
    }
    SetMapMode(m_dc, MM_TEXT);
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST_F(AtTheLimits, EdgesInTheClipAreWhereTheWholeShapeHasThem)
{
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(m_dc, red);
    // A rectangle from far away up and left ends with its pen on x 39 and y 39.
    Rectangle(m_dc, INT_MIN, INT_MIN, 40, 40);
    EXPECT_EQ(Picture(), Expected([](int x, int y) {
                  if (x > 39 || y > 39)
                      return '.';
                  return x == 39 || y == 39 ? '#' : 'r';
              }));

    // The left end of an ellipse 2^32 wide: its outline runs down column 20 near the middle
    // row, which lies at device y 32.
    m_image.fill(0xFFFFFFFF);
    SetWindowOrgEx(m_dc, INT_MIN + 2, 0, nullptr);
    SetViewportOrgEx(m_dc, 22, 32, nullptr);
    Ellipse(m_dc, INT_MIN, -(1 << 30), INT_MAX, (1 << 30) + 1);
    EXPECT_EQ(Picture(), Expected([](int x, int) { return x < 20 ? '.' : x == 20 ? '#' : 'r'; }));
    // Its top: one long row of outline, the inside below it.
    m_image.fill(0xFFFFFFFF);
    SetWindowOrgEx(m_dc, 0, 0, nullptr);
    SetViewportOrgEx(m_dc, 32, 20 + (1 << 30), nullptr);
    Ellipse(m_dc, INT_MIN, -(1 << 30), INT_MAX, (1 << 30) + 1);
    EXPECT_EQ(Picture(), Expected([](int, int y) { return y < 20 ? '.' : y == 20 ? '#' : 'r'; }));

    // A triangle below the diagonal y = x through the origin: the diagonal is its right edge,
    // so a pixel is inside when x < y, and the pen lies on x == y.
    m_image.fill(0xFFFFFFFF);
    SetViewportOrgEx(m_dc, 32, 32, nullptr);
    const POINT below[] = {{INT_MIN + 1, INT_MIN + 1}, {INT_MAX, INT_MAX}, {INT_MIN + 1, INT_MAX}};
    SelectObject(m_dc, GetStockObject(NULL_PEN));
    Polygon(m_dc, below, 3);
    EXPECT_EQ(Picture(), Expected([](int x, int y) { return x < y ? 'r' : '.'; }));
    m_image.fill(0xFFFFFFFF);
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    Zoom(16);
    Polygon(m_dc, below, 3);
    EXPECT_EQ(Picture(), Expected([](int x, int y) { return x == y ? '#' : x < y ? 'r' : '.'; }));
    EXPECT_TRUE(OutsideUntouched());
    SetMapMode(m_dc, MM_TEXT);

    // A wide pen along an edge far longer than the integers: five pixels across.
    m_image.fill(0xFFFFFFFF);
    HPEN wide = CreatePen(PS_SOLID, 5, kBlack);
    SelectObject(m_dc, wide);
    SelectObject(m_dc, GetStockObject(NULL_BRUSH));
    Rectangle(m_dc, INT_MIN, INT_MIN, INT_MAX, 0);
    EXPECT_EQ(Picture(16, 26, 48, 38),
              Expected([](int, int y) { return y >= 29 && y <= 33 ? '#' : '.'; }, 16, 26, 48, 38));
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(wide);
    DeleteObject(red);
}

TEST_F(AtTheLimits, RegionsFillOnlyWhatTheClipShows)
{
    HBRUSH red = CreateSolidBrush(kRed);
    HRGN everything = CreateRectRgn(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    ASSERT_NE(everything, nullptr);
    EXPECT_TRUE(FillRgn(m_dc, everything, red));
    EXPECT_EQ(Picture(), Expected([](int, int) { return 'r'; }));
    EXPECT_TRUE(InvertRgn(m_dc, everything));
    EXPECT_EQ(At(20, 20), RGB(0, 255, 255));
    // Moved by the largest offsets, it neither wraps nor overflows.
    EXPECT_NE(OffsetRgn(everything, INT_MAX, INT_MAX), ERROR);
    EXPECT_NE(OffsetRgn(everything, INT_MIN, INT_MIN), ERROR);
    EXPECT_TRUE(FrameRgn(m_dc, everything, red, INT_MAX, INT_MAX));

    // A polygon region with only upright edges is a few bands, however tall.
    const POINT square[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
    HRGN polygon = CreatePolygonRgn(square, 4, ALTERNATE);
    ASSERT_NE(polygon, nullptr);
    EXPECT_TRUE(PtInRegion(polygon, 1 << 20, -(1 << 20)));
    // A curved one that tall would need a band per row: refused, nothing made.
    SetLastError(0);
    EXPECT_EQ(CreateEllipticRgn(INT_MIN, INT_MIN, INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    HRGN small = CreateEllipticRgn(0, 0, 1000, 1000);
    EXPECT_NE(small, nullptr) << "an ordinary one is made";
    DeleteObject(small);
    DeleteObject(polygon);
    DeleteObject(everything);
    DeleteObject(red);
}

TEST_F(AtTheLimits, MappingSaturatesInsteadOfWrapping)
{
    SetMapMode(m_dc, MM_ANISOTROPIC);
    SetWindowExtEx(m_dc, 1, 1, nullptr);
    SetViewportExtEx(m_dc, INT_MAX, INT_MIN, nullptr);
    SetWindowOrgEx(m_dc, INT_MIN, INT_MAX, nullptr);
    SetViewportOrgEx(m_dc, INT_MAX, INT_MIN, nullptr);
    POINT p[2] = {{INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}};
    EXPECT_TRUE(LPtoDP(m_dc, p, 2));
    EXPECT_GT(p[0].x, 0) << "far right stays right";
    EXPECT_TRUE(DPtoLP(m_dc, p, 2));
    EXPECT_TRUE(OffsetWindowOrgEx(m_dc, INT_MAX, INT_MAX, nullptr));
    EXPECT_TRUE(OffsetViewportOrgEx(m_dc, INT_MIN, INT_MIN, nullptr));
    EXPECT_TRUE(ScaleViewportExtEx(m_dc, INT_MAX, 1, INT_MAX, 1, nullptr));
    // Every primitive on top of that: nothing in view, nothing overflows.
    Rectangle(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    Ellipse(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    Arc(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    MoveToEx(m_dc, INT_MIN, INT_MIN, nullptr);
    LineTo(m_dc, INT_MAX, INT_MAX);
    RECT all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    IntersectClipRect(m_dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    OffsetClipRgn(m_dc, INT_MAX, INT_MIN);
    SetMapMode(m_dc, MM_TEXT);
}

} // namespace
