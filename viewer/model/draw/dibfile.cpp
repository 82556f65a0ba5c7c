// CDib: reading picture files, icons, and the choice of a transparent colour.
#include "model/draw/dib.h"
#include "model/draw/diblayout.h"
#include "model/draw/scratchdc.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// Order matters to ChooseKeyColour: black, at index 0, is never taken as an unused colour and is
// only picked as the least used one, which it also wins on a tie.
const COLORREF kKeyColourCandidates[16] = {
    RGB(0, 0, 0),   RGB(255, 255, 255), RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(128, 0, 0), RGB(255, 0, 0),     RGB(128, 128, 0),   RGB(255, 255, 0),
    RGB(0, 128, 0), RGB(0, 255, 0),     RGB(0, 128, 128),   RGB(0, 255, 255),
    RGB(0, 0, 128), RGB(0, 0, 255),     RGB(128, 0, 128),   RGB(255, 0, 255)};

COLORREF ChooseKeyColour(const COLORREF* pixels, const BYTE* mask, size_t count)
{
    // Counts only opaque pixels that exactly equal a candidate; any other colour adds nothing.
    size_t used[16] = {};
    bool anyTransparent = false;
    for (size_t i = 0; i < count; ++i) {
        if (mask[i] != 0) {
            anyTransparent = true;
            continue;
        }
        for (int k = 0; k < 16; ++k) {
            if (pixels[i] == kKeyColourCandidates[k]) {
                ++used[k];
                break;
            }
        }
    }
    if (!anyTransparent)
        return CLR_INVALID;
    // From index 1 on, so an icon with no black pixels still does not get black while another
    // candidate is free.
    for (int k = 1; k < 16; ++k) {
        if (used[k] == 0)
            return kKeyColourCandidates[k];
    }
    // Example: if every candidate occurs and used holds 5 for black and 2 for silver, with no
    // other count below 2, silver is chosen; a tie keeps the lower index.
    int least = 0;
    for (int k = 1; k < 16; ++k) {
        if (used[k] < used[least])
            least = k;
    }
    return kKeyColourCandidates[least];
}

BOOL IsKeyColourCandidate(COLORREF colour)
{
    return std::find(std::begin(kKeyColourCandidates), std::end(kKeyColourCandidates), colour) !=
           std::end(kKeyColourCandidates);
}

namespace {

// The three types read without the loader hook, from the filter "Bitmaps (*.ico, *.bmp, *.dib)".
// An extension counts as one of them when it begins one of them, without regard to case.
bool IsOwnPictureType(const CString& path)
{
    // Only '/' splits folders. The extension runs from the first dot after it, so "a.tar.bmp"
    // gives ".tar.bmp", which is not an own type. With no slash, ReverseFind gives -1 and the
    // search starts at 0.
    const int slash = path.ReverseFind('/');
    const int dot = path.Find('.', slash + 1);
    if (dot < 0)
        return false;
    const CString extension = path.Mid(dot);
    for (const char* own : {".ico", ".bmp", ".dib"}) {
        // Prefix match: ".BM" and "." both count as own types, since only the extension's own
        // length is compared.
        if (size_t(extension.GetLength()) <= std::strlen(own) &&
            strncasecmp(extension.GetString(), own, size_t(extension.GetLength())) == 0)
            return true;
    }
    return false;
}

} // namespace

