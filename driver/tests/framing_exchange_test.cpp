// The serial exchange over a scripted line (the alternate I/O table as a capture harness):
// what is written, how each kind of bad reply is answered, how many attempts are made, and
// what reaches the caller's buffer.
#include "framing_support.h"

#include "base/winerror.h"

#include "filecontext.h"
#include "jbuscontext.h"
#include "jbusrequest.h"

#include <cstring>

using namespace framingtest;

namespace {

const Bytes kReadRequest = Request("01 04 00 00 00 02");
// Station 1, function 4, a byte count of 4 and four data bytes, with a CRC appended: a well-formed
// answer to kReadRequest's two-word read.
const Bytes kGoodReply = WithCrc(Hex("01 04 04 12 34 56 78"));

// What one exchange left behind: code is 0 on success, and reply is filled only on success.
struct Outcome
{
    bool ok;
    DWORD code;
    Bytes reply; // with its CRC
};

// Clears the thread's last error first so that a failure's code belongs to this call alone. Flags
// are passed through: a value of 1 asks for the carrier check tested further down.
Outcome Send(HANDLE handle, Bytes request, int retries = kProcessRetries, DWORD flags = 0)
{
    // Sized to PELLIN_MAX_REPLY, the smallest capacity the driver accepts; the arguments test
    // shows that one byte less is refused.
    BYTE reply[PELLIN_MAX_REPLY];
    DWORD length = 0;
    SetLastError(0);
    BOOL ok = JBusRequest(handle, request.data(), DWORD(request.size()), reply, &length, flags, retries);
    // GetLastError is read only when the call failed, so a success always reports code 0.
    Outcome outcome{ok != 0, ok ? 0 : GetLastError(), {}};
    if (ok)
        outcome.reply.assign(reply, reply + length);
    return outcome;
}

// One scripted exchange: the reply for each attempt, and the result and number of writes it must
// produce.
struct ScriptCase
{
    const char* what;
    std::vector<Bytes> replies; // one per attempt; empty: silence
    bool ok;
    DWORD code;
    // Expected count of requests written, which is the number of attempts the driver made.
    size_t writes;
};

TEST(FramingSerialExchange, BadRepliesAndTheirAttempts)
{
    const Bytes silence;
    // Only exception 2 and the unit's own exception end the exchange after one write. Silence, a
    // wrong station or function, a bad CRC, a short reply and leading garbage are each retried. An
    // exception whose CRC is bad is retried too, because the frame is not trusted. Station 0 in a
    // reply counts as the addressed station.
    const ScriptCase cases[] = {
        {"good reply", {kGoodReply}, true, 0, 1},
        {"silence every time", {silence, silence, silence}, false, PELLIN_ERR_COMMUNICATION, 3},
        {"silence once", {silence, kGoodReply}, true, 0, 2},
        {"wrong station, then good", {WithCrc(Hex("02 04 04 12 34 56 78")), kGoodReply}, true, 0, 2},
        {"station 0 is taken as ours", {WithCrc(Hex("00 04 04 12 34 56 78"))}, true, 0, 1},
        {"wrong function, then good", {WithCrc(Hex("01 03 04 12 34 56 78")), kGoodReply}, true, 0, 2},
        {"bad CRC, then good", {Hex("01 04 04 12 34 56 78 00 00"), kGoodReply}, true, 0, 2},
        {"bad CRC every time",
         {Hex("01 04 04 12 34 56 78 00 00"), Hex("01 04 04 12 34 56 78 00 00"),
          Hex("01 04 04 12 34 56 78 00 00")},
         false,
         PELLIN_ERR_COMMUNICATION,
         3},
        {"short reply, then good", {Hex("01 04 04 12"), kGoodReply}, true, 0, 2},
        {"garbage first, then good", {Concat(Hex("AA 55 00"), kGoodReply), kGoodReply}, true, 0, 2},
        {"exception 2 ends at once",
         {WithCrc(Hex("01 84 02")), kGoodReply},
         false,
         PELLIN_ERR_ILLEGAL_DATA_ADDRESS,
         1},
        {"exception of the unit's own", {WithCrc(Hex("01 84 84"))}, false, PELLIN_ERR_ACCESS_DENIED, 1},
        {"exception with a bad CRC is retried", {Hex("01 84 02 00 00"), kGoodReply}, true, 0, 2},
    };
    // Each case gets a fresh line, so no writes or unused replies carry over from the case before.
    for (const ScriptCase& c : cases) {
        CScriptedLine line;
        ASSERT_TRUE(line.Installed());
        for (const Bytes& reply : c.replies)
            line.Reply(reply);
        // Three attempts per case; the "every time" cases script three replies and expect three
        // writes.
        Outcome outcome = Send(line.Line(), kReadRequest, 3);
        EXPECT_EQ(outcome.ok, c.ok) << c.what;
        EXPECT_EQ(outcome.code, c.code) << c.what << std::hex << " got 0x" << outcome.code;
        ASSERT_EQ(line.Writes().size(), c.writes) << c.what;
        // Every attempt sends the same bytes.
        for (const Bytes& written : line.Writes())
            EXPECT_EQ(ToHex(written), "01 04 00 00 00 02 71 CB") << c.what;
        // The caller gets the reply of the last attempt, with its CRC.
        if (c.ok) {
            // The reply of the last attempt is at c.writes - 1. For "garbage first, then good",
            // writes is 2, so the expected reply is replies[1]. That is the clean reply, not the
            // one the garbage preceded.
            EXPECT_EQ(ToHex(outcome.reply), ToHex(c.replies[c.writes - 1])) << c.what;
        }
    }
}

TEST(FramingSerialExchange, WrongStationFlushesTheLineBeforeTheNextAttempt)
{
    CScriptedLine line;
    // The two trailing bytes follow a complete wrong-station frame. If they were left on the line,
    // the next attempt would read them as the start of its reply.
    line.Reply(Concat(WithCrc(Hex("02 04 04 12 34 56 78")), Hex("99 99")));
    line.Reply(kGoodReply);
    Outcome outcome = Send(line.Line(), kReadRequest, 3);
    ASSERT_TRUE(outcome.ok) << std::hex << outcome.code;
    // Station and function, then one read of up to 512 bytes that takes the rest away.
    ASSERT_GE(line.ReadSizes().size(), 2u);
    // Station and function arrive in a first two-byte read. Once the station is known to be wrong,
    // the next read drains up to 512 bytes, and the second attempt then starts on a quiet line.
    EXPECT_EQ(line.ReadSizes()[0], 2u);
    EXPECT_EQ(line.ReadSizes()[1], 512u);
    EXPECT_EQ(ToHex(outcome.reply), ToHex(kGoodReply));
}

TEST(FramingSerialExchange, BroadcastAcceptsAnyStation)
{
    CScriptedLine line;
    line.Reply(WithCrc(Hex("07 01 01 01")));
    // Request to station 0 with the process retry count. The reply comes from station 7 and is
    // still accepted.
    Outcome outcome = Send(line.Line(), Request("00 01 00 00 00 01"));
    ASSERT_TRUE(outcome.ok) << std::hex << outcome.code;
    EXPECT_EQ(outcome.reply[0], 7);
}

// Buffer is PELLIN_MAX_REPLY plus 16 bytes, all preset to 0xEE, so any byte written past the
// reported length shows up.
TEST(FramingSerialExchange, LongestReplyReachesTheCallerWhole)
{
    // 255 data bytes: 258 ahead of the CRC, 260 with it; every byte is covered by the CRC.
    Bytes data = Hex("01 04 FF");
    for (int i = 0; i < 255; ++i)
        data.push_back(uint8_t(i * 7));
    Bytes reply = WithCrc(data);
    CScriptedLine line;
    line.Reply(reply);
    Bytes request = Request("01 04 00 00 00 7F");
    uint8_t buffer[PELLIN_MAX_REPLY + 16];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t length = 0;
    // Goes through the exported form, which takes uint32_t lengths and no retry count.
    ASSERT_TRUE(PellinJBusRequest(line.Line(), request.data(), uint32_t(request.size()), buffer, &length, 0))
        << std::hex << GetLastError();
    EXPECT_EQ(length, 260u);
    EXPECT_EQ(ToHex(buffer, length), ToHex(reply));
    // Nothing beyond the reply is touched.
    for (size_t i = length; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0xEE) << i;
}

TEST(FramingSerialExchange, RepliesThatCannotBeFramedAreRefused)
{
    struct Case
    {
        const char* what;
        Bytes request;
        Bytes reply;
    };
    // Both replies are unframeable. The first announces a length the driver refuses; the second
    // uses an unknown sub-function, so its length cannot be worked out.
    const Case cases[] = {
        {"file read announcing 253 bytes", Request("01 48 03 01 00 00 00 80"), Hex("01 48 03 00 00 FD")},
        {"history sub-function the table does not know", Request("01 49 07 01 00 00"), Hex("01 49 07 00")},
    };
    for (const Case& c : cases) {
        CScriptedLine line;
        // One copy per attempt: the refusal is retried, not final, so two writes are expected
        // before ILLEGAL_REPLY_LENGTH is reported.
        line.Reply(c.reply);
        line.Reply(c.reply);
        Outcome outcome = Send(line.Line(), c.request, 2);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.code, PELLIN_ERR_ILLEGAL_REPLY_LENGTH) << c.what;
        EXPECT_EQ(line.Writes().size(), 2u) << c.what;
    }
}

