// The fault matrix: one table of faults of the simulated unit, run on the four carriers (a
// pseudo-terminal line, Modbus/TCP, RTU over TCP, RTU over UDP). Each cell pins what the
// transport's rules give: the code, the requests the unit saw and the time it took.
// Then the gaps and the retries as the unit's request log shows them.
#include "carriers_support.h"
#include "conn_support.h"
#include "framing_support.h"

#include "jbusrequest.h"
#include "unitsim.h"

#include "base/winerror.h"

#include <optional>

using namespace framingtest;
using namespace carriertest;
using namespace std::chrono_literals;
using unitsim::CFault;
using unitsim::FaultKind;

namespace {

constexpr int kMatrixTimeout = 150; // ms, the reply time-out of every carrier here
constexpr int kRetries = 3;         // attempts of the serial and RTU transports
constexpr uint8_t kStation = 1;

// Function 4 at word 0, 2 words: answered from the unit's word table.
Bytes ReadRequest()
{
    return Request("01 04 00 00 00 02");
}

// The unit with the words the read request asks for.
class CUnit : public CCarrierUnit
{
public:
    CUnit() : CCarrierUnit(kStation)
    {
        Sim().SetWord(0, 0x1234);
        Sim().SetWord(1, 0x5678);
    }
    PellinHandle Open(Carrier carrier, int timeout = kMatrixTimeout) { return CCarrierUnit::Open(carrier, timeout); }
};

struct Expect
{
    bool run; // false: the fault means nothing on this carrier
    DWORD code;
    size_t requests;
    long minMs;
    long maxMs;
    // When the unit may read more of them: attempts that went out after it began to close
    // the connection, which it logs as long as it still reads.
    size_t maxRequests = 0;
};

constexpr Expect Ok(size_t requests, long maxMs = 1000)
{
    return {true, 0, requests, 0, maxMs};
}
constexpr Expect Fails(DWORD code, size_t requests, long minMs, long maxMs, size_t maxRequests = 0)
{
    return {true, code, requests, minMs, maxMs, maxRequests};
}
constexpr Expect kNotHere{false, 0, 0, 0, 0};

struct MatrixRow
{
    const char* what;
    std::optional<CFault> fault;
    Expect expect[CarrierCount];
};

constexpr long TO = kMatrixTimeout; // short, for the table
constexpr long kMatrixSlack = 1200; // scheduling and sanitizers
constexpr DWORD kComm = PELLIN_ERR_COMMUNICATION;
constexpr DWORD kTimedOut = WSAETIMEDOUT;

const MatrixRow kMatrix[] = {
    {"good reply", std::nullopt, {Ok(1), Ok(1), Ok(1), Ok(1)}},
    // Serial: every attempt times out, then the line is drained of what the last sending may
    // still bring (another time-out). Modbus/TCP: one reconnect, one more exchange. RTU over a
    // socket: a receive time-out is final, then the same drain (the stream on a new connection).
    {"silence",
     CFault{FaultKind::Silence, 0},
     {Fails(kComm, kRetries, (kRetries + 1) * TO - 30, (kRetries + 1) * TO + kMatrixSlack),
      Fails(kTimedOut, 2, 2 * TO - 30, 2 * TO + kMatrixSlack),
      Fails(kTimedOut, 1, 2 * TO - 30, 2 * TO + kMatrixSlack),
      Fails(kTimedOut, 1, 2 * TO - 30, 2 * TO + kMatrixSlack)}},
    {"wrong station once", CFault{FaultKind::WrongStation, 1}, {Ok(2), Ok(2), Ok(2), Ok(2)}},
    {"station 0", CFault{FaultKind::StationZero, 1}, {Ok(1), Ok(1), Ok(1), Ok(1)}},
    {"wrong function once", CFault{FaultKind::WrongFunction, 1}, {Ok(2), Ok(2), Ok(2), Ok(2)}},
    // Modbus/TCP frames have no CRC to spoil.
    {"bad CRC once, then good", CFault{FaultKind::BadCrc, 1}, {Ok(2), Ok(1), Ok(2), Ok(2)}},
    {"exception 2",
     CFault{FaultKind::Exception, 1, 0ms, 2},
     {Fails(PELLIN_ERR_ILLEGAL_DATA_ADDRESS, 1, 0, 1000), Fails(PELLIN_ERR_ILLEGAL_DATA_ADDRESS, 1, 0, 1000),
      Fails(PELLIN_ERR_ILLEGAL_DATA_ADDRESS, 1, 0, 1000),
      Fails(PELLIN_ERR_ILLEGAL_DATA_ADDRESS, 1, 0, 1000)}},
    // Serial and UDP: silence once. A stream whose peer closed is connected again.
    {"peer closes",
     CFault{FaultKind::DropConnection, 1},
     {Ok(2, 2 * TO + kMatrixSlack), Ok(2), Ok(2), Fails(kTimedOut, 1, 2 * TO - 30, 2 * TO + kMatrixSlack)}},
    {"transaction id mismatch",
     CFault{FaultKind::WrongTransactionId, 1},
     {kNotHere, Fails(kComm, 1, 0, 1000), kNotHere, kNotHere}},
    {"transaction id 0", CFault{FaultKind::ZeroTransactionId, 1}, {kNotHere, Ok(1), kNotHere, kNotHere}},
    {"reply in 1-byte pieces", CFault{FaultKind::SplitBytes, 1}, {Ok(1), Ok(1), Ok(1), Ok(1)}},
    // Modbus/TCP reads the garbage as the header: another transaction id.
    {"garbage first",
     CFault{FaultKind::GarbageFirst, 1},
     {Ok(2, TO + kMatrixSlack), Fails(kComm, 1, 0, 1000), Ok(2), Ok(2)}},
};

TEST(FramingMatrix, FaultsOnEveryCarrier)
{
    CUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    const int previousRetries = PellinSetNumberOfRetries(kRetries);
    for (int carrier = 0; carrier < CarrierCount; ++carrier) {
        for (const MatrixRow& row : kMatrix) {
            const Expect& expect = row.expect[carrier];
            if (!expect.run)
                continue;
            SCOPED_TRACE(testing::Message() << kCarrierNames[carrier] << ": " << row.what);
            HANDLE handle = unit.Open(Carrier(carrier));
            ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
            unit.Sim().ClearFaults();
            unit.Sim().ClearRequestLog();
            if (row.fault)
                unit.Sim().InjectFault(*row.fault);

            Bytes request = ReadRequest();
            uint8_t reply[PELLIN_MAX_REPLY];
            uint32_t length = 0;
            SetLastError(0);
            CStopwatch watch;
            BOOL ok = PellinJBusRequest(handle, request.data(), uint32_t(request.size()), reply, &length, 0);
            long elapsed = watch.Elapsed();
            DWORD code = ok ? 0 : GetLastError();
            unit.Sim().ClearFaults();
            std::vector<unitsim::CRequestRecord> log = unit.SettledLog(expect.requests);

            EXPECT_EQ(code, expect.code) << std::hex << "0x" << code;
            if (expect.maxRequests) {
                EXPECT_GE(log.size(), expect.requests);
                EXPECT_LE(log.size(), expect.maxRequests);
            } else {
                EXPECT_EQ(log.size(), expect.requests);
            }
            EXPECT_GE(elapsed, expect.minMs);
            EXPECT_LE(elapsed, expect.maxMs);
            if (ok) {
                EXPECT_EQ(length, 9u);
                EXPECT_EQ(ToHex(reply + 2, 5), "04 12 34 56 78");
            }
            PellinCloseCom(handle);
        }
    }
    PellinSetNumberOfRetries(previousRetries);
}

// ---- Retries as the unit sees them ----

TEST(FramingMatrix, SixAttemptsAreSixIdenticalRequests)
{
    CUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    ASSERT_EQ(PellinGetNumberOfRetries(), 6);
    struct Case
    {
        Carrier carrier;
        FaultKind fault; // until cleared
    };
    // A socket's receive time-out is final; a bad CRC is retried there. The sockets wait long
    // enough for a bad reply on a busy machine: one that comes late would end the request there.
    const Case cases[] = {
        {Serial, FaultKind::Silence}, {RtuTcp, FaultKind::BadCrc}, {RtuUdp, FaultKind::BadCrc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kCarrierNames[c.carrier]);
        HANDLE handle = unit.Open(c.carrier, c.fault == FaultKind::Silence ? kMatrixTimeout : 1000);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
        unit.Sim().ClearRequestLog();
        unit.Sim().InjectFault(CFault{c.fault, 0});
        Bytes request = ReadRequest();
        uint8_t reply[PELLIN_MAX_REPLY];
        uint32_t length = 0;
        EXPECT_FALSE(PellinJBusRequest(handle, request.data(), uint32_t(request.size()), reply, &length, 0));
        EXPECT_EQ(GetLastError(), kComm);
        unit.Sim().ClearFaults();
        std::vector<unitsim::CRequestRecord> log = unit.SettledLog(6);
        ASSERT_EQ(log.size(), 6u);
        for (const unitsim::CRequestRecord& record : log)
            EXPECT_EQ(ToHex(record.bytes), "01 04 00 00 00 02 71 CB");
        PellinCloseCom(handle);
    }
}

// ---- Gaps as the unit sees them ----

long Milliseconds(unitsim::Clock::duration d)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::vector<unitsim::CRequestRecord> ThreeRequests(CUnit& unit, HANDLE handle)
{
    unit.Sim().ClearRequestLog();
    for (int i = 0; i < 3; ++i) {
        Bytes request = ReadRequest();
        uint8_t reply[PELLIN_MAX_REPLY];
        uint32_t length = 0;
        EXPECT_TRUE(PellinJBusRequest(handle, request.data(), uint32_t(request.size()), reply, &length, 0))
            << std::hex << GetLastError();
    }
    return unit.SettledLog(3);
}

TEST(FramingMatrix, GlobalGapFromTheEndOfOneRequestToTheNext)
{
    CUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    // A slow reply: the gap counts from when the request ended, not from when it started.
    for (Carrier carrier : {Serial, RtuTcp}) {
        SCOPED_TRACE(kCarrierNames[carrier]);
        HANDLE handle = unit.Open(carrier);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
        PellinSetInterFrameGap(100);
        unit.Sim().InjectFault(CFault{FaultKind::Delay, 0, 60ms});
        std::vector<unitsim::CRequestRecord> log = ThreeRequests(unit, handle);
        unit.Sim().ClearFaults();
        PellinSetInterFrameGap(0);
        ASSERT_EQ(log.size(), 3u);
        for (size_t i = 1; i < log.size(); ++i) {
            long fromEnd = Milliseconds(log[i].started - log[i - 1].completed);
            EXPECT_GE(fromEnd, 100 + 60 - 5) << i;
            EXPECT_LT(fromEnd, 100 + 60 + 1000) << i;
        }
        PellinCloseCom(handle);
    }
}

TEST(FramingMatrix, HandleGapFromStartToStart)
{
    CUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    for (Carrier carrier : {Serial, RtuUdp}) {
        SCOPED_TRACE(kCarrierNames[carrier]);
        HANDLE handle = unit.Open(carrier);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
        ASSERT_TRUE(PellinSetFileInterFrameGap(handle, 150));
        // The global gap does not apply to a handle with a gap of its own.
        PellinSetInterFrameGap(2000);
        unitsim::Clock::time_point before = unitsim::Clock::now();
        std::vector<unitsim::CRequestRecord> log = ThreeRequests(unit, handle);
        long elapsed = Milliseconds(unitsim::Clock::now() - before);
        PellinSetInterFrameGap(0);
        ASSERT_EQ(log.size(), 3u);
        // The unit may log a request late, never early: the third started at least two gaps
        // after the first was sent.
        EXPECT_GE(Milliseconds(log[2].started - before), 2 * 150 - 5);
        EXPECT_LT(elapsed, 1500);
        PellinCloseCom(handle);
    }
}

// ---- A line its owner opened for overlapped I/O ----

TEST(FramingOverlappedLine, RequestsNeedTheRegistrationAndWaitItsTimeOut)
{
    CUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    conntest::CLogCapture log;
    HANDLE line = CreateFileA(unit.Sim().PtyPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(line, INVALID_HANDLE_VALUE) << GetLastError();
    auto send = [&](int retries) {
        Bytes request = ReadRequest();
        BYTE reply[PELLIN_MAX_REPLY];
        DWORD length = 0;
        SetLastError(0);
        return JBusRequest(line, request.data(), DWORD(request.size()), reply, &length, 0, retries)
                   ? DWORD(0)
                   : GetLastError();
    };
    // Not registered: refused at once, nothing sent.
    unit.Sim().ClearRequestLog();
    EXPECT_EQ(send(2), PELLIN_ERR_INVALID_ARGUMENT);
    ASSERT_TRUE(PellinSetFileOverlappedTimeout(line, 100));
    EXPECT_EQ(send(2), 0u);
    EXPECT_EQ(unit.SettledLog(1).size(), 1u);

    // A silent unit: each attempt waits the overlapped time-out, then the line is drained
    // for one more.
    unit.Sim().ClearRequestLog();
    unit.Sim().InjectFault(CFault{FaultKind::Silence, 0});
    CStopwatch watch;
    EXPECT_EQ(send(2), kComm);
    long elapsed = watch.Elapsed();
    unit.Sim().ClearFaults();
    EXPECT_EQ(unit.SettledLog(2).size(), 2u);
    EXPECT_GE(elapsed, 3 * 100 - 30);
    EXPECT_LT(elapsed, 3 * 100 + kMatrixSlack);
    EXPECT_TRUE(log.Contains("Line quiet again after a lost reply"));
    EXPECT_TRUE(PellinCloseCom(line));
}

} // namespace
