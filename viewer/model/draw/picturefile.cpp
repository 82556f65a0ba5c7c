/*
 * Turns a PNG, JPEG or GIF file into a 24-bit bitmap with a transparent colour. ReadPictureFile
 * reads the file and passes its bytes to DecodePictureFile, which bounds the size, tells the
 * format from the content and decodes to ARGB. MakePictureBitmap then splits colour from alpha,
 * picks a key colour and writes the rows into a DIB section. A null image at any step makes the
 * bitmap null.
 */
#include "model/draw/picturefile.h"
#include "model/draw/dib.h"
#include "model/draw/diblayout.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <vector>

QImage DecodePictureFile(const BYTE* bytes, size_t size)
{
    if (bytes == nullptr || size == 0 || size > kMaxDibBlockSize)
        return QImage();
    // The buffer reads the caller's bytes in place, without copying them.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The format is told by the bytes, not by the name, and only these three are read.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "png" && format != "jpeg" && format != "gif")
        return QImage();
    // Rewinds after the format probe, so that the reader starts from the first byte.
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    // The header's size is checked before decoding, so a huge picture is refused before its pixels
    // are allocated; the decoded image must then have that same size.
    const QSize dimensions = reader.size();
    if (!dimensions.isValid() || dimensions.isEmpty() ||
        uint64_t(dimensions.width()) * uint64_t(dimensions.height()) > kMaxDibPixels)
        return QImage();
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != dimensions)
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

HBITMAP MakePictureBitmap(const QImage& image, COLORREF* transparent)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32)
        return nullptr;
    const int width = image.width(), height = image.height();
    std::vector<COLORREF> pixels(size_t(width) * size_t(height));
    std::vector<BYTE> mask(pixels.size());
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            pixels[i] = RGB(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
            // An alpha below 128 of 255 marks the pixel transparent.
            mask[i] = qAlpha(line[x]) < 128 ? 1 : 0;
        }
    }
    const COLORREF key = ChooseKeyColour(pixels.data(), mask.data(), pixels.size());
    if (key != CLR_INVALID && transparent != nullptr)
        *transparent = key;

    const SPackedInfo info = MakePackedInfo(width, height, 24);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                        &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr)
        return nullptr;
    // Each row of 24-bit pixels is padded to a multiple of four bytes: a width of 3 gives (72 +
    // 31) / 32 * 4 = 12 bytes.
    const size_t stride = ((size_t(width) * 24 + 31) / 32) * 4;
    for (int y = 0; y < height; ++y) {
        // The image's top row goes to the last row in memory.
        BYTE* row = static_cast<BYTE*>(bits) + stride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            // Without a key (no transparent pixel) every pixel keeps its own colour; the bytes are
            // stored in blue, green, red order.
            const COLORREF c = mask[i] != 0 && key != CLR_INVALID ? key : pixels[i];
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return bitmap;
}

HBITMAP ReadPictureFile(LPCTSTR path, COLORREF* transparent)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(kMaxDibBlockSize))
        return nullptr;
    const QByteArray bytes = file.readAll();
    return MakePictureBitmap(
        DecodePictureFile(reinterpret_cast<const BYTE*>(bytes.constData()), size_t(bytes.size())),
        transparent);
}
