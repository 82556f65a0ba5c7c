// The window system's edges, frame controls and focus rectangle cut to the clip box before they
// are drawn: a rectangle from a form may reach the integer limits, and the pixels inside the
// clip box are those of the whole figure.
#include "gditest.h"

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const COLORREF kBackground = RGB(0x12, 0x34, 0x56);

struct ControlCall
{
    const char* name;
    std::function<BOOL(HDC, RECT*)> draw;
};

std::vector<ControlCall> Calls()
{
    auto edge = [](UINT kind, UINT flags) {
        return [=](HDC dc, RECT* r) { return DrawEdge(dc, r, kind, flags); };
    };
    auto control = [](UINT type, UINT state) {
        return [=](HDC dc, RECT* r) { return DrawFrameControl(dc, r, type, state); };
    };
    return {
        {"raised edge, middle", edge(EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST)},
        {"soft sunken edge, middle", edge(EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_SOFT | BF_ADJUST)},
        {"flat etched edge", edge(EDGE_ETCHED, BF_RECT | BF_FLAT)},
        {"mono bump, three sides", edge(EDGE_BUMP, BF_LEFT | BF_TOP | BF_BOTTOM | BF_MONO | BF_MIDDLE)},
        {"push button", control(DFC_BUTTON, DFCS_BUTTONPUSH)},
        {"checked box", control(DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED)},
        {"three-state box", control(DFC_BUTTON, DFCS_BUTTON3STATE | DFCS_CHECKED)},
        {"checked radio", control(DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED)},
        {"radio mask", control(DFC_BUTTON, DFCS_BUTTONRADIOMASK)},
        {"arrow up", control(DFC_SCROLL, DFCS_SCROLLUP)},
        {"arrow down, pushed", control(DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_PUSHED)},
        {"arrow left", control(DFC_SCROLL, DFCS_SCROLLLEFT)},
        {"arrow right, inactive", control(DFC_SCROLL, DFCS_SCROLLRIGHT | DFCS_INACTIVE)},
        {"size grip", control(DFC_SCROLL, DFCS_SCROLLSIZEGRIP)},
        {"focus rectangle", [](HDC dc, RECT* r) { return DrawFocusRect(dc, r); }},
    };
}

QImage Filled(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x12, 0x34, 0x56));
    return image;
}

COLORREF At(const QImage& image, int x, int y)
{
    QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// Each call drawn whole on a surface that holds it, and again through a clip of two rectangles
// that cuts every side (the focus rectangle's dots counted from its corner, the arrow's and the
// check mark's blocks, the radio's rows): the same pixels inside the clip, none outside, and the
// same adjusted rectangle. The rectangle's sides are odd and even lengths from the clip.
TEST(ClippedControls, DrawTheSamePixelsAsTheWholeFigure)
{
    const RECT figure{-9, -6, 96, 77};
    const QRegion clip = QRegion(28, 20, 30, 60) + QRegion(58, 40, 50, 45);
    for (const ControlCall& call : Calls()) {
        SCOPED_TRACE(call.name);
        QImage whole = Filled(140, 120); // device -20..119 by -20..99
        HDC wholeDc = CreateSurfaceDC(&whole, POINT{20, 20}, QRegion());
        RECT wholeRect = figure;
        EXPECT_TRUE(call.draw(wholeDc, &wholeRect));
        DeleteDC(wholeDc);

        QImage cut = Filled(140, 120);
        HDC cutDc = CreateSurfaceDC(&cut, POINT{20, 20}, clip);
        RECT cutRect = figure;
        EXPECT_TRUE(call.draw(cutDc, &cutRect));
        DeleteDC(cutDc);

        EXPECT_EQ(CRect(cutRect), CRect(wholeRect));
        int wrong = 0;
        for (int y = 0; y < 120 && wrong < 5; ++y) {
            for (int x = 0; x < 140 && wrong < 5; ++x) {
                COLORREF want = clip.contains(QPoint(x - 20, y - 20)) ? At(whole, x, y) : kBackground;
                if (At(cut, x, y) != want) {
                    ++wrong;
                    ADD_FAILURE() << "device (" << x - 20 << ", " << y - 20 << ")";
                }
            }
        }
        int changed = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 140; ++x)
                changed += clip.contains(QPoint(x - 20, y - 20)) && At(cut, x, y) != kBackground;
        }
        EXPECT_GT(changed, 0) << "the clip shows part of the figure";
    }
}

// A rectangle across the whole coordinate range, plain and zoomed, draws at once: what shows is
// the middle of the figure (the face, the check mark, the radio's dot, the arrow), or the one
// edge that lies in view.
TEST(ClippedControls, RectanglesAtTheIntegerLimitsDrawOnlyWhatShows)
{
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    const std::map<std::string, COLORREF> middle = {
        {"raised edge, middle", face},
        {"soft sunken edge, middle", face},
        {"flat etched edge", kBackground},
        {"mono bump, three sides", face},
        {"push button", face},
        {"checked box", text},
        {"three-state box", GetSysColor(COLOR_BTNSHADOW)},
        {"checked radio", text},
        {"radio mask", RGB(0, 0, 0)},
        {"arrow up", text},
        {"arrow down, pushed", text},
        {"arrow left", text},
        {"arrow right, inactive", GetSysColor(COLOR_BTNSHADOW)},
        {"size grip", face},
        {"focus rectangle", kBackground},
    };
    for (bool zoomed : {false, true}) {
        for (const ControlCall& call : Calls()) {
            SCOPED_TRACE(std::string(call.name) + (zoomed ? ", zoomed" : ""));
            QImage image = Filled(64, 64);
            HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
            if (zoomed) {
                SetMapMode(dc, MM_ANISOTROPIC);
                SetWindowExtEx(dc, 1, 1, nullptr);
                SetViewportExtEx(dc, 3, 3, nullptr);
            }
            RECT all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
            EXPECT_TRUE(call.draw(dc, &all));
            EXPECT_EQ(At(image, 32, 32), middle.at(call.name));
            DeleteDC(dc);
        }
    }

    // Only the top edge lies in view.
    QImage image = Filled(64, 64);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    RECT top{INT_MIN, 10, INT_MAX, INT_MAX};
    EXPECT_TRUE(DrawEdge(dc, &top, EDGE_RAISED, BF_RECT | BF_MIDDLE));
    EXPECT_EQ(At(image, 40, 9), kBackground);
    EXPECT_EQ(At(image, 40, 10), GetSysColor(COLOR_3DLIGHT)) << "outer";
    EXPECT_EQ(At(image, 40, 11), GetSysColor(COLOR_BTNHIGHLIGHT)) << "inner";
    EXPECT_EQ(At(image, 40, 12), face);
    DeleteDC(dc);

    // The focus rectangle's dots keep their places: its top side counted from a left edge a
    // million pixels away (odd), its right side from the top-right corner.
    image = Filled(64, 64);
    dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    RECT focus{-1000001, 20, 41, 2000000};
    EXPECT_TRUE(DrawFocusRect(dc, &focus));
    const COLORREF inverted = RGB(0xED, 0xCB, 0xA9);
    EXPECT_EQ(At(image, 0, 20), kBackground);
    EXPECT_EQ(At(image, 1, 20), inverted);
    EXPECT_EQ(At(image, 40, 20), kBackground) << "pixel 1000041 of the border";
    EXPECT_EQ(At(image, 40, 21), inverted);
    EXPECT_EQ(At(image, 40, 22), kBackground);
    EXPECT_EQ(At(image, 39, 21), kBackground);
    DeleteDC(dc);
}

} // namespace
