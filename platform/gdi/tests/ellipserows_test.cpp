// Ellipses painted in one pass over their rows (a one-pixel solid pen, a solid brush or none,
// copied through one clip rectangle) against the same ellipses painted as their outline's and
// inside's spans apart: odd and even sizes down to one pixel, cut by the image's edges and by a
// clip, off the device origin, mirrored; and the pens, brushes and clips that leave the one
// pass for the spans.
#include "gditest.h"

#include "gdi/shapes.h"

#include <QRegion>

#include <functional>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr int kRowsWidth = 96, kRowsHeight = 80;

struct RowsCase
{
    const char* name;
    std::function<void(HDC)> setUp;
    POINT origin = {0, 0}; // of the surface DC
    QRegion surfaceClip = QRegion();
};

struct Oval
{
    int l, t, r, b;
};

/* Ellipses of odd and even sizes from one pixel up, inside the image and across each of its
 * edges, some given right to left or bottom to top; a few huge ones whose rows are worked out
 * in wider arithmetic. */
std::vector<Oval> Ovals()
{
    std::vector<Oval> ovals;
    const int widths[] = {1, 2, 3, 4, 5, 8, 17, 30, 63, 64, 101};
    const int heights[] = {1, 2, 3, 6, 7, 31, 48, 90};
    int pair = 0;
    for (int w : widths) {
        for (int h : heights) {
            const int xs[] = {7, -w / 2, kRowsWidth - w / 2 - 1, (kRowsWidth - w) / 2};
            const int ys[] = {5, kRowsHeight - h / 2, -h / 2 + 1, (kRowsHeight - h) / 2};
            // Two of the four places a size, taking turns.
            for (int i = pair % 2; i < 4; i += 2) {
                const int x = xs[(i + pair) % 4], y = ys[i];
                if ((i + pair) % 5 == 0)
                    ovals.push_back({x + w, y + h, x, y});
                else
                    ovals.push_back({x, y, x + w, y + h});
            }
            ++pair;
        }
    }
    // Huge ones whose outlines cross the image.
    ovals.push_back({INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    ovals.push_back({-1000000, 20, 1000000, 60});
    ovals.push_back({30, -(1 << 30), 61, (1 << 30) + 1});
    ovals.push_back({-40000, -30000, 40000 + kRowsWidth, 30000 + kRowsHeight});
    return ovals;
}

TEST(EllipseRows, OnePassGivesThePixelsOfTheOutlineAndInsideApart)
{
    const RowsCase cases[] = {
        {"black pen, red brush", [](HDC) {}},
        {"no brush", [](HDC dc) { SelectObject(dc, GetStockObject(NULL_BRUSH)); }},
        {"DC brush",
         [](HDC dc) {
             SelectObject(dc, GetStockObject(DC_BRUSH));
             SetDCBrushColor(dc, RGB(10, 200, 30));
         }},
        {"inside-frame pen of one pixel",
         [](HDC dc) { DeleteObject(SelectObject(dc, CreatePen(PS_INSIDEFRAME, 1, kBlue))); }},
        {"pen of width 0 in a colour",
         [](HDC dc) { DeleteObject(SelectObject(dc, CreatePen(PS_SOLID, 0, kGreen))); }},
        {"hatched brush",
         [](HDC dc) { DeleteObject(SelectObject(dc, CreateHatchBrush(HS_DIAGCROSS, kBlue))); }},
        {"XOR", [](HDC dc) { SetROP2(dc, R2_XORPEN); }},
        {"dotted pen", [](HDC dc) { DeleteObject(SelectObject(dc, CreatePen(PS_DOT, 1, kBlue))); }},
        {"no pen", [](HDC dc) { SelectObject(dc, GetStockObject(NULL_PEN)); }},
        {"clip rectangle",
         [](HDC dc) {
             HRGN r = CreateRectRgn(13, 9, 70, 61);
             SelectClipRgn(dc, r);
             DeleteObject(r);
         }},
        {"clip of two rectangles",
         [](HDC dc) {
             HRGN a = CreateRectRgn(3, 2, 50, 15), b = CreateRectRgn(10, 10, 25, 73);
             CombineRgn(a, a, b, RGN_OR);
             SelectClipRgn(dc, a);
             DeleteObject(a);
             DeleteObject(b);
         }},
        {"window origin", [](HDC dc) { SetWindowOrgEx(dc, -37, 11, nullptr); }},
        {"mirrored mapping",
         [](HDC dc) {
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 1, 1, nullptr);
             SetViewportExtEx(dc, -1, 1, nullptr);
             SetViewportOrgEx(dc, kRowsWidth - 1, 0, nullptr);
         }},
        {"surface off the image's corner, clipped", [](HDC) {}, POINT{9, -4}, QRegion(4, 3, 80, 70)},
    };
    const std::vector<Oval> ovals = Ovals();
    // A background of random colours, so that a pixel painted wrongly or left out shows.
    QImage background(kRowsWidth, kRowsHeight, QImage::Format_RGB32);
    std::mt19937 rng(72);
    for (int y = 0; y < kRowsHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(background.scanLine(y));
        for (int x = 0; x < kRowsWidth; ++x)
            row[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    }
    HBRUSH red = CreateSolidBrush(kRed);
    for (const RowsCase& c : cases) {
        QImage image = background.copy();
        HDC dc = CreateSurfaceDC(&image, c.origin, c.surfaceClip);
        HGDIOBJ oldBrush = SelectObject(dc, red);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        c.setUp(dc);
        for (const Oval& o : ovals) {
            QImage both[2];
            for (bool onePass : {false, true}) {
                image = background.copy(); // the DC reads the image at every call
                const bool was = qxgdi::SetEllipseOnePass(onePass);
                EXPECT_TRUE(Ellipse(dc, o.l, o.t, o.r, o.b));
                qxgdi::SetEllipseOnePass(was);
                both[onePass] = image;
            }
            if (both[0] != both[1]) {
                int x = 0, y = 0;
                while (both[0].pixel(x, y) == both[1].pixel(x, y)) {
                    if (++x == kRowsWidth) {
                        x = 0;
                        ++y;
                    }
                }
                ADD_FAILURE() << c.name << ": Ellipse(" << o.l << ", " << o.t << ", " << o.r << ", " << o.b
                              << ") differs first at " << x << "," << y;
            }
        }
        DeleteObject(SelectObject(dc, oldPen)); // a stock pen stays
        HGDIOBJ brush = SelectObject(dc, oldBrush);
        if (brush != red)
            DeleteObject(brush);
        DeleteDC(dc);
    }
    DeleteObject(red);
}

} // namespace
