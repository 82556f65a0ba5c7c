// The fault table: what a plant's units and links do to a request, on the four carriers,
// through the value exports. Whatever a case does, every call ends with the values of its
// own request or a definite error, never another request's values, and within its bound;
// and once the fault has played out the handle is back in step: a read is answered right.
#include "carriers_support.h"
#include "framing_support.h"

#include "base/lasterror.h"
#include "io/fileio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace framingtest;
using namespace carriertest;
using namespace std::chrono_literals;
using unitsim::CFault;
using unitsim::FaultKind;

namespace {

constexpr int kTimeout = 150; // ms, the reply time-out of every handle here
constexpr long T = kTimeout;
constexpr long kSlack = 1500; // scheduling and sanitizers

// Three places of the unit: A and C of two words each (a reply to one could pass for the
// other's), B of one (A's reply carries more than B asks for).
struct CPlace
{
    uint16_t address;
    std::vector<int32_t> values;
};
const CPlace kA{0x0000, {0x1111, 0x2222}};
const CPlace kB{0x0010, {0x3333}};
const CPlace kC{0x0020, {0x6666, 0x7777}};
constexpr uint16_t kWritten = 0x0030;
constexpr int32_t kWrittenValue = 0x5A5A;

enum class Op { ReadA, ReadB, ReadC, WriteWord };

struct CFaultCase
{
    const char* what;
    CFault fault; // on the first call
    int retries;  // attempts of every call of the case
    Op first;
    Op then; // the call after it, which a late reply may still meet
};

const CFaultCase kCases[] = {
    // The reply to A comes after A gave up, while the line is drained: it never reaches C.
    {"late reply, drained before the next request", CFault{FaultKind::Delay, 1, 190ms}, 1, Op::ReadA,
     Op::ReadC},
    // Taken by the next attempt of the same request: A's own values.
    {"late reply, taken by the next attempt", CFault{FaultKind::Delay, 1, 190ms}, 3, Op::ReadA, Op::ReadC},
    // Long after the drain: it meets B's request, which asks for less than it carries.
    {"late reply, after the drain", CFault{FaultKind::Delay, 1, 450ms}, 1, Op::ReadA, Op::ReadB},
    {"trickled reply", CFault{FaultKind::SplitBytes, 1, 40ms}, 3, Op::ReadA, Op::ReadC},
    {"oversized reply", CFault{FaultKind::Oversized, 1}, 3, Op::ReadA, Op::ReadC},
    {"oversized reply, no second attempt", CFault{FaultKind::Oversized, 1}, 1, Op::ReadA, Op::ReadC},
    {"acknowledgement of another address", CFault{FaultKind::EchoMismatch, 1}, 3, Op::WriteWord, Op::ReadC},
    {"acknowledgement of another address, no second attempt", CFault{FaultKind::EchoMismatch, 1}, 1,
     Op::WriteWord, Op::ReadC},
    {"peer drops mid-reply", CFault{FaultKind::DropMidReply, 1}, 3, Op::ReadA, Op::ReadC},
};

struct COutcome
{
    bool ok = false;
    DWORD code = 0;
    long elapsed = 0;
    std::vector<int32_t> values;
};

COutcome Call(PellinHandle handle, Op op)
{
    const CPlace* place = op == Op::ReadA ? &kA : op == Op::ReadB ? &kB : &kC;
    COutcome outcome;
    outcome.values.assign(4, -1);
    SetLastError(0);
    CStopwatch watch;
    if (op == Op::WriteWord) {
        int32_t value = kWrittenValue;
        outcome.ok = PellinWriteAbsolute(handle, 1, PELLIN_UNIT_WORD, kWritten, 1, &value, 0) != 0;
    } else {
        outcome.ok = PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, place->address,
                                        int32_t(place->values.size()), outcome.values.data(), 0) != 0;
        outcome.values.resize(place->values.size());
    }
    outcome.elapsed = watch.Elapsed();
    outcome.code = outcome.ok ? 0 : GetLastError();
    return outcome;
}

// Every attempt waits the time-out and the allowance of its bytes; a lost reply adds a drain
// or a reconnect, Modbus/TCP one exchange more.
long Bound(int retries)
{
    return (retries + 3) * (T + 60) + kSlack;
}

void ExpectOwnValuesOrDefiniteError(const COutcome& outcome, Op op, int retries, const char* which)
{
    SCOPED_TRACE(which);
    EXPECT_LE(outcome.elapsed, Bound(retries));
    if (!outcome.ok) {
        EXPECT_NE(outcome.code, 0u) << "a failure without a code";
        return;
    }
    if (op == Op::ReadA) {
        EXPECT_EQ(outcome.values, kA.values);
    } else if (op == Op::ReadB) {
        EXPECT_EQ(outcome.values, kB.values);
    } else if (op == Op::ReadC) {
        EXPECT_EQ(outcome.values, kC.values);
    }
}