// The reply's sub-function byte must equal the request's (03 here). A 04 reply is rejected and
// retried, so there are two writes, and the caller receives only the 03 reply.
TEST(FramingSerialExchange, SubFunctionMustBeTheRequests)
{
    CScriptedLine line;
    line.Reply(WithCrc(Hex("01 48 04 00 00")));          // a write's reply to a read
    line.Reply(WithCrc(Hex("01 48 03 00 00 02 61 62"))); // the read's
    Outcome outcome = Send(line.Line(), Request("01 48 03 01 00 00 00 02"), 3);
    ASSERT_TRUE(outcome.ok) << std::hex << outcome.code;
    EXPECT_EQ(line.Writes().size(), 2u);
    EXPECT_EQ(ToHex(outcome.reply), ToHex(WithCrc(Hex("01 48 03 00 00 02 61 62"))));
}

TEST(FramingSerialExchange, CarrierCheckedBeforeEachAttemptWhenAsked)
{
    {
        CScriptedLine line;
        line.Carrier(false);
        line.Reply(kGoodReply);
        // Flag 1 checks the carrier before the attempt. With no carrier the call fails with
        // DISCONNECTED and nothing is ever written.
        Outcome outcome = Send(line.Line(), kReadRequest, kProcessRetries, 1);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.code, PELLIN_ERR_DISCONNECTED);
        EXPECT_TRUE(line.Writes().empty());
    }
    {
        // Without the flag the carrier is not looked at.
        CScriptedLine line;
        line.Carrier(false);
        line.Reply(kGoodReply);
        EXPECT_TRUE(Send(line.Line(), kReadRequest, kProcessRetries, 0).ok);
    }
    {
        CScriptedLine line;
        line.Reply(kGoodReply);
        EXPECT_TRUE(Send(line.Line(), kReadRequest, kProcessRetries, 1).ok);
    }
}

