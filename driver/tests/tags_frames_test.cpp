// Request frames of every tag-access export, byte for byte as the unit expects them. Each
// expected frame is written out by hand from the protocol's tables, its CRC included, and
// captured from the driver through the alternate I/O table.
#include "tags_support.h"

#include <functional>
#include <string>

using namespace tagtest;

namespace {

// One export call, the unit's canned answers to it, and the frames it must produce, compared byte
// for byte, CRC included.
struct CFrameCase
{
    const char* name;
    std::function<int(PellinHandle)> call;
    std::vector<Bytes> replies;  // what the unit answers, in order
    std::vector<Bytes> expected; // the requests it must see
};

// Output buffers shared by the cases; 2048 values cover the 2040-bit read, and 256 bytes cover
// every text and memory read.
int32_t g_values[2048];
char g_text[256];
char16_t g_wide[256];
uint8_t g_tagMemory[256];

// A reply payload of count zero bytes, sized to what the request asks for: 3 words give 6, 2040
// bits give 255.
Bytes Zeros(size_t count)
{
    return Bytes(count, 0);
}

// A choice list page: first, flags, two unused bytes, width, items.
Bytes ChoicePage(uint8_t flags, const std::string& items, uint8_t width)
{
    // Items come after the five header bytes. The first page carries flags 0x80 and the second
    // 0x00, and with these replies the expected frames show exactly two requests.
    Bytes data{'0', flags, 0, 0, width};
    data.insert(data.end(), items.begin(), items.end());
    // The page comes back as station 1, function 0x04, the reply to the read that asked for it.
    return CountedReply(1, 0x04, data);
}

std::vector<CFrameCase> FrameCases()
{
    // These are static so the lambdas below, which capture nothing, can point at arrays of static
    // storage.
    static const int32_t bits[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    // -2 goes out as FF FF FF FE, and each long is split high word first.
    static const int32_t longs[] = {0x01020304, -2};
    // 0x1FFFF keeps its low 16 bits and goes out as FF FF.
    static const int32_t words[] = {1, 0xABCD, 0x1FFFF};
    static const int32_t words2[] = {0x0102, 0x0304};
    static const int32_t long1[] = {0x11223344};
    static const int32_t seven[] = {7};
    static const int32_t zero[] = {0};
    static const int32_t one[] = {1};
    static const int32_t word1234[] = {0x1234};
    static const int32_t class20[] = {1, 2, 3};

    // Each case needs its own reply function: a counted reply for reads and a fixed reply echoing
    // the function for writes.
    return {
        {"read bits",
         [](PellinHandle h) { return PellinReadAbsolute(h, 1, PELLIN_UNIT_BIT, 0x0010, 10, g_values, 0); },
         {CountedReply(1, 0x01, Zeros(2))},
         {{0x01, 0x01, 0x00, 0x10, 0x00, 0x0A, 0xBD, 0xC8}}},
        {"read words",
         [](PellinHandle h) { return PellinReadAbsolute(h, 1, PELLIN_UNIT_WORD, 0x1000, 3, g_values, 0); },
         {CountedReply(1, 0x04, Zeros(6))},
         {{0x01, 0x04, 0x10, 0x00, 0x00, 0x03, 0xB4, 0xCB}}},
        {"read longs: two registers each",
         [](PellinHandle h) { return PellinReadAbsolute(h, 2, PELLIN_UNIT_LONG, 0x0400, 2, g_values, 0); },
         {CountedReply(2, 0x04, Zeros(8))},
         {{0x02, 0x04, 0x04, 0x00, 0x00, 0x04, 0xF0, 0xCA}}},
        {"read bits by reference",
         [](PellinHandle h) { return PellinReadByHRef(h, 1, PELLIN_UNIT_BIT, 0x0123, 4, g_values, 0); },
         {CountedReply(1, 0x5D, Zeros(1))},
         {{0x01, 0x5D, 0x01, 0x23, 0x00, 0x04, 0x1D, 0xF2}}},
        {"read words by reference",
         [](PellinHandle h) { return PellinReadByHRef(h, 1, PELLIN_UNIT_WORD, 0x0456, 2, g_values, 0); },
         {CountedReply(1, 0x5E, Zeros(4))},
         {{0x01, 0x5E, 0x04, 0x56, 0x00, 0x02, 0xC8, 0xE6}}},
        {"read longs by reference",
         [](PellinHandle h) { return PellinReadByHRef(h, 1, PELLIN_UNIT_LONG, 0x0456, 2, g_values, 0); },
         {CountedReply(1, 0x5E, Zeros(8))},
         {{0x01, 0x5E, 0x04, 0x56, 0x00, 0x04, 0x48, 0xE4}}},
        {"long reader: 127 words",
         [](PellinHandle h) {
             // 127 words, the most one reply carries: count 0x7F, reply 254 bytes.
             return PellinReadAbsoluteLong(h, 1, PELLIN_UNIT_WORD, 0x2000, 127, g_values, 0);
         },
         {CountedReply(1, 0x04, Zeros(254))},
         {{0x01, 0x04, 0x20, 0x00, 0x00, 0x7F, 0xBA, 0x2A}}},
        {"long reader: 2040 bits",
         [](PellinHandle h) {
             // 2040 bits, count 0x07F8, pack into a 255-byte reply: 2040 / 8.
             return PellinReadAbsoluteLong(h, 1, PELLIN_UNIT_BIT, 0x0000, 2040, g_values, 0);
         },
         {CountedReply(1, 0x01, Zeros(255))},
         {{0x01, 0x01, 0x00, 0x00, 0x07, 0xF8, 0x3F, 0xB8}}},
        {"long reader: 63 longs",
         [](PellinHandle h) {
             // 63 longs become 126 registers (0x7E) and a 252-byte reply.
             return PellinReadAbsoluteLong(h, 1, PELLIN_UNIT_LONG, 0x0400, 63, g_values, 0);
         },
         {CountedReply(1, 0x04, Zeros(252))},
         {{0x01, 0x04, 0x04, 0x00, 0x00, 0x7E, 0x71, 0x1A}}},
        {"write one bit of value 7: function 5 with FF00",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, PELLIN_UNIT_BIT, 0x0005, 1, seven, 0); },
         {FixedReply(1, 0x05)},
         {{0x01, 0x05, 0x00, 0x05, 0xFF, 0x00, 0x9C, 0x3B}}},
        {"write one bit of value 0",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, PELLIN_UNIT_BIT, 0x0005, 1, zero, 0); },
         {FixedReply(1, 0x05)},
         {{0x01, 0x05, 0x00, 0x05, 0x00, 0x00, 0xDD, 0xCB}}},
        {"write one word: function 6",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, PELLIN_UNIT_WORD, 0x0100, 1, word1234, 0); },
         {FixedReply(1, 0x06)},
         {{0x01, 0x06, 0x01, 0x00, 0x12, 0x34, 0x85, 0x41}}},
        {"write 10 bits: packed, least significant first",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, PELLIN_UNIT_BIT, 0x0020, 10, bits, 0); },
         {FixedReply(1, 0x0F)},
         {{0x01, 0x0F, 0x00, 0x20, 0x00, 0x0A, 0x02, 0x0D, 0x03, 0xA6, 0xC9}}},
        {"write 2 longs: 4 registers, 8 bytes, most significant first",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, PELLIN_UNIT_LONG, 0x0400, 2, longs, 0); },
         {FixedReply(1, 0x10)},
         {{0x01, 0x10, 0x04, 0x00, 0x00, 0x04, 0x08, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0x6B,
           0x55}}},
        {"write 3 words: high byte first, beyond 16 bits cut",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, PELLIN_UNIT_WORD, 0x0010, 3, words, 0); },
         {FixedReply(1, 0x10)},
         {{0x01, 0x10, 0x00, 0x10, 0x00, 0x03, 0x06, 0x00, 0x01, 0xAB, 0xCD, 0xFF, 0xFF, 0x6A, 0xBE}}},
        {"write one bit by reference: function 95 with a byte count",
         [](PellinHandle h) { return PellinWriteByHRef(h, 1, PELLIN_UNIT_BIT, 0x0200, 1, one, 0); },
         {FixedReply(1, 0x5F)},
         {{0x01, 0x5F, 0x02, 0x00, 0x00, 0x01, 0x01, 0x01, 0xBE, 0xB0}}},
        {"write words by reference",
         [](PellinHandle h) { return PellinWriteByHRef(h, 1, PELLIN_UNIT_WORD, 0x0300, 2, words2, 0); },
         {FixedReply(1, 0x60)},
         {{0x01, 0x60, 0x03, 0x00, 0x00, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04, 0x44, 0x7B}}},
        {"write a long by reference",
         [](PellinHandle h) { return PellinWriteByHRef(h, 1, PELLIN_UNIT_LONG, 0x0300, 1, long1, 0); },
         {FixedReply(1, 0x60)},
         {{0x01, 0x60, 0x03, 0x00, 0x00, 0x02, 0x04, 0x11, 0x22, 0x33, 0x44, 0x54, 0x81}}},
        {"read class 40 address 5: absolute 590A, a long",
         [](PellinHandle h) { return PellinRead(h, -1, 3, 40, 5, 1, g_values, 0); },
         {CountedReply(3, 0x04, Zeros(4))},
         {{0x03, 0x04, 0x59, 0x0A, 0x00, 0x02, 0x42, 0xB7}}},
        {"write class 20 address 32",
         [](PellinHandle h) { return PellinWrite(h, 0, 1, 20, 32, 3, class20, 0); },
         {FixedReply(1, 0x10)},
         {{0x01, 0x10, 0x00, 0x20, 0x00, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x3B, 0xEB}}},
        {"read class 202 of the third family",
         [](PellinHandle h) { return PellinRead(h, 512, 1, 202, 1, 2, g_values, 0); },
         {CountedReply(1, 0x01, Zeros(1))},
         {{0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0xED, 0xB3}}},
        {"read string",
         [](PellinHandle h) { return PellinReadStringAbsoluteA(h, 1, 0x0800, g_text, 64, 0); },
         {CountedReply(1, 0x04, {'a', 'b'})},
         {{0x01, 0x04, 0x08, 0x00, 0x00, 0x01, 0x33, 0xAA}}},
        {"read string, wide",
         [](PellinHandle h) { return PellinReadStringAbsoluteW(h, 1, 0x0800, g_wide, 64, 0); },
         {CountedReply(1, 0x04, {'a', 'b'})},
         {{0x01, 0x04, 0x08, 0x00, 0x00, 0x01, 0x33, 0xAA}}},
        {"read OS-C string: function 3",
         [](PellinHandle h) { return PellinReadStringAbsoluteOSCA(h, 1, 0x0800, g_text, 64, 0); },
         {CountedReply(1, 0x03, {'a', 'b'})},
         {{0x01, 0x03, 0x08, 0x00, 0x00, 0x01, 0x86, 0x6A}}},
        {"read OS-C string, wide",
         [](PellinHandle h) { return PellinReadStringAbsoluteOSCW(h, 1, 0x0800, g_wide, 64, 0); },
         {CountedReply(1, 0x03, {'a', 'b'})},
         {{0x01, 0x03, 0x08, 0x00, 0x00, 0x01, 0x86, 0x6A}}},
    };
}

