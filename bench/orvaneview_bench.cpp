// A large gzip form from the simulated unit's web server in this process, through the viewer
// against a bare libcurl GET of the same bytes inflated in memory by zlib, in the same run.
// The viewer's side of the download is what the control does before it opens a form: the data
// path's download on its worker with the notifications on this thread, the cache written to a
// temporary file and that file inflated by the form file's reader. The whole open (the control
// hosted in a window, from its parameters to ready state 4 with the form's objects read) is
// printed beside it. The kinds alternate in batches within one run. Ratios are printed, never
// asserted; the download's target is within 1.5 times the reference.
#include "control/compressedfile.h"
#include "control/glimmarctl.h"
#include "control/glimmarocx.h"
#include "make.h"

#include "unitsim.h"

#include "ui/datapath.h"
#include "ui/modal.h"
#include "ui/olecontrol.h"

#include "com/objbase.h"
#include "com/propbag.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
constexpr int kObjects = 6000;
constexpr int kBatch = 2;

struct CTally
{
    int64_t runs = 0;
    double seconds = 0;
    double PerRun() const { return runs > 0 ? seconds / double(runs) : 0; }
};
CTally g_viewer;
CTally g_bare;
CTally g_open;
std::string g_url;
size_t g_gzipBytes = 0;
size_t g_inflatedBytes = 0;

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (SteadyClock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return true;
}

// The data path as the control's: the cache kept, the end noted.
class CBenchDataPath : public CCachedDataPathProperty
{
public:
    bool done = false;

protected:
    void OnDataAvailable(DWORD size, DWORD flags) override
    {
        CCachedDataPathProperty::OnDataAvailable(size, flags);
        if (flags & BSCF_LASTDATANOTIFICATION)
            done = true;
    }
};

