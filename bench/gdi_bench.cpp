// The drawing layer against QPainter on the same 32-bit image: fills, rectangles, lines,
// ellipses, text, block transfers and word-wrapped text per second through CDC next to the
// same drawing with QPainter directly. Both sides alternate within each run, so that both meet
// the same load of the machine; the program prints each CDC cost as a ratio to QPainter's (the
// layer aims at no more than 1.0 for copies and fills, 1.5 for the rest; at no more than 1.0 for
// BitBlt 16x16, MaskBlt 256x256, word-wrapped DrawText and ellipses with pen and brush). Ratios
// are printed, never asserted.
#include "gdi/dc.h"
#include "gdi/surface.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    double layer = 0; // seconds through CDC
    double qt = 0;    // seconds through QPainter
    long long items = 0;
};
std::map<std::string, Tally> g_tallies;

constexpr int kSide = 512;
constexpr int kBatch = 200;

/* Runs a batch through CDC and the same batch through QPainter, alternating, timing each. */
void Compare(benchmark::State& state, const char* name, const std::function<void(CDC&, int)>& layer,
             const std::function<void(QPainter&, int)>& qt, const std::function<void(CDC&)>& prepare = {},
             const std::function<void(QPainter&)>& prepareQt = {}, int batch = kBatch)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    CDC dc;
    dc.Attach(CreateSurfaceDC(&image, POINT{0, 0}, QRegion()));
    if (prepare) prepare(dc);
    QImage qtImage(kSide, kSide, QImage::Format_RGB32);
    qtImage.fill(0xFFFFFFFF);
    QPainter painter(&qtImage);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (prepareQt) prepareQt(painter);
    Tally tally;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) layer(dc, i);
        auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) qt(painter, i);
        auto t2 = Clock::now();
        tally.layer += std::chrono::duration<double>(t1 - t0).count();
        tally.qt += std::chrono::duration<double>(t2 - t1).count();
        tally.items += batch;
    }
    state.counters["cdc/s"] = tally.layer > 0 ? tally.items / tally.layer : 0;
    state.counters["qpainter/s"] = tally.qt > 0 ? tally.items / tally.qt : 0;
    g_tallies[name] = tally; // the last run is the longest
}

int X(int i)
{
    return (i * 37) % (kSide - 100);
}

int Y(int i)
{
    return (i * 53) % (kSide - 100);
}

void Fills(benchmark::State& state)
{
    Compare(
        state, "fills 64x64",
        [](CDC& dc, int i) { dc.FillSolidRect(X(i), Y(i), 64, 64, RGB(i & 0xFF, 80, 160)); },
        [](QPainter& p, int i) { p.fillRect(QRect(X(i), Y(i), 64, 64), QColor(i & 0xFF, 80, 160)); });
}

void Rectangles(benchmark::State& state)
{
    CBrush brush(RGB(200, 220, 255));
    Compare(
        state, "rectangles 64x64 with pen and brush", [](CDC& dc, int i) { dc.Rectangle(X(i), Y(i), X(i) + 64, Y(i) + 64); },
        [](QPainter& p, int i) { p.drawRect(QRect(X(i), Y(i), 63, 63)); },
        [&](CDC& dc) { dc.SelectObject(&brush); },
        [](QPainter& p) {
            p.setPen(QPen(Qt::black, 0));
            p.setBrush(QColor(200, 220, 255));
        });
}

void Lines(benchmark::State& state)
{
    Compare(
        state, "lines, one pixel",
        [](CDC& dc, int i) {
            dc.MoveTo(X(i), Y(i));
            dc.LineTo(X(i + 7) + 50, Y(i + 3) + 30);
        },
        [](QPainter& p, int i) { p.drawLine(X(i), Y(i), X(i + 7) + 50, Y(i + 3) + 30); }, {},
        [](QPainter& p) { p.setPen(QPen(Qt::black, 0)); });
}

void Ellipses(benchmark::State& state)
{
    Compare(
        state, "ellipses 64x48 with pen and brush", [](CDC& dc, int i) { dc.Ellipse(X(i), Y(i), X(i) + 64, Y(i) + 48); },
        [](QPainter& p, int i) { p.drawEllipse(QRect(X(i), Y(i), 63, 47)); }, {},
        [](QPainter& p) {
            p.setPen(QPen(Qt::black, 0));
            p.setBrush(Qt::white);
        });
}

