// Bitmaps of resource modules (a language bundle's <bitmaps>), as device-independent bitmaps.
#include "ui/resources.h"

#include "base/lasterror.h"
#include "gdi/wingdi.h"

#include <cstring>

namespace {

// A picture this large a side is no resource of a module.
constexpr int kMaxBitmapSide = 4096;

} // namespace

// Takes only numeric ids (MAKEINTRESOURCE); a string name, an unknown id, an empty picture or a
// side over kMaxBitmapSide all give null with ERROR_RESOURCE_NAME_NOT_FOUND.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name)
{
    // A null instance means the framework's current resource module; a handle nobody registered
    // gives a null module and so the not-found error.
    IResourceModule* module = ResourceModuleOf(instance ? instance : AfxGetResourceHandle());
    QImage image;
    if (!module || !IS_INTRESOURCE(name) || !module->FindBitmap(UINT(uintptr_t(name)), image) ||
        image.isNull() || image.width() > kMaxBitmapSide || image.height() > kMaxBitmapSide) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Format_RGB32 holds every pixel in four bytes, the layout the 32-bit BI_RGB header below
    // describes, so rows can be copied byte for byte.
    const QImage rows = image.convertToFormat(QImage::Format_RGB32);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rows.width();
    // A negative height makes the section top-down, so the image's row 0 is the first row of bits,
    // as the copy loop assumes.
    info.bmiHeader.biHeight = -rows.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // A section that came back without its bits is deleted, so no handle is left with the caller.
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return nullptr;
    }
    // Each row starts width × 4 bytes after the last; 32-bit rows are always a multiple of four
    // bytes, so the section has no padding between them.
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(static_cast<BYTE*>(bits) + size_t(y) * size_t(rows.width()) * 4, rows.constScanLine(y),
                    size_t(rows.width()) * 4);
    return bitmap;
}
