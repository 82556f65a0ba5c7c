/* Icons (a colour bitmap and a mask), drawing them, and loading pictures from files. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/bitmaps.h"
#include "gdi/dib.h"
#include "gdi/gdiinternal.h"
#include "gdi/imagefile.h"
#include "gdi/record.h"

#include <QFile>

#include <cstring>

namespace qxgdi {

namespace {

// Lives in the same handle table as GDI objects, so Find<GdiIcon> tells icon handles apart by the
// object's dynamic type.
class GdiIcon : public GdiObject
{
public:
    DWORD Type() const override { return 0; } // a window-system object, not a GDI one
    bool m_isIcon = true;
    POINT m_hotSpot{0, 0};
    std::shared_ptr<GdiBitmap> m_mask;   // monochrome; twice as high without a colour bitmap
    std::shared_ptr<GdiBitmap> m_colour; // may be null
};

// Makes a device bitmap of the same size, monochrome exactly when the source is, and copies it
// pixel by pixel; a non-monochrome value written into a monochrome copy is first converted through
// its colour.
std::shared_ptr<GdiBitmap> CopyBitmap(const GdiBitmap& b)
{
    PixelView v = b.View();
    auto copy = GdiBitmap::MakeDevice(v.width, v.height, v.format == PixelFormat::Mono);
    if (!copy) return nullptr;
    PixelView c = copy->View();
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            uint32_t value = v.Get(x, y);
            c.Put(x, y, c.format == PixelFormat::Mono && v.format != PixelFormat::Mono
                            ? DeviceValue(PixelFormat::Mono, ColorOfValue(value))
                            : value);
        }
    }
    return copy;
}

// Icon handles are drawn from the same counter as GDI handles, so an icon handle is never reused
// either.
HICON AddIcon(std::shared_ptr<GdiIcon> icon)
{
    return static_cast<HICON>(AddObject(std::move(icon)));
}

/* An icon from a file image: transparent pixels black in the colour bitmap, so that the
 * image inverted over the masked background shows the picture. */
std::shared_ptr<GdiIcon> IconFromImage(const IconImage& image, bool isIcon)
{
    auto icon = std::make_shared<GdiIcon>();
    icon->m_isIcon = isIcon;
    int w = image.colour.width(), h = image.colour.height();
    icon->m_colour = GdiBitmap::MakeDevice(w, h, false);
    icon->m_mask = GdiBitmap::MakeDevice(w, h, true);
    if (!icon->m_colour || !icon->m_mask) return nullptr;
    PixelView c = icon->m_colour->View(), m = icon->m_mask->View();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A nonzero mask index marks a transparent pixel: mask bit 1 with a black colour
            // pixel; an opaque pixel gets mask 0 and its colour.
            bool transparent = image.mask.pixelIndex(x, y) != 0;
            m.Put(x, y, transparent ? 1 : 0);
            // Masking with 0xFFFFFF keeps only the RGB part of the file pixel and drops its top
            // byte.
            c.Put(x, y, transparent ? 0 : (image.colour.pixel(x, y) & 0xFFFFFF));
        }
    }
    return icon;
}

// The path is read as UTF-8; only a failure to open counts as failure, so an empty file gives true
// with no bytes.
bool ReadWholeFile(const char* path, QByteArray& bytes)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    bytes = file.readAll();
    return true;
}

} // namespace

} // namespace qxgdi

using namespace qxgdi;