// A round pen 100 pixels narrower than the diameter of an ellipse of radius 10^8 about the
// image: the pen covers all but a disc of radius 49.5 at the centre, which the brush fills. QPainter
// paints what that shows. Target: the cost follows the image's rows, not the figure nor the pen
// (at most 2; it was thousands while the ellipse's outline was flattened into 10^5 chords).
void HugeRoundPens(benchmark::State& state)
{
    constexpr int kRadius = 100000000, c = kSide / 2;
    CPen pen(PS_SOLID, 2 * kRadius - 100, RGB(200, 0, 0));
    CBrush brush(RGB(0, 0, 255));
    Compare(
        state, "round pen of 2x10^8 round an ellipse of 10^8",
        [](CDC& dc, int) { dc.Ellipse(c - kRadius, c - kRadius, c + kRadius, c + kRadius); },
        [](QPainter& p, int) {
            p.fillRect(QRect(0, 0, kSide, kSide), QColor(200, 0, 0));
            p.drawEllipse(QPointF(c - 0.5, c - 0.5), 49.5, 49.5);
        },
        [&](CDC& dc) {
            dc.SelectObject(&pen);
            dc.SelectObject(&brush);
        },
        [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 255));
        },
        2);
}

// Round pens 100 pixels narrower than twice the reach of figures of radius 5x10^5 about the
// image, the brush filling what they leave: a round rectangle (corners of half that radius; a
// square hole of 100 pixels at the centre), a chord and pies of just under and just over half a
// turn (their centre and straight sides 2.5x10^5 below the image's centre: a band of 100 rows
// bare across it; the wider pie has a notch at its centre), and a chord of no height 2.5x10^5
// + 50 below the centre (the pen covers the rows 100 below the centre and further, round or
// bevelled); and mitred pens round the same round rectangle and chord (their sharp corners lie
// far from the image).
// QPainter paints what that shows. Target: as the ellipse's, the cost follows the image's rows
// (at most 2; while their arcs were flattened into 10^5 chords: thousands for the round
// rectangle, hundreds for the others, tens of thousands for the mitred pens).
constexpr int kArcRadius = 500000;

/* A red pen of `width`: with a round join the plain CreatePen one, else geometric with `join`. */
void CreateHugePen(CPen& pen, int width, int join)
{
    if (join == PS_JOIN_ROUND) {
        pen.CreatePen(PS_SOLID, width, RGB(200, 0, 0));
    } else {
        LOGBRUSH solid{BS_SOLID, RGB(200, 0, 0), 0};
        pen.CreatePen(PS_GEOMETRIC | PS_SOLID | join, width, &solid);
    }
}

void HugeRoundPenFigure(benchmark::State& state, const char* name, int width,
                        const std::function<void(CDC&)>& draw, const QRect& bare, int join = PS_JOIN_ROUND)
{
    CPen pen;
    CreateHugePen(pen, width, join);
    CBrush brush(RGB(0, 0, 255));
    Compare(
        state, name, [&](CDC& dc, int) { draw(dc); },
        [&](QPainter& p, int) {
            p.fillRect(QRect(0, 0, kSide, kSide), QColor(200, 0, 0));
            p.fillRect(bare, QColor(0, 0, 255));
        },
        [&](CDC& dc) {
            dc.SelectObject(&pen);
            dc.SelectObject(&brush);
        },
        {}, 2);
}

void HugePenRoundRects(benchmark::State& state, const char* name, int join)
{
    constexpr int R = kArcRadius, c = kSide / 2;
    HugeRoundPenFigure(
        state, name, 2 * R - 100, [](CDC& dc) { dc.RoundRect(c - R, c - R, c + R, c + R, R, R); },
        QRect(c - 50, c - 50, 100, 100), join);
}

void HugePenChords(benchmark::State& state, const char* name, int join)
{
    constexpr int R = kArcRadius, c = kSide / 2;
    HugeRoundPenFigure(
        state, name, R - 100,
        [](CDC& dc) {
            dc.Chord(c - R, c - R / 2, c + R, c + 3 * R / 2, c + R, c + R / 2 - 1, c - R, c + R / 2 - 1);
        },
        QRect(0, c - 50, kSide, 100), join);
}

