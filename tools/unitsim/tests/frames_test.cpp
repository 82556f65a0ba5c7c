// The unit's framing: the CRC, taking requests apart per carrier, putting replies together.
#include "frames.h"
#include "testbytes.h"

#include <gtest/gtest.h>

using namespace unitsim;

// A CRC over no bytes stays at its starting value 0xFFFF.
TEST(Frames, CrcVectors)
{
    const struct
    {
        const char* bytes;
        uint16_t crc; // sent low byte first
    } cases[] = {
        {"01 03 00 00 00 0A", 0xCDC5},
        {"11 03 00 6B 00 03", 0x8776},
        {"", 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto bytes = Hex(c.bytes);
        EXPECT_EQ(Crc16(bytes.data(), bytes.size()), c.crc);
    }
}

// ParseRequest gives a request or nothing. On the RTU carriers the CRC must match, low byte first,
// and station, function and CRC, four bytes, are the least taken. On Modbus/TCP the protocol id
// must be 0, and the length must equal the bytes after it exactly: 6 for unit, function and four
// data bytes. A length of 1 leaves no function.
TEST(Frames, RequestsByCarrier)
{
    const struct
    {
        const char* name;
        Transport transport;
        const char* frame;
        bool taken;
        uint16_t transactionId;
        uint8_t station;
        uint8_t function;
        const char* data;
    } cases[] = {
        {"rtu", Transport::Serial, "01 03 00 00 00 0A C5 CD", true, 0, 1, 3, "00 00 00 0A"},
        {"rtu over udp", Transport::RtuUdp, "11 03 00 6B 00 03 76 87", true, 0, 0x11, 3, "00 6B 00 03"},
        {"bad crc", Transport::RtuTcp, "01 03 00 00 00 0A C5 CE", false, 0, 0, 0, ""},
        {"crc bytes swapped", Transport::Serial, "01 03 00 00 00 0A CD C5", false, 0, 0, 0, ""},
        {"too short for a request", Transport::Serial, "01 03", false, 0, 0, 0, ""},
        {"station and function only", Transport::Serial, "01 07 41 E2", true, 0, 1, 7, ""},
        {"modbus/tcp", Transport::ModbusTcp, "12 34 00 00 00 06 01 03 00 00 00 0A", true, 0x1234, 1, 3,
         "00 00 00 0A"},
        {"modbus/tcp protocol 1", Transport::ModbusTcp, "12 34 00 01 00 06 01 03 00 00 00 0A", false, 0, 0, 0,
         ""},
        {"modbus/tcp length too long", Transport::ModbusTcp, "12 34 00 00 00 07 01 03 00 00 00 0A", false, 0,
         0, 0, ""},
        {"modbus/tcp length too short", Transport::ModbusTcp, "12 34 00 00 00 05 01 03 00 00 00 0A", false, 0,
         0, 0, ""},
        {"modbus/tcp without function", Transport::ModbusTcp, "12 34 00 00 00 01 01", false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = ParseRequest(c.transport, Hex(c.frame));
        ASSERT_EQ(request.has_value(), c.taken);
        if (!request)
            continue;
        // The RTU carriers carry no transaction id, so theirs is 0.
        EXPECT_EQ(request->transactionId, c.transactionId);
        EXPECT_EQ(request->station, c.station);
        EXPECT_EQ(request->function, c.function);
        EXPECT_EQ(request->data, Hex(c.data));
    }
}

TEST(Frames, RepliesByCarrier)
{
    const auto pdu = Hex("03 02 00 2A");
    // The RTU carriers drop the transaction id and append the CRC. Modbus/TCP puts it in the
    // header with length 5, the unit plus four bytes.
    EXPECT_EQ(FrameReply(Transport::Serial, 0x1234, 1, pdu), Hex("01 03 02 00 2A 39 9B"));
    EXPECT_EQ(FrameReply(Transport::RtuUdp, 0x1234, 1, pdu), Hex("01 03 02 00 2A 39 9B"));
    EXPECT_EQ(FrameReply(Transport::ModbusTcp, 0x1234, 1, pdu), Hex("12 34 00 00 00 05 01 03 02 00 2A"));

    // A reply of more than 255 bytes after the header needs the length's high byte.
    std::vector<uint8_t> words = {0x03, 254};
    words.resize(2 + 254, 0x5A);
    // Function, count and 254 bytes make 256, and the unit makes 257 = 0x0101, so both length
    // bytes are 01.
    auto frame = FrameReply(Transport::ModbusTcp, 7, 1, words);
    ASSERT_EQ(frame.size(), 6u + 257u);
    EXPECT_EQ(frame[4], 0x01);
    EXPECT_EQ(frame[5], 0x01);
}

// Lengths exclude the CRC and 0 means not yet known. Function 3 with count 4 gives 3 + 4 = 7; 0x45
// with 0x21 gives 3 + 33 = 0x24; 0x5E with FF gives 258. For 0x48 sub-function 3 it is 6 + 3 = 9.
// For 0x49 sub-function 2 the bytes at offsets 4 and 5, 2 and 3, multiply to 6 after six bytes,
// giving 12. Unknown sub-functions give 0.
TEST(Frames, ReplyLengthRule)
{
    const struct
    {
        const char* reply;
        size_t length;
    } cases[] = {
        {"01 83 02", 3},
        {"01 05 00 06", 6},
        {"01 06 00 30", 6},
        {"01 0F 00 08", 6},
        {"01 10 00 60", 6},
        {"01 5F 00 08", 6},
        {"01 60 00 07", 6},
        {"01 03 04 12", 7},
        {"01 45 21 01", 0x24},
        {"01 5E FF", 258},
        {"01 03", 0},
        // File transfer: by sub-function, a read's byte count at offset 5.
        {"01 48 01", 8},
        {"01 48 02", 5},
        {"01 48 03 00 00 03", 9},
        {"01 48 06", 8},
        {"01 48 09", 0},
        // History sessions: records times bytes per record after six bytes.
        {"01 49 01", 17},
        {"01 49 02 01 02 03", 12},
        {"01 49 03", 4},
        {"01 49 05", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The reply's head as written, the rest of it zeros.
        auto bytes = Hex(c.reply);
        // Padding lets the rule read any byte it needs without running past the buffer.
        if (bytes.size() < c.length)
            bytes.resize(c.length);
        EXPECT_EQ(ReplyLengthByRule(bytes.data(), bytes.size()), c.length);
    }
}
