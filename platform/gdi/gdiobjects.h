/* The layer's objects behind GDI handles, and the table that maps handles to them.
 * Internal to the drawing layer. A handle is a number that is never reused, so that a stale
 * handle is refused instead of reaching another object. Objects are shared: a DC keeps what
 * it has selected alive after DeleteObject, as the platform lets a deleted pen finish its
 * drawing. */
#ifndef QX_GDI_GDIOBJECTS_H
#define QX_GDI_GDIOBJECTS_H

#include "gdi/gdiobj.h"
#include "gdi/pixels.h"
#include "gdi/wingdi.h"

#include <QImage>
#include <QRegion>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qxgdi {

class GdiObject
{
public:
    virtual ~GdiObject() = default;
    virtual DWORD Type() const = 0;
    /* Called when the object's handle goes: its wrappers let go of the handle then, since the
     * object itself may live on in a DC that still holds it. */
    virtual void Unlink();
    bool m_stock = false;
    // The framework's wrappers of this object (CGdiObject::FromHandle).
    CGdiObject* m_permanent = nullptr;
    std::unique_ptr<CGdiObject> m_temporary;
};

/* Guards the links between objects and the framework's wrappers. */
std::mutex& WrapperLock();

class GdiPen : public GdiObject
{
public:
    DWORD Type() const override { return OBJ_PEN; }
    int Style() const { return int(m_style & PS_STYLE_MASK); }
    DWORD m_style = PS_SOLID; // style, end cap, join and type bits
    int m_width = 0;         // logical units; 0 and 1 give a one-pixel pen
    COLORREF m_color = 0;
    std::vector<DWORD> m_userStyle; // PS_USERSTYLE dash lengths
};

class GdiBitmap;

class GdiBrush : public GdiObject
{
public:
    DWORD Type() const override { return OBJ_BRUSH; }
    UINT m_style = BS_SOLID;
    COLORREF m_color = 0;
    int m_hatch = 0;
    // BS_PATTERN: 8x8 device values of the pattern bitmap, and whether it is monochrome
    // (its 0 bits then take the text colour and its 1 bits the background colour).
    bool m_monoPattern = false;
    uint32_t m_pattern[64] = {};
    HBITMAP m_patternBitmap = nullptr;
};

class GdiBitmap : public GdiObject
{
public:
    DWORD Type() const override { return OBJ_BITMAP; }
    PixelView View() const { return m_view; }
    int Width() const { return m_view.width; }
    int Height() const { return m_view.height; }

    /* A device bitmap: 32-bit colour or monochrome, black. Null when too large. */
    static std::shared_ptr<GdiBitmap> MakeDevice(int width, int height, bool mono);

    QImage m_image;                       // storage of device bitmaps
    std::unique_ptr<uint8_t[]> m_dibBits; // storage of DIB sections, in their own layout
    bool m_dibSection = false;
    bool m_rgb32 = false; // device bitmaps: m_image is Format_RGB32 (alpha 0xFF)
    BITMAPINFOHEADER m_dibHeader{};
    std::vector<uint32_t> m_palette; // DIB sections of 8 bits or fewer: the colour table
    PixelView m_view;
    int m_bitsPixel = 32;            // as GetObject reports it
    std::atomic<HDC> m_selectedInto{nullptr}; // the memory DC drawing on it, claimed from any thread
    SIZE m_dimension{0, 0}; // SetBitmapDimensionEx, 0.1 mm
};

class GdiRegion : public GdiObject
{
public:
    DWORD Type() const override { return OBJ_REGION; }
    QRegion m_region;
};

/* Adds an object to the table; returns its new handle. */
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
/* The object of a handle, null when the handle is unknown or deleted. */
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);
/* The object of a handle and its type, without taking a reference, for a call on a DC: it
 * stays alive while its handle does, and a DC's handle goes only by DeleteDC, which the DC's
 * one user at a time does not call in the middle of another call. Null (type 0) when unknown
 * or deleted. */
GdiObject* PeekObject(HGDIOBJ handle, DWORD& type);
/* Two at once (a transfer's DCs). */
struct Peeked
{
    GdiObject* object = nullptr;
    DWORD type = 0;
};
void PeekObjects(HGDIOBJ a, HGDIOBJ b, Peeked& pa, Peeked& pb);
template <class T> std::shared_ptr<T> Find(HGDIOBJ handle)
{
    // The found reference handed on, not copied: a drawing call looks up a few handles.
    std::shared_ptr<GdiObject> found = FindObject(handle);
    T* object = dynamic_cast<T*>(found.get());
    if (!object)
        return nullptr;
    return std::shared_ptr<T>(std::move(found), object);
}
/* Removes a handle from the table; false for stock objects and unknown handles. */
bool RemoveObject(HGDIOBJ handle);

} // namespace qxgdi

#endif