HBITMAP CDib::IconBitmap(HICON icon, COLORREF* transparent)
{
    constexpr int kSide = 32;
    // The mask into an 8-bit surface (black opaque, white transparent), the image into a
    // 24-bit one.
    SPackedInfo info = MakePackedInfo(kSide, kSide, 8);
    // Entry 1 is white, so in the DI_MASK drawing a transparent pixel reads back as a nonzero
    // index.
    info.colours[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    void* maskBits = nullptr;
    void* imageBits = nullptr;
    CScratchDC maskDC, imageDC;
    if (!maskDC.Hold(::CreateDIBSection(maskDC->m_hDC, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                        &maskBits, nullptr, 0)))
        return nullptr;
    // The same info serves the 24-bit image, where no colour table is used.
    info.header.biBitCount = 24;
    HBITMAP image = ::CreateDIBSection(imageDC->m_hDC, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                       &imageBits, nullptr, 0);
    if (image == nullptr)
        return nullptr;
    HGDIOBJ original = ::SelectObject(imageDC->m_hDC, image);
    ::DrawIconEx(maskDC->m_hDC, 0, 0, icon, kSide, kSide, 0, nullptr, DI_MASK);
    ::DrawIconEx(imageDC->m_hDC, 0, 0, icon, kSide, kSide, 0, nullptr, DI_IMAGE);

    COLORREF pixels[kSide * kSide];
    BYTE mask[kSide * kSide];
    const auto* m = static_cast<const BYTE*>(maskBits);
    const auto* p = static_cast<const BYTE*>(imageBits);
    // 32 and 96 bytes are multiples of 4, so neither surface pads its rows. Both are read in the
    // same row order, so mask and pixels stay aligned.
    constexpr size_t kMaskStride = kSide, kImageStride = kSide * 3;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const BYTE* px = p + kImageStride * size_t(y) + 3 * size_t(x);
            // The 24-bit pixels are stored blue, green, red.
            pixels[y * kSide + x] = RGB(px[2], px[1], px[0]);
            mask[y * kSide + x] = m[kMaskStride * size_t(y) + size_t(x)] != 0 ? 1 : 0;
        }
    }
    const COLORREF key = ChooseKeyColour(pixels, mask, std::size(pixels));
    if (key != CLR_INVALID && transparent != nullptr)
        *transparent = key;
    CRect all(0, 0, kSide, kSide);
    // Filling with the key colour before a normal draw makes the transparent pixels take the key,
    // or black when the icon has none.
    imageDC->FillSolidRect(&all, key == CLR_INVALID ? RGB(0, 0, 0) : key);
    ::DrawIconEx(imageDC->m_hDC, 0, 0, icon, kSide, kSide, 0, nullptr, DI_NORMAL);
    ::SelectObject(imageDC->m_hDC, original);
    return image;
}

HBITMAP CDib::LoadIconBitmap(LPCTSTR path, COLORREF* transparent)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    auto icon = static_cast<HICON>(::LoadImageA(nullptr, path, IMAGE_ICON, 0, 0,
                                                LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
    if (icon == nullptr)
        return nullptr;
    HBITMAP bitmap = IconBitmap(icon, transparent);
    ::DestroyIcon(icon);
    return bitmap;
}

BOOL CDib::LoadFromFile(CFile& file, COLORREF* transparent)
{
    Free();
    // Lets the loader hook and the icon reader always write a colour.
    COLORREF ignored = CLR_INVALID;
    if (transparent == nullptr)
        transparent = &ignored;
    const CString path = file.GetFilePath();
    HBITMAP bitmap = nullptr;
    // A failed loader still falls through to the icon reader and then to a raw ".bmp" read.
    if (m_loader != nullptr && !IsOwnPictureType(path))
        bitmap = m_loader(path, transparent);
    if (bitmap == nullptr)
        bitmap = LoadIconBitmap(path, transparent);
    if (bitmap != nullptr) {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        // Bit count 0 keeps the bitmap's own depth. The handle is deleted once the picture has
        // been made from it.
        const BOOL made = CreateFromBitmap(&dc, CBitmap::FromHandle(bitmap), 0, FALSE);
        ::DeleteObject(bitmap);
        return made;
    }
    std::vector<BYTE> bytes;
    try {
        const ULONGLONG length = file.GetLength();
        // A block shorter than 2 bytes or larger than kMaxDibBlockSize is refused at once, and the
        // picture stays empty from Free.
        if (length < 2 || length > kMaxDibBlockSize)
            return FALSE;
        file.SeekToBegin();
        bytes.resize(size_t(length));
        size_t done = 0;
        // Read may return fewer bytes than asked, so it loops. A zero return stops the loop, and
        // the short result is then refused.
        while (done < bytes.size()) {
            const UINT got = file.Read(bytes.data() + done, UINT(bytes.size() - done));
            if (got == 0)
                break;
            done += got;
        }
        if (done != bytes.size())
            return FALSE;
    } catch (CException&) {
        return FALSE;
    }
    // Even a fully read file becomes the picture only if IsValidBlock accepts it.
    return AdoptBlock(std::move(bytes));
}
