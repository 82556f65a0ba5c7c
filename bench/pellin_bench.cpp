// Round trips per second of PellinReadAbsolute (125 words) against the simulated unit over
// loopback Modbus/TCP and over a pseudo-terminal, each next to a bare request/reply of the
// same bytes on the same transport (plain socket and tty calls, no driver), and over
// Modbus/TCP next to libmodbus reading the same registers. The sides alternate within one
// run, so that all meet the same load of the machine; the program then prints each driver
// rate as a ratio to the others, and the rate with the debug log on as a ratio to the rate at
// level 0. Ratios are printed, never asserted.
//
// Also records per second of a full database download (chronologies and sampling tables of a
// family-0 unit over RTU over TCP), next to the wire's own rate: the same requests and replies
// of one recorded download sent and read bare on the same transport.
//
// Targets: driver / bare request on the pseudo-terminal >= 0.95; the debug log on / off >= 0.9.
#include "kernel/testing/privateruntimedir.h" // this run's own runtime directory, before the driver attaches
#include "pellin.h"
#include "unitsim.h"

#include "io/fileio.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kWords = 125;
constexpr uint8_t kStation = 1;
// Function 4, address 0, 125 words; and the reply: station, function, count, data, CRC.
const uint8_t kRtuRequest[8] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x7D, 0x30, 0x2B};
constexpr size_t kRtuReply = 3 + 2 * kWords + 2;
constexpr size_t kTcpReply = 6 + 3 + 2 * kWords;
constexpr int kTimeoutMs = 2000;

// ---- The unit, and what the runs measured ----

unitsim::CUnitSim* g_unit = nullptr;

// Seconds spent and round trips made by each side of each comparison, over the measured
// runs (the last run of a benchmark is its longest; earlier ones only size it).
struct CTally
{
    int64_t roundTrips = 0;
    double seconds = 0;
    double PerSecond() const { return seconds > 0 ? double(roundTrips) / seconds : 0; }
};
std::map<std::string, CTally> g_tallies;

void Record(benchmark::State& state, const std::string& name, const CTally& tally)
{
    state.counters[name] = benchmark::Counter(tally.PerSecond());
    CTally& kept = g_tallies[name];
    if (tally.roundTrips >= kept.roundTrips)
        kept = tally;
}

class CTimed
{
public:
    explicit CTimed(CTally& tally) : m_tally(tally), m_start(SteadyClock::now()) {}
    ~CTimed()
    {
        m_tally.seconds += std::chrono::duration<double>(SteadyClock::now() - m_start).count();
        ++m_tally.roundTrips;
    }
    CTimed(const CTimed&) = delete;
    CTimed& operator=(const CTimed&) = delete;

private:
    CTally& m_tally;
    SteadyClock::time_point m_start;
};

bool WaitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    return poll(&p, 1, kTimeoutMs) == 1;
}