HICON CreateIconIndirect(const ICONINFO* info)
{
    // The mask is required, while the colour bitmap is optional; with no mask the call fails with
    // an invalid parameter.
    auto mask = info ? Find<GdiBitmap>(info->hbmMask) : nullptr;
    if (!mask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_shared<GdiIcon>();
    icon->m_isIcon = info->fIcon != 0;
    icon->m_hotSpot = POINT{LONG(info->xHotspot), LONG(info->yHotspot)};
    // The icon holds copies, so the caller may delete the bitmaps it passed without affecting the
    // icon.
    icon->m_mask = CopyBitmap(*mask);
    if (auto colour = Find<GdiBitmap>(info->hbmColor)) icon->m_colour = CopyBitmap(*colour);
    if (!icon->m_mask) return nullptr;
    if (icon->m_isIcon && !info->fIcon) icon->m_isIcon = false;
    // For an icon the given hotspot is replaced by the centre of the image: a 32x64 mask with no
    // colour bitmap gives (16,16).
    if (icon->m_isIcon) icon->m_hotSpot = POINT{icon->m_mask->Width() / 2, (icon->m_colour ? icon->m_mask->Height() : icon->m_mask->Height() / 2) / 2};
    return AddIcon(icon);
}

BOOL DestroyIcon(HICON handle)
{
    auto icon = Find<GdiIcon>(handle);
    // The type is checked first, so DestroyIcon never removes a handle that belongs to a pen,
    // brush or bitmap.
    return icon && RemoveObject(handle);
}

BOOL GetIconInfo(HICON handle, ICONINFO* info)
{
    auto icon = Find<GdiIcon>(handle);
    if (!icon || !info) return FALSE;
    info->fIcon = icon->m_isIcon;
    info->xHotspot = DWORD(icon->m_hotSpot.x);
    info->yHotspot = DWORD(icon->m_hotSpot.y);
    // The caller owns copies of the bitmaps.
    info->hbmMask = AddBitmap(CopyBitmap(*icon->m_mask));
    info->hbmColor = icon->m_colour ? AddBitmap(CopyBitmap(*icon->m_colour)) : nullptr;
    return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int width, int height, UINT step, HBRUSH background, UINT flags)
{
    (void)step;
    auto dc = DcOf(hdc);
    auto icon = Find<GdiIcon>(handle);
    // At least one of DI_MASK and DI_IMAGE must be set, otherwise there is nothing to draw.
    if (!dc || !icon || !(flags & DI_NORMAL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // On a recording DC the call is also stored, holding the icon and brush so it can be replayed
    // on another DC later; drawing still goes ahead below.
    if (dc->m_recording) {
        KeptObject kept;
        kept.object = icon;
        KeptObject keptBrush = Keep(background);
        dc->Record([=](HDC t) {
            DrawIconEx(t, x, y, static_cast<HICON>(kept.Realise()), width, height, step,
                       static_cast<HBRUSH>(keptBrush.Realise()), flags);
        });
    }
    int iconWidth = icon->m_mask->Width();
    // Without a colour bitmap the mask holds the mask over the image, so the icon is half the
    // mask's height.
    int iconHeight = icon->m_colour ? icon->m_mask->Height() : icon->m_mask->Height() / 2;
    // A zero size means the system icon size under DI_DEFAULTSIZE, otherwise the icon's own size.
    if (width == 0) width = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : iconWidth;
    if (height == 0) height = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : iconHeight;
    if (background) {
        RECT r{x, y, x + width, y + height};
        FillRect(hdc, &r, background);
    }
    HDC memory = CreateCompatibleDC(hdc);
    // The icon's bitmaps get temporary handles so they can be selected into the memory DC;
    // removing those handles afterwards leaves the bitmaps alive, since the icon still shares
    // them.
    HGDIOBJ mask = AddObject(icon->m_mask);
    HGDIOBJ colour = icon->m_colour ? AddObject(icon->m_colour) : nullptr;
    HGDIOBJ old = SelectObject(memory, mask);
    // Both parts: the mask cuts the background (AND), the image is inverted in (XOR).
    bool both = (flags & DI_NORMAL) == DI_NORMAL;
    // Drawn alone, the mask is copied as it is; drawn together with the image, it is ANDed so that
    // its 0 bits clear the background where the picture goes.
    if (flags & DI_MASK) StretchBlt(hdc, x, y, width, height, memory, 0, 0, iconWidth, iconHeight, both ? SRCAND : SRCCOPY);
    // Under DI_NORMAL the image is XORed over the masked background; drawn alone it is copied.
    if (flags & DI_IMAGE) {
        if (colour) {
            SelectObject(memory, colour);
            StretchBlt(hdc, x, y, width, height, memory, 0, 0, iconWidth, iconHeight, both ? SRCINVERT : SRCCOPY);
        } else {
            // A monochrome icon keeps its image below its mask.
            StretchBlt(hdc, x, y, width, height, memory, 0, iconHeight, iconWidth, iconHeight, both ? SRCINVERT : SRCCOPY);
        }
    }
    // The original bitmap is put back before DeleteDC, and only then are the temporary handles
    // removed.
    SelectObject(memory, old);
    DeleteDC(memory);
    RemoveObject(mask);
    if (colour) RemoveObject(colour);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon)
{
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags)
{
    (void)instance;
    // Module resources are the window layer's; this layer reads picture files.
    QByteArray bytes;
    // Only files can be loaded; a missing flag, a missing name or an unreadable file all report
    // file not found.
    if (!(flags & LR_LOADFROMFILE) || !name || !ReadWholeFile(name, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    size_t size = size_t(bytes.size());
    if (type == IMAGE_BITMAP) {
        int bitCount = 0;
        QImage image = ReadBmpFile(data, size, &bitCount);
        if (image.isNull()) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        // Scaled only when both sizes are positive; otherwise the file's own size is kept.
        if (width > 0 && height > 0) image = image.scaled(width, height);
        std::shared_ptr<GdiBitmap> bitmap;
        if (flags & LR_CREATEDIBSECTION) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = image.width();
            info.bmiHeader.biHeight = image.height();
            info.bmiHeader.biPlanes = 1;
            // A 32-bit file stays 32-bit; any other depth becomes a 24-bit section.
            info.bmiHeader.biBitCount = WORD(bitCount == 32 ? 32 : 24);
            void* bits = nullptr;
            HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            bitmap = Find<GdiBitmap>(section);
            if (!bitmap) return nullptr;
            StoreImage(*bitmap, image, 0);
            return section;
        }
        // Monochrome when the caller asks for it or the file itself is 1 bit per pixel.
        bitmap = GdiBitmap::MakeDevice(image.width(), image.height(), (flags & LR_MONOCHROME) || bitCount == 1);
        if (!bitmap) return nullptr;
        StoreImage(*bitmap, image, 0);
        return AddBitmap(bitmap);
    }
    if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
        if ((flags & LR_DEFAULTSIZE) && width == 0) width = GetSystemMetrics(SM_CXICON);
        // Each size defaults separately, so only a zero width or a zero height is replaced.
        if ((flags & LR_DEFAULTSIZE) && height == 0) height = GetSystemMetrics(SM_CYICON);
        IconImage image;
        if (!ReadIconFile(data, size, width, height, image)) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        // The mask is scaled with the colour image so that its pixels stay aligned with the
        // picture's.
        if (width > 0 && height > 0 && (image.colour.width() != width || image.colour.height() != height)) {
            image.colour = image.colour.scaled(width, height);
            image.mask = image.mask.scaled(width, height);
        }
        auto icon = IconFromImage(image, type == IMAGE_ICON);
        return icon ? AddIcon(icon) : nullptr;
    }
    // Any type other than bitmap, icon or cursor is refused.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}