void HugeRoundPenPies(benchmark::State& state)
{
    constexpr int R = kArcRadius, c = kSide / 2;
    HugeRoundPenFigure(
        state, "round pen of 5x10^5 round a pie", R - 100,
        [](CDC& dc) {
            dc.Pie(c - R, c - R / 2, c + R, c + 3 * R / 2, c + R, c + R / 2 - 1, c - R, c + R / 2 - 1);
        },
        QRect(0, c - 50, kSide, 100));
}

void HugeRoundPenNotchedPies(benchmark::State& state)
{
    constexpr int R = kArcRadius, c = kSide / 2;
    HugeRoundPenFigure(
        state, "round pen of 5x10^5 round a pie of more than half a turn", R - 100,
        [](CDC& dc) {
            dc.Pie(c - R, c - R / 2, c + R, c + 3 * R / 2, c + R, c + R / 2 + 1, c - R, c + R / 2 + 1);
        },
        QRect(0, c - 50, kSide, 100));
}

void FlatChords(benchmark::State& state, const char* name, int join)
{
    constexpr int R = kArcRadius, c = kSide / 2;
    CPen pen;
    CreateHugePen(pen, R - 100, join);
    Compare(
        state, name,
        [](CDC& dc, int) { dc.Chord(c - R, c + R / 2 + 50, c + R, c + R / 2 + 51, c + R, c, c - R, c); },
        [](QPainter& p, int) { p.fillRect(QRect(0, c + 100, kSide, kSide - c - 100), QColor(200, 0, 0)); },
        [&](CDC& dc) { dc.SelectObject(&pen); }, {}, 2);
}

void Texts(benchmark::State& state)
{
    static const char kText[] = "Tank level 42.5 %";
    CFont font;
    font.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    QFont qtFont(QStringLiteral("DejaVu Sans"));
    qtFont.setPixelSize(13);
    qtFont.setStretch(QFont::SemiCondensed);
    const QString text = QString::fromLatin1(kText);
    Compare(
        state, "text, 17 characters", [](CDC& dc, int i) { dc.TextOut(X(i), Y(i), kText, int(sizeof kText - 1)); },
        [&](QPainter& p, int i) { p.drawText(X(i), Y(i) + 12, text); },
        [&](CDC& dc) {
            dc.SelectObject(&font);
            dc.SetBkMode(TRANSPARENT);
        },
        [&](QPainter& p) {
            p.setFont(qtFont);
            p.setPen(Qt::black);
        });
}

/* A picture of kPicture x kPicture pixels with some of everything: gradients, edges, noise. */
constexpr int kPicture = 256;

QImage Picture()
{
    QImage image(kPicture, kPicture, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < kPicture; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < kPicture; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | ((seed >> 16) & 0xFF);
        }
    }
    return image;
}

/* A memory DC holding the picture as a device bitmap, for the transfers. */
struct PictureDc
{
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
    QImage image = Picture();
    PictureDc()
    {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateBitmap(kPicture, kPicture, 1, 32, nullptr);
        old = dc.SelectObject(&bitmap);
        for (int y = 0; y < kPicture; ++y) {
            for (int x = 0; x < kPicture; ++x) {
                QRgb c = image.pixel(x, y);
                dc.SetPixelV(x, y, RGB(qRed(c), qGreen(c), qBlue(c)));
            }
        }
    }
    ~PictureDc() { dc.SelectObject(old); }
};

void CopiesSameSize(benchmark::State& state)
{
    PictureDc picture;
    Compare(
        state, "BitBlt 256x256 SRCCOPY",
        [&](CDC& dc, int i) { dc.BitBlt(X(i), Y(i), kPicture, kPicture, &picture.dc, 0, 0, SRCCOPY); },
        [&](QPainter& p, int i) { p.drawImage(QPoint(X(i), Y(i)), picture.image); });
}

