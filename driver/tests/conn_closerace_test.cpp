// A handle closed by one thread while another has a request running on it: the request ends
// at once with a definite error (a socket is shut down under it, which wakes it), its
// descriptor is not closed under it, and the entry is free for the next socket once the
// request let go. Run under ThreadSanitizer by scripts/tsan.sh.
#include "carriers_support.h"
#include "framing_support.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace carriertest;
using namespace framingtest;
using namespace std::chrono_literals;
using unitsim::CFault;
using unitsim::FaultKind;

namespace {

struct CRaceCase
{
    carriertest::Carrier carrier;
    int timeout;        // of the handle, ms
    long wokenWithinMs; // the reader ends this soon after the close
};

TEST(ConnCloseRace, CloseWakesTheReaderAndFreesTheEntryAfterIt)
{
    CCarrierUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    // A datagram socket has no connection to shut down: its reader ends by its deadline (and
    // the drain that follows a lost reply).
    const CRaceCase cases[] = {{ModbusTcp, 5000, 1000}, {RtuTcp, 5000, 1000}, {RtuUdp, 500, 2 * 500 + 1500}};
    for (const CRaceCase& c : cases) {
        SCOPED_TRACE(kCarrierNames[c.carrier]);
        PellinHandle handle = unit.Open(c.carrier, c.timeout);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
        unit.Sim().InjectFault(CFault{FaultKind::Delay, 1, 10000ms});
        std::atomic<bool> done{false};
        BOOL ok = TRUE;
        DWORD code = 0;
        std::thread reader([&] {
            int32_t values[2];
            ok = PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, 0, 2, values, 0);
            code = GetLastError();
            done = true;
        });
        unit.Sim().WaitForRequests(1, 2000ms);
        std::this_thread::sleep_for(50ms);
        CStopwatch watch;
        EXPECT_TRUE(PellinCloseCom(handle));
        reader.join();
        long afterClose = watch.Elapsed();
        EXPECT_FALSE(ok);
        EXPECT_NE(code, 0u);
        EXPECT_LT(afterClose, c.wokenWithinMs);
        // Closed means closed: neither a request nor a second close finds it.
        int32_t value = 0;
        EXPECT_FALSE(PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, 0, 1, &value, 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(PellinCloseCom(handle));
        unit.Sim().ClearFaults();
    }
}

// Threads that read in a loop while another closes their handle at an unknown moment; the
// handles are opened again and again, so entries and descriptors are reused all the time.
TEST(ConnCloseRace, ManyClosesAgainstRunningRequests)
{
    CCarrierUnit unit;
    ASSERT_TRUE(unit.Started()) << unit.Sim().Error();
    unit.Sim().SetWord(0, 0x1234);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        carriertest::Carrier carrier = round % 2 ? ModbusTcp : RtuTcp;
        PellinHandle handle = unit.Open(carrier, 500);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
        std::atomic<int> answered{0};
        std::atomic<int> wrong{0};
        std::thread reader([&] {
            for (;;) {
                int32_t value = 0;
                if (!PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, 0, 1, &value, 0))
                    break;
                if (value != 0x1234)
                    ++wrong;
                ++answered;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        EXPECT_TRUE(PellinCloseCom(handle));
        reader.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

} // namespace
