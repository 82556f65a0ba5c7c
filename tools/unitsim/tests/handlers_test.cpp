// The unit's answers, request by request: each request and its reply written out byte by byte
// with their CRCs, as a client on a serial line sends and receives them.
#include "frames.h"
#include "handlers.h"
#include "testbytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace unitsim;

namespace {

// Where a reply (with its CRC) ends by the reply-length table clients frame replies with; 0
// when the table finds no end within the reply.
size_t FramedLength(const std::vector<uint8_t>& reply)
{
    size_t length = ReplyLengthByRule(reply.data(), reply.size());
    // A nonzero rule length gets the two CRC bytes added: a rule length of 7 frames 9 bytes. A
    // zero stays zero, so a test that compares the result with the reply's size fails instead of
    // matching a 2-byte frame.
    return length ? length + 2 : 0;
}

// Laid out field by field, so that a loader fault cannot hide a handler fault.
CUnitModel TestUnit()
{
    // Each case builds its model from this function, so a write in one case never shows in the
    // next.
    CUnitModel m;
    m.words[0x0010] = 0x1234;
    m.words[0x0011] = 0xABCD;
    // The value spans words 0x20 and 0x21; the "long as two words" case reads both words and
    // expects the bytes in the same order as this literal.
    m.SetLong(0x0020, 0x12345678);
    // Bits 5, 7 and 12 are set. The "write bits" check below expects bit 12 to read 0 afterwards,
    // which shows that a multi-bit write clears bits as well as setting them.
    m.bits[0x0005] = m.bits[0x0007] = m.bits[0x000C] = 1;
    m.strings[0x0200] = "Pump 1";
    m.PackText(0x0300, "Hi!");
    // With 0x300 listed here, functions 3 and 4 read the same address in different forms. The
    // string at 0x200 is not listed, so function 3 reads it as a plain word.
    m.oscStrings.insert(0x0300);
    auto& area = m.areas[2];
    // The fill stores the low byte of each index, so bytes 0x100 and 0x101 would hold 0x00 and
    // 0x01.
    for (size_t i = 0; i < 0x102; ++i)
        area.push_back(static_cast<uint8_t>(i));
    // This sets byte 0x100 apart from byte 0 and byte 1. A memory read at offset 0x100 therefore
    // returns a value that a read of either low offset cannot give.
    area[0x100] = 0xEE;
    m.lists[0x0040] = CChoiceList{1, 4, 2, {"Off ", "Man ", "Auto"}};
    CPresentation flow;
    flow.type = 5;
    flow.text2 = "Flow";
    flow.text4 = "m3/h";
    flow.decimals = 2;
    flow.limits = {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0xC8, 0x42}}; // 0.0f, 100.0f
    flow.value = {0x1F, 0x85, 0x45, 0x41};                              // 12.345f
    // Presentations are keyed by a flag and an address. The "analog flag decides" case asks for
    // 0x50 with the other flag and expects a refusal.
    m.presentations[{true, 0x0050}] = flow;
    CPresentation running;
    running.type = 8;
    running.states = {{"Run", "Stop"}};
    running.value = {1};
    m.presentations[{false, 0x0005}] = running;
    // Reference numbers 7 and 8 resolve to word 0x10 and bit 5. Reference 9 has no entry, so the
    // by-reference cases that use it expect exceptions.
    m.references[7] = {VariableKind::Word, 0x0010};
    m.references[8] = {VariableKind::Bit, 0x0005};
    return m;
}

// The whole RTU reply the unit sends to an RTU request; empty when it sends none.
std::vector<uint8_t> ExchangeRtu(CUnitModel& model, const std::vector<uint8_t>& frame)
{
    auto request = ParseRequest(Transport::Serial, frame);
    // An unparsed frame gets no reply. The empty result then fails the size checks of the calling
    // test instead of being mistaken for an answer.
    if (!request)
        return {};
    // The view points into request->data, so the request has to outlive the Handle call.
    CRequest view{request->station, request->function, request->data.data(), request->data.size()};
    CAnswer answer;
    UnitHandlers().Handle(view, model, answer);
    // The PDU is built for the request's function code, whether the answer holds data or an
    // exception.
    return FrameReply(Transport::Serial, 0, request->station, answer.Pdu(request->function));
}

} // namespace