TEST(FaultTable, OwnValuesOrADefiniteErrorOnEveryCarrier)
{
    CCarrierUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    for (const CPlace* place : {&kA, &kB, &kC})
        for (size_t i = 0; i < place->values.size(); ++i)
            unit.Sim().SetWord(uint16_t(place->address + i), uint16_t(place->values[i]));
    const int previousRetries = PellinGetNumberOfRetries();
    for (int carrier = 0; carrier < CarrierCount; ++carrier) {
        for (const CFaultCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << kCarrierNames[carrier] << ": " << c.what);
            PellinHandle handle = unit.Open(Carrier(carrier), kTimeout);
            ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
            PellinSetNumberOfRetries(c.retries);
            unit.Sim().ClearFaults();
            unit.Sim().SetWord(kWritten, 0);
            unit.Sim().InjectFault(c.fault);

            COutcome first = Call(handle, c.first);
            ExpectOwnValuesOrDefiniteError(first, c.first, c.retries, "the call that meets the fault");
            if (c.first == Op::WriteWord && first.ok) {
                EXPECT_EQ(unit.Sim().Word(kWritten), kWrittenValue);
            }

            COutcome then = Call(handle, c.then);
            ExpectOwnValuesOrDefiniteError(then, c.then, c.retries, "the next call");

            COutcome settled = Call(handle, Op::ReadC);
            ExpectOwnValuesOrDefiniteError(settled, Op::ReadC, c.retries, "a call once it played out");
            EXPECT_TRUE(settled.ok) << "error 0x" << std::hex << settled.code;
            PellinCloseCom(handle);
        }
    }
    PellinSetNumberOfRetries(previousRetries);
}

// A unit that trickles its reply one byte at a time holds a call no longer than the attempts'
// deadlines allow, however long the reply takes to come in full.
TEST(FaultTable, TrickledReplyEndsWithinTheDeadline)
{
    CCarrierUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    const int previousRetries = PellinSetNumberOfRetries(2);
    for (int carrier = 0; carrier < CarrierCount; ++carrier) {
        SCOPED_TRACE(kCarrierNames[carrier]);
        PellinHandle handle = unit.Open(Carrier(carrier), kTimeout);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
        // 125 words: 255 bytes and more, one every 100 ms: 25 s for the whole reply.
        unit.Sim().InjectFault(CFault{FaultKind::SplitBytes, 0, 100ms});
        std::vector<int32_t> values(125);
        CStopwatch watch;
        EXPECT_FALSE(PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, 0, 125, values.data(), 0));
        long elapsed = watch.Elapsed();
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_LE(elapsed, Bound(2) + 2 * 260) << "ms";
        unit.Sim().ClearFaults();
        PellinCloseCom(handle);
    }
    PellinSetNumberOfRetries(previousRetries);
}

// A unit that answers every request late and in order: each reply comes after the time-out,
// so each request goes out again, and the reply to one sending arrives while the driver waits
// for another. Reads of one size at places of distinct values: a reply to one could pass for
// any other's. Every success must carry its own place's values, every failure its code. On a
// line the retries take the late replies, so every read succeeds; over a socket a time-out is
// final, so there the reads fail, and the next read must not take the late reply either.
struct CSlowPeerCase
{
    Carrier carrier;
    std::chrono::milliseconds delay;
    int retries;
    int reads;
    bool allSucceed;
};

constexpr int kSlowTimeout = 80; // ms
const CSlowPeerCase kSlowPeers[] = {
    {Serial, 120ms, 3, 4, true},     // the second attempt takes the first sending's reply
    {Serial, 200ms, 4, 3, true},     // the third does; two replies are still owed
    {RtuUdp, 120ms, 3, 2, false},    // a time-out is final: drained, the reads fail
    {RtuTcp, 120ms, 3, 2, false},    // the same on a new connection
    {ModbusTcp, 120ms, 3, 2, false}, // matched by transaction id; a time-out reconnects
};

