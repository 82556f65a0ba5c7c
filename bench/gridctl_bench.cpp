// The grid component against QPainter: a 1000-row, 20-column grid with a text in every cell and
// its grid lines on, scrolled one row at a time and drawn whole after each step, next to QPainter
// drawing the same cells' texts (from the same char strings) and lines on an image of the same
// size. Both sides alternate within each run; the program prints the grid's cost as a ratio to
// QPainter's (target: at most 1.0). Ratios are printed, never asserted.
#include "gridctl/ugctrl.h"

#include "gdi/surface.h"
#include "ui/winuser.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The thread's own processor time: both sides paint on this thread and wait for nothing, so
// other processes on a busy machine do not tip the ratio.
double Now()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr long kRows = 1000;
constexpr int kCols = 20;
constexpr int kRowHeight = 20;
constexpr int kColWidth = 60;
constexpr int kSideWidth = 40;
constexpr int kTopHeight = 20;

double g_grid = 0, g_qt = 0;

std::string CellText(int col, long row)
{
    return std::to_string(row * 37 + col * 1013);
}

void ScrollGrid(benchmark::State& state)
{
    HWND parent =
        CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    CUGCtrl grid;
    grid.SetDefRowHeight(kRowHeight);
    grid.SetTopHeadingHeight(kTopHeight);
    grid.SetSideHeadingWidth(kSideWidth);
    RECT place{0, 0, kWidth, kHeight};
    if (!parent || !grid.CreateGrid(WS_VISIBLE, place, CWnd::FromHandle(parent), 1)) {
        state.SkipWithError("no grid window");
        return;
    }
    grid.SetNumberCols(kCols);
    grid.SetNumberRows(kRows);
    grid.SetGridLines(TRUE);
    std::vector<std::string> texts(size_t(kRows) * kCols), headings, sides;
    for (int c = 0; c < kCols; ++c) {
        grid.SetColWidth(c, kColWidth);
        headings.push_back("C" + std::to_string(c));
        grid.QuickSetText(c, -1, headings.back().c_str());
        for (long r = 0; r < kRows; ++r) {
            texts[size_t(r) * kCols + c] = CellText(c, r);
            grid.QuickSetText(c, r, texts[size_t(r) * kCols + c].c_str());
        }
    }
    for (long r = 0; r < kRows; ++r) {
        sides.push_back(std::to_string(r + 1));
        grid.QuickSetText(-1, r, sides.back().c_str());
    }

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    QImage qtImage(kWidth, kHeight, QImage::Format_RGB32);
    // QPainter's side lays out the same area: the grid's client area less its scroll bars.
    const int right = kWidth - grid.GetVScrollWidth(), bottom = kHeight - grid.GetHScrollHeight();
    const QFont font = QApplication::font();
    const QPen gridPen(QColor(128, 128, 128));
    long top = 0;
    for (auto _ : state) {
        top = top + 1 < kRows ? top + 1 : 0;
        double a = Now();
        grid.SetTopRow(top);
        grid.DrawGrid(CDC::FromHandle(dc));
        double b = Now();
        {
            QPainter painter(&qtImage);
            painter.setFont(font);
            painter.fillRect(qtImage.rect(), Qt::white);
            painter.setClipRect(0, 0, right, bottom);
            // The headings (their texts and lines), then the cells.
            for (int x = kSideWidth, c = 0; x < right && c < kCols; x += kColWidth, ++c) {
                painter.setPen(Qt::black);
                painter.drawText(QRect(x + 2, 0, kColWidth - 4, kTopHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                 QString::fromUtf8(headings[size_t(c)]));
                painter.setPen(gridPen);
                painter.drawLine(x + kColWidth - 1, 0, x + kColWidth - 1, kTopHeight - 1);
                painter.drawLine(x, kTopHeight - 1, x + kColWidth - 1, kTopHeight - 1);
            }
            for (int y = kTopHeight, r = int(top); y < bottom && r < kRows; y += kRowHeight, ++r) {
                painter.setPen(Qt::black);
                painter.drawText(QRect(2, y, kSideWidth - 4, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                 QString::fromUtf8(sides[size_t(r)]));
                painter.setPen(gridPen);
                painter.drawLine(kSideWidth - 1, y, kSideWidth - 1, y + kRowHeight - 1);
                painter.drawLine(0, y + kRowHeight - 1, kSideWidth - 1, y + kRowHeight - 1);
                for (int x = kSideWidth, c = 0; x < right && c < kCols; x += kColWidth, ++c) {
                    painter.setPen(Qt::black);
                    painter.drawText(QRect(x + 2, y, kColWidth - 4, kRowHeight),
                                     Qt::AlignLeft | Qt::AlignVCenter,
                                     QString::fromUtf8(texts[size_t(r) * kCols + c]));
                    painter.setPen(gridPen);
                    painter.drawLine(x + kColWidth - 1, y, x + kColWidth - 1, y + kRowHeight - 1);
                    painter.drawLine(x, y + kRowHeight - 1, x + kColWidth - 1, y + kRowHeight - 1);
                }
            }
        }
        double c = Now();
        g_grid += b - a;
        g_qt += c - b;
        benchmark::DoNotOptimize(image.constBits());
        benchmark::DoNotOptimize(qtImage.constBits());
    }
    DeleteDC(dc);
    grid.DestroyWindow();
    DestroyWindow(parent);
}
BENCHMARK(ScrollGrid)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nScrolling a grid of %ld rows and %d columns one row at a time, as a ratio to QPainter "
                "drawing the same texts and lines (1.0: the same):\n",
                kRows, kCols);
    if (g_qt > 0)
        std::printf("  %-40s %6.2f\n", "grid 800x600, scrolled by a row", g_grid / g_qt);
    benchmark::Shutdown();
    return 0;
}
