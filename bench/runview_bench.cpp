// The run view's update pass over a page of 200 run-time texts bound to double variables, with
// all of them changed and with one changed, each as a ratio to drawing the same 200 objects into
// the view's client DC with DrawObjectList in the same run. The three alternate in batches, so
// that all meet the same load. The pass reads every variable and formats every changed one, and
// draws only the changed ones: with all changed it should cost little more than drawing them all
// (target 1.3), with one changed a small part of it (target 0.1). Ratios are printed with their
// targets, never asserted.
#include "hyperrunview.h"

#include "hyperruntime.h"
#include "objects/textob.h"
#include "objects/viewerbundle.h"
#include "server/hyperserver.h"
#include "server/varget.h"

#include "model/viewob.h"

#include "ui/frame.h"
#include "ui/winuser.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kObjects = 200;
constexpr int kColumns = 10;
constexpr int kBatch = 20;

struct CTally
{
    int64_t passes = 0;
    double seconds = 0;
    double PerPass() const { return passes > 0 ? seconds / double(passes) : 0; }
};
CTally g_allChanged;
CTally g_oneChanged;
CTally g_drawn;

// Values set now count as set: the bench's server stands at time 0.
class CBenchServer : public CHyperServer
{
public:
    LONGLONG Now() override { return 0; }
};

CHyperRunView* g_view = nullptr;
std::vector<CVarDouble*> g_variables;
std::vector<CHyperOb*> g_objects;
double g_next = 0;

void ChangeAll()
{
    for (CVarDouble* variable : g_variables)
        variable->SetDouble(g_next += 0.25);
}

double DrawAll()
{
    CDC* dc = g_view->GetDC();
    g_view->OnPrepareDC(dc, nullptr);
    CRect client;
    g_view->GetClientRect(&client);
    const auto start = SteadyClock::now();
    g_view->DrawObjectList(dc, client, g_objects);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    g_view->ReleaseDC(dc);
    return seconds;
}

double Pump()
{
    const auto start = SteadyClock::now();
    g_view->PumpData(FALSE);
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void BM_UpdatePass(benchmark::State& state)
{
    CTally all, one, drawn;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            ChangeAll();
            all.seconds += Pump();
            ++all.passes;
        }
        for (int i = 0; i < kBatch; ++i) {
            g_variables[size_t(i) % g_variables.size()]->SetDouble(g_next += 0.25);
            one.seconds += Pump();
            ++one.passes;
        }
        for (int i = 0; i < kBatch; ++i) {
            drawn.seconds += DrawAll();
            ++drawn.passes;
        }
    }
    // The last run is the longest: its tallies are the ones printed.
    g_allChanged = all;
    g_oneChanged = one;
    g_drawn = drawn;
    state.counters["all changed us"] = all.PerPass() * 1e6;
    state.counters["one changed us"] = one.PerPass() * 1e6;
    state.counters["drawn us"] = drawn.PerPass() * 1e6;
}
BENCHMARK(BM_UpdatePass)->UseRealTime();

void PrintRatio(const char* name, const CTally& pass, double target)
{
    if (pass.PerPass() > 0 && g_drawn.PerPass() > 0) {
        const double ratio = pass.PerPass() / g_drawn.PerPass();
        printf("%-14s %6.3f  target %.1f %s  (%.1f / %.1f us a pass)\n", name, ratio, target,
               ratio <= target ? "met" : "MISSED", pass.PerPass() * 1e6, g_drawn.PerPass() * 1e6);
    } else {
        printf("%-14s n/a\n", name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    InstallViewerResources("ENU");
    CHyperRuntime runtime;
    runtime.GetRunSettingsRecord().LoadFonts();
    CBenchServer server;
    for (int i = 0; i < kObjects; ++i) {
        auto* variable = new CVarDouble;
        server.AddVariable(variable, UINT(i + 1), 0, LONGLONG(-1), nullptr);
        variable->SetDouble(0);
        g_variables.push_back(variable);
    }

    // The page in a frame, as the viewer shows a form: 10 columns of 20 texts.
    auto* doc = new CHyperRunDoc;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CHyperRunView);
    context.m_pCurrentDoc = doc;
    auto* frame = new CFrameWnd;
    const int width = kColumns * 80 + 20, height = (kObjects / kColumns) * 24 + 20;
    if (!frame->Create(nullptr, "runview_bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, width + 40, height + 60),
                       nullptr, nullptr, 0, &context)) {
        fprintf(stderr, "the frame cannot be made\n");
        return 1;
    }
    g_view = dynamic_cast<CHyperRunView*>(
        CWnd::FromHandlePermanent(::GetDlgItem(frame->GetSafeHwnd(), AFX_IDW_PANE_FIRST)));
    if (g_view == nullptr || g_view->GetPageObject() == nullptr) {
        fprintf(stderr, "the view cannot be made\n");
        return 1;
    }
    g_view->SetServer(&server);
    g_view->GetPageObject()->m_scrollWidth = width;
    g_view->GetPageObject()->m_scrollHeight = height;
    for (int i = 0; i < kObjects; ++i) {
        auto* text = new CTextRt;
        text->m_name.Format("Value%d", i + 1);
        const int left = 10 + (i % kColumns) * 80, top = 10 + (i / kColumns) * 24;
        const RECT rect{left, top, left + 76, top + 20};
        text->InitObject(g_view, &rect, FALSE);
        text->m_value.SetText(LONG(i + 1), "$");
        text->m_format = "8.2";
        g_view->GetObjectList().Add(text);
        g_objects.push_back(text);
    }
    frame->InitialUpdateFrame(doc, TRUE);
    if (g_view->IsUpdateSuspended()) {
        fprintf(stderr, "the form did not start\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\nupdate pass over %d bound texts / DrawObjectList of the same %d, time per pass:\n", kObjects,
           kObjects);
    PrintRatio("all changed", g_allChanged, 1.3);
    PrintRatio("one changed", g_oneChanged, 0.1);
    frame->DestroyWindow();
    return 0;
}
