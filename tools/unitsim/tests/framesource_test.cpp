// Frame cutting with made-up clocks: what becomes one request, and when.
#include "frames.h"
#include "framesource.h"
#include "testbytes.h"

#include <gtest/gtest.h>

using namespace unitsim;
using namespace std::chrono_literals;

namespace {

// A made-up clock: the sources see time only through Append and Next, so the tests can step it
// exactly.
const Clock::time_point t0 = Clock::time_point() + 1000s;
constexpr auto silence = 10ms;

// Next is called until it declines, collecting every frame ready at now; frames not yet due stay
// pending.
std::vector<std::vector<uint8_t>> Drain(CFrameSource& source, Clock::time_point now)
{
    std::vector<std::vector<uint8_t>> frames;
    CFrame frame;
    while (source.Next(frame, now))
        frames.push_back(frame.bytes);
    return frames;
}

std::vector<std::vector<uint8_t>> HexList(std::initializer_list<const char*> texts)
{
    std::vector<std::vector<uint8_t>> out;
    for (const char* text : texts)
        out.push_back(Hex(text));
    return out;
}

struct CCutCase
{
    const char* name;
    std::vector<const char*> chunks;                // all arrive at t0
    // Both lists are drained in order, first at t0 and then at t0 + silence, and nothing may be
    // left over.
    std::vector<std::vector<uint8_t>> atOnce;       // frames before any silence
    std::vector<std::vector<uint8_t>> afterSilence; // frames the silence lets out
};

// Transaction 1, protocol 0, length 6 for unit 0x11 plus five PDU bytes.
const char* const readRequest = "00 01 00 00 00 06 11 03 00 6B 00 03";
// Length 9 counts unit 0x11 and eight PDU bytes.
const char* const writeRequest = "00 02 00 00 00 09 11 10 00 01 00 01 02 00 0A";

std::vector<uint8_t> LongestMbapRequest()
{
    // Unit id, function 0x10, address, count, a byte count of 255 and the 255 bytes.
    std::vector<uint8_t> frame = Hex("00 07 00 00 01 06 01 10 00 00 00 7F FF");
    frame.resize(CMbapFrameSource::MaxFrame, 0x5A);
    return frame;
}

} // namespace

