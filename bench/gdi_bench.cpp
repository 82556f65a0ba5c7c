// The drawing layer against QPainter on the same 32-bit image: fills, rectangles, lines,
// ellipses and text per second through CDC next to the same drawing with QPainter directly.
// Both sides alternate within each run, so that both meet the same load of the machine; the
// program prints each CDC cost as a ratio to QPainter's (the layer aims at no more than 1.5
// where QPainter draws the primitive itself). Ratios are printed, never asserted.
#include "gdi/dc.h"
#include "gdi/surface.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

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
             const std::function<void(QPainter&)>& prepareQt = {})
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
        for (int i = 0; i < kBatch; ++i) layer(dc, i);
        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) qt(painter, i);
        auto t2 = Clock::now();
        tally.layer += std::chrono::duration<double>(t1 - t0).count();
        tally.qt += std::chrono::duration<double>(t2 - t1).count();
        tally.items += kBatch;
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

BENCHMARK(Fills)->Unit(benchmark::kMillisecond);
BENCHMARK(Rectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(Ellipses)->Unit(benchmark::kMillisecond);
BENCHMARK(Texts)->Unit(benchmark::kMillisecond);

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
