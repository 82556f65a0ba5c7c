// Overlapped reads and writes: what completes at once, what stays pending, and that an
// operation ended by a time-out or a cancel keeps every byte it read.
#include "ptypeer.h"

#include "base/winerror.h"
#include "kernel/handles.h"

#include <cstring>
#include <fcntl.h>

namespace {

// Each test gets a fresh pseudo-terminal peer, an overlapped handle on its slave side, and an
// OVERLAPPED tied to a manual-reset event, so every test starts from an empty line with the
// default all-zero time-outs.
class OverlappedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Valid());
        // FILE_FLAG_OVERLAPPED makes ReadFile and WriteFile on this handle take the OVERLAPPED
        // path, and the tests below require that pointer.
        m_line = m_peer.Open(FILE_FLAG_OVERLAPPED);
        ASSERT_NE(m_line, INVALID_HANDLE_VALUE) << GetLastError();
        // The event is manual-reset and starts signalled, so StartPendingRead finding it cleared
        // shows that the starting operation reset it.
        m_event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        ASSERT_NE(m_event, nullptr);
        // Internal and InternalHigh are read back as status and byte count, so no earlier contents
        // may be left in them.
        std::memset(&m_ov, 0, sizeof m_ov);
        m_ov.hEvent = m_event;
    }
    void TearDown() override
    {
        // Joining first lets a scheduled send finish before the line is closed under it.
        m_peer.Join();
        CloseHandle(m_line);
        CloseHandle(m_event);
    }
    // The argument is taken by value so callers can pass a braced list: read interval, read
    // multiplier, read constant, then the write multiplier and write constant.
    void SetTimeouts(COMMTIMEOUTS timeouts) { ASSERT_TRUE(SetCommTimeouts(m_line, &timeouts)); }
    // A zero wait samples the event without blocking.
    bool EventSet() { return WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0; }
    // Starts a read that must stay pending.
    void StartPendingRead(char* buffer, DWORD count)
    {
        DWORD read = 77;
        SetLastError(0);
        // This only pends when the time-outs require more bytes than are queued. With the default
        // all-zero time-outs, the caller must leave fewer than count bytes in the line.
        ASSERT_FALSE(ReadFile(m_line, buffer, count, &read, &m_ov));
        ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
        // While an operation pends, Internal holds ERROR_IO_PENDING as its status.
        EXPECT_EQ(m_ov.Internal, ULONG_PTR(ERROR_IO_PENDING));
        EXPECT_FALSE(EventSet()) << "a starting operation resets its event";
    }

    CPtyPeer m_peer;
    HANDLE m_line = INVALID_HANDLE_VALUE;
    HANDLE m_event = nullptr;
    OVERLAPPED m_ov;
};

TEST_F(OverlappedTest, MissingOverlappedIsRefused)
{
    char buffer[4];
    DWORD count = 0;
    SetLastError(0);
    // On an overlapped handle, all three calls refuse a null OVERLAPPED with
    // ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(ReadFile(m_line, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(WriteFile(m_line, "abcd", 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(GetOverlappedResult(m_line, nullptr, &count, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Receive polls the master for at most 50 ms, so an empty result means no byte reached the
    // peer.
    EXPECT_EQ(m_peer.Receive(1, 50), "") << "a refused write must send nothing";
}

TEST_F(OverlappedTest, ReadCompletesAtOnceWhenTheBytesAreThere)
{
    m_peer.Send("hello");
    // Waiting until all five bytes are queued lets the read complete inside ReadFile instead of
    // pending.
    ASSERT_TRUE(CPtyPeer::WaitQueued(m_line, 5));
    char buffer[8] = {};
    DWORD read = 0;
    // A read that completes at once returns TRUE, fills the OVERLAPPED as if it had completed, and
    // sets the event.
    ASSERT_TRUE(ReadFile(m_line, buffer, 5, &read, &m_ov));
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(m_ov.Internal, ULONG_PTR(ERROR_SUCCESS));
    EXPECT_EQ(m_ov.InternalHigh, ULONG_PTR(5));
    EXPECT_TRUE(EventSet());
    DWORD again = 0;
    // For an operation that has already completed, the stored count of 5 is returned again.
    EXPECT_TRUE(GetOverlappedResult(m_line, &m_ov, &again, FALSE));
    EXPECT_EQ(again, 5u);
}