// A request whose header is whole and valid comes out at once, with its length read from the
// header. Bytes that cannot begin a valid request come out only after the silence, as one frame:
// protocol id not 0, length 1, length 0x0107, or a cut-short tail. Length 2, unit and function
// alone, is the shortest taken.
TEST(MbapFrameSource, CutsByHeaderLength)
{
    const std::vector<CCutCase> cases = {
        {"one request", {readRequest}, HexList({readRequest}), {}},
        {"two requests in one chunk",
         {"00 01 00 00 00 06 11 03 00 6B 00 03 00 02 00 00 00 09 11 10 00 01 00 01 02 00 0A"},
         HexList({readRequest, writeRequest}),
         {}},
        {"split inside the header", {"00 01 00 00", "00 06 11 03 00 6B 00 03"}, HexList({readRequest}), {}},
        {"split after the header", {"00 01 00 00 00 06 11", "03 00 6B 00 03"}, HexList({readRequest}), {}},
        {"request and the start of the next",
         {"00 01 00 00 00 06 11 03 00 6B 00 03 00 02 00"},
         HexList({readRequest}),
         HexList({"00 02 00"})},
        {"request cut short", {"00 01 00 00 00 06 11 03 00"}, {}, HexList({"00 01 00 00 00 06 11 03 00"})},
        {"protocol id not 0",
         {"00 01 00 01 00 06 11 03 00 6B 00 03"},
         {},
         HexList({"00 01 00 01 00 06 11 03 00 6B 00 03"})},
        {"length 1 carries no function", {"00 01 00 00 00 01 11"}, {}, HexList({"00 01 00 00 00 01 11"})},
        {"length longer than any request",
         {"00 01 00 00 01 07 11 03 00 6B 00 03"},
         {},
         HexList({"00 01 00 00 01 07 11 03 00 6B 00 03"})},
        {"shortest request (length 2)",
         {"00 09 00 00 00 02 01 07"},
         HexList({"00 09 00 00 00 02 01 07"}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMbapFrameSource source(silence);
        for (const char* chunk : c.chunks) {
            auto bytes = Hex(chunk);
            source.Append(bytes.data(), bytes.size(), t0);
        }
        EXPECT_EQ(Drain(source, t0), c.atOnce);
        EXPECT_EQ(Drain(source, t0 + silence), c.afterSilence);
        EXPECT_EQ(source.PendingSize(), 0u);
    }
}

// Every cut point from 0 to the full size is tried. The second chunk comes 1ms later, short of the
// silence, so only the header lengths can keep the two requests apart.
TEST(MbapFrameSource, TwoRequestsSplitAnywhereStayTwo)
{
    auto stream = Hex(readRequest);
    auto second = Hex(writeRequest);
    stream.insert(stream.end(), second.begin(), second.end());
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        CMbapFrameSource source(silence);
        source.Append(stream.data(), cut, t0);
        source.Append(stream.data() + cut, stream.size() - cut, t0 + 1ms);
        EXPECT_EQ(Drain(source, t0 + 1ms), HexList({readRequest, writeRequest}));
    }
}

TEST(MbapFrameSource, LongestRequestIsOneFrame)
{
    auto frame = LongestMbapRequest();
    CMbapFrameSource source(silence);
    source.Append(frame.data(), frame.size(), t0);
    auto frames = Drain(source, t0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame);
}

// Each header here claims length 0xEEEE, too long to be valid. Pending bytes stay under MaxFrame,
// and after the silence every flood byte comes out in frames no bigger than that, none lost.
TEST(MbapFrameSource, GarbageFloodIsCutNotHoarded)
{
    // Never a valid header: the buffer must not grow without end.
    std::vector<uint8_t> flood(1000, 0xEE);
    CMbapFrameSource source(silence);
    source.Append(flood.data(), flood.size(), t0);
    EXPECT_LE(source.PendingSize(), CMbapFrameSource::MaxFrame);
    size_t total = 0;
    for (const auto& frame : Drain(source, t0 + silence)) {
        EXPECT_LE(frame.size(), CMbapFrameSource::MaxFrame);
        total += frame.size();
    }
    EXPECT_EQ(total, flood.size());
}

// started is the time of the chunk that brought a frame's first byte, and completed the time of
// the chunk that brought its last.
TEST(MbapFrameSource, TimesOfRequestsThatStraddleChunks)
{
    // Chunks: start of the first request; its end with the start of the second; the rest.
    // Each request starts with the chunk that brought its first byte.
    auto a = Hex("00 01 00 00 00");
    auto b = Hex("06 11 03 00 6B 00 03 00 02 00 00");
    auto c = Hex("00 09 11 10 00 01 00 01 02 00 0A");
    CMbapFrameSource source(silence);
    source.Append(a.data(), a.size(), t0);
    source.Append(b.data(), b.size(), t0 + 2ms);
    source.Append(c.data(), c.size(), t0 + 5ms);
    CFrame frame;
    ASSERT_TRUE(source.Next(frame, t0 + 5ms));
    EXPECT_EQ(frame.bytes, Hex(readRequest));
    EXPECT_EQ(frame.started, t0);
    EXPECT_EQ(frame.completed, t0 + 2ms);
    ASSERT_TRUE(source.Next(frame, t0 + 5ms));
    EXPECT_EQ(frame.bytes, Hex(writeRequest));
    EXPECT_EQ(frame.started, t0 + 2ms);
    EXPECT_EQ(frame.completed, t0 + 5ms);
}

// 256 is the longest frame, as the flood test below shows. With nothing pending there is no
// deadline. The last byte at t0 + 9ms sets the deadline to t0 + 19ms, so at 18ms the frame is
// still open.
TEST(SilenceFrameSource, FrameEndsOnlyAfterTheSilence)
{
    auto a = Hex("01 03 00 00");
    auto b = Hex("00 0A C5 CD");
    CSilenceFrameSource source(silence, 256);
    EXPECT_FALSE(source.Deadline());
    source.Append(a.data(), a.size(), t0);
    // A pause shorter than the silence keeps the frame open.
    source.Append(b.data(), b.size(), t0 + silence - 1ms);
    EXPECT_EQ(source.Deadline(), t0 + 2 * silence - 1ms);
    CFrame frame;
    EXPECT_FALSE(source.Next(frame, t0 + 2 * silence - 2ms));
    ASSERT_TRUE(source.Next(frame, t0 + 2 * silence - 1ms));
    EXPECT_EQ(frame.bytes, Hex("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(frame.started, t0);
    EXPECT_EQ(frame.completed, t0 + silence - 1ms);
    // Once the frame is taken, nothing is pending and the deadline clears.
    EXPECT_FALSE(source.Deadline());
}

// A pause exactly as long as the silence already ends the first frame.
TEST(SilenceFrameSource, PauseAtTheSilenceSplitsFrames)
{
    auto a = Hex("01 03 00 00 00 0A C5 CD");
    auto b = Hex("02 03 00 00 00 0A C5 FE");
    CSilenceFrameSource source(silence, 256);
    source.Append(a.data(), a.size(), t0);
    // The service thread drains at the deadline before the next bytes arrive.
    EXPECT_EQ(Drain(source, t0 + silence), HexList({"01 03 00 00 00 0A C5 CD"}));
    source.Append(b.data(), b.size(), t0 + silence);
    EXPECT_EQ(Drain(source, t0 + 2 * silence), HexList({"02 03 00 00 00 0A C5 FE"}));
}

// 600 bytes with no pause give two 256-byte frames at once. The last 88 bytes wait for the
// silence.
TEST(SilenceFrameSource, StreamWithoutPauseIsCutAtTheLongestFrame)
{
    std::vector<uint8_t> flood(600);
    for (size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<uint8_t>(i);
    CSilenceFrameSource source(silence, 256);
    source.Append(flood.data(), flood.size(), t0);
    auto now = Drain(source, t0);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], std::vector<uint8_t>(flood.begin(), flood.begin() + 256));
    EXPECT_EQ(now[1], std::vector<uint8_t>(flood.begin() + 256, flood.begin() + 512));
    auto later = Drain(source, t0 + silence);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0], std::vector<uint8_t>(flood.begin() + 512, flood.end()));
}

