// Private: the places a layout finds, and the fonts every picture uses.
#ifndef QX_CHARTCTL_CHARTGEOMETRY_H
#define QX_CHARTCTL_CHARTGEOMETRY_H

#include "chartctl/chartctl.h"

struct CChartControl::Geometry
{
    int width = 0, height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    int titleTop = 0;
};

// Values to pixels along one axis: one formula for painting, lookups and CalcPosValue, so a
// point stands where a lookup says it does.
struct CChartControl::AxisMap
{
    double origin = 0; // the pixel of the minimum
    double minimum = 0;
    double scale = 0; // pixels a unit, negative upwards
    int middle = 0;   // where every value goes when the range has no length
    bool flat = true;
    int Pixel(double value) const;
};

namespace chartctl {

constexpr int kTickLength = 4;
constexpr int kMinorTickLength = 2;
constexpr int kLabelGap = 2;
constexpr int kLabelFontHeight = -11;
constexpr int kMaxLabels = 1000;
constexpr const char* kFace = "Arial";

// The cell height of a font of this LOGFONT height (measured once per height).
int CellHeight(int fontHeight);
// The width of a text in the label font (or another height).
int TextWidth(const std::string& text, int fontHeight = kLabelFontHeight);
// A pixel from a double, rounded half away from zero and held where the drawing layer's
// 32-bit coordinates stay safe. Inline: a paint maps every visible point through it.
inline int ClampPixel(double pixel)
{
    constexpr double kLimit = 1e7;
    if (!(pixel > -kLimit))
        return pixel != pixel ? 0 : -int(kLimit);
    if (pixel > kLimit)
        return int(kLimit);
    return int(pixel >= 0 ? pixel + 0.5 : pixel - 0.5);
}

} // namespace chartctl

inline int CChartControl::AxisMap::Pixel(double value) const
{
    return flat ? middle : chartctl::ClampPixel(origin + (value - minimum) * scale);
}

#endif