// ---- Retries ----

TEST(FramingRetries, SixAttemptsSendSixIdenticalRequests)
{
    // Starts from the process default. No reply is scripted, so every attempt meets silence, and
    // the default yields six writes.
    ASSERT_EQ(PellinGetNumberOfRetries(), kDefaultRetries);
    CScriptedLine line;
    Outcome outcome = Send(line.Line(), kReadRequest);
    EXPECT_EQ(outcome.code, PELLIN_ERR_COMMUNICATION);
    ASSERT_EQ(line.Writes().size(), 6u);
    for (const Bytes& written : line.Writes())
        EXPECT_EQ(written, line.Writes()[0]);
}

TEST(FramingRetries, CountForOneCallLeavesTheProcessCount)
{
    CScriptedLine line;
    // A per-call count of 2 governs only this call; the process count stays at its default.
    Send(line.Line(), kReadRequest, 2);
    EXPECT_EQ(line.Writes().size(), 2u);
    EXPECT_EQ(PellinGetNumberOfRetries(), kDefaultRetries);
}

TEST(FramingRetries, BadCountsRefused)
{
    // Valid counts run from 1 to 15. Each value here is refused with -1 and leaves the count
    // unchanged.
    const int bad[] = {0, 16, -1, 1000};
    for (int count : bad) {
        EXPECT_EQ(PellinSetNumberOfRetries(count), -1) << count;
        EXPECT_EQ(PellinGetNumberOfRetries(), kDefaultRetries) << count;
    }
    // Setting returns the previous count: kDefaultRetries, then 15. The last call restores the
    // default for later tests.
    EXPECT_EQ(PellinSetNumberOfRetries(15), kDefaultRetries);
    EXPECT_EQ(PellinSetNumberOfRetries(1), 15);
    EXPECT_EQ(PellinGetNumberOfRetries(), 1);
    EXPECT_EQ(PellinSetNumberOfRetries(kDefaultRetries), 1);

    // A bad count for one call sends nothing.
    CScriptedLine line;
    // A bad per-call count fails with INVALID_ARGUMENT before anything goes out, so the line stays
    // empty.
    for (int count : {-1, 16}) {
        Outcome outcome = Send(line.Line(), kReadRequest, count);
        EXPECT_EQ(outcome.code, PELLIN_ERR_INVALID_ARGUMENT) << count;
    }
    EXPECT_TRUE(line.Writes().empty());
}