TEST_F(OverlappedTest, ImmediateRuleCompletesWithWhatIsThere)
{
    // A MAXDWORD interval with zero multiplier and zero constant returns what is queued at once,
    // here nothing. The result is success with 0 bytes, not a pending read.
    SetTimeouts({MAXDWORD, 0, 0, 0, 0});
    char buffer[8];
    // The value is seeded with 9 so the check proves that ReadFile wrote 0.
    DWORD read = 9;
    ASSERT_TRUE(ReadFile(m_line, buffer, sizeof buffer, &read, &m_ov));
    EXPECT_EQ(read, 0u);
}

TEST_F(OverlappedTest, PendingReadCompletesLater)
{
    m_peer.Send("ab");
    ASSERT_TRUE(CPtyPeer::WaitQueued(m_line, 2));
    char buffer[8] = {};
    // Two bytes are queued and six are asked for, so the read pends under the zero time-outs.
    StartPendingRead(buffer, 6);
    DWORD count = 0;
    SetLastError(0);
    // With bWait FALSE the call only reports ERROR_IO_INCOMPLETE and leaves the read pending.
    EXPECT_FALSE(GetOverlappedResult(m_line, &m_ov, &count, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
    EXPECT_EQ(m_ov.Internal, ULONG_PTR(ERROR_IO_PENDING)) << "a check without waiting must not end it";

    // The four bytes that arrive 100 ms later make 2 + 4 = 6, which completes the read.
    m_peer.Schedule({{100, "cdef"}});
    CStopwatch watch;
    // The 3000 ms limit only bounds the test; completion must end the wait well under 1500 ms.
    ASSERT_TRUE(GetOverlappedResultEx(m_line, &m_ov, &count, 3000, FALSE)) << GetLastError();
    EXPECT_LT(watch.Elapsed(), 1500);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(m_ov.Internal, ULONG_PTR(ERROR_SUCCESS));
    EXPECT_EQ(m_ov.InternalHigh, ULONG_PTR(6));
    EXPECT_TRUE(EventSet());
}

TEST_F(OverlappedTest, WaitTimeoutEndsTheReadKeepingItsBytes)
{
    char buffer[16] = {};
    // Ten bytes are asked for and only three will arrive, so nothing completes the read on its
    // own.
    StartPendingRead(buffer, 10);
    m_peer.Send("xyz");
    DWORD count = 0;
    CStopwatch watch;
    SetLastError(0);
    // When the wait runs out, the read ends with what it moved so far. The error is WAIT_TIMEOUT,
    // yet count reports 3.
    EXPECT_FALSE(GetOverlappedResultEx(m_line, &m_ov, &count, 200, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(WAIT_TIMEOUT));
    EXPECT_GE(watch.Elapsed(), 180);
    EXPECT_LE(watch.Elapsed(), 1200);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    EXPECT_EQ(m_ov.InternalHigh, ULONG_PTR(3));
    // The status is no longer pending: the wait's time-out finished the operation.
    EXPECT_NE(m_ov.Internal, ULONG_PTR(ERROR_IO_PENDING));
    EXPECT_TRUE(EventSet());

    // Nothing is left to cancel, and the result stays what it was.
    EXPECT_TRUE(CancelIo(m_line));
    // A blocking result call on an operation that has already ended returns at once with the same
    // count.
    ASSERT_TRUE(GetOverlappedResult(m_line, &m_ov, &count, TRUE));
    EXPECT_EQ(count, 3u);

    // Bytes arriving now belong to the next read only: none lost, none twice.
    m_peer.Send("next");
    char more[8] = {};
    DWORD read = 0;
    // The 1000 ms total constant stops the next read from blocking forever if the bytes were lost
    // or already taken.
    SetTimeouts({0, 0, 1000, 0, 0});
    // The previous operation has ended, so the structure may be reset and reused.
    std::memset(&m_ov, 0, sizeof m_ov);
    // "next" may already be queued, so the read can complete at once or pend. Either path must
    // deliver exactly those four bytes.
    if (!ReadFile(m_line, more, 4, &read, &m_ov)) {
        ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
        ASSERT_TRUE(GetOverlappedResultEx(m_line, &m_ov, &read, 2000, FALSE));
    }
    EXPECT_EQ(std::string(more, read), "next");
}

TEST_F(OverlappedTest, CommTimeoutEndsTheReadAsSuccess)
{
    // With a 200 ms total constant and no multiplier, the read ends after about 200 ms with 2 of
    // its 10 bytes and counts as success.
    SetTimeouts({0, 0, 200, 0, 0});
    char buffer[16] = {};
    StartPendingRead(buffer, 10);
    m_peer.Send("ab");
    DWORD count = 0;
    CStopwatch watch;
    ASSERT_TRUE(GetOverlappedResultEx(m_line, &m_ov, &count, 3000, FALSE)) << GetLastError();
    EXPECT_GE(watch.Elapsed(), 100); // the 200 ms count from the ReadFile call
    EXPECT_LE(watch.Elapsed(), 1200);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
}

TEST_F(OverlappedTest, FirstByteRuleCarriesOnInTheWait)
{
    // MAXDWORD interval and multiplier with a 1000 ms constant: the read returns as soon as any
    // byte arrives, or when the constant runs out. The read starts with nothing queued, so the
    // rule has to keep applying during the wait.
    SetTimeouts({MAXDWORD, MAXDWORD, 1000, 0, 0});
    char buffer[16] = {};
    StartPendingRead(buffer, 10);
    m_peer.Schedule({{100, "pq"}});
    DWORD count = 0;
    CStopwatch watch;
    {
        // If the wait hangs for 3000 ms, the watchdog sends filler bytes. The wait then returns
        // and the content check fails, so the test does not hang.
        CReadWatchdog watchdog(m_peer, 3000);
        ASSERT_TRUE(GetOverlappedResult(m_line, &m_ov, &count, TRUE));
    }
    // The bytes arrive at about 100 ms, so ending under 800 ms shows the read did not wait out the
    // constant.
    EXPECT_LT(watch.Elapsed(), 800);
    EXPECT_EQ(std::string(buffer, count), "pq");
}

TEST_F(OverlappedTest, CancelEndsAPendingReadWithWhatItMoved)
{
    char buffer[16] = {};
    StartPendingRead(buffer, 10);
    m_peer.Send("12");
    DWORD count = 0;
    SetLastError(0);
    EXPECT_FALSE(GetOverlappedResult(m_line, &m_ov, &count, FALSE)); // moves "12" in
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
    // CancelIo ends the pending read and sets its event.
    EXPECT_TRUE(CancelIo(m_line));
    EXPECT_TRUE(EventSet());
    SetLastError(0);
    // The read is reported aborted, but count still gives the two bytes already copied into the
    // buffer.
    EXPECT_FALSE(GetOverlappedResult(m_line, &m_ov, &count, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buffer, 2), "12");
}

TEST_F(OverlappedTest, CancelFromAnotherThreadWakesAWaiter)
{
    char buffer[16] = {};
    StartPendingRead(buffer, 10);
    // The cancel comes from a second thread after 150 ms, while this thread is blocked in the
    // wait.
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        CancelIo(m_line);
    });
    DWORD count = 0;
    CStopwatch watch;
    SetLastError(0);
    // The limit only bounds the test: the cancel must end the wait long before it.
    EXPECT_FALSE(GetOverlappedResultEx(m_line, &m_ov, &count, 5000, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_LT(watch.Elapsed(), 2000);
    canceller.join();
}

TEST_F(OverlappedTest, PurgeAbortEndsOnlyItsDirection)
{
    char buffer[16] = {};
    StartPendingRead(buffer, 10);
    // Aborting the transmit side must leave a pending read untouched; only PURGE_RXABORT ends it,
    // with ERROR_OPERATION_ABORTED.
    EXPECT_TRUE(PurgeComm(m_line, PURGE_TXABORT));
    EXPECT_EQ(m_ov.Internal, ULONG_PTR(ERROR_IO_PENDING));
    EXPECT_TRUE(PurgeComm(m_line, PURGE_RXABORT));
    EXPECT_EQ(m_ov.Internal, ULONG_PTR(ERROR_OPERATION_ABORTED));
}

TEST_F(OverlappedTest, PendingOverlappedCannotStartAnother)
{
    char buffer[16] = {};
    StartPendingRead(buffer, 10);
    DWORD count = 0;
    SetLastError(0);
    // An OVERLAPPED whose operation is still pending cannot start another one.
    EXPECT_FALSE(ReadFile(m_line, buffer, 4, &count, &m_ov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(m_ov.Internal, ULONG_PTR(ERROR_IO_PENDING)) << "the first operation is untouched";
    // Another handle's result call does not know it.
    CPtyPeer other;
    ASSERT_TRUE(other.Valid());
    HANDLE otherLine = other.Open(FILE_FLAG_OVERLAPPED);
    ASSERT_NE(otherLine, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(GetOverlappedResult(otherLine, &m_ov, &count, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(otherLine);
    // Cancelling leaves nothing pending when TearDown closes the handle.
    CancelIo(m_line);
}

TEST_F(OverlappedTest, WriteCompletesAndReachesThePeer)
{
    DWORD written = 0;
    // Five bytes fit in the line's buffer, so the write completes at once.
    ASSERT_TRUE(WriteFile(m_line, "frame", 5, &written, &m_ov));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(m_ov.InternalHigh, ULONG_PTR(5));
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(m_peer.Receive(5), "frame");
}

TEST_F(OverlappedTest, WriteThatDoesNotFitStaysPendingAndFinishes)
{
    // A 1 MiB write exceeds what the line buffers while nobody reads, so it pends until the reader
    // thread drains the master.
    std::string big(1 << 20, 'w');
    DWORD written = 0;
    SetLastError(0);
    ASSERT_FALSE(WriteFile(m_line, big.data(), DWORD(big.size()), &written, &m_ov));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    std::string received;
    std::thread reader([&] { received = m_peer.Receive(big.size(), 10000); });
    DWORD count = 0;
    EXPECT_TRUE(GetOverlappedResultEx(m_line, &m_ov, &count, 10000, FALSE)) << GetLastError();
    EXPECT_EQ(count, big.size());
    reader.join();
    EXPECT_EQ(received.size(), big.size());
}

TEST(OverlappedDescriptor, WrappedPipeReadsOverlapped)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Passing true asks for an overlapped handle; the check after CloseHandle shows that the
    // handle takes ownership of fds[0].
    HANDLE reader = HandleFromDescriptor(fds[0], true);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileDescriptorOf(reader), fds[0]);
    OVERLAPPED ov{};
    char buffer[8] = {};
    DWORD count = 0;
    SetLastError(0);
    // The pipe is still empty, so the read pends.
    ASSERT_FALSE(ReadFile(reader, buffer, 4, &count, &ov));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    ASSERT_EQ(write(fds[1], "pipe", 4), 4);
    ASSERT_TRUE(GetOverlappedResultEx(reader, &ov, &count, 2000, FALSE));
    EXPECT_EQ(std::string(buffer, count), "pipe");

    // The writer gone with nothing read: a broken pipe, not an endless empty success.
    close(fds[1]);
    std::memset(&ov, 0, sizeof ov);
    SetLastError(0);
    // With the write end closed and nothing left to read, the read fails at once instead of
    // pending.
    EXPECT_FALSE(ReadFile(reader, buffer, 4, &count, &ov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE));
    EXPECT_TRUE(CloseHandle(reader));
    // F_GETFD returning -1 means fds[0] is no longer open.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "the handle owned the descriptor";
}

TEST(OverlappedDescriptor, WriteToAPipeWithoutReaderFailsQuietly)
{
    // The same refusal is expected from both a synchronous and an overlapped handle.
    for (bool overlapped : {false, true}) {
        SCOPED_TRACE(overlapped);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        HANDLE writer = HandleFromDescriptor(fds[1], overlapped);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        OVERLAPPED ov{};
        // The value is seeded with 5 so the check proves the failed write reports 0.
        DWORD written = 5;
        SetLastError(0);
        // SIGPIPE would end the test program here.
        EXPECT_FALSE(WriteFile(writer, "lost", 4, &written, overlapped ? &ov : nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE));
        EXPECT_EQ(written, 0u);
        CloseHandle(writer);
    }
}

TEST(OverlappedDescriptor, BadDescriptorIsRefused)
{
    SetLastError(0);
    // A negative descriptor yields INVALID_HANDLE_VALUE and ERROR_INVALID_HANDLE.
    EXPECT_EQ(HandleFromDescriptor(-1, false), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