TEST(FaultTable, SequentialSlowPeerNeverGivesARequestAnothersValues)
{
    CCarrierUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    constexpr int kPlaces = 5;
    auto address = [](int place) { return uint16_t(0x0100 + 4 * place); };
    auto values = [](int place) { return std::vector<int32_t>{0x4100 + place, 0x4200 + place}; };
    for (int place = 0; place < kPlaces; ++place)
        for (int i = 0; i < 2; ++i)
            unit.Sim().SetWord(uint16_t(address(place) + i), uint16_t(values(place)[size_t(i)]));
    const int previousRetries = PellinGetNumberOfRetries();
    for (const CSlowPeerCase& c : kSlowPeers) {
        SCOPED_TRACE(testing::Message()
                     << kCarrierNames[c.carrier] << ", replies " << c.delay.count() << " ms late");
        PellinHandle handle = unit.Open(c.carrier, kSlowTimeout);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
        PellinSetNumberOfRetries(c.retries);
        unit.Sim().ClearFaults();
        unit.Sim().ClearRequestLog();
        unit.Sim().InjectFault(CFault{FaultKind::Delay, 0, c.delay});
        for (int n = 0; n < c.reads; ++n) {
            const int place = n % kPlaces;
            SCOPED_TRACE(testing::Message() << "read " << n << " of place " << place);
            std::vector<int32_t> got(2, -1);
            SetLastError(0);
            CStopwatch watch;
            const bool ok =
                PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, address(place), 2, got.data(), 0) != 0;
            const DWORD code = ok ? 0 : GetLastError();
            // Each sending may owe a reply: the drain waits for the latest one it may bring.
            EXPECT_LE(watch.Elapsed(), 3 * c.retries * (kSlowTimeout + 20) + kSlack);
            if (ok) {
                EXPECT_EQ(got, values(place));
            } else {
                EXPECT_NE(code, 0u) << "a failure without a code";
                EXPECT_FALSE(c.allSucceed) << "error 0x" << std::hex << code;
            }
        }
        // The case is what it says: the unit saw requests go out again.
        if (c.carrier == Serial) {
            EXPECT_GT(unit.Sim().RequestLog().size(), size_t(c.reads));
        }
        unit.Sim().ClearFaults();
        PellinCloseCom(handle);
    }
    PellinSetNumberOfRetries(previousRetries);
}

// A line that never falls quiet after a lost reply: the request that got its reply by a
// retry ends with the line error within the drain's bound, rather than let the next request
// meet whatever the line still says.
TEST(FaultTable, BabblingLineAfterALostReplyIsALineError)
{
    int master = -1;
    std::string slave;
    ASSERT_TRUE(OpenPseudoTerminal(master, slave));
    std::atomic<bool> stop{false};
    // The unit: silent to the first sending, answers the second, then talks without end: a byte
    // every millisecond or so, so that even a loaded machine leaves no gap as long as the line's
    // silence (20 ms at least).
    std::thread peer([&] {
        int sendings = 0;
        bool babbling = false;
        while (!stop) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 1) > 0) {
                uint8_t request[64];
                if (read(master, request, sizeof request) > 0 && ++sendings == 2) {
                    Bytes reply = WithCrc(Hex("01 04 02 12 34"));
                    (void)!write(master, reply.data(), reply.size());
                    babbling = true;
                }
            } else if (babbling) {
                const uint8_t noise = 0xA5;
                (void)!write(master, &noise, 1);
            }
        }
    });
    PellinHandle line = PellinOpenComA(slave.c_str(), 19200, 0, 8, 1);
    ASSERT_NE(line, PELLIN_INVALID_HANDLE) << GetLastError();
    PellinSetTimeout(line, kSlowTimeout);
    const int previousRetries = PellinSetNumberOfRetries(2);
    int32_t value = -1;
    SetLastError(0);
    CStopwatch watch;
    EXPECT_FALSE(PellinReadAbsolute(line, 1, PELLIN_UNIT_WORD, 0, 1, &value, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_COMMUNICATION);
    EXPECT_LE(watch.Elapsed(), 10 * kSlowTimeout + kSlack);
    stop = true;
    peer.join();
    PellinCloseCom(line);
    close(master);
    PellinSetNumberOfRetries(previousRetries);
}

} // namespace

// A request answered after a bad reply, whether the driver's next attempt or the caller's next
// request took the good one, leaves no failure's code as the thread's last error: whoever holds
// a shared port reads what its calls left, and a stale code there tells a written value as lost
// (the port sharing server then drains the line for a whole time-out, and the write's asker
// hears that it went unanswered). The string reads are here for the faults a reply of their
// own length can show; an oversized text is a longer text (docs/driver-tags.md).
enum class Asked { WriteWord, ReadWords, OscString, ChoiceText };

struct CAnswered
{
    bool ok = false;
    std::vector<int32_t> values;
    std::string text;
};

