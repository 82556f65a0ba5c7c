// Reads and writes of a serial line under the comm time-outs, timed against a peer.
#include "ptypeer.h"

#include "base/winerror.h"
#include "kernel/handles.h"

namespace {

// One read scenario: the time-outs to set, bytes already queued, sends scheduled during the read,
// the bytes expected and the allowed elapsed range in milliseconds.
struct CReadCase
{
    const char* name;
    COMMTIMEOUTS timeouts; // interval, multiplier, constant (read), then write
    DWORD toRead;
    const char* queued; // in the line before the read starts
    // The times count from the Schedule call, made just before the stopwatch starts.
    std::vector<CTimedSend> sends;
    const char* expected;
    long long minMs;
    long long maxMs; // generous: the tests may run beside others
};

// MAXDWORD has a special meaning in the read interval and multiplier fields; the short name keeps
// the table rows readable.
const DWORD M = MAXDWORD;

// Limits follow multiplier × count + constant: for example 50 × 10 = 500 ms, or 20 × 10 + 100 =
// 300 ms. Interval cases end one gap after the last byte: "cd" at 50 ms plus a 100 ms gap gives
// about 150 ms.
const CReadCase kReadCases[] = {
    {"all zero waits for the count", {0, 0, 0, 0, 0}, 5, "", {{0, "abc"}, {200, "de"}}, "abcde", 180, 800},
    {"zero count returns at once", {0, 0, 0, 0, 0}, 0, "", {}, "", 0, 100},
    {"immediate takes what is there", {M, 0, 0, 0, 0}, 10, "wxyz", {}, "wxyz", 0, 100},
    {"immediate does not wait", {M, 0, 0, 0, 0}, 10, "", {{300, "late"}}, "", 0, 250},
    {"first byte: returns as soon as bytes come",
     {M, M, 1000, 0, 0},
     10,
     "",
     {{150, "abc"}},
     "abc",
     130,
     800},
    {"first byte: none within the constant", {M, M, 300, 0, 0}, 10, "", {}, "", 280, 900},
    {"first byte: queued bytes at once", {M, M, 1000, 0, 0}, 10, "hi", {}, "hi", 0, 100},
    {"first byte rule needs a constant", {M, M, 0, 0, 0}, 4, "", {{0, "ab"}, {200, "cd"}}, "abcd", 180, 800},
    {"total constant", {0, 0, 300, 0, 0}, 10, "", {{0, "abcd"}}, "abcd", 280, 900},
    {"total multiplier times count", {0, 50, 0, 0, 0}, 10, "", {}, "", 480, 1100},
    {"multiplier and constant", {0, 20, 100, 0, 0}, 10, "", {{50, "ab"}}, "ab", 280, 900},
    {"interval ends a burst", {100, 0, 0, 0, 0}, 10, "", {{0, "ab"}, {50, "cd"}}, "abcd", 130, 700},
    {"interval starts with the first byte", {100, 0, 0, 0, 0}, 10, "", {{300, "x"}}, "x", 380, 1000},
    {"interval alone never ends an empty read early", {100, 0, 600, 0, 0}, 10, "", {}, "", 580, 1200},
    {"short gaps keep a read going",
     {150, 0, 0, 0, 0},
     9,
     "",
     {{0, "abc"}, {100, "def"}, {200, "ghi"}},
     "abcdefghi",
     180,
     800},
    {"count before the time-outs", {0, 0, 2000, 0, 0}, 4, "", {{100, "wxyz"}}, "wxyz", 80, 700},
    {"MAXDWORD interval with a constant is a plain total",
     {M, 0, 300, 0, 0},
     10,
     "",
     {{0, "ab"}},
     "ab",
     280,
     900},
};

TEST(CommTimeouts, ReadRules)
{
    for (const CReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        CPtyPeer peer;
        ASSERT_TRUE(peer.Valid());
        HANDLE line = peer.Open();
        ASSERT_NE(line, INVALID_HANDLE_VALUE);
        COMMTIMEOUTS timeouts = c.timeouts;
        ASSERT_TRUE(SetCommTimeouts(line, &timeouts));
        std::string queued(c.queued);
        if (!queued.empty()) {
            peer.Send(queued);
            ASSERT_TRUE(CPtyPeer::WaitQueued(line, DWORD(queued.size())));
        }
        peer.Schedule(c.sends);
        char buffer[64] = {};
        // The nonzero seed lets the empty-result cases prove that ReadFile wrote the count.
        DWORD read = 0xdead;
        CStopwatch watch;
        bool ok;
        {
            // The watchdog fires 1000 ms after the slowest allowed end. Its 64 filler bytes
            // complete any read here, since at most 10 bytes are asked for, and the content check
            // then fails.
            CReadWatchdog watchdog(peer, int(c.maxMs) + 1000);
            ok = ReadFile(line, buffer, c.toRead, &read, nullptr);
        }
        long long elapsed = watch.Elapsed();
        ASSERT_TRUE(ok) << GetLastError();
        EXPECT_EQ(std::string(buffer, read), c.expected);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        // Joining the sender before closing keeps a late send off a closed line.
        peer.Join();
        CloseHandle(line);
    }
}

TEST(CommTimeouts, TimeoutsReadBackAndStartAtZero)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    HANDLE line = peer.Open();
    ASSERT_NE(line, INVALID_HANDLE_VALUE);
    // The nonzero seed shows that each zero comes from the fresh line.
    COMMTIMEOUTS got{1, 2, 3, 4, 5};
    ASSERT_TRUE(GetCommTimeouts(line, &got));
    EXPECT_EQ(got.ReadIntervalTimeout, 0u);
    EXPECT_EQ(got.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(got.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(got.WriteTotalTimeoutConstant, 0u);
    COMMTIMEOUTS set{500, 0, 500, 7, 9};
    ASSERT_TRUE(SetCommTimeouts(line, &set));
    ASSERT_TRUE(GetCommTimeouts(line, &got));
    EXPECT_EQ(got.ReadIntervalTimeout, 500u);
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(got.WriteTotalTimeoutMultiplier, 7u);
    EXPECT_EQ(got.WriteTotalTimeoutConstant, 9u);
    SetLastError(0);
    // A null pointer is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetCommTimeouts(line, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(line);
}

TEST(CommTimeouts, LargeMultiplierDoesNotWrapIntoAShortLimit)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    HANDLE line = peer.Open();
    ASSERT_NE(line, INVALID_HANDLE_VALUE);
    // 0x80000001 * 2 wraps to 2 ms in 32 bits; the real limit is weeks away, so the read
    // must wait for its count.
    COMMTIMEOUTS timeouts{0, 0x80000001u, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(line, &timeouts));
    peer.Schedule({{150, "ok"}});
    char buffer[2];
    DWORD read = 0;
    CStopwatch watch;
    {
        CReadWatchdog watchdog(peer, 3000);
        ASSERT_TRUE(ReadFile(line, buffer, 2, &read, nullptr));
    }
    EXPECT_EQ(std::string(buffer, read), "ok");
    // "ok" arrives at 150 ms, so returning any sooner would mean a short limit had been applied.
    EXPECT_GE(watch.Elapsed(), 130);
    peer.Join();
    CloseHandle(line);
}

TEST(CommTimeouts, WriteTimeoutReturnsTrueWithTheShorterCount)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    HANDLE line = peer.Open();
    ASSERT_NE(line, INVALID_HANDLE_VALUE);
    // Only a 200 ms write constant is set, so an unread megabyte stops after about 200 ms and
    // still reports success.
    COMMTIMEOUTS timeouts{0, 0, 0, 0, 200};
    ASSERT_TRUE(SetCommTimeouts(line, &timeouts));
    // Nobody reads the master: the line fills up long before a megabyte.
    std::string big(1 << 20, 'q');
    DWORD written = 0;
    CStopwatch watch;
    EXPECT_TRUE(WriteFile(line, big.data(), DWORD(big.size()), &written, nullptr));
    long long elapsed = watch.Elapsed();
    // The count must be partial: more than zero and less than the whole buffer.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
    EXPECT_GE(elapsed, 180);
    EXPECT_LE(elapsed, 1500);

    // What was counted as written is exactly what the peer gets.
    std::string got = peer.Receive(written, 3000);
    EXPECT_EQ(got.size(), written);
    CloseHandle(line);
}

TEST(CommTimeouts, WriteWithoutLimitWaitsForTheReader)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    HANDLE line = peer.Open();
    ASSERT_NE(line, INVALID_HANDLE_VALUE);
    std::string data(200000, '\0');
    // The byte values cycle through every value, including NUL, so a lost, doubled or reordered
    // byte shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    COMMTIMEOUTS timeouts{0, 0, 0, 0, 10000}; // only a bound for the test
    ASSERT_TRUE(SetCommTimeouts(line, &timeouts));
    std::string received;
    // The master must be drained while WriteFile runs, or 200000 bytes would not fit and the write
    // would block.
    std::thread reader([&] { received = peer.Receive(data.size(), 5000); });
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(line, data.data(), DWORD(data.size()), &written, nullptr));
    EXPECT_EQ(written, data.size());
    reader.join();
    EXPECT_TRUE(received == data);
    CloseHandle(line);
}

} // namespace
