// Frame cutting with made-up clocks: what becomes one request, and when.
#include "framesource.h"
#include "testbytes.h"

#include <gtest/gtest.h>

using namespace unitsim;
using namespace std::chrono_literals;

namespace {

const Clock::time_point t0 = Clock::time_point() + 1000s;
constexpr auto silence = 10ms;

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

struct CMbapCase
{
    const char* name;
    std::vector<const char*> chunks;                // all arrive at t0
    std::vector<std::vector<uint8_t>> atOnce;       // frames before any silence
    std::vector<std::vector<uint8_t>> afterSilence; // frames the silence lets out
};

const char* const readRequest = "00 01 00 00 00 06 11 03 00 6B 00 03";
const char* const writeRequest = "00 02 00 00 00 09 11 10 00 01 00 01 02 00 0A";

std::vector<uint8_t> LongestMbapRequest()
{
    // Length 254: unit id, function 0x10 and 252 bytes more.
    std::vector<uint8_t> frame = Hex("00 07 00 00 00 FE 01 10");
    frame.resize(CMbapFrameSource::MaxFrame, 0x5A);
    return frame;
}

} // namespace

TEST(MbapFrameSource, CutsByHeaderLength)
{
    const std::vector<CMbapCase> cases = {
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
        {"length 255 is longer than any request",
         {"00 01 00 00 00 FF 11 03"},
         {},
         HexList({"00 01 00 00 00 FF 11 03"})},
        {"length above 255 (high byte set)",
         {"00 01 00 00 01 06 11 03 00 6B 00 03"},
         {},
         HexList({"00 01 00 00 01 06 11 03 00 6B 00 03"})},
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
    EXPECT_FALSE(source.Deadline());
}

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

TEST(DatagramFrameSource, EachDatagramIsOneFrame)
{
    const std::vector<std::vector<uint8_t>> datagrams = {
        Hex("01 03 00 00 00 0A C5 CD"), {}, std::vector<uint8_t>(65507, 0x42), Hex("01")};
    CDatagramFrameSource source;
    for (const auto& d : datagrams)
        source.Append(d.data(), d.size(), t0);
    EXPECT_EQ(Drain(source, t0), datagrams);
}

TEST(FrameSourceChoice, EachTransportGetsItsRule)
{
    // Two requests back to back: Modbus/TCP keeps them apart by header, the RTU streams
    // (no pause between them) take them as one, a datagram is whatever it holds.
    auto two = Hex(readRequest);
    auto second = Hex(writeRequest);
    two.insert(two.end(), second.begin(), second.end());
    const struct
    {
        Transport transport;
        size_t framesAtOnce;
        size_t framesAfterSilence;
    } cases[] = {
        {Transport::ModbusTcp, 2, 0},
        {Transport::RtuTcp, 0, 1},
        {Transport::Serial, 0, 1},
        {Transport::RtuUdp, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TransportName(c.transport));
        auto source = MakeFrameSource(c.transport, silence);
        source->Append(two.data(), two.size(), t0);
        EXPECT_EQ(Drain(*source, t0).size(), c.framesAtOnce);
        EXPECT_EQ(Drain(*source, t0 + silence).size(), c.framesAfterSilence);
    }
}
