/* Shared by the drawing layer's tests: a headless Qt application for text, and white 32-bit
 * surfaces with a DC over them. */
#ifndef QX_GDI_TESTS_GDITEST_H
#define QX_GDI_TESTS_GDITEST_H

#include "gdi/dc.h"
#include "gdi/surface.h"

#include <QImage>
#include <QRegion>

#include <string>

#include <gtest/gtest.h>

// The colours the tests draw with and look for.
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kGreen = RGB(0, 255, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kYellow = RGB(255, 255, 0);

/* A white 32-bit image and a DC drawing on it, device (0,0) at the image's top-left. */
class SurfaceTest : public ::testing::Test
{
protected:
    explicit SurfaceTest(int width = 64, int height = 64) : m_image(width, height, QImage::Format_RGB32)
    {
        m_image.fill(0xFFFFFFFF);
        m_dc = CreateSurfaceDC(&m_image, POINT{0, 0}, QRegion());
    }
    ~SurfaceTest() override { DeleteDC(m_dc); }

    /* The pixel at (x, y) as a COLORREF. */
    COLORREF At(int x, int y) const
    {
        QRgb p = m_image.pixel(x, y);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }

    /* The rows [y0, y1) of columns [x0, x1) as text: '#' black, 'r' red, '.' white, '?' other. */
    std::string Picture(int x0, int y0, int x1, int y1) const
    {
        std::string s;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                COLORREF c = At(x, y);
                s += c == RGB(0, 0, 0)         ? '#'
                     : c == RGB(255, 0, 0)     ? 'r'
                     : c == RGB(255, 255, 255) ? '.'
                                               : '?';
            }
            s += '\n';
        }
        return s;
    }

    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
    {
        COLORREF old = GetBkColor(m_dc);
        CDC::FromHandle(m_dc)->FillSolidRect(x, y, cx, cy, color);
        SetBkColor(m_dc, old);
    }

    QImage m_image;
    HDC m_dc = nullptr;
};

#endif