// The string write: a fixed field of 63 bytes, the text in the unit's code page (é is 0x82).
Bytes StringWriteFrame()
{
    // Function 0x10 with count 0x3F and no byte-count byte. The text starts right after, with 0x41
    // and then 0x82 for the é.
    Bytes frame{0x01, 0x10, 0x08, 0x00, 0x00, 0x3F, 0x41, 0x82};
    // The rest of the 63-byte field is padded with zeros; with the two CRC bytes below, the frame
    // reaches 71 bytes.
    frame.resize(6 + 63, 0x00);
    frame.push_back(0x54);
    frame.push_back(0x4B);
    return frame;
}

// Strings, text, memory and the paged choice list, where lengths decide between function 6 and
// function 0x10.
std::vector<CFrameCase> MoreFrameCases()
{
    return {
        {"write string: 71 bytes",
         [](PellinHandle h) { return PellinWriteStringAbsoluteA(h, 1, 0x0800, "A\xC3\xA9", 0); },
         {FixedReply(1, 0x10)},
         {StringWriteFrame()}},
        {"write string, wide",
         [](PellinHandle h) { return PellinWriteStringAbsoluteW(h, 1, 0x0800, u"A\u00E9", 0); },
         {FixedReply(1, 0x10)},
         {StringWriteFrame()}},
        {"write empty OS-C string: one word 0000 with function 6",
         [](PellinHandle h) { return PellinWriteStringAbsoluteOSCA(h, 1, 0x0900, "", 0); },
         {FixedReply(1, 0x06)},
         {{0x01, 0x06, 0x09, 0x00, 0x00, 0x00, 0x8A, 0x56}}},
        {"write OS-C string of odd length: its NUL fills the last word",
         [](PellinHandle h) { return PellinWriteStringAbsoluteOSCA(h, 1, 0x0900, "ABC", 0); },
         {FixedReply(1, 0x10)},
         {{0x01, 0x10, 0x09, 0x00, 0x00, 0x02, 0x04, 0x41, 0x42, 0x43, 0x00, 0x1C, 0xE7}}},
        {"write OS-C string of even length: a word for the NUL",
         [](PellinHandle h) { return PellinWriteStringAbsoluteOSCW(h, 1, 0x0900, u"AB", 0); },
         {FixedReply(1, 0x10)},
         {{0x01, 0x10, 0x09, 0x00, 0x00, 0x02, 0x04, 0x41, 0x42, 0x00, 0x00, 0x2D, 0xD7}}},
        {"read text of 5 bytes: 3 words",
         [](PellinHandle h) { return PellinReadText(h, 1, 0x3000, g_text, 5, 0); },
         {CountedReply(1, 0x04, Zeros(6))},
         {{0x01, 0x04, 0x30, 0x00, 0x00, 0x03, 0xBF, 0x0B}}},
        {"write text of 5 bytes: first byte high, odd last low byte 0",
         [](PellinHandle h) { return PellinWriteText(h, 1, 0x3000, "Hello", 5, 0); },
         {FixedReply(1, 0x10)},
         {{0x01, 0x10, 0x30, 0x00, 0x00, 0x03, 0x06, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x00, 0xAA, 0xBD}}},
        {"write text of one word: function 6",
         [](PellinHandle h) { return PellinWriteText(h, 1, 0x3000, "Hi", 2, 0); },
         {FixedReply(1, 0x06)},
         {{0x01, 0x06, 0x30, 0x00, 0x48, 0x69, 0x70, 0xE4}}},
        {"read memory: address low byte first, area + 4",
         [](PellinHandle h) { return PellinReadMemory(h, 1, 0x1234, 2, 16, g_tagMemory, 0); },
         {CountedReply(1, 0x63, Zeros(16))},
         {{0x01, 0x63, 0x34, 0x12, 0x06, 0x10, 0x69, 0x9B}}},
        {"list of choices over two replies: sequence 255, then 254",
         [](PellinHandle h) {
             uint8_t first = 0;
             int32_t count = 0, width = 0;
             char* items = nullptr;
             int ok = PellinGetListOfChoicesA(h, 1, 0x0A00, &first, &count, &width, &items, 0);
             PellinFree(items);
             return ok;
         },
         {ChoicePage(0x80, "ab", 2), ChoicePage(0x00, "cd", 2)},
         {{0x01, 0x04, 0x0A, 0x00, 0x00, 0xFF, 0xB3, 0x92},
          {0x01, 0x04, 0x0A, 0x00, 0x00, 0xFE, 0x72, 0x52}}},
    };
}