TEST(Handlers, RepliesByteForByte)
{
    const struct
    {
        const char* name;
        const char* request;
        const char* reply;
    } cases[] = {
        {"words", "01 04 00 10 00 02 70 0E", "01 04 04 12 34 AB CD 01 97"},
        {"long as two words", "01 03 00 20 00 02 C5 C1", "01 03 04 12 34 56 78 81 07"},
        {"word count 0", "01 04 00 10 00 00 F1 CF", "01 84 03 03 01"},
        {"word count 128", "01 03 00 10 00 80 45 AF", "01 83 03 01 31"},
        {"words past the end", "01 04 FF FF 00 02 71 EF", "01 84 02 C2 C1"},
        {"last word", "01 04 FF FF 00 01 31 EE", "01 04 02 00 00 B9 30"},
        {"bits", "01 01 00 00 00 10 3D C6", "01 01 02 A0 10 C0 30"},
        {"bits from 5", "01 01 00 05 00 03 6C 0A", "01 01 01 05 91 8B"},
        {"bit count 2041", "01 01 00 00 07 F9 FE 78", "01 81 03 00 51"},
        {"bits past the end", "01 01 FF FF 00 02 BD EF", "01 81 02 C1 91"},
        {"set bit", "01 05 00 06 FF 00 6C 3B", "01 05 00 06 FF 00 6C 3B"},
        {"bit value 1234", "01 05 00 06 12 34 20 BC", "01 85 03 02 91"},
        {"write word", "01 06 00 30 BE EF B9 E9", "01 06 00 30 BE EF B9 E9"},
        {"write bits", "01 0F 00 08 00 0A 02 CD 01 71 20", "01 0F 00 08 00 0A 54 0E"},
        {"bits byte count short", "01 0F 00 08 00 0A 01 CD 7F 01", "01 8F 03 04 31"},
        {"write words", "01 10 00 60 00 02 04 00 0A 01 02 55 D4", "01 10 00 60 00 02 41 D6"},
        {"write two longs", "01 10 00 60 00 04 08 00 01 00 02 FF FF FF FE 9F AE", "01 10 00 60 00 04 C1 D4"},
        {"words byte count odd", "01 10 00 60 00 02 03 00 0A 01 32 E0", "01 90 03 0C 01"},
        {"write past the end", "01 10 FF FF 00 02 04 00 00 00 00 F9 5F", "01 90 02 CD C1"},
        {"read string", "01 04 02 00 00 01 30 72", "01 04 06 50 75 6D 70 20 31 24 6B"},
        {"write string",
         "01 10 02 00 00 3F 4F 4B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 17 99",
         "01 10 02 00 00 3F 81 A1"},
        {"read OS-C string", "01 03 03 00 00 01 84 4E", "01 03 03 48 69 21 2B D0"},
        {"function 4 at an OS-C string", "01 04 03 00 00 01 31 8E", "01 04 02 48 69 4F 1E"},
        {"function 3 at a string", "01 03 02 00 00 01 85 B2", "01 03 02 00 00 B8 44"},
        {"string form elsewhere",
         "01 10 00 70 00 3F 4F 4B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 36 FA",
         "01 90 03 0C 01"},
        {"list page 1", "01 04 00 40 00 FF B1 9E", "01 04 0D 01 80 00 00 04 4F 66 66 20 4D 61 6E 20 E4 EC"},
        {"list page 2", "01 04 00 40 00 FE 70 5E", "01 04 09 01 00 00 00 04 41 75 74 6F C2 44"},
        {"list page 3", "01 04 00 40 00 FD 30 5F", "01 84 03 03 01"},
        {"no list", "01 04 00 41 00 FF E0 5E", "01 04 05 2E 2E 2E 2E 2E D8 C9"},
        {"sequence 256", "01 04 00 40 01 00 F0 4E", "01 84 03 03 01"},
        {"memory", "01 63 04 00 06 03 87 53", "01 63 03 04 05 06 07 15"},
        {"memory offset low byte first", "01 63 00 01 06 01 56 62", "01 63 01 EE 70 1A"},
        {"memory unknown area", "01 63 00 00 09 01 02 52", "01 E3 02 E8 F1"},
        {"memory area byte below 4", "01 63 00 00 03 01 04 F2", "01 E3 02 E8 F1"},
        {"memory size 0", "01 63 00 00 06 00 C6 62", "01 E3 03 29 31"},
        {"memory past the area", "01 63 00 01 06 03 D7 A3", "01 E3 02 E8 F1"},
        {"words by reference", "01 5E 00 07 00 02 98 07", "01 5E 04 12 34 AB CD 0D 6D"},
        {"bits by reference", "01 5D 00 08 00 03 2D C4", "01 5D 01 05 51 99"},
        {"unknown reference", "01 5E 00 09 00 01 B9 C5", "01 DE 02 F8 61"},
        {"word reference as bits", "01 5D 00 07 00 01 9C 06", "01 DD 02 F8 91"},
        {"count before reference", "01 5E 00 09 00 00 78 05", "01 DE 03 39 A1"},
        {"write word by reference", "01 60 00 07 00 01 02 55 AA 1F EC", "01 60 00 07 00 01 F1 C3"},
        {"write bit by reference", "01 5F 00 08 00 01 01 00 9F 53", "01 5F 00 08 00 01 D5 C5"},
        {"all parameters", "01 45 01 00 50 01 01 02 03 04 05 06 07 08 00 53 3B",
         "01 45 21 01 05 02 46 6C 6F 77 00 83 04 6D 33 2F 68 00 05 02 06 07 00 00 00 00 00 00 C8 42 08 1F 85 "
         "45 41 00 F7 E1"},
        {"value text set", "01 45 01 00 50 01 01 05 08 00 C9 30",
         "01 45 0A 01 05 05 02 08 1F 85 45 41 00 3C E8"},
        {"two-state", "01 45 01 00 05 00 01 03 08 00 18 F4",
         "01 45 0F 01 08 03 52 75 6E 00 53 74 6F 70 00 08 01 00 D3 CB"},
        {"no parameters here", "01 45 01 00 51 01 01 00 D4 7E", "01 C5 02 F2 91"},
        {"sub-function 2", "01 45 02 00 50 01 01 00 D5 B1", "01 C5 01 B2 90"},
        {"not ascending", "01 45 01 00 50 01 02 01 00 B2 0F", "01 C5 03 33 51"},
        {"parameter 9", "01 45 01 00 50 01 09 00 D2 42", "01 45 02 89 00 CA 9C"},
        {"analog flag decides", "01 45 01 00 50 00 01 00 84 42", "01 C5 02 F2 91"},
        {"function 7", "01 07 41 E2", "01 87 01 82 30"},
        {"function 2", "01 02 00 00 00 01 B9 CA", "01 82 01 81 60"},
    };
    // Every case gets a fresh model, so write cases cannot change what later read cases see.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitModel model = TestUnit();
        auto reply = ExchangeRtu(model, Hex(c.request));
        EXPECT_EQ(reply, Hex(c.reply));
        // A client frames every reply by the reply-length rule and the CRC that follows.
        ASSERT_GE(reply.size(), 5u);
        // The length rule has to reach exactly the start of the CRC: a rule length of 7 plus 2
        // gives a 9-byte reply.
        EXPECT_EQ(ReplyLengthByRule(reply.data(), reply.size()) + 2, reply.size());
        EXPECT_EQ(FramedLength(reply), reply.size());
        EXPECT_TRUE(RtuCrcGood(reply.data(), reply.size()));
    }
}