// ---- Arguments ----

TEST(FramingArguments, RequestsThatCannotBeFramedAreRefusedBeforeSending)
{
    CScriptedLine line;
    // Lengths include the two CRC bytes: this buffer holds 255 bytes ahead of the CRC and goes out
    // as 257 bytes. tooLong is one byte more.
    Bytes longest(PELLIN_MAX_REQUEST + 2, 0);
    longest[0] = 1;
    longest[1] = 0x10;
    Bytes tooLong(PELLIN_MAX_REQUEST + 3, 0);
    BYTE reply[PELLIN_MAX_REPLY];
    DWORD length = 0;
    struct Case
    {
        const char* what;
        BYTE* request;
        DWORD requestLength;
        BYTE* reply;
        size_t capacity;
        DWORD* replyLength;
    };
    Bytes small = Request("01 04");
    // Each case breaks one rule: too long, a single byte ahead of the CRC, a null pointer, or a
    // capacity below PELLIN_MAX_REPLY. Every case is refused with INVALID_ARGUMENT and nothing is
    // written.
    const Case cases[] = {
        {"256 bytes ahead of the CRC", tooLong.data(), DWORD(tooLong.size()), reply, sizeof reply, &length},
        {"no function byte", small.data(), 3, reply, sizeof reply, &length},
        {"no request", nullptr, 8, reply, sizeof reply, &length},
        {"no reply buffer", longest.data(), 8, nullptr, sizeof reply, &length},
        {"no length", longest.data(), 8, reply, sizeof reply, nullptr},
        {"reply buffer below the minimum", longest.data(), 8, reply, PELLIN_MAX_REPLY - 1, &length},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(
            JBusRequestTo(line.Line(), c.request, c.requestLength, c.reply, c.capacity, c.replyLength, 0))
            << c.what;
        EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT) << c.what;
    }
    EXPECT_TRUE(line.Writes().empty());

    // 255 bytes ahead of the CRC is the longest request that goes.
    line.Reply(WithCrc(Hex("01 10 00 00 00 7D")));
    EXPECT_TRUE(JBusRequest(line.Line(), longest.data(), DWORD(longest.size()), reply, &length, 0))
        << std::hex << GetLastError();
    ASSERT_EQ(line.Writes().size(), 1u);
    EXPECT_EQ(line.Writes()[0].size(), 257u);
}

