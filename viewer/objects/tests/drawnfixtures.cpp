#include "drawnfixtures.h"

#include "gdi/wingdi.h"

Bytes Bmp24(int width, int height, const std::vector<uint32_t>& pixels)
{
    const int stride = (width * 3 + 3) & ~3;
    const DWORD size = DWORD(54 + stride * height);
    CRecordBuilder b;
    b.Byte('B').Byte('M').Dword(size).Word(0).Word(0).Dword(54);
    b.Dword(40).Int(width).Int(height).Word(1).Word(24).Dword(BI_RGB).Dword(0).Int(0).Int(0).Dword(0).Dword(
        0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y * width + x)];
            b.Byte(BYTE(p)).Byte(BYTE(p >> 8)).Byte(BYTE(p >> 16));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            b.Byte(0);
    }
    return b;
}

CRecordBuilder& PictureRecord(CRecordBuilder& b, const Bytes& block, DWORD transparent)
{
    b.Tag(0).Word(1).String("pic.bmp").Byte(0).Dword(transparent);
    return b.Byte('B').Byte('A').Dword(DWORD(block.size())).Raw(block);
}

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
