// File contexts: the rules of their exports, overlapped reads that end by time-out without
// losing a byte, and contexts that outlive their removal while a request holds them.
#include "conn_support.h"

#include "commerror.h"
#include "commio.h"
#include "connections.h"
#include "filecontext.h"

#include "base/winerror.h"
#include "kernel/handles.h"

#include <functional>

using namespace conntest;

namespace {

// Handle values no kernel object has: contexts are keyed by value only.
HANDLE FakeHandle(int n)
{
    // Distinct multiples of four for each n, so each sequence and test gets its own context key.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A000000 + 4 * n));
}

struct Step
{
    const char* what;
    // Every call is compared as uint32_t, so BOOL results and the numeric getters share one table.
    std::function<uint32_t(HANDLE)> call;
    uint32_t result;
    DWORD error; // 0: not looked at (a success)
};

TEST(ConnFileContext, EdgeCases)
{
    // The global overlapped time-out starts at 5000 ms; the sequences that change it put 5000
    // back.
    ASSERT_EQ(PellinGetOverlappedTimeout(), 5000u);
    // Each sequence runs on a fresh handle: a refused set still creates the context (its gap then
    // reads 0); an unknown handle reads the global time-out with NOT_FOUND and a gap of 0xFFFF;
    // the gap runs 0 to 5000 and the time-out up to 30000; 65636 is 65536 + 100, so a value cut to
    // 16 bits would pass as 100 and must not; a registered handle shows time-out 0 and uses the
    // global one.
    const std::vector<Step> steps[] = {
        {
            {"refused gap on an unknown handle", [](HANDLE h) { return PellinSetFileInterFrameGap(h, 6000); },
             FALSE, PELLIN_ERR_INVALID_ARGUMENT},
            {"... still made its context", [](HANDLE h) { return PellinGetFileInterFrameGap(h); }, 0, 0},
        },
        {
            {"time-out of an unknown handle", [](HANDLE h) { return PellinGetFileOverlappedTimeout(h); },
             5000, PELLIN_ERR_NOT_FOUND},
            {"gap of an unknown handle", [](HANDLE h) { return PellinGetFileInterFrameGap(h); }, 0xFFFF,
             PELLIN_ERR_INVALID_ARGUMENT},
            {"close of an unknown handle", [](HANDLE h) { return PellinCloseFileContext(h); }, FALSE,
             PELLIN_ERR_INVALID_ARGUMENT},
        },
        {
            {"gap 5000", [](HANDLE h) { return PellinSetFileInterFrameGap(h, 5000); }, TRUE, 0},
            {"gap 65636 is not 100", [](HANDLE h) { return PellinSetFileInterFrameGap(h, 65636); }, FALSE,
             PELLIN_ERR_INVALID_ARGUMENT},
            {"gap 5001", [](HANDLE h) { return PellinSetFileInterFrameGap(h, 5001); }, FALSE,
             PELLIN_ERR_INVALID_ARGUMENT},
            {"gap kept", [](HANDLE h) { return PellinGetFileInterFrameGap(h); }, 5000, 0},
        },
        {
            {"time-out 30000", [](HANDLE h) { return PellinSetFileOverlappedTimeout(h, 30000); }, TRUE, 0},
            {"time-out 30001", [](HANDLE h) { return PellinSetFileOverlappedTimeout(h, 30001); }, FALSE,
             PELLIN_ERR_INVALID_ARGUMENT},
            {"time-out 65636 is not 100", [](HANDLE h) { return PellinSetFileOverlappedTimeout(h, 65636); },
             FALSE, PELLIN_ERR_INVALID_ARGUMENT},
            {"time-out kept", [](HANDLE h) { return PellinGetFileOverlappedTimeout(h); }, 30000, 0},
            {"registered: the global one", [](HANDLE h) { return PellinSetOverlappedFile(h); }, TRUE, 0},
            {"... shows as 0", [](HANDLE h) { return PellinGetFileOverlappedTimeout(h); }, 0, 0},
        },
        {
            {"register", [](HANDLE h) { return PellinSetOverlappedFile(h); }, TRUE, 0},
            {"first close", [](HANDLE h) { return PellinCloseFileContext(h); }, TRUE, 0},
            {"second close", [](HANDLE h) { return PellinCloseFileContext(h); }, FALSE,
             PELLIN_ERR_INVALID_ARGUMENT},
            {"gap after close", [](HANDLE h) { return PellinGetFileInterFrameGap(h); }, 0xFFFF,
             PELLIN_ERR_INVALID_ARGUMENT},
        },
        {
            {"global 30000", [](HANDLE) { return PellinSetOverlappedTimeout(30000); }, TRUE, 0},
            {"global 30001", [](HANDLE) { return PellinSetOverlappedTimeout(30001); }, FALSE,
             PELLIN_ERR_INVALID_ARGUMENT},
            {"global kept", [](HANDLE) { return PellinGetOverlappedTimeout(); }, 30000, 0},
            {"unknown handle reads the global", [](HANDLE h) { return PellinGetFileOverlappedTimeout(h); },
             30000, PELLIN_ERR_NOT_FOUND},
            {"global back", [](HANDLE) { return PellinSetOverlappedTimeout(5000); }, TRUE, 0},
        },
        {
            {"invalid handle value", [](HANDLE) { return PellinCloseOverlappedFile(INVALID_HANDLE_VALUE); },
             TRUE, 0},
        },
    };
    int n = 0;
    for (const std::vector<Step>& sequence : steps) {
        HANDLE handle = FakeHandle(++n);
        for (const Step& step : sequence) {
            // Cleared before each step so a code left by an earlier step cannot satisfy the check;
            // the code is looked at only where a step names one.
            SetLastError(0);
            EXPECT_EQ(step.call(handle), step.result) << step.what;
            if (step.error) {
                EXPECT_EQ(GetLastError(), step.error) << step.what;
            }
        }
        // Whatever the sequence left is removed, so the next starts with no context; the result is
        // ignored because some sequences already closed theirs.
        PellinCloseFileContext(handle);
    }
}

TEST(ConnFileContext, RefusalsAreLogged)
{
    CLogCapture log;
    HANDLE handle = FakeHandle(100);
    EXPECT_FALSE(PellinSetFileInterFrameGap(handle, 65636));
    EXPECT_FALSE(PellinSetFileOverlappedTimeout(handle, 30001));
    char gapLine[100];
    // LogHandle gives the value the driver prints for a handle, so the expected lines match its
    // format exactly.
    snprintf(gapLine, sizeof gapLine, "hFile 0x%X: invalid interframe gap (65636): must be 0 to 5000",
             LogHandle(handle));
    char timeoutLine[120];
    snprintf(timeoutLine, sizeof timeoutLine,
             "PellinSetOverlappedTimeout(): too big (must be under 30000 msec); hFile=0x%X",
             LogHandle(handle));
    EXPECT_TRUE(log.Contains(gapLine));
    EXPECT_TRUE(log.Contains(timeoutLine));
    PellinCloseFileContext(handle);
}

TEST(ConnFileContext, SetLeftWithContextsSaysSo)
{
    CLogCapture log;
    {
        // A context with an overlapped event is left in the set when it goes out of scope, which
        // must write the warning.
        CFileContextSet set;
        ASSERT_TRUE(set.FindOrCreate(FakeHandle(300))->CreateOverlappedEvent());
        EXPECT_TRUE(set.Find(FakeHandle(300)));
    }
    EXPECT_TRUE(log.Contains("~CFileContextSet not empty!!!"));
}

TEST(ConnFileContext, LostRaceOnTheGlobalTimeoutSaysSo)
{
    CLogCapture log;
    ASSERT_EQ(PellinGetOverlappedTimeout(), 5000u);
    // Another thread changed the value after this one read it.
    SetLastError(0);
    // The first argument is the value the caller read and the second the new one: with 5000 in
    // force, an expected 4000 fails, leaves 5000 and logs; the swap of 5000 for 5000 then
    // succeeds.
    EXPECT_FALSE(ReplaceGlobalOverlappedTimeout(4000, 1000));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
    EXPECT_EQ(PellinGetOverlappedTimeout(), 5000u);
    EXPECT_TRUE(log.Contains("PellinSetOverlappedTimeout: race condition, retry later"));
    EXPECT_TRUE(ReplaceGlobalOverlappedTimeout(5000, 5000));
}

TEST(ConnFileContext, CloseComRemovesTheContext)
{
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    PellinHandle line = PellinOpenComA(pty.SlavePath().c_str(), 9600, 0, 8, 1);
    ASSERT_NE(line, PELLIN_INVALID_HANDLE);
    ASSERT_TRUE(PellinSetFileInterFrameGap(line, 20));
    EXPECT_EQ(PellinGetFileInterFrameGap(line), 20);
    EXPECT_TRUE(PellinCloseCom(line));
    // After the close the gap reads 0xFFFF, as for an unknown handle.
    EXPECT_EQ(PellinGetFileInterFrameGap(line), 0xFFFF);
}

TEST(ConnFileContext, GapIsMeasuredFromStartToStart)
{
    HANDLE handle = FakeHandle(200);
    ASSERT_TRUE(PellinSetFileInterFrameGap(handle, 150));
    std::shared_ptr<CFileContext> context = FindFileContext(handle);
    ASSERT_TRUE(context);
    CStopwatch first;
    context->WaitInterFrameGap();
    // With no earlier start there is nothing to wait for; the second call waits until 150 ms after
    // the first began, with a loose upper bound for a busy machine.
    EXPECT_LT(first.Elapsed(), 100) << "nothing to wait for before the first exchange";
    CStopwatch second;
    context->WaitInterFrameGap();
    EXPECT_GE(second.Elapsed(), 130);
    EXPECT_LT(second.Elapsed(), 1500);
    // A new gap forgets the last start.
    ASSERT_TRUE(PellinSetFileInterFrameGap(handle, 150));
    CStopwatch third;
    context->WaitInterFrameGap();
    EXPECT_LT(third.Elapsed(), 100);
    PellinCloseFileContext(handle);
}

// A pseudo-terminal line opened for overlapped I/O, as the port sharing server opens its lines.
class ConnOverlapped : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.Valid());
        // Opened with FILE_FLAG_OVERLAPPED, so a read pends and ends only by the registered
        // context's time-out.
        m_line = CreateFileA(m_pty.SlavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(m_line, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override
    {
        // PellinCloseCom takes away the line and its context; skipped when SetUp could not open
        // it.
        if (m_line != INVALID_HANDLE_VALUE)
            PellinCloseCom(m_line);
    }
    std::string Read(CFileContext* context, DWORD count)
    {
        std::string buffer(count, '\0');
        DWORD got = ReadFromFile(m_line, context, buffer.data(), count);
        buffer.resize(got);
        return buffer;
    }

    CPseudoTerminal m_pty;
    HANDLE m_line = INVALID_HANDLE_VALUE;
};

TEST_F(ConnOverlapped, NeverRegisteredFailsAtOnce)
{
    CLogCapture log;
    char buffer[4];
    CStopwatch watch;
    SetLastError(0);
    try {
        // The line was never registered, so the pending read is refused at once (under 200 ms)
        // with a CNonRecoverableError, and the last error is set as well.
        ReadFromFile(m_line, FindFileContext(m_line).get(), buffer, sizeof buffer);
        ADD_FAILURE() << "the read did not fail";
    } catch (const CNonRecoverableError& e) {
        EXPECT_EQ(e.Code(), PELLIN_ERR_INVALID_ARGUMENT);
    }
    EXPECT_LT(watch.Elapsed(), 200);
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    char line[160];
    snprintf(line, sizeof line,
             "hFile 0x%X has ERROR_IO_PENDING. Did you forget to call "
             "PellinSetOverlappedFile/PellinSetFileOverlappedTimeout?",
             LogHandle(m_line));
    EXPECT_TRUE(log.Contains(line));
}

TEST_F(ConnOverlapped, TimedOutReadKeepsEveryByte)
{
    CLogCapture log;
    // A per-handle time-out of 300 ms; the context found must be the overlapped one the reads use.
    ASSERT_TRUE(PellinSetFileOverlappedTimeout(m_line, 300));
    std::shared_ptr<CFileContext> context = FindFileContext(m_line);
    ASSERT_TRUE(context && context->Overlapped());

    struct Case
    {
        const char* what;
        const char* before; // sent before the read
        DWORD count;
        const char* expected;
        const char* after; // sent after the time-out; the next read gets it whole
    };
    const Case cases[] = {
        {"nothing came", "", 4, "", "WXYZ"},
        {"part came", "AB", 5, "AB", "CDE"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_pty.Send(c.before));
        CStopwatch watch;
        // The read returns what came before the 300 ms ran out, possibly nothing; bytes arriving
        // afterwards must not be taken by the abandoned read, so the next read returns them whole.
        EXPECT_EQ(Read(context.get(), c.count), c.expected) << c.what;
        EXPECT_GE(watch.Elapsed(), 250) << c.what;
        EXPECT_LT(watch.Elapsed(), 3000) << c.what;
        ASSERT_TRUE(m_pty.Send(c.after));
        std::string after(c.after);
        EXPECT_EQ(Read(context.get(), DWORD(after.size())), after) << c.what;
    }
    char line[100];
    snprintf(line, sizeof line, "Overlapped operation not finished in 300 msec (hFile=0x%X)!!!",
             LogHandle(m_line));
    EXPECT_TRUE(log.Contains(line));
}

TEST_F(ConnOverlapped, GlobalTimeoutAppliesToARegisteredHandle)
{
    ASSERT_TRUE(PellinSetOverlappedTimeout(200));
    ASSERT_TRUE(PellinSetOverlappedFile(m_line));
    std::shared_ptr<CFileContext> context = FindFileContext(m_line);
    ASSERT_TRUE(context);
    // Registered with PellinSetOverlappedFile, the handle has no time-out of its own and takes the
    // global 200.
    EXPECT_EQ(context->EffectiveOverlappedTimeout(), 200u);
    CStopwatch watch;
    EXPECT_EQ(Read(context.get(), 3), "");
    EXPECT_GE(watch.Elapsed(), 150);
    EXPECT_LT(watch.Elapsed(), 3000);
    ASSERT_TRUE(m_pty.Send("123"));
    EXPECT_EQ(Read(context.get(), 3), "123");
    // Put back to 5000, the value other tests expect at their start.
    ASSERT_TRUE(PellinSetOverlappedTimeout(5000));
}

TEST_F(ConnOverlapped, ContextOutlivesItsRemovalWhileInUse)
{
    ASSERT_TRUE(PellinSetFileOverlappedTimeout(m_line, 200));
    // The held shared pointer keeps the context alive after PellinCloseFileContext removes it from
    // the set, so the read and write below still work with it.
    std::shared_ptr<CFileContext> held = FindFileContext(m_line);
    ASSERT_TRUE(held);
    // Another thread closes the context while this one runs a request with it.
    EXPECT_TRUE(PellinCloseFileContext(m_line));
    EXPECT_FALSE(FindFileContext(m_line));
    ASSERT_TRUE(m_pty.Send("ok"));
    EXPECT_EQ(Read(held.get(), 2), "ok");
    WriteToFile(m_line, held.get(), "hi", 2);
}

} // namespace