// The viewer's download and inflation; the inflated size.
size_t ViewerDownload()
{
    CBenchDataPath path;
    if (!path.Open(g_url.c_str()) || !PumpUntil([&] { return path.done; }) || FAILED(path.GetBindResult()))
        throw std::runtime_error("the viewer's download failed");
    const std::string temp =
        (fs::temp_directory_path() / ("qxbench-ov-" + std::to_string(getpid()))).string();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const ULONGLONG length = path.m_Cache.GetLength();
        std::string bytes(size_t(length), '\0');
        path.m_Cache.SeekToBegin();
        path.m_Cache.Read(bytes.data(), UINT(length));
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    CGMCompressedFile file;
    if (!file.Open(temp.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
        fs::remove(temp);
        throw std::runtime_error("the viewer could not inflate the form");
    }
    const size_t inflated = size_t(file.GetLength());
    file.Close();
    fs::remove(temp);
    return inflated;
}

size_t Keep(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t BareDownload()
{
    std::string gzip;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, g_url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &gzip);
    long status = 0;
    const bool ok = curl_easy_perform(easy) == CURLE_OK &&
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_easy_cleanup(easy);
    if (!ok)
        throw std::runtime_error("the bare GET failed");
    g_gzipBytes = gzip.size();
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw std::runtime_error("zlib did not start");
    std::string inflated;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(gzip.data());
    stream.avail_in = uInt(gzip.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        inflated.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("the form did not inflate");
    return inflated.size();
}

// The whole open: the control hosted in a window with the form as its parameter, until it
// reached ready state 4 with the form read.
void ControlOpen(CWnd& page)
{
    COleControlSite* site = new COleControlSite(&page);
    CWnd wnd;
    IPropertyBag* bag = CreatePropertyBag({{"DocumentPath", g_url}});
    const HRESULT hr = site->CreateControl(&wnd, CLSID_GlimmarOcx, "viewer", WS_CHILD | WS_VISIBLE,
                                           CRect(0, 0, 400, 300), 1, bag);
    bag->Release();
    if (FAILED(hr)) {
        site->InternalRelease();
        throw std::runtime_error("the control was not made");
    }
    auto* control = dynamic_cast<CGlimmarCtl*>(CWnd::FromHandlePermanent(site->GetWindow()));
    const bool opened = control && PumpUntil([&] {
                            if (control->GetReadyState() != READYSTATE_COMPLETE)
                                return false;
                            CGlimmarOcxDoc* document = control->GetDocument();
                            return document != nullptr && document->HasForm();
                        });
    site->DestroyControl();
    site->InternalRelease();
    if (!opened)
        throw std::runtime_error("the control did not open the form");
}

template <class F> void Timed(CTally& tally, F&& run)
{
    const auto start = SteadyClock::now();
    for (int i = 0; i < kBatch; ++i)
        run();
    tally.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    tally.runs += kBatch;
}

void BM_LargeGzipForm(benchmark::State& state)
{
    CTally viewer, bare, open;
    CWnd page;
    if (!page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 420, 340, nullptr, nullptr)) {
        state.SkipWithError("no page window");
        return;
    }
    try {
        for (auto _ : state) {
            Timed(viewer, [] { g_inflatedBytes = ViewerDownload(); });
            Timed(bare, [] {
                if (BareDownload() != g_inflatedBytes)
                    throw std::runtime_error("the two downloads differ");
            });
            Timed(open, [&] { ControlOpen(page); });
        }
    } catch (const std::exception& error) {
        page.DestroyWindow();
        state.SkipWithError(error.what());
        return;
    }
    page.DestroyWindow();
    g_viewer = viewer;
    g_bare = bare;
    g_open = open;
    state.counters["inflated bytes"] = double(g_inflatedBytes);
    state.counters["gzip bytes"] = double(g_gzipBytes);
}
BENCHMARK(BM_LargeGzipForm)->UseRealTime()->Unit(benchmark::kMillisecond);

// A form of many texts, each with a text of its own, a few megabytes inflated.
bool MakeForm(const fs::path& folder)
{
    std::string desc = "form type=0 text=\"Bench\"\npage 4000 4000\nlayer 0 \"Layer\"\n";
    for (int i = 0; i < kObjects; ++i) {
        const int x = (i % 40) * 100, y = (i / 40) * 25;
        desc += "object CTextOb T" + std::to_string(i) + " " + std::to_string(x) + " " + std::to_string(y) +
                " " + std::to_string(x + 95) + " " + std::to_string(y + 20) + " Text=\"Tank " +
                std::to_string(i) + ": level, flow and pressure of the north line, pump " +
                std::to_string(i * 7919 % 1000) + "\"\n";
    }
    const fs::path descPath = folder / "bench.desc";
    std::ofstream(descPath) << desc;
    return qxform::RunFormTool({"make", descPath.string(), (folder / "bench.dfn").string(), "--gzip"}) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::string pattern = (fs::temp_directory_path() / "qxbench-orvaneview-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path folder = pattern;
    int status = 0;
    unitsim::CUnitSim unit;
    unitsim::CUnitSimOptions options;
    options.unitText = "station 1\n";
    options.formsDir = folder.string();
    DWORD cookie = 0;
    IUnknown* factory = nullptr;
    // Boxes (the form's connection, which the bench has none of) are answered at once.
    SetModalLoopHook(
        [](const SModalLoop& loop) -> INT_PTR { return loop.kind == EModalKind::Menu ? 0 : IDOK; });
    if (!MakeForm(folder)) {
        fprintf(stderr, "the form could not be made\n");
        status = 1;
    } else if (!unit.Start(options)) {
        fprintf(stderr, "the simulated unit did not start: %s\n", unit.Error().c_str());
        status = 1;
    } else if (FAILED(COleControlFactory<CGlimmarCtl>::Create(IID_IUnknown,
                                                              reinterpret_cast<void**>(&factory))) ||
               FAILED(CoRegisterClassObject(CLSID_GlimmarOcx, factory, CLSCTX_INPROC_SERVER, 0, &cookie))) {
        fprintf(stderr, "the control's class could not be offered\n");
        status = 1;
    } else {
        g_url = "http://127.0.0.1:" + std::to_string(unit.HttpPort()) + "/bench.dfn";
        benchmark::RunSpecifiedBenchmarks();
        printf("\na gzip form of %zu bytes, %zu inflated, %d objects; time of the viewer / of a bare libcurl "
               "GET inflated in memory:\n",
               g_gzipBytes, g_inflatedBytes, kObjects);
        if (g_bare.PerRun() > 0) {
            printf("%-32s %6.2f  (%.1f / %.1f ms; target within 1.50)\n", "download and inflation",
                   g_viewer.PerRun() / g_bare.PerRun(), g_viewer.PerRun() * 1000, g_bare.PerRun() * 1000);
            printf("%-32s %6.2f  (%.1f / %.1f ms)\n", "the control's whole open",
                   g_open.PerRun() / g_bare.PerRun(), g_open.PerRun() * 1000, g_bare.PerRun() * 1000);
        } else {
            printf("n/a\n");
        }
    }
    if (cookie)
        CoRevokeClassObject(cookie);
    if (factory)
        factory->Release();
    SetModalLoopHook(nullptr);
    unit.Stop();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    curl_global_cleanup();
    return status;
}
