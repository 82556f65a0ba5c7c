// The off-screen picture of a form object (its picture as a device bitmap in a memory DC) and
// the drawing of it, plain, stretched, tiled or dimmed.
#ifndef QX_MODEL_DRAW_OFFSCREEN_H
#define QX_MODEL_DRAW_OFFSCREEN_H

#include "model/draw/extdib.h"

// State bit of DrawPicture: the picture is shown dimmed (a disabled item).
constexpr UINT kPictureDimmed = 0x0004;

// A memory DC holding a picture's device bitmap, the bitmap the DC held first, and the size.
class COffscreenPicture
{
public:
    COffscreenPicture() = default;
    ~COffscreenPicture();
    COffscreenPicture(const COffscreenPicture&) = delete;
    COffscreenPicture& operator=(const COffscreenPicture&) = delete;

    BOOL IsReady() const { return m_dc != nullptr; }

    CDC* m_dc = nullptr;
    CBitmap* m_firstBitmap = nullptr;
    CSize m_size;
};

// Makes the off-screen picture of a picture: a memory DC compatible with the window's (the
// screen's: every window here is 32-bit) holding the picture's device bitmap, or for an empty
// picture its placeholder. Unless force is set, an empty picture makes nothing (FALSE). What
// the picture held before is released first. The palette is not used: no display here has one.
BOOL PrepareOffscreenDC(CDib* picture, COffscreenPicture& offscreen, HWND window, BOOL force,
                        HPALETTE palette);
// Selects the first bitmap back, deletes the picture's bitmap and the DC.
void ReleaseOffscreenDC(COffscreenPicture& offscreen);

// Draws the off-screen picture (sourceSize of it) at the position in the size, with the
// picture's transparent colour, tiled over the tile rectangle when one is given
// (CExtDib::DrawTiled). With kPictureDimmed in flags, unless printing, the area drawn then
// shows every other pixel in the colour (a checkerboard over the picture).
void DrawPicture(const COffscreenPicture& offscreen, const CExtDib* picture, CPoint position, CSize size,
                 CSize sourceSize, COLORREF colour, CDC* dc, UINT flags, const CRect* tile);
// The same at the picture's own scale: the size is also the part of the picture drawn.
void DrawPictureAt(const COffscreenPicture& offscreen, const CExtDib* picture, CPoint position, CSize size,
                   COLORREF colour, CDC* dc, UINT flags, const CRect* tile);

// A pattern brush of an 8 x 8 checkerboard (every other pixel black, shifted by one on odd
// rows); the caller deletes it.
HBRUSH MakeHalftoneBrush(CDC* dc);

#endif
