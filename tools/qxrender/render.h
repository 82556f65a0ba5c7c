// qxrender: one form object of a fixture drawn on a surface, for looking at. A fixture is an
// archive holding one object as a form file stores it (its class, then its record), or a
// picture file (".bmp", icon, PNG, JPEG, GIF) shown as an object's picture.
#ifndef QX_TOOLS_QXRENDER_RENDER_H
#define QX_TOOLS_QXRENDER_RENDER_H

#include "gdi/dc.h"

#include <QImage>

#include <string>
#include <vector>

namespace qxrender {

// Largest side of the surface.
constexpr int kMaxSide = 4096;

struct Options
{
    std::string fixture;
    std::string output;
    CSize size;              // 0 x 0: what the object covers, plus a margin
    std::string formsFolder; // linked pictures; empty: the fixture's folder
    CPoint at{8, 8};         // where a picture is drawn
    CSize stretch;           // 0 x 0: at its own size
    CRect tile;              // empty: not tiled
    bool dimmed = false;     // a picture drawn dimmed in the surface colour
    COLORREF back = RGB(255, 255, 255);
};

// Reads "[--size WxH] [--forms DIR] [--at X,Y] [--stretch WxH] [--tile L,T,R,B] [--dimmed]
// [--back RRGGBB] FIXTURE OUT.png"; false with the reason for anything else.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The surface with the object drawn; a null image and the reason when the fixture holds no
// object or picture that draws.
QImage Render(const Options& options, std::string& error);

} // namespace qxrender

#endif
