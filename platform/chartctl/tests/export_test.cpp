// The chart's pictures read back: BMP and JPEG decoded, the metafiles' records, a printed page
// and a bitmap through the clipboard.
#include "charttest.h"

#include "ui/clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>

using namespace charttest;

namespace {

// Reads 4 bytes at a byte offset in the host's byte order, with no alignment or bounds check; the
// tests assert the buffer's size before they read.
uint32_t Read32(const QByteArray& bytes, qsizetype at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

uint16_t Read16(const QByteArray& bytes, qsizetype at)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 2);
    return value;
}

// A packed DIB as an image, through a ".bmp" file's header.
QImage DibImage(const QByteArray& dib)
{
    QByteArray file("BM");
    // The 14-byte file header is "BM", the total size (14 plus the DIB), two zero reserved words,
    // and a bits offset of 54 (14 plus a 40-byte info header). The offset holds only for a DIB
    // with no color table or masks.
    uint32_t size = uint32_t(14 + dib.size()), zero = 0, offset = 54;
    file.append(reinterpret_cast<const char*>(&size), 4);
    file.append(reinterpret_cast<const char*>(&zero), 4);
    file.append(reinterpret_cast<const char*>(&offset), 4);
    return QImage::fromData(file + dib, "BMP");
}

// Before each test the fixture builds a 320x200 chart with a panel color, a title and one blue
// series of 51 points an hour apart (days from 45000, values t % 5). It renders that chart once
// into shown, and every export is compared with it.
class ChartExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        chart.SetSize(320, 200);
        chart.SetPanelColor(RGB(250, 240, 230));
        chart.TitleAdd("Export");
        int s = chart.AddSeries();
        chart.Series(s)->SetColor(RGB(0, 0, 255));
        for (int t = 0; t <= 50; ++t)
            chart.Series(s)->AddXY(45000 + t / 24.0, t % 5);
        shown = Render(chart);
    }
    std::string Path(const char* name) { return dir.filePath(name).toStdString(); }
    QByteArray Bytes(const char* name)
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The picture equals what the chart draws.
    void ExpectShown(const QImage& image)
    {
        ASSERT_EQ(image.width(), 320);
        ASSERT_EQ(image.height(), 200);
        for (int y = 0; y < 200; y += 7)
            for (int x = 0; x < 320; x += 5)
                ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, shown.At(x, y)) << x << "," << y;
    }
    QTemporaryDir dir;
    CChartControl chart;
    Picture shown;
};

TEST_F(ChartExport, BmpAndJpegDecode)
{
    ASSERT_TRUE(chart.ExportBmp(Path("chart.bmp").c_str()));
    ExpectShown(QImage(dir.filePath("chart.bmp")));

    // Scaled to 480x300 and lossy, this picture is checked only at one panel pixel, within 4 per
    // channel.
    ASSERT_TRUE(chart.ExportJpeg(Path("chart.jpg").c_str(), false, 100, 480, 300));
    QImage jpeg(dir.filePath("chart.jpg"));
    EXPECT_EQ(jpeg.size(), QSize(480, 300));
    QColor panel = jpeg.pixelColor(2, 2);
    EXPECT_NEAR(panel.red(), 250, 4);
    EXPECT_NEAR(panel.blue(), 230, 4);
    // Passing true as the second argument gives a grayscale file.
    ASSERT_TRUE(chart.ExportJpeg(Path("gray.jpg").c_str(), true, 50, 320, 200));
    EXPECT_TRUE(QImage(dir.filePath("gray.jpg")).isGrayscale());
    EXPECT_EQ(chart.GetWidth(), 320); // the window keeps its size

    // Nothing written where nothing can be, and no size is no picture.
    EXPECT_FALSE(chart.ExportBmp(Path("missing/chart.bmp").c_str()));
    // A zero width makes the export fail and leaves no file behind.
    EXPECT_FALSE(chart.ExportJpeg(Path("chart2.jpg").c_str(), false, 90, 0, 200));
    EXPECT_FALSE(QFile::exists(dir.filePath("chart2.jpg")));
}

TEST_F(ChartExport, EnhancedMetafileRecords)
{
    ASSERT_TRUE(chart.ExportEmf(Path("chart.emf").c_str()));
    QByteArray emf = Bytes("chart.emf");
    // The minimum size is the 108-byte header, the 80 bytes before the bits in the stretch record,
    // and the 20-byte EMR_EOF.
    ASSERT_GE(emf.size(), 108 + 80 + 20);
    EXPECT_EQ(Read32(emf, 0), 1u);                // EMR_HEADER
    EXPECT_EQ(Read32(emf, 4), 108u);              // its size
    EXPECT_EQ(Read32(emf, 16), 319u);             // bounds right, inclusive
    EXPECT_EQ(Read32(emf, 20), 199u);             // and bottom
    // The frame is 320 pixels at 96 per inch, in 0.01 mm: 320 * 2540 / 96 = 8466 in integer
    // division.
    EXPECT_EQ(Read32(emf, 32), 320u * 2540 / 96); // frame in 0.01 mm
    EXPECT_EQ(Read32(emf, 40), 0x464D4520u);      // " EMF"
    EXPECT_EQ(Read32(emf, 48), uint32_t(emf.size()));
    // The three records are the header, one EMR_STRETCHDIBITS and the EOF.
    EXPECT_EQ(Read32(emf, 52), 3u); // records
    // EMR_STRETCHDIBITS with its header at 80 and bits at 120 of the record.
    EXPECT_EQ(Read32(emf, 108), 81u);
    // The record's size sits 4 bytes into it.
    uint32_t record = Read32(emf, 112);
    EXPECT_EQ(Read32(emf, 108 + 48), 80u);
    EXPECT_EQ(Read32(emf, 108 + 56), 120u);
    EXPECT_EQ(Read32(emf, 108 + 68), 0x00CC0020u); // SRCCOPY
    // The bits at 120 follow a 40-byte info header at 80, so the DIB runs from offset 80 to the
    // record's end.
    ExpectShown(DibImage(emf.mid(108 + 80, record - 80)));
    // EMR_EOF closes it.
    EXPECT_EQ(Read32(emf, 108 + record), 14u);
    EXPECT_EQ(Read32(emf, emf.size() - 4), 20u);
}

