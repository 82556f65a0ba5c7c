// qxrender: one form object of a fixture drawn on a surface, for looking at. A fixture is an
// archive holding one object as a form file stores it (its class, then its record), or a
// picture file (".bmp", icon, PNG, JPEG, GIF) shown as an object's picture. With --page, a
// whole form body on the form stage (model/standin/stage.h), without a view window.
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
    bool page = false;  // the fixture is a form body
    int zoom = 100;     // percent, page mode
    bool print = false; // page mode: painted as printed (white page, zoom 100)
};

// Zooms a page may be shown at, in percent.
constexpr int kMinZoom = 10;
constexpr int kMaxZoom = 800;

// Reads "[--size WxH] [--forms DIR] [--at X,Y] [--stretch WxH] [--tile L,T,R,B] [--dimmed]
// [--back RRGGBB] FIXTURE OUT.png" or "--page [--zoom PCT] [--print] [--size WxH] [--forms DIR]
// FORM OUT.png"; false with the reason for anything else.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The surface with the object drawn; a null image and the reason when the fixture holds no
// object or picture that draws.
QImage Render(const Options& options, std::string& error);

// The form on the stage: one update pass, then the page painted at the size (default: the
// page's scroll size at the zoom, within kMaxSide). A null image and the reason for a form that
// cannot be read.
QImage RenderPage(const Options& options, std::string& error);

} // namespace qxrender

#endif
