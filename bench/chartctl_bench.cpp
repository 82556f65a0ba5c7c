// The charting component against QPainter: painting a 640 x 480 chart of one series of 10^5
// points through the component (panel, axes, labels, the curve), next to QPainter drawing the
// same curve as one polyline on an image of the same size. Both sides alternate within each
// run; the program prints the component's cost as a ratio to QPainter's (target: at most 1.0).
// Ratios are printed, never asserted.
#include "chartctl/chartctl.h"

#include "gdi/surface.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPoints = 100000;

double g_chart = 0, g_qt = 0;

double Value(int i)
{
    return std::sin(i * 0.0007) * 40 + std::sin(i * 0.31) * 5 + 50;
}

void PaintSeries(benchmark::State& state)
{
    CChartControl chart;
    chart.SetSize(kWidth, kHeight);
    int s = chart.AddSeries();
    for (int i = 0; i < kPoints; ++i)
        chart.Series(s)->AddXY(45000 + i / 86400.0, Value(i));
    chart.Axis(kChartLeftAxis).SetMinMax(0, 100);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    CDC dc;
    dc.Attach(CreateSurfaceDC(&image, POINT{0, 0}, QRegion()));

    // QPainter's side: the same points where the chart puts them.
    ChartLayout l = chart.Layout();
    QPolygonF polyline;
    polyline.reserve(kPoints);
    double t0 = chart.BottomAxis().GetMinimum(), t1 = chart.BottomAxis().GetMaximum();
    for (int i = 0; i < kPoints; ++i) {
        double t = 45000 + i / 86400.0;
        polyline << QPointF(l.left + (t - t0) * (l.right - l.left) / (t1 - t0),
                            l.bottom - Value(i) * (l.bottom - l.top) / 100);
    }
    QImage qtImage(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        auto a = Clock::now();
        chart.Draw(dc, kWidth, kHeight);
        auto b = Clock::now();
        {
            QPainter painter(&qtImage);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.fillRect(qtImage.rect(), Qt::white);
            painter.setPen(QPen(Qt::red, 1));
            painter.drawPolyline(polyline);
        }
        auto c = Clock::now();
        g_chart += std::chrono::duration<double>(b - a).count();
        g_qt += std::chrono::duration<double>(c - b).count();
    }
}
BENCHMARK(PaintSeries)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nPainting a chart of %d points as a ratio to QPainter's polyline (1.0: the same):\n",
                kPoints);
    if (g_qt > 0)
        std::printf("  %-40s %6.2f\n", "chart 640x480, one series", g_chart / g_qt);
    benchmark::Shutdown();
    return 0;
}