// Presentation requests: the parameters asked for, ascending, then 0. Each reply gives the
// type (R4 / bool) and ends its list.
std::vector<CFrameCase> PresentationFrameCases()
{
    // The record is static because the returned lambdas capture only analog and mask by value;
    // each call resets it and sets its size first.
    static PellinPresentationParams record;
    // Builds one case's call for an analog flag and a mask. The mask 0x200 asks for parameters 1,
    // 5, 8 on an analog variable and 1, 3, 8 on a two-state one, as the frames below show.
    auto call = [](int32_t analog, uint32_t mask) {
        return [analog, mask](PellinHandle h) {
            record = {};
            record.size = sizeof record;
            return PellinReadPresentationParams(h, 1, 0x0C00, analog, mask, &record, 0);
        };
    };
    // In each expected frame, 0x0C00 follows the byte after the function, then the analog flag,
    // the parameter numbers ascending and a closing 0.
    return {
        {"value text of an analog variable: type, decimals, value",
         call(1, 0x200),
         {CountedReply(1, 0x45, {0x01, 0x05, 0x85, 0x88, 0x00})},
         {{0x01, 0x45, 0x01, 0x0C, 0x00, 0x01, 0x01, 0x05, 0x08, 0x00, 0x09, 0x60}}},
        {"value text of a two-state variable: type, state texts, value",
         call(0, 0x200),
         {CountedReply(1, 0x45, {0x01, 0x08, 0x83, 0x88, 0x00})},
         {{0x01, 0x45, 0x01, 0x0C, 0x00, 0x00, 0x01, 0x03, 0x08, 0x00, 0xD4, 0xA1}}},
        {"limits alone bring the type",
         call(1, 0x80),
         {CountedReply(1, 0x45, {0x01, 0x05, 0x87, 0x00})},
         {{0x01, 0x45, 0x01, 0x0C, 0x00, 0x01, 0x01, 0x07, 0x00, 0x81, 0x6F}}},
        {"every parameter",
         call(1, 0x1FE),
         {CountedReply(1, 0x45, {0x01, 0x05, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x00})},
         {{0x01, 0x45, 0x01, 0x0C, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x42,
           0x2A}}},
    };
}

