// The fault table: what a plant's units and links do to a request, on the four carriers,
// through the value exports. Whatever a case does, every call ends with the values of its
// own request or a definite error, never another request's values, and within its bound;
// and once the fault has played out the handle is back in step: a read is answered right.
#include "carriers_support.h"
#include "framing_support.h"

#include "base/lasterror.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

} // namespace