CAnswered Ask(PellinHandle handle, Asked asked)
{
    CAnswered answered;
    switch (asked) {
    case Asked::WriteWord: {
        const int32_t value = kWrittenValue;
        answered.ok = PellinWriteAbsolute(handle, 1, PELLIN_UNIT_WORD, kWritten, 1, &value, 0) != 0;
        break;
    }
    case Asked::ReadWords:
        answered.values.assign(kC.values.size(), -1);
        answered.ok = PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, kC.address, int32_t(kC.values.size()),
                                         answered.values.data(), 0) != 0;
        break;
    case Asked::OscString:
    case Asked::ChoiceText: {
        char text[64];
        std::memset(text, '#', sizeof text);
        answered.ok = PellinReadStringAbsoluteOSCA(handle, 1, asked == Asked::OscString ? 0x0300 : 0x0040,
                                                   text, sizeof text, 0) != 0;
        if (answered.ok)
            answered.text.assign(text, strnlen(text, sizeof text));
        break;
    }
    }
    return answered;
}

TEST(FaultTable, AnAnsweredRequestLeavesNoFailureBehind)
{
    struct CRow
    {
        const char* what;
        FaultKind kind;
        Asked asked;
    };
    const CRow rows[] = {
        {"acknowledgement of another address", FaultKind::EchoMismatch, Asked::WriteWord},
        {"acknowledgement of another function", FaultKind::WrongFunction, Asked::WriteWord},
        {"oversized acknowledgement", FaultKind::Oversized, Asked::WriteWord},
        {"garbage before the acknowledgement", FaultKind::GarbageFirst, Asked::WriteWord},
        {"reply of another function", FaultKind::WrongFunction, Asked::ReadWords},
        {"oversized reply", FaultKind::Oversized, Asked::ReadWords},
        {"garbage before the reply", FaultKind::GarbageFirst, Asked::ReadWords},
        {"string of another function", FaultKind::WrongFunction, Asked::OscString},
        {"garbage before the string", FaultKind::GarbageFirst, Asked::OscString},
        {"choice's text of another function", FaultKind::WrongFunction, Asked::ChoiceText},
        {"garbage before the choice's text", FaultKind::GarbageFirst, Asked::ChoiceText},
    };
    CCarrierUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    std::string error;
    ASSERT_TRUE(unit.Sim().LoadUnitText("device family=5\n"
                                        "word 0x20 0x6666 0x7777\n"
                                        "word 0x40 2\n"
                                        "oscstring 0x0300 \"Line 2\"\n"
                                        "list 0x0040 first=0 width=8 page=2 \"Off\" \"Manual\" \"Auto\" \"Service\"\n",
                                        &error))
        << error;
    const int previousRetries = PellinGetNumberOfRetries();
    for (int carrier = 0; carrier < CarrierCount; ++carrier) {
        for (const CRow& row : rows) {
            // 3: the driver's next attempt takes the good reply; 1: the caller's next request.
            for (int retries : {3, 1}) {
                SCOPED_TRACE(testing::Message() << kCarrierNames[carrier] << ": " << row.what << ", "
                                                << retries << " attempts");
                PellinHandle handle = unit.Open(Carrier(carrier), kTimeout);
                ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
                PellinSetNumberOfRetries(retries);
                unit.Sim().ClearFaults();
                unit.Sim().SetWord(kWritten, 0);
                unit.Sim().InjectFault(CFault{row.kind, 1});

                SetLastError(0);
                CAnswered answered = Ask(handle, row.asked);
                if (!answered.ok) {
                    // A request without a second attempt fails with its code; so does one whose
                    // Modbus/TCP reply starts with another transaction id (garbage first). The
                    // next one goes out with that code still the last error.
                    EXPECT_NE(GetLastError(), 0u);
                    answered = Ask(handle, row.asked);
                }
                ASSERT_TRUE(answered.ok) << "error 0x" << std::hex << GetLastError();
                EXPECT_EQ(GetLastError(), 0u) << "a success with a failure's code left behind";
                switch (row.asked) {
                case Asked::WriteWord:
                    EXPECT_EQ(unit.Sim().Word(kWritten), kWrittenValue);
                    break;
                case Asked::ReadWords:
                    EXPECT_EQ(answered.values, kC.values);
                    break;
                case Asked::OscString:
                    EXPECT_EQ(answered.text, "Line 2");
                    break;
                case Asked::ChoiceText:
                    EXPECT_EQ(answered.text, "Auto");
                    break;
                }
                PellinCloseCom(handle);
            }
        }
    }
    PellinSetNumberOfRetries(previousRetries);
}