TEST(Handlers, WritesReachTheMemory)
{
    const struct
    {
        const char* name;
        const char* request;
        // The check runs on the model after the exchange, so each case can look at just the memory
        // its request touched.
        std::function<bool(const CUnitModel&)> check;
    } cases[] = {
        {"set bit", "01 05 00 06 FF 00 6C 3B", [](const CUnitModel& m) { return m.bits[6] == 1; }},
        {"refused bit value changes nothing", "01 05 00 05 12 34 D0 BC",
         [](const CUnitModel& m) { return m.bits[5] == 1; }},
        {"write word", "01 06 00 30 BE EF B9 E9",
         [](const CUnitModel& m) { return m.words[0x30] == 0xBEEF; }},
        // 0xCD, 0x01: bits 8 to 17 are 1 0 1 1 0 0 1 1, 1 0, least significant first.
        {"write bits", "01 0F 00 08 00 0A 02 CD 01 71 20",
         [](const CUnitModel& m) {
             // These are the ten bits the request writes, starting at bit 8.
             const uint8_t want[] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
             for (size_t i = 0; i < std::size(want); ++i) {
                 if (m.bits[8 + i] != want[i])
                     return false;
             }
             // Bit 18 comes right after the ten written bits. It reads 0 only if the write stopped
             // at its count.
             return m.bits[18] == 0;
         }},
        {"write two longs", "01 10 00 60 00 04 08 00 01 00 02 FF FF FF FE 9F AE",
         [](const CUnitModel& m) { return m.Long(0x60) == 0x00010002 && m.Long(0x62) == 0xFFFFFFFE; }},
        {"refused write changes nothing", "01 10 00 60 00 02 03 00 0A 01 32 E0",
         [](const CUnitModel& m) { return m.words[0x60] == 0 && m.words[0x61] == 0; }},
        {"write string",
         "01 10 02 00 00 3F 4F 4B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 "
         "17 99",
         [](const CUnitModel& m) { return m.strings.at(0x200) == "OK"; }},
        {"write word by reference", "01 60 00 07 00 01 02 55 AA 1F EC",
         [](const CUnitModel& m) { return m.words[0x10] == 0x55AA && m.words[0x11] == 0xABCD; }},
        {"write bit by reference", "01 5F 00 08 00 01 01 00 9F 53",
         [](const CUnitModel& m) { return m.bits[5] == 0 && m.bits[7] == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitModel model = TestUnit();
        // Refused writes still get an exception reply, so a non-empty reply is expected in every
        // case, including those that change nothing.
        ASSERT_FALSE(ExchangeRtu(model, Hex(c.request)).empty());
        EXPECT_TRUE(c.check(model));
    }
}

TEST(Handlers, RequestLengthFromTheFirstBytes)
{
    using S = CRequestLength::Status;
    // This builds a parameter list of 32 entries with no terminating byte. The reader is expected
    // to give up on it with NotMine rather than wait for more bytes.
    std::string parameters32 = "01 45 01 00 50 01";
    for (int i = 1; i <= 32; ++i)
        parameters32 += " 01";
    const struct
    {
        const char* name;
        std::string start; // the first bytes of a request on the line
        S status;
        size_t length;
    } cases[] = {
        {"station alone", "01", S::NeedMore, 0},
        {"read words", "01 04", S::Known, 8},
        {"read memory", "01 63", S::Known, 8},
        {"write words before the byte count", "01 10 00 60 00 02", S::NeedMore, 0},
        {"write words", "01 10 00 60 00 02 04", S::Known, 13},
        {"write bits", "01 0F 00 08 00 0A 02", S::Known, 11},
        {"write by reference", "01 5F 00 08 00 01 01", S::Known, 10},
        // A string variable's write form has no byte count: the address decides.
        {"string write at a string", "01 10 02 00 00 3F", S::Known, 71},
        {"string form before the count", "01 10 02 00 00", S::NeedMore, 0},
        {"same form elsewhere", "01 10 00 70 00 3F 4F", S::Known, 9 + 0x4F},
        {"words at a string", "01 10 02 00 00 02 04", S::Known, 13},
        {"parameters", "01 45 01 00 50 01 01 05 08 00", S::Known, 12},
        {"parameters, list not ended yet", "01 45 01 00 50 01 01 05", S::NeedMore, 0},
        {"parameters, list never ends", parameters32, S::NotMine, 0},
        {"unknown function", "01 07", S::NotMine, 0},
    };
    // One model serves all cases, because RequestLength only reads it. The model is needed because
    // the string at 0x200 changes how a write request is measured.
    CUnitModel model = TestUnit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = Hex(c.start);
        // At a string address, the byte at index 5 counts the data directly: 6 header bytes plus
        // 0x3F plus 2 CRC bytes gives 71. Elsewhere the byte at index 6 is the byte count: 7 plus
        // 0x4F plus 2 gives 9 + 0x4F.
        auto length = UnitHandlers().RequestLength(bytes.data(), bytes.size(), model);
        EXPECT_EQ(length.status, c.status);
        // The length is compared only when the status is Known; otherwise the bytes field carries
        // no meaning for these cases.
        if (c.status == S::Known) {
            EXPECT_EQ(length.bytes, c.length);
        }
    }
}

TEST(Handlers, LargestRepliesStillFollowTheRule)
{
    // A reply's byte count is one byte: the largest reads fill it, one more is refused.
    const struct
    {
        const char* name;
        std::vector<uint8_t> request; // without CRC
        // 127 words fill 254 bytes. 2040 bits fill 2040 / 8 = 255 bytes. 128 words would need 256
        // bytes, more than a one-byte count can hold, so that request is refused.
        size_t replyLength;           // ahead of the CRC; 3 for an exception
    } cases[] = {
        {"127 words", {1, 3, 0, 0, 0, 127}, 3 + 254},
        {"128 words", {1, 3, 0, 0, 0, 128}, 3},
        {"2040 bits", {1, 1, 0, 0, 0x07, 0xF8}, 3 + 255},
        {"255 memory bytes", {1, 0x63, 0, 0, 6, 255}, 3 + 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitModel model = TestUnit();
        auto frame = c.request;
        uint16_t crc = Crc16(frame.data(), frame.size());
        // The CRC is appended low byte first, then high byte, the same order as the CRCs in the
        // byte-for-byte cases.
        frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<uint8_t>(crc >> 8));
        auto reply = ExchangeRtu(model, frame);
        ASSERT_EQ(reply.size(), c.replyLength + 2);
        EXPECT_EQ(ReplyLengthByRule(reply.data(), reply.size()), c.replyLength);
        EXPECT_EQ(FramedLength(reply), reply.size());
        EXPECT_TRUE(RtuCrcGood(reply.data(), reply.size()));
    }
}

TEST(Handlers, ShortAndOddRequestsAreRefusedSafely)
{
    // Every function the unit knows, cut short or padded, with a good CRC: each gets a reply
    // the rule frames (an exception when the form is broken), and nothing is read past the
    // request (the sanitizer build checks that).
    const uint8_t functions[] = {1, 3, 4, 5, 6, 15, 16, 0x45, 0x5D, 0x5E, 0x5F, 0x60, 0x63};
    // That is 13 functions times 10 sizes times 3 fill bytes, 390 frames in all.
    for (uint8_t function : functions) {
        for (size_t size = 0; size <= 9; ++size) {
            for (uint8_t fill : {0x00, 0x01, 0xFF}) {
                SCOPED_TRACE(testing::Message()
                             << "function " << int(function) << ", " << size << " bytes of " << int(fill));
                std::vector<uint8_t> frame = {1, function};
                // The station and function are followed by size copies of the fill byte. At size 0
                // the frame carries only the function code.
                frame.resize(2 + size, fill);
                uint16_t crc = Crc16(frame.data(), frame.size());
                frame.push_back(static_cast<uint8_t>(crc & 0xFF));
                frame.push_back(static_cast<uint8_t>(crc >> 8));
                CUnitModel model = TestUnit();
                auto reply = ExchangeRtu(model, frame);
                ASSERT_GE(reply.size(), 5u);
                // Framing by the length rule must reach exactly the end of the reply, even when
                // the request was malformed.
                EXPECT_EQ(FramedLength(reply), reply.size());
            }
        }
    }
}
