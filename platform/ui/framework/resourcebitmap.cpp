// Bitmaps and icons of resource modules (a language bundle's <bitmaps> and <icons>), as the
// drawing layer's bitmaps and icons; and the pictures of such handles for widgets to show.
#include "ui/cursor.h"
#include "ui/resources.h"

#include "base/lasterror.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"

#include <QRegion>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A picture this large a side is no resource of a module.
constexpr int kMaxBitmapSide = 4096;
constexpr int kMaxIconSide = 256;

std::mutex g_iconLock;
// Icons handed out by LoadIconA, made once per module and id; freed when the module goes.
std::map<std::pair<IResourceModule*, UINT>, HICON> g_icons;

// An icon of the picture: a mask (1 where alpha is below half) and the colours, black where
// transparent, as Win32 icons hold them.
HICON CreateIconFromImage(const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    const size_t maskRow = size_t((width + 15) / 16) * 2;
    std::vector<BYTE> maskBits(maskRow * size_t(height), 0);
    std::vector<uint32_t> colourBits(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) < 128)
                maskBits[size_t(y) * maskRow + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
            else
                colourBits[size_t(y) * size_t(width) + size_t(x)] = row[x] & 0xFFFFFF;
        }
    }
    HBITMAP mask = CreateBitmap(width, height, 1, 1, maskBits.data());
    HBITMAP colour = CreateBitmap(width, height, 1, 32, colourBits.data());
    HICON icon = nullptr;
    if (mask && colour) {
        ICONINFO info{TRUE, 0, 0, mask, colour};
        icon = CreateIconIndirect(&info);
    }
    if (mask)
        DeleteObject(mask);
    if (colour)
        DeleteObject(colour);
    return icon;
}

// A picture drawn by `draw` on a DC over white and over black: a pixel both leave as they
// were is transparent, any other takes what was drawn over black.
template <class Draw> QImage PictureOf(int width, int height, Draw draw)
{
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return QImage();
    QImage onWhite(width, height, QImage::Format_RGB32);
    QImage onBlack(width, height, QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    onBlack.fill(Qt::black);
    for (QImage* surface : {&onWhite, &onBlack}) {
        HDC dc = CreateSurfaceDC(surface, POINT{0, 0}, QRegion());
        if (!dc)
            return QImage();
        draw(dc);
        DeleteDC(dc);
    }
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const auto* white = reinterpret_cast<const QRgb*>(onWhite.constScanLine(y));
        const auto* black = reinterpret_cast<const QRgb*>(onBlack.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool untouched = (white[x] & 0xFFFFFF) == 0xFFFFFF && (black[x] & 0xFFFFFF) == 0;
            out[x] = untouched ? qRgba(0, 0, 0, 0) : (black[x] | 0xFF000000u);
        }
    }
    return picture;
}

} // namespace

void ForgetResourceIcons(IResourceModule* module)
{
    std::lock_guard<std::mutex> guard(g_iconLock);
    for (auto it = g_icons.begin(); it != g_icons.end();) {
        if (it->first.first == module) {
            DestroyIcon(it->second);
            it = g_icons.erase(it);
        } else {
            ++it;
        }
    }
}

HICON LoadResourceIcon(HINSTANCE instance, UINT id)
{
    IResourceModule* module = ResourceModuleOf(instance);
    if (!module)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_iconLock);
    const auto kept = g_icons.find({module, id});
    if (kept != g_icons.end())
        return kept->second;
    QImage image;
    if (!module->FindIcon(id, image) || image.isNull() || image.width() > kMaxIconSide ||
        image.height() > kMaxIconSide)
        return nullptr;
    HICON icon = CreateIconFromImage(image);
    if (icon)
        g_icons[{module, id}] = icon;
    return icon;
}

QImage PictureOfIcon(HICON icon)
{
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return QImage();
    BITMAP mask{};
    GetObjectA(info.hbmMask, sizeof mask, &mask);
    const int width = mask.bmWidth;
    // An icon without colours keeps its two masks one above the other.
    const int height = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return PictureOf(width, height,
                     [&](HDC dc) { DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL); });
}

QImage PictureOfBitmap(HBITMAP bitmap)
{
    BITMAP info{};
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) != int(sizeof info))
        return QImage();
    const int width = info.bmWidth;
    const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return QImage();
    // A bitmap covers its whole rectangle: nothing of it is transparent.
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    HDC target = CreateSurfaceDC(&picture, POINT{0, 0}, QRegion());
    HDC source = CreateCompatibleDC(nullptr);
    if (target && source) {
        HGDIOBJ old = SelectObject(source, bitmap);
        BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
        SelectObject(source, old);
    }
    if (source)
        DeleteDC(source);
    if (target)
        DeleteDC(target);
    return picture.convertToFormat(QImage::Format_ARGB32);
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name)
{
    IResourceModule* module = ResourceModuleOf(instance ? instance : AfxGetResourceHandle());
    QImage image;
    if (!module || !IS_INTRESOURCE(name) || !module->FindBitmap(UINT(uintptr_t(name)), image) ||
        image.isNull() || image.width() > kMaxBitmapSide || image.height() > kMaxBitmapSide) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const QImage rows = image.convertToFormat(QImage::Format_RGB32);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rows.width();
    info.bmiHeader.biHeight = -rows.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return nullptr;
    }
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(static_cast<BYTE*>(bits) + size_t(y) * size_t(rows.width()) * 4, rows.constScanLine(y),
                    size_t(rows.width()) * 4);
    return bitmap;
}
