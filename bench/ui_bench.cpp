// Cross-thread SendMessage round trips per second, against a plain Qt queued call between the
// same two threads: a worker asks the UI thread (which sits in Qt's event loop) and waits for
// the answer, once through the window layer (SendMessage to a window of the UI thread) and
// once through Qt (invokeMethod with a blocking queued connection to an object of the UI
// thread). The two alternate in batches within one run, so that both meet the same load; the
// program prints the window layer's rate as a ratio to Qt's. Ratios are printed, never asserted.
#include "ui/winuser.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kBatch = 200;

struct CTally
{
    int64_t roundTrips = 0;
    double seconds = 0;
    double PerSecond() const { return seconds > 0 ? double(roundTrips) / seconds : 0; }
};
CTally g_send;
CTally g_qt;

HWND g_window = nullptr;
QObject* g_receiver = nullptr;
int g_counter = 0;

LRESULT Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
        return LRESULT(wParam + 1);
    return DefWindowProcA(window, message, wParam, lParam);
}

void BM_SendVersusQueuedCall(benchmark::State& state)
{
    CTally send, qt;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(SendMessageA(g_window, WM_APP, WPARAM(i), 0));
        send.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        send.roundTrips += kBatch;
        start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i)
            QMetaObject::invokeMethod(
                g_receiver, [] { ++g_counter; }, Qt::BlockingQueuedConnection);
        qt.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        qt.roundTrips += kBatch;
    }
    // The last run is the longest: its tallies are the ones printed.
    g_send = send;
    g_qt = qt;
    state.counters["SendMessage/s"] = send.PerSecond();
    state.counters["Qt queued/s"] = qt.PerSecond();
}
BENCHMARK(BM_SendVersusQueuedCall)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    WNDCLASSA cls{};
    cls.lpfnWndProc = Answer;
    cls.lpszClassName = "QxBenchWindow";
    RegisterClassA(&cls);
    g_window = CreateWindowExA(0, "QxBenchWindow", "", WS_POPUP, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                               nullptr);
    QObject receiver;
    g_receiver = &receiver;
    std::thread worker([] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    DestroyWindow(g_window);
    printf("\nWorker to UI thread round trips, SendMessage rate / Qt blocking queued call rate:\n");
    if (g_send.PerSecond() > 0 && g_qt.PerSecond() > 0)
        printf("%-28s %6.2f  (%.0f / %.0f round trips per second)\n", "SendMessage",
               g_send.PerSecond() / g_qt.PerSecond(), g_send.PerSecond(), g_qt.PerSecond());
    else
        printf("%-28s n/a\n", "SendMessage");
    return 0;
}
