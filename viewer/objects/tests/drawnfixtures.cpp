/*
 * Maps the surface's DC for a zoom as window extent 100 against viewport extent zoom, marks its
 * printing flag, and fills its image with one colour.
 */
#include "drawnfixtures.h"

#include "gdi/wingdi.h"

void CDrawSurface::SetZoom(int zoom)
{
    ::SetMapMode(m_dc, MM_ANISOTROPIC);
    ::SetWindowExtEx(m_dc, 100, 100, nullptr);
    ::SetViewportExtEx(m_dc, zoom, zoom, nullptr);
}

void CDrawSurface::SetPrinting(BOOL printing)
{
    Dc()->m_bPrinting = printing;
}

void CDrawSurface::Clear(COLORREF colour)
{
    m_image.fill(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
}