// Flush makes pending bytes a frame without waiting. With nothing pending, it makes no empty
// frame.
TEST(SilenceFrameSource, FlushLetsOutWhatIsPending)
{
    auto a = Hex("01 03 00");
    CSilenceFrameSource source(silence, 256);
    source.Append(a.data(), a.size(), t0);
    source.Flush();
    EXPECT_EQ(Drain(source, t0), HexList({"01 03 00"}));
    source.Flush();
    EXPECT_TRUE(Drain(source, t0 + silence).empty());
}

// An empty datagram is still a frame. So is one of 65507 bytes, the largest UDP payload over IPv4.
TEST(DatagramFrameSource, EachDatagramIsOneFrame)
{
    const std::vector<std::vector<uint8_t>> datagrams = {
        Hex("01 03 00 00 00 0A C5 CD"), {}, std::vector<uint8_t>(65507, 0x42), Hex("01")};
    CDatagramFrameSource source;
    for (const auto& d : datagrams)
        source.Append(d.data(), d.size(), t0);
    EXPECT_EQ(Drain(source, t0), datagrams);
}

// A rule for the RTU stream tests: function 3 is 8 bytes long, function 16 carries a byte
// count in its 7th byte, nothing else is known.
CRequestLength TestRule(const uint8_t* frame, size_t size)
{
    using S = CRequestLength::Status;
    // Fewer than two bytes do not yet show a function.
    if (size < 2)
        return {S::NeedMore};
    if (frame[1] == 3)
        return {S::Known, 8};
    // Function 16 needs its 7th byte, the byte count. The frame is 7 head bytes, the data and 2
    // CRC bytes: rtuWrite's count of 4 gives 13.
    if (frame[1] == 16)
        return size < 7 ? CRequestLength{S::NeedMore} : CRequestLength{S::Known, 9u + frame[6]};
    // Any other function is left to the silence.
    return {S::NotMine};
}

const char* const rtuRead = "11 03 00 6B 00 03 76 87";
const char* const rtuWrite = "01 10 00 60 00 02 04 00 0A 01 02 55 D4";

