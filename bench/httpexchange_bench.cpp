// The viewer's read of current tag values against a bare libcurl POST of the same body, both to
// the simulated unit's web server in this process with 1000 tags. The viewer's side is the whole
// exchange a set point makes: the identifier record built and encoded, the request through the
// HTTP layer, the reply decoded into values. The reference gets the same reply bytes and keeps
// them, on a connection its handle keeps open, as the viewer's thread keeps its own for reads;
// a reference that opens a connection per request is printed beside, for scale. The kinds
// alternate in batches within one run, so that all meet the same load. Ratios are printed,
// never asserted.
//
// Target: viewer / kept-connection libcurl POST <= 1.1.
#include "web/httprecords.h"
#include "web/httprequests.h"

#include "unitsim.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kTags = 1000;
constexpr int kBatch = 10;
constexpr uint16_t kFirstAddress = 0x1000;
constexpr DWORD kStation = 1;

struct CTally
{
    int64_t requests = 0;
    double seconds = 0;
    double PerSecond() const { return seconds > 0 ? double(requests) / seconds : 0; }
};
CTally g_viewer;
CTally g_bare;
CTally g_kept;

std::string g_host; // "127.0.0.1:PORT", as a form names its unit
std::string g_url;  // the page, for the reference
std::string g_body; // the viewer's request body, built once for the reference
std::vector<DWORD> g_ids;

// A word, a bit, a long and a float in turn, two words apart, each with a value of its own.
std::string UnitText()
{
    std::string text = "station 1\n";
    for (int i = 0; i < kTags; ++i) {
        const unsigned address = kFirstAddress + 2 * i;
        static const char* const kinds[] = {"word", "bit", "long", "float"};
        const char* kind = kinds[i % 4];
        char line[96];
        snprintf(line, sizeof line, "webtag BENCH.T%04d 0x%04X %s\n", i, address, kind);
        text += line;
        if (i % 4 == 1)
            snprintf(line, sizeof line, "bit 0x%04X %d\n", address, i & 2 ? 1 : 0);
        else
            snprintf(line, sizeof line, "word 0x%04X %d %d\n", address, i, 0x4000 + i);
        text += line;
        g_ids.push_back(kStation << 16 | address);
    }
    return text;
}

size_t Keep(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct CBareClient
{
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    std::string reply;

    CBareClient()
    {
        if (!easy || !headers)
            throw std::runtime_error("libcurl did not start");
        curl_easy_setopt(easy, CURLOPT_URL, g_url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(g_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, g_body.data());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Keep);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    }
    ~CBareClient()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
    }
    CBareClient(const CBareClient&) = delete;
    CBareClient& operator=(const CBareClient&) = delete;

    void Post()
    {
        reply.clear();
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK ||
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            throw std::runtime_error("the bare POST failed");
    }
};

void BM_CurrentTagValues(benchmark::State& state)
{
    CTally viewer, bare, kept;
    CBareClient keptClient;
    size_t replyBytes = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            auto values = ReadCurrentTagValues(CString(g_host.c_str()), g_ids);
            if (values.size() != g_ids.size()) {
                state.SkipWithError("the viewer's read lost values");
                return;
            }
            benchmark::DoNotOptimize(values.data());
        }
        viewer.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        viewer.requests += kBatch;

        start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            CBareClient client;
            client.Post();
            replyBytes = client.reply.size();
            benchmark::DoNotOptimize(client.reply.data());
        }
        bare.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        bare.requests += kBatch;

        start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            keptClient.Post();
            benchmark::DoNotOptimize(keptClient.reply.data());
        }
        kept.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        kept.requests += kBatch;
    }
    // The last run is the longest: its tallies are the ones printed.
    g_viewer = viewer;
    g_bare = bare;
    g_kept = kept;
    state.counters["viewer/s"] = viewer.PerSecond();
    state.counters["bare/s"] = bare.PerSecond();
    state.counters["kept/s"] = kept.PerSecond();
    state.counters["reply bytes"] = double(replyBytes);
}
BENCHMARK(BM_CurrentTagValues)->UseRealTime();

void PrintRatio(const char* name, const CTally& reference)
{
    // Time per request of the viewer over that of the reference.
    if (g_viewer.PerSecond() > 0 && reference.PerSecond() > 0)
        printf("%-28s %6.2f  (%.0f / %.0f requests per second)\n", name,
               reference.PerSecond() / g_viewer.PerSecond(), g_viewer.PerSecond(), reference.PerSecond());
    else
        printf("%-28s n/a\n", name);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    unitsim::CUnitSim unit;
    unitsim::CUnitSimOptions options;
    options.unitText = UnitText();
    if (!unit.Start(options)) {
        fprintf(stderr, "the simulated unit did not start: %s\n", unit.Error().c_str());
        return 1;
    }
    g_host = "127.0.0.1:" + std::to_string(unit.HttpPort());
    g_url = "http://" + g_host + kCurrentTagValuesPage;
    g_body = RecordBody(TagIdListRecord(g_ids));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unit.Stop();
    printf("\ncurrenttagvalues of %d tags, time per request of the viewer / of a bare libcurl POST:\n",
           kTags);
    PrintRatio("kept connection (<= 1.1)", g_kept);
    PrintRatio("new connection each (scale)", g_bare);
    curl_global_cleanup();
    return 0;
}
