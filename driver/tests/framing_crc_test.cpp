// The CRC-16 of RTU frames: vectors worked out by hand, and the whole length of the longest
// reply counted.
#include "framing_support.h"

#include "jbuscrc.h"

using namespace framingtest;

namespace {

struct CrcCase
{
    const char* what;
    Bytes frame;
    uint16_t crc; // as a number; on the wire low byte first
};

TEST(FramingCrc, Vectors)
{
    Bytes longReply = Hex("01 04 FF");
    for (int i = 0; i < 255; ++i)
        longReply.push_back(uint8_t(i));
    const CrcCase cases[] = {
        {"empty", {}, 0xFFFF},
        {"read 10 registers", Hex("01 03 00 00 00 0A"), 0xCDC5},
        {"read 3 registers of station 17", Hex("11 03 00 6B 00 03"), 0x8776},
        {"reply of 258 bytes ahead of the CRC", longReply, 0x0CFA},
    };
    for (const CrcCase& c : cases) {
        EXPECT_EQ(ComputeJBusCrc(c.frame.data(), c.frame.size()), c.crc) << c.what;
        EXPECT_EQ(BitwiseCrc(c.frame.data(), c.frame.size()), c.crc) << c.what;
    }
}

TEST(FramingCrc, EveryByteOfALongFrameCounts)
{
    // A frame followed by its own CRC leaves 0: true only when all 260 bytes are covered.
    Bytes frame = Hex("01 04 FF");
    for (int i = 0; i < 255; ++i)
        frame.push_back(uint8_t(255 - i));
    Bytes sent = WithCrc(frame);
    ASSERT_EQ(sent.size(), 260u);
    EXPECT_EQ(ComputeJBusCrc(sent.data(), sent.size()), 0);
    // A change in the last data byte changes the CRC.
    Bytes changed = frame;
    changed.back() ^= 1;
    EXPECT_NE(ComputeJBusCrc(changed.data(), changed.size()), ComputeJBusCrc(frame.data(), frame.size()));
}

TEST(FramingCrc, RequestCrcIsFilledInLowByteFirst)
{
    CScriptedLine line;
    ASSERT_TRUE(line.Installed());
    line.Reply(WithCrc(Hex("01 03 02 12 34")));
    Bytes request = Request("01 03 00 00 00 01");
    uint8_t reply[PELLIN_MAX_REPLY];
    uint32_t length = 0;
    ASSERT_TRUE(PellinJBusRequest(line.Line(), request.data(), uint32_t(request.size()), reply, &length, 0))
        << std::hex << GetLastError();
    ASSERT_EQ(line.Writes().size(), 1u);
    EXPECT_EQ(ToHex(line.Writes()[0]), "01 03 00 00 00 01 84 0A");
    // The caller's buffer carries it too.
    EXPECT_EQ(ToHex(request), "01 03 00 00 00 01 84 0A");
}

} // namespace
