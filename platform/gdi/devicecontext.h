/* The object behind an HDC: its target pixels, its state, and clipped pixel access in device
 * coordinates. Internal to the drawing layer. */
#ifndef QX_GDI_DEVICECONTEXT_H
#define QX_GDI_DEVICECONTEXT_H

#include "gdi/dc.h"
#include "gdi/gdiobjects.h"

#include <QRegion>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qxgdi {

class GdiFont;
struct RealisedFont;
class GdiRegion;
class PageVectors;
struct PrintJob;

/* The calls a metafile DC keeps, to be replayed on another DC. */
struct Recording {
    std::vector<std::function<void(HDC)>> calls;
};

/* What selecting objects and setting attributes changes; SaveDC keeps a copy. */
struct DcState {
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0};
    POINT viewportOrg{0, 0};
    SIZE windowExt{1, 1};
    SIZE viewportExt{1, 1};
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
    int textCharExtra = 0;
    POINT position{0, 0};
    POINT brushOrg{0, 0};
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    HGDIOBJ penHandle = nullptr;
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ fontHandle = nullptr;
    HGDIOBJ bitmapHandle = nullptr;
    std::shared_ptr<GdiPen> pen;
    std::shared_ptr<GdiBrush> brush;
    std::shared_ptr<GdiObject> font;
    std::shared_ptr<GdiBitmap> bitmap;
    std::optional<QRegion> clip; // device coordinates; none: nothing clipped
};

/* How one span or pixel is painted: a colour or an 8x8 pattern aligned to the brush origin
 * (cells left out by `drawn` are not touched: hatches over a transparent background), combined
 * with the destination by a binary raster operation. Values are device values. */
struct Paint {
    bool pattern = false;
    uint32_t value = 0;
    uint32_t cells[64] = {};
    uint64_t drawn = ~uint64_t(0);
    int orgX = 0;
    int orgY = 0;
    int rop2 = R2_COPYPEN;
};

/* Pixels reached through the DC's clip, addressed in device coordinates. */
class Raster
{
public:
    PixelView view;
    int offX = 0; // surface x of device x 0
    int offY = 0;
    const std::vector<QRect>* clip = nullptr; // surface coordinates, y-x banded
    const QRegion* region = nullptr;          // the same clip as a region
    bool valid = false;
    QRect single; // the clip when it is one rectangle, else empty
    // A printer page's vectors: what is painted is kept there too (pagevectors.h).
    PageVectors* vectors = nullptr;

    /* Paints device pixels x0 <= x < x1 of row y. */
    void Span(int y, int x0, int x1, const Paint& paint) const;
    void Pixel(int x, int y, const Paint& paint) const
    {
        // Outlines paint pixel by pixel: the common case goes straight to memory.
        int sx = x + offX, sy = y + offY;
        if (!paint.pattern && paint.rop2 == R2_COPYPEN && view.format == PixelFormat::Rgb32 && !single.isEmpty() &&
            !vectors) {
            if (sx >= single.left() && sx <= single.right() && sy >= single.top() && sy <= single.bottom()) {
                reinterpret_cast<uint32_t*>(view.Row(sy))[sx] = paint.value | 0xFF000000u;
            }
            return;
        }
        Span(y, x, x + 1, paint);
    }
    /* Paints the device rectangle [x0, x1) x [y0, y1). */
    void Rect(int x0, int y0, int x1, int y1, const Paint& paint) const;
    bool Visible(int x, int y) const;

private:
    void SurfaceSpan(int sy, int sx0, int sx1, int dy, const Paint& paint) const;
};

class DeviceContext final : public GdiObject
{
public:
    enum class Kind { Surface, Memory, Printer, Metafile, Info };
    explicit DeviceContext(Kind kind) : m_kind(kind) {}
    void Unlink() override;
    DWORD Type() const override { return m_kind == Kind::Memory ? OBJ_MEMDC : m_kind == Kind::Metafile ? OBJ_METADC : OBJ_DC; }