/* Small pictures (check marks, icons): the cost of a transfer itself, beside its pixels. */
void CopiesSmall(benchmark::State& state)
{
    PictureDc picture;
    const QImage small = picture.image.copy(0, 0, 16, 16);
    Compare(
        state, "BitBlt 16x16 SRCCOPY",
        [&](CDC& dc, int i) { dc.BitBlt(X(i), Y(i), 16, 16, &picture.dc, 0, 0, SRCCOPY); },
        [&](QPainter& p, int i) { p.drawImage(QPoint(X(i), Y(i)), small); });
}

void CopiesXor(benchmark::State& state)
{
    PictureDc picture;
    Compare(
        state, "BitBlt 256x256 SRCINVERT",
        [&](CDC& dc, int i) { dc.BitBlt(X(i), Y(i), kPicture, kPicture, &picture.dc, 0, 0, SRCINVERT); },
        [&](QPainter& p, int i) { p.drawImage(QPoint(X(i), Y(i)), picture.image); }, {},
        [](QPainter& p) { p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); });
}

void PatternInvert(benchmark::State& state)
{
    CBrush brush(RGB(40, 200, 90));
    Compare(
        state, "PatBlt 256x256 PATINVERT",
        [](CDC& dc, int i) { dc.PatBlt(X(i), Y(i), kPicture, kPicture, PATINVERT); },
        [](QPainter& p, int i) { p.fillRect(QRect(X(i), Y(i), kPicture, kPicture), QColor(40, 200, 90)); },
        [&](CDC& dc) { dc.SelectObject(&brush); },
        [](QPainter& p) { p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); });
}

void CopiesEnlarged(benchmark::State& state)
{
    PictureDc picture;
    Compare(
        state, "StretchBlt 256x256 to 384x320",
        [&](CDC& dc, int i) {
            dc.StretchBlt(X(i) / 4, Y(i) / 4, 384, 320, &picture.dc, 0, 0, kPicture, kPicture, SRCCOPY);
        },
        [&](QPainter& p, int i) { p.drawImage(QRect(X(i) / 4, Y(i) / 4, 384, 320), picture.image); });
}

/* Shrinking: the layer keeps every dropped pixel (BLACKONWHITE ANDs them in), QPainter takes
 * the nearest pixel; HALFTONE averages, QPainter's smooth scaling interpolates. */
void CopiesShrunk(benchmark::State& state, const char* name, int mode)
{
    PictureDc picture;
    Compare(
        state, name,
        [&](CDC& dc, int i) {
            dc.StretchBlt(X(i), Y(i), 160, 128, &picture.dc, 0, 0, kPicture, kPicture, SRCCOPY);
        },
        [&](QPainter& p, int i) { p.drawImage(QRect(X(i), Y(i), 160, 128), picture.image); },
        [mode](CDC& dc) { dc.SetStretchBltMode(mode); },
        [mode](QPainter& p) { p.setRenderHint(QPainter::SmoothPixmapTransform, mode == HALFTONE); });
}

void CopiesShrunkAnd(benchmark::State& state)
{
    CopiesShrunk(state, "StretchBlt 256x256 to 160x128 BLACKONWHITE", BLACKONWHITE);
}

void CopiesShrunkDelete(benchmark::State& state)
{
    CopiesShrunk(state, "StretchBlt 256x256 to 160x128 COLORONCOLOR", COLORONCOLOR);
}

void CopiesShrunkHalftone(benchmark::State& state)
{
    CopiesShrunk(state, "StretchBlt 256x256 to 160x128 HALFTONE", HALFTONE);
}

/* Scrolling: a copy within the same image; QPixmap::scroll is the toolkit's own. */
void CopiesOverlapping(benchmark::State& state)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    CDC dc;
    dc.Attach(CreateSurfaceDC(&image, POINT{0, 0}, QRegion()));
    QPixmap pixmap = QPixmap::fromImage(Picture().scaled(kSide, kSide));
    Tally tally;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            int dy = (i & 1) ? 8 : -8;
            dc.BitBlt(0, 8 + dy, kSide, kSide - 16, &dc, 0, 8, SRCCOPY);
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            int dy = (i & 1) ? 8 : -8;
            pixmap.scroll(0, dy, QRect(0, 8, kSide, kSide - 16));
        }
        auto t2 = Clock::now();
        tally.layer += std::chrono::duration<double>(t1 - t0).count();
        tally.qt += std::chrono::duration<double>(t2 - t1).count();
        tally.items += kBatch;
    }
    state.counters["cdc/s"] = tally.layer > 0 ? tally.items / tally.layer : 0;
    state.counters["qpainter/s"] = tally.qt > 0 ? tally.items / tally.qt : 0;
    g_tallies["BitBlt 512x496 overlapping (scroll)"] = tally;
}

