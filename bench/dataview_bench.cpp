// The trend chart's data view: opening it on a chart of 10^5 points (the table sorted newest
// first, every point's time and value text, the list view filled) next to sorting the same items
// with std::stable_sort and formatting their texts with snprintf, alternating within each run.
// The program prints the data view's cost as a ratio to the bare one (target: at most 3).
// Ratios are printed, never asserted.
#include "charter.h"

#include "ui/modal.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPoints = 100000;
constexpr int kCurves = 2;

double g_view = 0, g_bare = 0;

struct Item
{
    double time;
    int curve;
    long point;
};

void OpenDataView(benchmark::State& state)
{
    InitVistrelDLL();
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.lpszClassName = "QxDataViewBench";
    RegisterClassA(&cls);
    CWnd parent;
    parent.CreateEx(0, "QxDataViewBench", "bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480), nullptr, 0);
    CCharter chart;
    chart.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &parent, CVistrel::kChartId);
    chart.SetSizeAndPosition(0, 0, 640, 480);
    chart.Initialize();
    std::vector<Item> items;
    for (int n = 0; n < kCurves; ++n) {
        chart.AddSerie(DWORD(n + 1), ("c" + std::to_string(n)).c_str(), "curve", true);
        for (int i = 0; i < kPoints / kCurves; ++i) {
            double t = 45000 + i / 86400.0, v = std::sin(i * 0.01) * 1000;
            chart.AddValue(n, COleDateTime(t), v);
            items.push_back({t, n, i});
        }
    }
    ModalLoopHook previous = SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDCANCEL; });
    for (auto _ : state) {
        auto a = Clock::now();
        chart.DataView();
        auto b = Clock::now();
        std::vector<Item> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Item& x, const Item& y) {
            return x.time != y.time ? x.time > y.time : x.curve < y.curve;
        });
        std::vector<std::string> texts;
        texts.reserve(sorted.size() * 2);
        char buffer[64];
        for (const Item& item : sorted) {
            std::snprintf(buffer, sizeof buffer, "%.6f", item.time);
            texts.emplace_back(buffer);
            std::snprintf(buffer, sizeof buffer, "%.3f", std::sin(double(item.point) * 0.01) * 1000);
            texts.emplace_back(buffer);
        }
        benchmark::DoNotOptimize(texts);
        auto c = Clock::now();
        g_view += std::chrono::duration<double>(b - a).count();
        g_bare += std::chrono::duration<double>(c - b).count();
    }
    SetModalLoopHook(previous);
}
BENCHMARK(OpenDataView)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nOpening the data view on %d points as a ratio to stable_sort and snprintf (target 3):\n",
                kPoints);
    if (g_bare > 0)
        std::printf("  %-40s %6.2f\n", "data view, all curves", g_view / g_bare);
    benchmark::Shutdown();
    return 0;
}