TEST(FramingArguments, FreeSocketEntryIsNoSerialLine)
{
    // A handle in the socket handle range that this test never opened fails as an invalid handle
    // rather than being treated as a serial line.
    Outcome outcome =
        Send(reinterpret_cast<HANDLE>(uintptr_t(PELLIN_SOCKET_HANDLE_BASE + 1000)), kReadRequest);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, DWORD(ERROR_INVALID_HANDLE));
}

// ---- Transaction identifiers ----

TEST(FramingTransactionId, CountsUpAndSkipsZero)
{
    WORD previous = NextTransactionId();
    bool wrapped = false;
    // 70000 calls exceed 65535, so a wrap is certain. After 0xFFFF the next id is 1, never 0;
    // otherwise each id is the previous one plus 1.
    for (int i = 0; i < 70000; ++i) {
        WORD id = NextTransactionId();
        ASSERT_NE(id, 0);
        if (previous == 0xFFFF) {
            EXPECT_EQ(id, 1);
            wrapped = true;
        } else {
            ASSERT_EQ(id, WORD(previous + 1));
        }
        previous = id;
    }
    EXPECT_TRUE(wrapped);
}

// ---- Gaps over the scripted line ----

TEST(FramingGap, GlobalGapRunsFromTheEndOfOneRequestToTheStartOfTheNext)
{
    CScriptedLine line;
    for (int i = 0; i < 3; ++i)
        line.Reply(kGoodReply);
    // Setting returns the previous gap, 0 here; the last line restores 0 and gets 120 back.
    EXPECT_EQ(PellinSetInterFrameGap(120), 0);
    EXPECT_EQ(PellinGetInterFrameGap(), 120);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Send(line.Line(), kReadRequest).ok);
    // The first request waits the gap from the setting; each next one from the last end.
    ASSERT_EQ(line.WriteTicks().size(), 3u);
    // 115 rather than 120 leaves a few milliseconds for tick granularity. The 1500 bound keeps the
    // three exchanges from being slowed by anything besides the gap.
    EXPECT_GE(line.WriteTicks()[1] - line.WriteTicks()[0], 115u);
    EXPECT_GE(line.WriteTicks()[2] - line.WriteTicks()[1], 115u);
    EXPECT_LT(line.WriteTicks()[2] - line.WriteTicks()[0], 1500u);
    EXPECT_EQ(PellinSetInterFrameGap(0), 120);
}

TEST(FramingGap, BadGlobalGapKeepsTheOldOne)
{
    EXPECT_EQ(PellinSetInterFrameGap(40), 0);
    SetLastError(0);
    // 5000 is the largest accepted gap. A refused value returns the gap still in force and sets
    // INVALID_ARGUMENT.
    EXPECT_EQ(PellinSetInterFrameGap(5001), 40);
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PellinGetInterFrameGap(), 40);
    EXPECT_EQ(PellinSetInterFrameGap(5000), 40);
    EXPECT_EQ(PellinSetInterFrameGap(0), 5000);
}

TEST(FramingGap, HandleGapRunsStartToStartAndReplacesTheGlobalOne)
{
    CScriptedLine line;
    for (int i = 0; i < 3; ++i)
        line.Reply(kGoodReply);
    ASSERT_TRUE(PellinSetFileInterFrameGap(line.Line(), 150));
    // A handle with a gap of its own ignores the process-wide one.
    PellinSetInterFrameGap(3000);
    CStopwatch watch;
    const ULONGLONG before = GetTickCount64();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Send(line.Line(), kReadRequest).ok);
    PellinSetInterFrameGap(0);
    // Each exchange starts a gap after the start of the one before (and sends a moment later).
    ASSERT_EQ(line.WriteTicks().size(), 3u);
    // Measured from before the first exchange: the second write comes 150 ms and the third 300 ms
    // after it, less 1 ms for tick rounding.
    EXPECT_GE(line.WriteTicks()[1] - before, 150u - 1);
    EXPECT_GE(line.WriteTicks()[2] - before, 300u - 1);
    EXPECT_LT(watch.Elapsed(), 2000);
    EXPECT_TRUE(PellinCloseFileContext(line.Line()));
}

} // namespace
