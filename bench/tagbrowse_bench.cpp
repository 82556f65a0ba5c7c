// Tag names bound to a station file of 65,535 tags through the stand-in tag browser as a page's
// controls bind them (the file opened, its station, the name selected, the tag's address and
// type), next to one read of the same file (ReadStationFile). Each name once read and parsed the
// whole file: a ratio of at least 1.0 a name. The sides alternate within each iteration; the
// ratio is printed, never asserted.
//
// Target: a name bound <= 0.01 of a read of its file.
#include "browser.h"
#include "com/quorixdata.h"
#include "stationcache.h"

#include "com/bstr.h"
#include "kernel/testing/tempdir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int kTags = 65535;
// A grid's names for each read of the file.
constexpr int kNamesPerRead = 200;

// The thread's own processor time: both sides read on this thread and wait for nothing.
double Now()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double g_bound = 0, g_read = 0;
long g_names = 0, g_reads = 0;

std::string TagName(int i)
{
    char name[8];
    std::snprintf(name, sizeof name, "T%05d", i);
    return name;
}

// The address of the named tag as a label bound by name asks for it; -2 when not found.
LONG Bind(const std::string& path, const std::string& name)
{
    CComPtr<ITagBrowser> browser;
    if (FAILED(CreateComObject<tagbrowse::CTagBrowser>(IID_ITagBrowser, browser.ReleaseAndGetVoidAddress())))
        return -2;
    BSTR file = BstrFromUtf8(path);
    const HRESULT opened = browser->Open(file);
    SysFreeString(file);
    CComPtr<IUnknown> object;
    CComPtr<IStation> station;
    if (FAILED(opened) || FAILED(browser->GetStation(&object)) || FAILED(ComQuery(object.Get(), &station)))
        return -2;
    BSTR text = BstrFromUtf8(name);
    LONG holds = 0;
    station->HasTag(text, 0x17, &holds);
    SysFreeString(text);
    CComPtr<IUnknown> selected;
    CComPtr<ITag> tag;
    LONG address = -2, type = 0;
    if (holds > 0 && SUCCEEDED(station->GetTag(0, &selected)) && SUCCEEDED(ComQuery(selected.Get(), &tag))) {
        tag->GetAddress(&address);
        tag->GetTypeWord(&type);
    }
    return address;
}

void BindNames(benchmark::State& state)
{
    qxtesting::CTempDir dir("qx-tagbrowse-bench");
    const std::string path = dir / "big.quorix";
    {
        std::ofstream out(path);
        out << "station BIG slave=1\n";
        for (int i = 0; i < kTags; ++i)
            out << "tag " << TagName(i) << " address=" << i % 4096 << " type=2 description=\"Tag " << i
                << "\"\n";
    }
    // A file just written is read again until its times have settled (stationcache.h).
    std::this_thread::sleep_for(tagbrowse::kStationCacheSettle + std::chrono::milliseconds(100));
    // The page's first name reads the file; the ratio is of the names after it.
    if (Bind(path, TagName(0)) != 0) {
        state.SkipWithError("the file was not read");
        return;
    }
    int next = 0;
    for (auto _ : state) {
        double a = Now();
        for (int i = 0; i < kNamesPerRead; ++i) {
            next = (next + 317) % kTags;
            if (Bind(path, TagName(next)) != next % 4096) {
                state.SkipWithError("a name was not bound");
                return;
            }
        }
        double b = Now();
        tagbrowse::CStationData data;
        std::string error;
        if (!tagbrowse::ReadStationFile(path, data, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double c = Now();
        g_bound += b - a;
        g_read += c - b;
        g_names += kNamesPerRead;
        ++g_reads;
        benchmark::DoNotOptimize(data.tags.data());
    }
}
BENCHMARK(BindNames)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nA tag name bound to a station file of %d tags through the tag browser, as a ratio to one "
                "read of the file (each name once read it: 1.0 or more):\n",
                kTags);
    if (g_read > 0 && g_names > 0)
        std::printf("  %-40s %10.6f\n", "a name bound",
                    (g_bound / double(g_names)) / (g_read / double(g_reads)));
    benchmark::Shutdown();
    return 0;
}
