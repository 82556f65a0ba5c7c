// The chart's pictures: BMP, JPEG, WMF and EMF files, the clipboard and a printed page. Every
// export starts from the picture the window shows, drawn on a 32-bit DIB section.
#include "chartctl/chartgeometry.h"

#include "archive/mirrorfile.h"
#include "base/lasterror.h"
#include "base/winerror.h"
#include "ui/clipboard.h"
#include "ui/commdlg.h"
#include "ui/print.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// The drawing layer refuses larger pictures; so do the exports.
constexpr int64_t kMaxPixels = int64_t(1) << 25;

void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Set32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A packed DIB: BITMAPINFOHEADER and 24-bit rows, bottom-up, each padded to four bytes.
std::vector<uint8_t> PackedDib(const std::vector<uint32_t>& pixels, int width, int height)
{
    uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> dib;
    dib.reserve(40 + size_t(stride) * size_t(height));
    Put32(dib, 40);
    Put32(dib, uint32_t(width));
    Put32(dib, uint32_t(height));
    Put16(dib, 1);
    Put16(dib, 24);
    Put32(dib, BI_RGB);
    Put32(dib, stride * uint32_t(height));
    Put32(dib, 3780); // 96 dpi in pixels a metre
    Put32(dib, 3780);
    Put32(dib, 0);
    Put32(dib, 0);
    for (int y = height - 1; y >= 0; --y) {
        const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            dib.push_back(uint8_t(row[x]));
            dib.push_back(uint8_t(row[x] >> 8));
            dib.push_back(uint8_t(row[x] >> 16));
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad)
            dib.push_back(0);
    }
    return dib;
}