    /* The target's pixels (the selected bitmap of a memory DC); false when there are none. */
    bool Pixels(PixelView& view, POINT& offset);
    /* The same, inlined where a call draws: its results stay in registers (read back from
     * memory in other widths than they were written, they would wait for pending stores). */
    [[gnu::always_inline]] bool PixelsHere(PixelView& view, POINT& offset)
    {
        offset = POINT{0, 0};
        switch (m_kind) {
        case Kind::Surface: {
            if (!m_surface)
                return false;
            QImage::Format f = m_surface->format(); // a null image has none
            if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied)
                return false;
            view.row0 = m_surface->bits();
            view.stride = m_surface->bytesPerLine();
            const QSize size = m_surface->size(); // one call for both
            view.width = size.width();
            view.height = size.height();
            view.format = PixelFormat::Rgb32;
            offset = m_origin;
            return true;
        }
        case Kind::Memory:
            if (!m_state.bitmap)
                return false;
            view = m_state.bitmap->View();
            return view.row0 != nullptr;
        case Kind::Printer:
            if (!m_page)
                return false;
            view = m_page->View();
            return view.row0 != nullptr;
        default:
            return false;
        }
    }
    /* Pixels and clip for drawing; invalid when nothing can be drawn. */
    Raster GetRaster();
    /* The same, inlined where a call draws little. */
    [[gnu::always_inline]] Raster RasterHere()
    {
        Raster r;
        PixelView view; // a local the compiler keeps in registers
        POINT offset;
        if (!PixelsHere(view, offset))
            return r;
        r.view = view;
        r.offX = offset.x;
        r.offY = offset.y;
        if (m_clipDirty || m_clipFor.left() != 0 || m_clipFor.top() != 0 || m_clipFor.width() != view.width ||
            m_clipFor.height() != view.height || m_clipBits != view.row0)
            ComputeClip(QRect(0, 0, view.width, view.height), offset, view.row0);
        r.clip = &m_clipRects;
        r.region = &m_clipRegion;
        r.valid = !m_clipRects.empty();
        if (m_clipRects.size() == 1)
            r.single = m_clipRects.front();
        if (m_kind == Kind::Printer)
            r.vectors = m_vectors.get();
        return r;
    }
    void ClipChanged() { m_clipDirty = true; }
    PixelFormat Format();

    /* Logical to device and back, rounding as the platform does. */
    POINT ToDevice(POINT logical) const;
    POINT ToLogical(POINT device) const;
    /* A logical length along x or y in device units (sign dropped). */
    int DeviceLengthX(int logical) const;
    int DeviceLengthY(int logical) const;
    RECT ToDevice(const RECT& logical) const;
    /* A device length along x or y in logical units (sign dropped). */
    int LogicalLengthX(int device) const;
    int LogicalLengthY(int device) const;

    Paint BrushPaint(const GdiBrush& brush, PixelFormat format) const;
    Paint SolidPaint(COLORREF color, PixelFormat format) const;

    Kind m_kind;
    DcState m_state;
    std::vector<DcState> m_saved;
    bool m_printing = false;
    HDC m_handle = nullptr;
    long long m_styleIndex = 0; // dash phase of styled pens along a chain of LineTo calls

    // Surface DCs: the window layer's image, where device (0,0) lies in it, the device clip.
    QImage* m_surface = nullptr;
    POINT m_origin{0, 0};
    QRegion m_surfaceClip;

    // The framework objects of this handle (CDC::FromHandle).
    CDC* m_permanent = nullptr;
    std::unique_ptr<CDC> m_temporary;

    // Printer DCs: resolution, page size in pixels, the page being drawn, the PDF being written.
    int m_dpi = 96;
    SIZE m_pageSize{0, 0};
    std::shared_ptr<GdiBitmap> m_page;
    std::shared_ptr<PageVectors> m_vectors; /* the page as vectors, for a PDF file or a printer */
    std::shared_ptr<PrintJob> m_job;
    std::string m_output;
    std::string m_printer; /* a system printer's name: pages go there when there is no output */

    // The font realised last for this DC's text (FontOf).
    struct KeptFont
    {
        std::shared_ptr<GdiObject> font;
        int height = 0, width = 0;
        bool antialias = false;
        const RealisedFont* realised = nullptr;
    };
    KeptFont m_keptFont;

    // Metafile DCs: the calls kept so far, and the picture's frame (0.01 mm).
    std::shared_ptr<Recording> m_recording;
    RECT m_metaFrame{0, 0, 0, 0};
    /* Keeps a call for replay when this is a metafile DC. */
    template <class F> void Record(F call)
    {
        if (m_recording) m_recording->calls.emplace_back(std::move(call));
    }

    // While a metafile plays: recorded device points to this DC's device points.
    bool m_playing = false;
    double m_playSx = 1, m_playSy = 1, m_playDx = 0, m_playDy = 0;

private:
    void ComputeClip(const QRect& bounds, POINT offset, const void* bits);
    bool m_clipDirty = true;
    QRect m_clipFor; // surface bounds the cached clip was computed for
    const void* m_clipBits = nullptr;
    std::vector<QRect> m_clipRects;
    QRegion m_clipRegion;
};


/* The DC of a handle, null (and the last error ERROR_INVALID_HANDLE) when it is not a live DC. */
std::shared_ptr<DeviceContext> DcOf(HDC dc);
/* The same without taking a reference (no atomic operation), for the calls that draw most:
 * valid until the DC's handle goes, which its one user at a time does not do meanwhile. */
DeviceContext* DrawingDc(HDC dc);
/* Two at once, null where a handle is not a live DC; the last error is left alone. */
[[gnu::always_inline]] inline void DrawingDcs(HDC a, HDC b, DeviceContext*& da, DeviceContext*& db)
{
    Peeked pa, pb;
    PeekObjects(a, b, pa, pb);
    auto isDc = [](DWORD type) { return type == OBJ_DC || type == OBJ_MEMDC || type == OBJ_METADC; };
    da = isDc(pa.type) ? static_cast<DeviceContext*>(pa.object) : nullptr;
    db = isDc(pb.type) ? static_cast<DeviceContext*>(pb.object) : nullptr;
}

} // namespace qxgdi

#endif
