// Test support: a chart of a known size, its picture, and a sink that writes the events down.
#ifndef QX_CHARTCTL_TESTS_CHARTTEST_H
#define QX_CHARTCTL_TESTS_CHARTTEST_H

#include "chartctl/chartctl.h"

#include <string>
#include <vector>

namespace charttest {

// Each mouse, resize, scroll and zoom event becomes one line of text, in the order fired, so a
// test can compare whole sequences. OnAfterDraw only counts, so paints stay out of the sequence.
struct Recorder : IChartEvents
{
    std::vector<std::string> events;
    int afterDraws = 0;
    void OnAfterDraw() override { ++afterDraws; }
    void OnDblClick() override { events.push_back("DblClick"); }
    // The line carries the button and the shift state, for example "MouseDown 1 1" for the left
    // button with shift. Coordinates are dropped so that sequences do not depend on the layout.
    void OnMouseDown(int button, int shift, int, int) override
    {
        events.push_back("MouseDown " + std::to_string(button) + " " + std::to_string(shift));
    }
    void OnMouseMove(int, int, int) override { events.push_back("MouseMove"); }
    void OnMouseUp(int button, int, int, int) override
    {
        events.push_back("MouseUp " + std::to_string(button));
    }
    void OnResize() override { events.push_back("Resize"); }
    void OnScroll() override { events.push_back("Scroll"); }
    void OnUndoZoom() override { events.push_back("UndoZoom"); }
    void OnZoom() override { events.push_back("Zoom"); }
};

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Pixels are stored row by row, so (x, y) is at y * width + x. Both are widened to size_t
    // before the multiply, and nothing checks the bounds.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Picture Render(CChartControl& chart)
{
    Picture p;
    p.pixels = chart.RenderPixels(p.width, p.height);
    return p;
}

// COLORREF (0xBBGGRR) as the picture's 0xRRGGBB.
inline uint32_t Rgb(COLORREF color)
{
    // Swaps the low and high bytes: RGB(250, 240, 230) is the COLORREF 0xE6F0FA and comes out as
    // 0xFAF0E6.
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

} // namespace charttest

#endif