// An exported picture's file, written whole through a mirror: a failed export leaves an earlier
// file as it was, and a symbolic link or a device given as the file is written, not replaced.
// The last error is the system's reason when it fails.
bool WriteFile(const char* path, const void* bytes, size_t size)
{
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    try {
        WriteWholeFile(path, bytes, size);
    } catch (CFileException& e) {
        SetLastError(e.m_lOsError > 0 ? DWORD(e.m_lOsError) : ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    return WriteFile(path, bytes.data(), bytes.size());
}

// An enhanced metafile of one EMR_STRETCHDIBITS record between its header and end.
std::vector<uint8_t> EnhancedMetafile(const std::vector<uint8_t>& dib, int width, int height)
{
    std::vector<uint8_t> emf;
    // EMR_HEADER with the pixel-format and micrometre fields: 108 bytes.
    Put32(emf, 1);
    Put32(emf, 108);
    for (int32_t v : {0, 0, width - 1, height - 1})
        Put32(emf, uint32_t(v)); // bounds, device pixels, inclusive
    for (int32_t v : {0, 0, width * 2540 / 96, height * 2540 / 96})
        Put32(emf, uint32_t(v)); // frame, 0.01 mm
    Put32(emf, 0x464D4520);      // " EMF"
    Put32(emf, 0x10000);
    Put32(emf, 0); // bytes, set below
    Put32(emf, 3); // records
    Put16(emf, 1); // handles (the first is reserved)
    Put16(emf, 0);
    Put32(emf, 0); // description
    Put32(emf, 0);
    Put32(emf, 0); // palette entries
    Put32(emf, 1024);
    Put32(emf, 768); // reference device, pixels
    Put32(emf, 271);
    Put32(emf, 203); // and millimetres (96 dpi)
    Put32(emf, 0);
    Put32(emf, 0);
    Put32(emf, 0); // no pixel format, no OpenGL
    Put32(emf, 271000);
    Put32(emf, 203000); // micrometres
    // EMR_STRETCHDIBITS: 80 bytes, then the header and the bits.
    uint32_t record = 80 + uint32_t(dib.size());
    Put32(emf, 81);
    Put32(emf, record);
    for (int32_t v : {0, 0, width - 1, height - 1})
        Put32(emf, uint32_t(v));
    Put32(emf, 0); // x, y destination
    Put32(emf, 0);
    Put32(emf, 0); // x, y source
    Put32(emf, 0);
    Put32(emf, uint32_t(width));
    Put32(emf, uint32_t(height));
    Put32(emf, 80); // header offset and size
    Put32(emf, 40);
    Put32(emf, 120); // bits offset and size
    Put32(emf, uint32_t(dib.size() - 40));
    Put32(emf, DIB_RGB_COLORS);
    Put32(emf, SRCCOPY);
    Put32(emf, uint32_t(width));
    Put32(emf, uint32_t(height));
    emf.insert(emf.end(), dib.begin(), dib.end());
    // EMR_EOF
    Put32(emf, 14);
    Put32(emf, 20);
    Put32(emf, 0);
    Put32(emf, 16);
    Put32(emf, 20);
    Set32(emf, 48, uint32_t(emf.size()));
    return emf;
}

// A placeable Windows metafile of one META_STRETCHDIB record.
std::vector<uint8_t> WindowsMetafile(const std::vector<uint8_t>& dib, int width, int height)
{
    std::vector<uint8_t> wmf;
    Put32(wmf, 0x9AC6CDD7);
    Put16(wmf, 0);
    for (int v : {0, 0, width, height})
        Put16(wmf, uint32_t(v));
    Put16(wmf, 96);
    Put32(wmf, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(wmf[i] | wmf[i + 1] << 8);
    Put16(wmf, sum);
    const size_t header = wmf.size();
    uint32_t stretch = uint32_t(14 + (dib.size() + 1) / 2); // words
    uint32_t words = 9 + 5 + 5 + stretch + 3;
    Put16(wmf, 1);
    Put16(wmf, 9);
    Put16(wmf, 0x0300);
    Put32(wmf, words);
    Put16(wmf, 0);
    Put32(wmf, stretch);
    Put16(wmf, 0);
    // META_SETWINDOWORG and META_SETWINDOWEXT (y before x).
    Put32(wmf, 5);
    Put16(wmf, 0x020B);
    Put16(wmf, 0);
    Put16(wmf, 0);
    Put32(wmf, 5);
    Put16(wmf, 0x020C);
    Put16(wmf, uint32_t(height));
    Put16(wmf, uint32_t(width));
    // META_STRETCHDIB
    Put32(wmf, stretch);
    Put16(wmf, 0x0F43);
    Put32(wmf, SRCCOPY);
    Put16(wmf, DIB_RGB_COLORS);
    for (int v : {height, width, 0, 0, height, width, 0, 0})
        Put16(wmf, uint32_t(v));
    wmf.insert(wmf.end(), dib.begin(), dib.end());
    if (dib.size() % 2)
        wmf.push_back(0);
    Put32(wmf, 3);
    Put16(wmf, 0);
    (void)header;
    return wmf;
}

struct JpegErrors
{
    jpeg_error_mgr manager;
    bool failed = false;
};

} // namespace

std::vector<uint32_t> CChartControl::RenderPixels(int& width, int& height)
{
    width = m_width;
    height = m_height;
    std::vector<uint32_t> pixels;
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) {
        width = height = 0;
        return pixels;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        ::DeleteDC(memory);
        width = height = 0;
        return pixels;
    }
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    {
        CDC dc;
        dc.Attach(memory);
        Draw(dc, width, height);
        dc.Detach();
    }
    const auto* source = static_cast<const uint32_t*>(bits);
    pixels.assign(source, source + size_t(width) * size_t(height));
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return pixels;
}

bool CChartControl::RenderDib(std::vector<uint8_t>& dib, int& width, int& height)
{
    std::vector<uint32_t> pixels = RenderPixels(width, height);
    if (pixels.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    dib = PackedDib(pixels, width, height);
    return true;
}

bool CChartControl::ExportBmp(const char* path)
{
    int width = 0, height = 0;
    std::vector<uint8_t> dib;
    if (!RenderDib(dib, width, height))
        return false;
    std::vector<uint8_t> file;
    Put16(file, 'B' | 'M' << 8);
    Put32(file, uint32_t(14 + dib.size()));
    Put32(file, 0);
    Put32(file, 14 + 40);
    file.insert(file.end(), dib.begin(), dib.end());
    return WriteFile(path, file);
}

bool CChartControl::ExportJpeg(const char* path, bool gray, int quality, int width, int height)
{
    // The picture is drawn at the size asked for, not stretched from the window's.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels || !path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int oldWidth = m_width, oldHeight = m_height;
    m_width = width;
    m_height = height;
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = RenderPixels(w, h);
    m_width = oldWidth;
    m_height = oldHeight;
    if (pixels.empty()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // Made in memory, then written as the other exports are.
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    jpeg_compress_struct cinfo{};
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    // libjpeg's default handler ends the process; ours stops the export instead.
    errors.manager.error_exit = [](j_common_ptr common) { throw reinterpret_cast<JpegErrors*>(common->err); };
    bool written = false;
    try {
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &encoded, &encodedSize);
        cinfo.image_width = JDIMENSION(w);
        cinfo.image_height = JDIMENSION(h);
        cinfo.input_components = gray ? 1 : 3;
        cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        std::vector<JSAMPLE> row(size_t(w) * 3);
        while (cinfo.next_scanline < cinfo.image_height) {
            const uint32_t* source = pixels.data() + size_t(cinfo.next_scanline) * size_t(w);
            for (int x = 0; x < w; ++x) {
                uint8_t r = uint8_t(source[x] >> 16), g = uint8_t(source[x] >> 8), b = uint8_t(source[x]);
                if (gray) {
                    row[size_t(x)] = JSAMPLE((r * 299 + g * 587 + b * 114 + 500) / 1000);
                } else {
                    row[size_t(x) * 3] = r;
                    row[size_t(x) * 3 + 1] = g;
                    row[size_t(x) * 3 + 2] = b;
                }
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_compress(&cinfo);
        written = true;
    } catch (JpegErrors*) {
        written = false;
    }
    jpeg_destroy_compress(&cinfo);
    if (!written)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    else
        written = WriteFile(path, encoded, encodedSize);
    std::free(encoded);
    return written;
}

bool CChartControl::ExportWmf(const char* path)
{
    int width = 0, height = 0;
    std::vector<uint8_t> dib;
    if (!RenderDib(dib, width, height))
        return false;
    // A Windows metafile's coordinates are 16-bit.
    if (width > 32767 || height > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WriteFile(path, WindowsMetafile(dib, width, height));
}

bool CChartControl::ExportEmf(const char* path)
{
    int width = 0, height = 0;
    std::vector<uint8_t> dib;
    return RenderDib(dib, width, height) && WriteFile(path, EnhancedMetafile(dib, width, height));
}

namespace {

bool PutOnClipboard(HWND owner, UINT format, HANDLE data, UINT (*release)(UINT, HANDLE))
{
    if (!data)
        return false;
    if (!::OpenClipboard(owner)) {
        release(format, data);
        return false;
    }
    ::EmptyClipboard();
    bool put = ::SetClipboardData(format, data) != nullptr;
    ::CloseClipboard();
    if (!put)
        release(format, data);
    return put;
}

UINT ReleaseData(UINT format, HANDLE data)
{
    if (format == CF_ENHMETAFILE)
        ::DeleteEnhMetaFile(static_cast<HENHMETAFILE>(data));
    else
        ::GlobalFree(data);
    return 0;
}

// Records the picture as one DIB transfer on a metafile DC of the drawing layer.
void PlayPicture(HDC dc, const std::vector<uint8_t>& dib, int width, int height)
{
    ::StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, dib.data() + 40,
                    reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS, SRCCOPY);
}

} // namespace

bool CChartControl::CopyBitmapToClipboard()
{
    int width = 0, height = 0;
    std::vector<uint8_t> dib;
    if (!RenderDib(dib, width, height))
        return false;
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, dib.size());
    if (!memory)
        return false;
    std::memcpy(::GlobalLock(memory), dib.data(), dib.size());
    ::GlobalUnlock(memory);
    return PutOnClipboard(m_hWnd, CF_DIB, memory, ReleaseData);
}

bool CChartControl::CopyMetafileToClipboard(bool enhanced)
{
    int width = 0, height = 0;
    std::vector<uint8_t> dib;
    if (!RenderDib(dib, width, height))
        return false;
    if (enhanced) {
        RECT frame{0, 0, width * 2540 / 96, height * 2540 / 96};
        HDC dc = ::CreateEnhMetaFileA(nullptr, nullptr, &frame, "Chart");
        if (!dc)
            return false;
        PlayPicture(dc, dib, width, height);
        return PutOnClipboard(m_hWnd, CF_ENHMETAFILE, ::CloseEnhMetaFile(dc), ReleaseData);
    }
    HDC dc = ::CreateMetaFileA(nullptr);
    if (!dc)
        return false;
    PlayPicture(dc, dib, width, height);
    HMETAFILE metafile = ::CloseMetaFile(dc);
    HGLOBAL memory = metafile ? ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(METAFILEPICT)) : nullptr;
    if (!memory) {
        if (metafile)
            ::DeleteMetaFile(metafile);
        return false;
    }
    auto* pict = static_cast<METAFILEPICT*>(::GlobalLock(memory));
    *pict = METAFILEPICT{MM_ANISOTROPIC, width * 2540 / 96, height * 2540 / 96, metafile};
    ::GlobalUnlock(memory);
    return PutOnClipboard(m_hWnd, CF_METAFILEPICT, memory, [](UINT, HANDLE data) -> UINT {
        if (auto* p = static_cast<METAFILEPICT*>(::GlobalLock(data)))
            ::DeleteMetaFile(p->hMF);
        ::GlobalFree(data);
        return 0;
    });
}

bool CChartControl::Print(const char* output, std::string* where)
{
    // One box of a script that asks for it; refused past its budget, it prints nothing.
    const CPrintJobScope job;
    if (job.Refused()) {
        if (where)
            where->clear();
        ::SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    // Where the page goes is known before anything is drawn, so that a failure can say it.
    std::string file = output && *output ? output : "";
    std::string target = file;
    if (file.empty()) {
        SDefaultPrinter printer = GetDefaultPrinter();
        target = printer.printer.empty() ? printer.file : printer.printer;
    }
    if (where)
        *where = target;
    int width = 0, height = 0;
    std::vector<uint8_t> dib;
    if (!RenderDib(dib, width, height))
        return false;
    HDC printer = nullptr;
    if (!file.empty()) {
        printer = ::CreateDCA("WINSPOOL", "Chart", file.c_str(), nullptr);
    } else {
        // As the platform's control prints: on the default printer, with no dialog.
        PRINTDLGA pd{};
        pd.lStructSize = sizeof pd;
        pd.hwndOwner = m_hWnd;
        pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
        if (!::PrintDlgA(&pd) || !pd.hDC) {
            const bool none = ::CommDlgExtendedError() == PDERR_NODEFAULTPRN;
            if (none && where)
                where->clear();
            ::SetLastError(none ? ERROR_NOT_FOUND : ERROR_INVALID_PARAMETER);
            return false;
        }
        printer = pd.hDC;
    }
    if (!printer)
        return false;
    DOCINFOA doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = "Chart";
    doc.lpszOutput = file.empty() ? nullptr : file.c_str();
    bool printed = false;
    if (::StartDocA(printer, &doc) > 0) {
        if (::StartPage(printer) > 0) {
            // The picture across the page's width within a margin of a twentieth, its shape kept.
            int pageWidth = ::GetDeviceCaps(printer, HORZRES), pageHeight = ::GetDeviceCaps(printer, VERTRES);
            int margin = pageWidth / 20;
            int64_t w = pageWidth - 2 * margin, h = w * height / width;
            if (h > pageHeight - 2 * margin) {
                h = pageHeight - 2 * margin;
                w = h * width / height;
            }
            ::SetStretchBltMode(printer, HALFTONE);
            ::StretchDIBits(printer, margin, margin, int(w), int(h), 0, 0, width, height, dib.data() + 40,
                            reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS, SRCCOPY);
            printed = ::EndPage(printer) > 0;
        }
        printed = printed && ::EndDoc(printer) > 0;
        if (!printed)
            ::AbortDoc(printer);
    }
    const DWORD error = ::GetLastError();
    ::DeleteDC(printer);
    if (!printed)
        ::SetLastError(error ? error : DWORD(ERROR_WRITE_FAULT));
    return printed;
}