// A fresh canned unit per case, so no reply or logged request leaks into the next case.
void RunCases(const std::vector<CFrameCase>& cases)
{
    for (const CFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        // Every case must succeed; on failure the last error is printed to tell a frame problem
        // from a refused reply.
        EXPECT_TRUE(c.call(CCannedUnit::Handle())) << "last error 0x" << std::hex << GetLastError();
        // The comparison is of the whole list, so an extra or missing request fails as surely as a
        // wrong byte.
        EXPECT_EQ(unit.Requests(), c.expected);
    }
}

TEST(TagFrames, ValuesAndAddressClasses)
{
    RunCases(FrameCases());
}

TEST(TagFrames, StringsTextMemoryAndChoices)
{
    RunCases(MoreFrameCases());
}

TEST(TagFrames, PresentationParameters)
{
    RunCases(PresentationFrameCases());
}

// The carrier check is asked for by bit 0 in the read family and by any nonzero value in the
// others: a line without carrier fails before anything is sent.
TEST(TagFrames, FlagsAskForTheCarrierCheck)
{
    // checked tells whether the flags value asks this export to test the carrier before sending.
    struct CCase
    {
        const char* name;
        std::function<int(PellinHandle, uint32_t)> call;
        Bytes reply;
        uint32_t flags;
        bool checked;
    };
    static const int32_t one[] = {1};
    // A read of one word at 0; its flags decide the check by bit 0 alone.
    auto read = [](PellinHandle h, uint32_t f) {
        return PellinReadAbsolute(h, 1, PELLIN_UNIT_WORD, 0, 1, g_values, f);
    };
    const CCase cases[] = {
        {"read, bit 0", read, CountedReply(1, 0x04, Zeros(2)), 1, true},
        {"read, bit 1 only", read, CountedReply(1, 0x04, Zeros(2)), 2, false},
        {"write, 2", [](PellinHandle h, uint32_t f) { return PellinWriteAbsolute(h, 1, 1, 0, 1, one, f); },
         FixedReply(1, 0x06), 2, true},
        {"memory, 2",
         [](PellinHandle h, uint32_t f) { return PellinReadMemory(h, 1, 0, 0, 1, g_tagMemory, f); },
         CountedReply(1, 0x63, Zeros(1)), 2, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        // The same reply answers every request, so the call can be repeated without queuing again.
        unit.Always(c.reply);
        // With the carrier present every case succeeds, which leaves exactly one request in the
        // log.
        EXPECT_TRUE(c.call(CCannedUnit::Handle(), c.flags)) << "with carrier";
        // From here the line reports no carrier; only a check asked for by the flags notices it.
        unit.SetCarrier(false);
        int ok = c.call(CCannedUnit::Handle(), c.flags);
        if (c.checked) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), PELLIN_ERR_DISCONNECTED);
            // Still one request: the checked call failed before sending its own.
            EXPECT_EQ(unit.Requests().size(), 1u);
        } else {
            EXPECT_TRUE(ok);
            // Unchecked, the call goes out as usual and the unit answers it, giving a second
            // logged request.
            EXPECT_EQ(unit.Requests().size(), 2u);
        }
    }
}

} // namespace