/* A picture drawn through a monochrome mask: MaskBlt against an image whose alpha is the mask. */
void MaskedCopies(benchmark::State& state)
{
    PictureDc picture;
    CBitmap mask;
    std::vector<uint8_t> bits(size_t(kPicture / 8) * kPicture);
    QImage masked = picture.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kPicture; ++y) {
        for (int x = 0; x < kPicture; ++x) {
            bool shown = (x - 128) * (x - 128) + (y - 128) * (y - 128) < 120 * 120;
            if (shown)
                bits[size_t(y) * (kPicture / 8) + size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
            else
                masked.setPixel(x, y, 0);
        }
    }
    mask.CreateBitmap(kPicture, kPicture, 1, 1, bits.data());
    Compare(
        state, "MaskBlt 256x256",
        [&](CDC& dc, int i) {
            dc.MaskBlt(X(i), Y(i), kPicture, kPicture, &picture.dc, 0, 0, mask, 0, 0,
                       MAKEROP4(SRCCOPY, 0x00AA0029));
        },
        [&](QPainter& p, int i) { p.drawImage(QPoint(X(i), Y(i)), masked); });
}

void WrappedTexts(benchmark::State& state)
{
    static const char kText[] =
        "The pump in the second basin stops when the level falls below the low mark, and "
        "starts again once the level has risen above the high mark for ten seconds.";
    CFont font;
    font.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    QFont qtFont(QStringLiteral("DejaVu Sans"));
    qtFont.setPixelSize(13);
    qtFont.setStretch(QFont::SemiCondensed);
    const QString text = QString::fromLatin1(kText);
    Compare(
        state, "DrawText word-wrapped, 175 characters",
        [](CDC& dc, int i) {
            RECT r{X(i), Y(i), X(i) + 180, Y(i) + 120};
            dc.DrawText(kText, int(sizeof kText - 1), &r, DT_WORDBREAK | DT_LEFT);
        },
        [&](QPainter& p, int i) {
            p.drawText(QRect(X(i), Y(i), 180, 120), Qt::TextWordWrap | Qt::AlignLeft, text);
        },
        [&](CDC& dc) {
            dc.SelectObject(&font);
            dc.SetBkMode(TRANSPARENT);
        },
        [&](QPainter& p) {
            p.setFont(qtFont);
            p.setPen(Qt::black);
        });
}

BENCHMARK(Fills)->Unit(benchmark::kMillisecond);
BENCHMARK(Rectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(Ellipses)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeRoundPens)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HugePenRoundRects, round, "round pen of 10^6 round a round rectangle", PS_JOIN_ROUND)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HugePenChords, round, "round pen of 5x10^5 round a chord", PS_JOIN_ROUND)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HugeRoundPenPies)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeRoundPenNotchedPies)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HugePenRoundRects, mitred, "mitred pen of 10^6 round a round rectangle", PS_JOIN_MITER)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HugePenChords, mitred, "mitred pen of 5x10^5 round a chord", PS_JOIN_MITER)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FlatChords, round, "round pen of 5x10^5 round a chord of no height", PS_JOIN_ROUND)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FlatChords, bevelled, "bevelled pen of 5x10^5 round a chord of no height", PS_JOIN_BEVEL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Texts)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesXor)->Unit(benchmark::kMillisecond);
BENCHMARK(PatternInvert)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesEnlarged)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesShrunkAnd)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesShrunkDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesShrunkHalftone)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesOverlapping)->Unit(benchmark::kMillisecond);
BENCHMARK(MaskedCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(WrappedTexts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nCost through CDC as a ratio to QPainter on the same image (1.0: the same):\n");
    for (const auto& [name, t] : g_tallies) {
        if (t.qt > 0) std::printf("  %-40s %6.2f\n", name.c_str(), t.layer / t.qt);
    }
    benchmark::Shutdown();
    return 0;
}