bool WriteAll(int fd, const uint8_t* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        if (!WaitFor(fd, POLLOUT))
            return false;
        ssize_t n = write(fd, data + done, count - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool ReadExactly(int fd, uint8_t* buffer, size_t count)
{
    size_t got = 0;
    while (got < count) {
        if (!WaitFor(fd, POLLIN))
            return false;
        ssize_t n = read(fd, buffer + got, count - got);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool DriverRoundTrip(PellinHandle handle)
{
    int32_t values[kWords];
    bool ok = PellinReadAbsolute(handle, kStation, PELLIN_UNIT_WORD, 0, kWords, values, 0) != 0;
    benchmark::DoNotOptimize(values);
    return ok;
}

// One side of a comparison: its name in the results and one round trip.
struct CSide
{
    std::string name;
    std::function<bool()> roundTrip;
};

// One round trip of each side in turn, each timed on its own.
void RoundTripsInTurn(benchmark::State& state, const std::vector<CSide>& sides)
{
    std::vector<CTally> tallies(sides.size());
    for (auto _ : state) {
        bool failed = false;
        for (size_t i = 0; i < sides.size() && !failed; ++i) {
            CTimed timed(tallies[i]);
            if (!sides[i].roundTrip()) {
                state.SkipWithError((sides[i].name + " failed").c_str());
                failed = true;
            }
        }
        if (failed)
            break;
    }
    for (size_t i = 0; i < sides.size(); ++i)
        Record(state, sides[i].name, tallies[i]);
}

// One bare exchange and one driver round trip in turn; recorded as "bare <transport>" and
// "driver <transport>".
void PairedRoundTrips(benchmark::State& state, PellinHandle handle, const std::string& transport,
                      std::function<bool()> bareExchange)
{
    RoundTripsInTurn(state, {{"bare " + transport, std::move(bareExchange)},
                             {"driver " + transport, [handle] { return DriverRoundTrip(handle); }}});
}

// ---- Modbus/TCP ----

// libmodbus on its own connection to the same unit, reading the same 125 registers.
class CLibModbus
{
public:
    explicit CLibModbus(uint16_t port) : m_context(modbus_new_tcp("127.0.0.1", port))
    {
        if (!m_context)
            return;
        modbus_set_slave(m_context, kStation);
        modbus_set_response_timeout(m_context, kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000);
        if (modbus_connect(m_context) != 0) {
            modbus_free(m_context);
            m_context = nullptr;
        }
    }
    ~CLibModbus()
    {
        if (m_context) {
            modbus_close(m_context);
            modbus_free(m_context);
        }
    }
    CLibModbus(const CLibModbus&) = delete;
    CLibModbus& operator=(const CLibModbus&) = delete;

    bool Connected() const { return m_context != nullptr; }
    bool RoundTrip()
    {
        uint16_t registers[kWords];
        bool ok = modbus_read_input_registers(m_context, 0, kWords, registers) == kWords;
        benchmark::DoNotOptimize(registers);
        return ok;
    }

private:
    modbus_t* m_context;
};

int ConnectBare(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

void BM_ModbusTcp(benchmark::State& state)
{
    int bare = ConnectBare(g_unit->ModbusTcpPort());
    PellinHandle handle = PellinOpenSocketExA("127.0.0.1", g_unit->ModbusTcpPort(), PELLIN_SOCKET_MODBUS_TCP);
    CLibModbus library(g_unit->ModbusTcpPort());
    if (bare < 0 || handle == PELLIN_INVALID_HANDLE || !library.Connected()) {
        state.SkipWithError("connect failed");
    } else {
        uint8_t request[12] = {0, 0, 0, 0, 0, 6};
        std::memcpy(request + 6, kRtuRequest, 6);
        uint8_t reply[kTcpReply];
        uint16_t id = 0;
        auto bareExchange = [&] {
            ++id;
            request[0] = uint8_t(id >> 8);
            request[1] = uint8_t(id);
            return send(bare, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request) &&
                   ReadExactly(bare, reply, sizeof reply);
        };
        RoundTripsInTurn(state, {{"bare Modbus/TCP", bareExchange},
                                 {"driver Modbus/TCP", [handle] { return DriverRoundTrip(handle); }},
                                 {"libmodbus Modbus/TCP", [&] { return library.RoundTrip(); }}});
    }
    if (bare >= 0)
        close(bare);
    if (handle != PELLIN_INVALID_HANDLE)
        PellinCloseCom(handle);
}

// ---- Pseudo-terminal ----

// The line is opened once, by the driver (a tty is opened exclusively); the bare round trips
// use its descriptor with plain calls.
void BM_Pty(benchmark::State& state)
{
    PellinHandle handle = PellinOpenComA(g_unit->PtyPath().c_str(), 115200, 0, 8, 1);
    int fd = handle == PELLIN_INVALID_HANDLE ? -1 : FileDescriptorOf(handle);
    if (fd < 0) {
        state.SkipWithError("pty open failed");
    } else {
        PellinSetTimeout(handle, kTimeoutMs);
        uint8_t reply[kRtuReply];
        PairedRoundTrips(state, handle, "pty", [&] {
            return WriteAll(fd, kRtuRequest, sizeof kRtuRequest) && ReadExactly(fd, reply, sizeof reply);
        });
    }
    if (handle != PELLIN_INVALID_HANDLE)
        PellinCloseCom(handle);
}

// ---- The log ----

// RTU over TCP logs every socket read at the debug level: at level 0 first, then with the
// debug log on. The level only rises in a process, so the second runs last.
void RtuTcpRoundTrips(benchmark::State& state, const char* name)
{
    PellinHandle handle = PellinOpenSocketExA("127.0.0.1", g_unit->RtuTcpPort(), PELLIN_SOCKET_RTU_TCP);
    if (handle == PELLIN_INVALID_HANDLE) {
        state.SkipWithError("open failed");
        return;
    }
    CTally tally;
    for (auto _ : state) {
        CTimed timed(tally);
        if (!DriverRoundTrip(handle)) {
            state.SkipWithError(PellinGetErrorStringA(GetLastError()));
            break;
        }
    }
    Record(state, name, tally);
    PellinCloseCom(handle);
}

void BM_RtuTcpLevel0(benchmark::State& state)
{
    RtuTcpRoundTrips(state, "driver RTU over TCP");
}

void BM_RtuTcpDebugLog(benchmark::State& state)
{
    std::string log = std::string(g_privateRuntimeDir) + "/bench-log.txt";
    PellinSetDiagnosticFilenameA(log.c_str());
    PellinSetDiagnosticMode(2);
    RtuTcpRoundTrips(state, "driver RTU over TCP, debug log");
}

// ---- A full database download ----

unitsim::CUnitSim* g_loggedUnit = nullptr;
constexpr uint8_t kLoggedStation = 2;
// 9000 records: 2000 digital and 1000 analog chronology entries, 4000 and 2000 samples.
const char* const kLoggedUnitText = "station 2\n"
                                    "device family=0 version=5402\n"
                                    "clock 2024-06-01 12:00:00 frozen\n"
                                    "chrono digital count=2000 capacity=2000 step=1 bottom=0x1000\n"
                                    "chrono analog count=1000 capacity=1000 step=3 bottom=0x5000\n"
                                    "sampling 0 period=60 format=2 count=4000 capacity=4000 bottom=0x8000\n"
                                    "sampling 1 period=10 format=3 count=2000 capacity=2000 bottom=0xA000\n";

uint16_t Crc16(const uint8_t* data, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// One exchange of a recorded download as it crosses the wire: the request with its CRC, and
// the length of its reply with its CRC.
struct CWireExchange
{
    std::vector<uint8_t> request;
    size_t replyLength = 0;
};

// The exchanges of a download image (its layout is documented in docs/driver-downloads.md).
std::vector<CWireExchange> ExchangesOf(const uint8_t* image, size_t size)
{
    std::vector<CWireExchange> out;
    size_t at = 32;
    auto word = [&](size_t p) { return size_t(image[p] | image[p + 1] << 8); };
    while (at + 3 <= size) {
        uint8_t kind = image[at];
        size_t requestLength = word(at + 1);
        CWireExchange exchange;
        exchange.request.assign(image + at + 3, image + at + 3 + requestLength);
        uint16_t crc = Crc16(exchange.request.data(), requestLength);
        exchange.request.push_back(uint8_t(crc));
        exchange.request.push_back(uint8_t(crc >> 8));
        at += 3 + requestLength;
        if (kind != 1)
            return {}; // the recorded download failed somewhere
        exchange.replyLength = word(at) + 2;
        at += 2 + word(at) + 8;
        out.push_back(std::move(exchange));
    }
    return out;
}

void BM_FullDownload(benchmark::State& state)
{
    const uint32_t flags = PELLIN_DB_ALLTABLES;
    PellinHandle handle = PellinOpenSocketExA("127.0.0.1", g_loggedUnit->RtuTcpPort(), PELLIN_SOCKET_RTU_TCP);
    int bare = ConnectBare(g_loggedUnit->RtuTcpPort());
    std::vector<CWireExchange> exchanges;
    int32_t records = 0;
    if (handle != PELLIN_INVALID_HANDLE && bare >= 0) {
        uint8_t* image = nullptr;
        uint32_t size = 0;
        void* array = nullptr;
        if (PellinRecordDB2(handle, 0x0005, kLoggedStation, 0, 1, 5402, flags, 0, nullptr, 0, &array,
                            &records, 0, &image, &size))
            exchanges = ExchangesOf(image, size);
        PellinFree(image);
        PellinFree(array);
    }
    if (exchanges.empty() || records == 0) {
        state.SkipWithError("download failed");
    } else {
        std::vector<uint8_t> reply(PELLIN_MAX_REPLY);
        CTally bareTally, driverTally;
        for (auto _ : state) {
            SteadyClock::time_point start = SteadyClock::now();
            for (const CWireExchange& exchange : exchanges) {
                if (!WriteAll(bare, exchange.request.data(), exchange.request.size()) ||
                    !ReadExactly(bare, reply.data(), exchange.replyLength)) {
                    state.SkipWithError("bare exchange failed");
                    break;
                }
            }
            bareTally.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
            bareTally.roundTrips += records;

            start = SteadyClock::now();
            void* array = nullptr;
            int32_t count = 0;
            bool ok = PellinDownloadDB2(handle, 0x0005, kLoggedStation, 0, 1, 5402, flags, 0, nullptr, 0,
                                        &array, &count, 0, 0) != 0;
            driverTally.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
            driverTally.roundTrips += count;
            PellinFree(array);
            if (!ok || count != records) {
                state.SkipWithError(PellinGetErrorStringA(GetLastError()));
                break;
            }
        }
        Record(state, "wire download records", bareTally);
        Record(state, "driver download records", driverTally);
    }
    if (bare >= 0)
        close(bare);
    if (handle != PELLIN_INVALID_HANDLE)
        PellinCloseCom(handle);
}

BENCHMARK(BM_ModbusTcp)->UseRealTime();
BENCHMARK(BM_Pty)->UseRealTime();
BENCHMARK(BM_RtuTcpLevel0)->UseRealTime();
BENCHMARK(BM_FullDownload)->UseRealTime();
BENCHMARK(BM_RtuTcpDebugLog)->UseRealTime();

void PrintRatio(const char* what, const char* numerator, const char* denominator,
                const char* unit = "round trips")
{
    double a = g_tallies[numerator].PerSecond();
    double b = g_tallies[denominator].PerSecond();
    if (a <= 0 || b <= 0) {
        printf("%-28s n/a\n", what);
        return;
    }
    printf("%-28s %6.2f  (%.0f / %.0f %s per second)\n", what, a / b, a, b, unit);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    unitsim::CUnitSim unit;
    unitsim::CUnitSimOptions options;
    options.station = kStation;
    if (!unit.Start(options)) {
        fprintf(stderr, "simulated unit: %s\n", unit.Error().c_str());
        return 1;
    }
    for (int i = 0; i < kWords; ++i)
        unit.SetWord(uint16_t(i), uint16_t(0x1000 + i));
    g_unit = &unit;
    unitsim::CUnitSim loggedUnit;
    unitsim::CUnitSimOptions loggedOptions;
    loggedOptions.unitText = kLoggedUnitText;
    if (!loggedUnit.Start(loggedOptions)) {
        fprintf(stderr, "simulated unit with logged tables: %s\n", loggedUnit.Error().c_str());
        return 1;
    }
    g_loggedUnit = &loggedUnit;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_unit = nullptr;
    g_loggedUnit = nullptr;
    loggedUnit.Stop();
    unit.Stop();

    printf("\nPellinReadAbsolute of %d words, driver rate / bare rate (alternating):\n", kWords);
    PrintRatio("Modbus/TCP over loopback", "driver Modbus/TCP", "bare Modbus/TCP");
    PrintRatio("pseudo-terminal", "driver pty", "bare pty");
    printf("PellinReadAbsolute of %d words, driver rate / libmodbus rate (alternating):\n", kWords);
    PrintRatio("Modbus/TCP over loopback", "driver Modbus/TCP", "libmodbus Modbus/TCP");
    printf("Full database download (family 0, RTU over TCP), driver rate / wire rate of the same bytes:\n");
    PrintRatio("records", "driver download records", "wire download records", "records");
    printf("The log: driver rate with the debug log on / at level 0:\n");
    PrintRatio("RTU over TCP", "driver RTU over TCP, debug log", "driver RTU over TCP");
    return 0;
}