TEST_F(ChartExport, WindowsMetafileRecords)
{
    ASSERT_TRUE(chart.ExportWmf(Path("chart.wmf").c_str()));
    QByteArray wmf = Bytes("chart.wmf");
    // The file must be longer than the 22-byte placeable header plus the 18-byte standard header.
    ASSERT_GT(wmf.size(), 22 + 18);
    EXPECT_EQ(Read32(wmf, 0), 0x9AC6CDD7u); // placeable
    EXPECT_EQ(Read16(wmf, 10), 320);
    EXPECT_EQ(Read16(wmf, 12), 200);
    // The placeable checksum is the XOR of its first ten 16-bit words, bytes 0 to 19.
    uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= Read16(wmf, i);
    EXPECT_EQ(Read16(wmf, 20), sum);
    EXPECT_EQ(Read16(wmf, 22), 1); // in memory
    EXPECT_EQ(Read16(wmf, 24), 9); // header words
    EXPECT_EQ(Read16(wmf, 26), 0x0300);
    // The size is in 16-bit words and counts everything after the placeable header.
    EXPECT_EQ(Read32(wmf, 28) * 2, uint32_t(wmf.size() - 22));
    // Window origin and extent, then the picture.
    qsizetype at = 22 + 18;
    EXPECT_EQ(Read16(wmf, at + 4), 0x020B);
    at += 10;
    EXPECT_EQ(Read16(wmf, at + 4), 0x020C);
    EXPECT_EQ(Read16(wmf, at + 6), 200);
    EXPECT_EQ(Read16(wmf, at + 8), 320);
    at += 10;
    uint32_t words = Read32(wmf, at);
    EXPECT_EQ(Read16(wmf, at + 4), 0x0F43); // META_STRETCHDIB
    // Offset 34 is the header's largest-record field (22 + 12), and the stretch record has to be
    // the largest.
    EXPECT_EQ(Read32(wmf, 34), words);      // the largest record
    // The DIB starts 28 bytes in: a 6-byte record head, then 22 bytes of raster-op, usage and
    // source and destination rectangles.
    ExpectShown(DibImage(wmf.mid(at + 28, qsizetype(words) * 2 - 28)));
    EXPECT_EQ(Read32(wmf, at + qsizetype(words) * 2), 3u); // META_EOF
    // META_EOF is 3 words (6 bytes) and ends the file.
    EXPECT_EQ(at + qsizetype(words) * 2 + 6, wmf.size());
}

TEST_F(ChartExport, PrintsOnePage)
{
    ASSERT_TRUE(chart.Print(Path("chart.pdf").c_str()));
    QByteArray pdf = Bytes("chart.pdf");
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // The \b keeps "/Type /Pages" out of the count, so only page objects are counted.
    EXPECT_EQ(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page\\b")), 1);
    EXPECT_FALSE(chart.Print(Path("missing/chart.pdf").c_str()));
}

TEST_F(ChartExport, BitmapAndMetafilesThroughTheClipboard)
{
    // A bitmap copy places CF_DIB and no enhanced metafile.
    ASSERT_TRUE(chart.CopyBitmapToClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE dib = GetClipboardData(CF_DIB);
    ASSERT_TRUE(dib);
    ExpectShown(DibImage(QByteArray(static_cast<const char*>(GlobalLock(dib)), qsizetype(GlobalSize(dib)))));
    EXPECT_FALSE(GetClipboardData(CF_ENHMETAFILE));
    CloseClipboard();
    // Other programs see it through Qt's clipboard.
    ExpectShown(QGuiApplication::clipboard()->image());

    // true places only an enhanced metafile; false places a CF_METAFILEPICT whose extent is the
    // same 8466 hundredths of a mm.
    ASSERT_TRUE(chart.CopyMetafileToClipboard(true));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(GetClipboardData(CF_ENHMETAFILE));
    EXPECT_FALSE(GetClipboardData(CF_DIB));
    CloseClipboard();
    ASSERT_TRUE(chart.CopyMetafileToClipboard(false));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE pict = GetClipboardData(CF_METAFILEPICT);
    ASSERT_TRUE(pict);
    auto* header = static_cast<METAFILEPICT*>(GlobalLock(pict));
    EXPECT_EQ(header->mm, MM_ANISOTROPIC);
    EXPECT_EQ(header->xExt, 320 * 2540 / 96);
    EXPECT_TRUE(header->hMF);
    CloseClipboard();
}

} // namespace