// With a rule, the two streams cut both requests at once. Without one they come out together as
// one frame after the silence. Over UDP the whole datagram is one frame, rule or not.
TEST(FrameSourceChoice, EachTransportGetsItsRule)
{
    // Two requests back to back: Modbus/TCP keeps them apart by header, the RTU streams by
    // the requests' lengths (by silence alone without a rule), a datagram is whatever it holds.
    auto two = Hex(readRequest);
    auto second = Hex(writeRequest);
    two.insert(two.end(), second.begin(), second.end());
    auto twoRtu = Hex(rtuRead);
    auto secondRtu = Hex(rtuWrite);
    twoRtu.insert(twoRtu.end(), secondRtu.begin(), secondRtu.end());
    const struct
    {
        Transport transport;
        bool rule;
        const std::vector<uint8_t>& bytes;
        size_t framesAtOnce;
        size_t framesAfterSilence;
    } cases[] = {
        {Transport::ModbusTcp, true, two, 2, 0},  {Transport::RtuTcp, true, twoRtu, 2, 0},
        {Transport::Serial, true, twoRtu, 2, 0},  {Transport::RtuTcp, false, twoRtu, 0, 1},
        {Transport::Serial, false, twoRtu, 0, 1}, {Transport::RtuUdp, true, twoRtu, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(TransportName(c.transport)) + (c.rule ? " with rule" : " without"));
        // nullptr leaves the stream carriers to cut on silence alone.
        auto source = MakeFrameSource(c.transport, silence, c.rule ? RequestLengthRule(TestRule) : nullptr);
        source->Append(c.bytes.data(), c.bytes.size(), t0);
        EXPECT_EQ(Drain(*source, t0).size(), c.framesAtOnce);
        EXPECT_EQ(Drain(*source, t0 + silence).size(), c.framesAfterSilence);
    }
}

// In the bad CRC case the rule says 8 bytes, but the frame is not taken. Its bytes wait for the
// silence with the valid request after them. Likewise nothing after an unknown function is split
// off.
TEST(RtuFrameSource, CutsByLengthAndFallsBackOnSilence)
{
    const std::vector<CCutCase> cases = {
        {"two requests in one chunk",
         {"11 03 00 6B 00 03 76 87 01 10 00 60 00 02 04 00 0A 01 02 55 D4"},
         HexList({rtuRead, rtuWrite}),
         {}},
        {"a request in pieces", {"01 10 00 60", "00 02 04", "00 0A 01 02 55", "D4"}, HexList({rtuWrite}), {}},
        {"a request and the start of the next",
         {"11 03 00 6B 00 03 76 87 01 10 00"},
         HexList({rtuRead}),
         HexList({"01 10 00"})},
        // The bytes are not the request they seemed to start: the silence lets them out whole,
        // with whatever followed them.
        {"bad crc",
         {"11 03 00 6B 00 03 76 88 11 03 00 6B 00 03 76 87"},
         {},
         HexList({"11 03 00 6B 00 03 76 88 11 03 00 6B 00 03 76 87"})},
        {"unknown function", {"01 07 41 E2"}, {}, HexList({"01 07 41 E2"})},
        {"known request after an unknown one",
         {"01 07 41 E2 11 03 00 6B 00 03 76 87"},
         {},
         HexList({"01 07 41 E2 11 03 00 6B 00 03 76 87"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRtuFrameSource source(silence, TestRule);
        for (const char* chunk : c.chunks) {
            auto bytes = Hex(chunk);
            source.Append(bytes.data(), bytes.size(), t0);
        }
        EXPECT_EQ(Drain(source, t0), c.atOnce);
        EXPECT_EQ(Drain(source, t0 + silence), c.afterSilence);
        EXPECT_EQ(source.PendingSize(), 0u);
    }
}

TEST(RtuFrameSource, LongestRequestAndFlood)
{
    // Function 16 with a byte count of 255: the longest request there is, cut at once.
    std::vector<uint8_t> longest = Hex("01 10 00 00 00 7F FF");
    // By TestRule, function 16 with count 255 is 9 + 255 = 264 bytes. The head and data fill all
    // but the 2 CRC bytes.
    longest.resize(MaxRtuRequest - 2, 0x33);
    uint16_t crc = Crc16(longest.data(), longest.size());
    // CRC low byte first, as the frames carry it.
    longest.push_back(static_cast<uint8_t>(crc & 0xFF));
    longest.push_back(static_cast<uint8_t>(crc >> 8));
    CRtuFrameSource source(silence, TestRule);
    source.Append(longest.data(), longest.size(), t0);
    EXPECT_EQ(Drain(source, t0), std::vector<std::vector<uint8_t>>{longest});

    // Bytes that never make a request do not pile up.
    std::vector<uint8_t> flood(1000, 0x07);
    // Function 7 is unknown to TestRule, so no length ever cuts these bytes; pending must still
    // stay within MaxRtuRequest.
    source.Append(flood.data(), flood.size(), t0);
    EXPECT_LE(source.PendingSize(), MaxRtuRequest);
}
