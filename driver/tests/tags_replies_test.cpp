// Decoding the unit's replies to tag access: values, strings, text, memory and lists of
// choices, from canned replies; short and malformed replies are refused and leave the
// caller's buffers as they were.
#include "tags_support.h"

#include <cstring>
#include <functional>
#include <string>

using namespace tagtest;

namespace {

// Sentinel filled into buffers before a call, so any slot the decoder writes, including one it
// should not have touched, shows up as a changed value.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// One canned read: the unit and count passed to the read, the function byte of the reply, the
// reply's data bytes and the values they must decode to.
struct CValueCase
{
    const char* name;
    int32_t unit;
    int32_t count;
    uint8_t function;
    Bytes data;
    std::vector<int32_t> expected;
};

TEST(TagReplies, ValuesDecoded)
{
    // Bits traced: 0x0D is 00001101, taken from bit 0 up as 1,0,1,1,0,0,0,0. Of 0xFE only bits 0
    // and 1 are used, giving 0,1; its set bits past the count are ignored. Words 0xFF,0xFF give
    // 65535, not -1. The long 0xFFFFFFFE gives -2.
    const CValueCase cases[] = {
        {"bits: least significant first, each 0 or 1",
         PELLIN_UNIT_BIT,
         10,
         0x01,
         {0x0D, 0xFE},
         {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
        {"words: high byte first, zero-extended",
         PELLIN_UNIT_WORD,
         3,
         0x04,
         {0x00, 0x01, 0xAB, 0xCD, 0xFF, 0xFF},
         {1, 0xABCD, 0xFFFF}},
        {"longs: most significant first",
         PELLIN_UNIT_LONG,
         2,
         0x04,
         {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE},
         {0x01020304, -2}},
    };
    for (const CValueCase& c : cases) {
        // Names the failing case in the output, since all cases run in one test.
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(CountedReply(1, c.function, c.data));
        // One slot more than expected, left at the sentinel, so a decoder that writes past the
        // count is caught.
        std::vector<int32_t> values(c.expected.size() + 1, kUntouched);
        // ASSERT ends this case at a refused reply and prints the driver's error in hex.
        ASSERT_TRUE(PellinReadAbsolute(CCannedUnit::Handle(), 1, c.unit, 0, c.count, values.data(), 0))
            << "error 0x" << std::hex << GetLastError();
        // Compares every slot except the extra one, which is checked on the next line.
        EXPECT_EQ(std::vector<int32_t>(values.begin(), values.end() - 1), c.expected);
        EXPECT_EQ(values.back(), kUntouched) << "written past the count";
    }
}

// A reply that carries other than the values asked for answers another request (a late one):
// an error, never a success with another request's values.
TEST(TagReplies, RepliesOfAnotherLengthRefused)
{
    // Each case wraps one read in a lambda, so different entry points (absolute, by reference, the
    // long reader) share the same check.
    struct CCase
    {
        const char* name;
        std::function<int(PellinHandle, int32_t*)> call;
        Bytes reply;
    };
    // Byte counts each read needs: 10 bits need 2, 3 words 6, 2 longs 8, 127 words 254, 1 word 2,
    // 9 bits 2, one long 4. Every reply here is shorter or longer than that. Replies with too many
    // bytes are refused too, so an exact count is required, not a minimum.
    const CCase cases[] = {
        {"10 bits in one byte",
         [](PellinHandle h, int32_t* v) { return PellinReadAbsolute(h, 1, 0, 0, 10, v, 0); },
         CountedReply(1, 0x01, {0xFF})},
        {"3 words in 4 bytes",
         [](PellinHandle h, int32_t* v) { return PellinReadAbsolute(h, 1, 1, 0, 3, v, 0); },
         CountedReply(1, 0x04, {1, 2, 3, 4})},
        {"2 longs in 7 bytes",
         [](PellinHandle h, int32_t* v) { return PellinReadByHRef(h, 1, 2, 0, 2, v, 0); },
         CountedReply(1, 0x5E, {1, 2, 3, 4, 5, 6, 7})},
        {"127 words in 200 bytes",
         [](PellinHandle h, int32_t* v) { return PellinReadAbsoluteLong(h, 1, 1, 0, 127, v, 0); },
         CountedReply(1, 0x04, Bytes(200, 0x11))},
        {"an empty reply", [](PellinHandle h, int32_t* v) { return PellinReadAbsolute(h, 1, 1, 0, 1, v, 0); },
         CountedReply(1, 0x04, {})},
        {"1 word in 4 bytes",
         [](PellinHandle h, int32_t* v) { return PellinReadAbsolute(h, 1, 1, 0, 1, v, 0); },
         CountedReply(1, 0x04, {0x12, 0x34, 0x56, 0x78})},
        {"9 bits in 3 bytes",
         [](PellinHandle h, int32_t* v) { return PellinReadAbsolute(h, 1, 0, 0, 9, v, 0); },
         CountedReply(1, 0x01, {0xFF, 0x01, 0x00})},
        {"a long by reference in 8 bytes",
         [](PellinHandle h, int32_t* v) { return PellinReadByHRef(h, 1, 2, 0, 1, v, 0); },
         CountedReply(1, 0x5E, Bytes(8, 0x22))},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(c.reply);
        // 200 slots cover the largest count asked for (127), so every case can check that no slot
        // was written.
        std::vector<int32_t> values(200, kUntouched);
        EXPECT_FALSE(c.call(CCannedUnit::Handle(), values.data()));
        // The same length error is expected whether the reply is short or long.
        EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        EXPECT_EQ(values, std::vector<int32_t>(200, kUntouched));
    }
}

TEST(TagReplies, TextAndMemory)
{
    {
        SCOPED_TRACE("text: two bytes a word, the first high, no NUL added");
        CCannedUnit unit;
        // Five characters round up to three words, six bytes. The sixth reply byte is dropped, and
        // the sixth buffer byte keeps its '#'.
        unit.Queue(CountedReply(1, 0x04, {'H', 'e', 'l', 'l', 'o', 0x82}));
        char text[8];
        memset(text, '#', sizeof text);
        ASSERT_TRUE(PellinReadText(CCannedUnit::Handle(), 1, 0, text, 5, 0));
        EXPECT_EQ(std::string(text, 6), "Hello#");
    }
    {
        SCOPED_TRACE("text: the unit's bytes as they are");
        CCannedUnit unit;
        // A byte above 0x7F passes through unconverted, unlike the string readers further down.
        unit.Queue(CountedReply(1, 0x04, {0x82, 0x00}));
        char text[2] = {};
        ASSERT_TRUE(PellinReadText(CCannedUnit::Handle(), 1, 0, text, 2, 0));
        EXPECT_EQ(static_cast<uint8_t>(text[0]), 0x82);
    }
    {
        SCOPED_TRACE("text: short reply");
        CCannedUnit unit;
        // Two bytes where five characters need six: the reply is refused, and the '#' fill shows
        // that nothing was copied.
        unit.Queue(CountedReply(1, 0x04, {'H', 'e'}));
        char text[8];
        memset(text, '#', sizeof text);
        EXPECT_FALSE(PellinReadText(CCannedUnit::Handle(), 1, 0, text, 5, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        EXPECT_EQ(std::string(text, 8), "########");
    }
    {
        SCOPED_TRACE("memory: size bytes copied");
        CCannedUnit unit;
        // A memory read wants exactly size bytes; the two bytes past the size keep their 9.
        unit.Queue(CountedReply(1, 0x63, {1, 2, 3, 4}));
        uint8_t memory[6] = {9, 9, 9, 9, 9, 9};
        ASSERT_TRUE(PellinReadMemory(CCannedUnit::Handle(), 1, 0, 0, 4, memory, 0));
        EXPECT_EQ(Bytes(memory, memory + 6), (Bytes{1, 2, 3, 4, 9, 9}));
    }
    {
        SCOPED_TRACE("memory: more bytes than asked");
        CCannedUnit unit;
        unit.Queue(CountedReply(1, 0x63, {1, 2, 3, 4, 5}));
        uint8_t memory[6] = {9, 9, 9, 9, 9, 9};
        // A single byte too many is enough to refuse the reply, with the buffer unchanged.
        EXPECT_FALSE(PellinReadMemory(CCannedUnit::Handle(), 1, 0, 0, 4, memory, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        EXPECT_EQ(Bytes(memory, memory + 6), (Bytes{9, 9, 9, 9, 9, 9}));
    }
    {
        SCOPED_TRACE("memory: fewer bytes than asked");
        CCannedUnit unit;
        unit.Queue(CountedReply(1, 0x63, {1, 2, 3}));
        uint8_t memory[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(PellinReadMemory(CCannedUnit::Handle(), 1, 0, 0, 4, memory, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        EXPECT_EQ(Bytes(memory, memory + 6), Bytes(6, 9));
    }
}

// One string case, read through the A form with function byte 0x04.
struct CStringCase
{
    const char* name;
    Bytes data;       // the unit's bytes
    uint32_t length;  // the caller's buffer
    std::string utf8; // what the A form gives
};

TEST(TagReplies, StringsDecoded)
{
    // Cuts with length 3 traced: "abcd" leaves room for two characters and the NUL, giving "ab".
    // For 'a' then 0x82, the 0x82 becomes two UTF-8 bytes, so the text would need four bytes with
    // the NUL and the character is dropped whole. "a b" is cut to "a ", which then loses its
    // space.
    const CStringCase cases[] = {
        {"trailing spaces removed", {'A', 'B', ' ', ' '}, 64, "AB"},
        {"only dots: unset, empty", {'.', '.', '.', '.'}, 64, ""},
        {"dots then spaces: empty", {'.', ' '}, 64, ""},
        {"dots among letters kept", {'A', '.', 'B', '.'}, 64, "A.B."},
        {"leading spaces kept", {' ', 'x'}, 64, " x"},
        {"up to the NUL", {'a', 'b', 0, 'c', 'd'}, 64, "ab"},
        // What a unit answers where it keeps no text: the register, two zero bytes when unset.
        {"data that begins with a NUL: empty", {0, 0}, 64, ""},
        {"a NUL, then a byte: empty", {0, 'A'}, 64, ""},
        {"no data at all: empty", {}, 64, ""},
        {"unit code page to UTF-8", {'c', 'a', 'f', 0x82}, 64, "caf\xC3\xA9"},
        {"cut to the buffer", {'a', 'b', 'c', 'd'}, 3, "ab"},
        {"a cut never splits a character", {'a', 0x82}, 3, "a"},
        {"a cut may leave trailing spaces to remove", {'a', ' ', 'b'}, 3, "a"},
        {"room for the NUL only", {'a'}, 1, ""},
    };
    for (const CStringCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(CountedReply(1, 0x04, c.data));
        char buffer[80];
        // The comparison below relies on the reader having written a NUL within the buffer; the
        // '#' fill exposes anything it left unwritten.
        memset(buffer, '#', sizeof buffer);
        ASSERT_TRUE(PellinReadStringAbsoluteA(CCannedUnit::Handle(), 1, 0, buffer, c.length, 0));
        EXPECT_EQ(std::string(buffer), c.utf8);
    }
}

TEST(TagReplies, WideStringsDecoded)
{
    struct CCase
    {
        const char* name;
        Bytes data;
        uint32_t length;
        std::u16string text;
    };
    // The wide reader's length counts char16_t units including the NUL, so 3 leaves two
    // characters. The first case's trailing space is removed as in the A form.
    const CCase cases[] = {
        {"converted", {'c', 'a', 'f', 0x82, ' '}, 64, u"caf\u00E9"},
        {"cut to the caller's characters", {0x82, 0x82, 0x82}, 3, u"\u00E9\u00E9"},
        {"unset", {'.', '.'}, 64, u""},
        {"a register of zeros", {0, 0}, 64, u""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        // These replies carry function byte 0x03, unlike the A-form cases.
        unit.Queue(CountedReply(1, 0x03, c.data));
        char16_t buffer[80];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_TRUE(PellinReadStringAbsoluteOSCW(CCannedUnit::Handle(), 1, 0, buffer, c.length, 0));
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
}

// ---- Lists of choices ----

// A page: first, flags, two unused bytes, width, items.
Bytes Page(uint8_t flags, uint8_t width, const Bytes& items, uint8_t first = 3)
{
    // First defaults to 3, the value the malformed-reply cases expect to find kept.
    Bytes data{first, flags, 0, 0, width};
    data.insert(data.end(), items.begin(), items.end());
    return CountedReply(1, 0x04, data);
}

Bytes ReplyText(const std::string& text)
{
    // Only the text's characters, no NUL, as the unit sends items.
    return Bytes(text.begin(), text.end());
}

// Result of one list read. Each output starts at a value the reader would not produce (0xEE, -7),
// so the tests can tell whether it was written.
struct CChoices
{
    int ok = 0;
    uint32_t error = 0;
    uint8_t first = 0xEE;
    int32_t count = -7;
    int32_t width = -7;
    std::vector<std::string> items;
    size_t requests = 0;
};

// Reads the list at 0x0A00 and splits the returned block into count slots of width bytes each.
// Each slot must hold its NUL inside the width. The block is released with PellinFree, and on
// failure the items pointer must still be null.
CChoices ReadChoices(CCannedUnit& unit)
{
    CChoices result;
    char* items = nullptr;
    result.ok = PellinGetListOfChoicesA(CCannedUnit::Handle(), 1, 0x0A00, &result.first, &result.count,
                                        &result.width, &items, 0);
    result.error = result.ok ? 0 : GetLastError();
    if (result.ok) {
        for (int32_t i = 0; i < result.count; ++i) {
            // Slot i starts at i * width; with width 5, the third item starts at byte 10.
            const char* slot = items + i * result.width;
            EXPECT_LT(strlen(slot), static_cast<size_t>(result.width)) << "slot " << i << " not terminated";
            result.items.emplace_back(slot);
        }
        PellinFree(items);
    } else {
        EXPECT_EQ(items, nullptr) << "items handed out on failure";
    }
    // Counts the frames the driver wrote, one for each reply it asked for.
    result.requests = unit.Requests().size();
    return result;
}

TEST(TagChoices, ListsOverSeveralReplies)
{
    {
        SCOPED_TRACE("two replies gathered, trailing spaces removed");
        CCannedUnit unit;
        // Flag 0x80 on the first page asks for another page, and the 0x00 page ends the list. With
        // width 4, "Off On  " splits into "Off " and "On  ", trimmed to "Off" and "On".
        unit.Queue(Page(0x80, 4, ReplyText("Off On  "), 0));
        unit.Queue(Page(0x00, 4, ReplyText("Auto"), 0));
        CChoices c = ReadChoices(unit);
        ASSERT_TRUE(c.ok) << std::hex << c.error;
        EXPECT_EQ(c.items, (std::vector<std::string>{"Off", "On", "Auto"}));
        // The unit's width 4 plus one byte for each slot's NUL.
        EXPECT_EQ(c.width, 5);
        EXPECT_EQ(c.first, 0);
        EXPECT_EQ(c.requests, 2u);
    }
    {
        SCOPED_TRACE("items in the unit's code page grow in UTF-8: the slots grow with them");
        CCannedUnit unit;
        // Each 0x82 becomes two UTF-8 bytes, so the 2-byte item grows to 4 and its slot to 5 with
        // the NUL.
        unit.Queue(Page(0x00, 2, {0x82, 0x82, 'a', 'b'}));
        CChoices c = ReadChoices(unit);
        ASSERT_TRUE(c.ok) << std::hex << c.error;
        EXPECT_EQ(c.items, (std::vector<std::string>{"\xC3\xA9\xC3\xA9", "ab"}));
        EXPECT_EQ(c.width, 5);
    }
    {
        SCOPED_TRACE("replies of different widths share the widest slot");
        CCannedUnit unit;
        unit.Queue(Page(0x80, 2, ReplyText("ab")));
        unit.Queue(Page(0x00, 6, ReplyText("abcdef")));
        CChoices c = ReadChoices(unit);
        ASSERT_TRUE(c.ok) << std::hex << c.error;
        EXPECT_EQ(c.items, (std::vector<std::string>{"ab", "abcdef"}));
        // The widest page width, 6, plus the NUL.
        EXPECT_EQ(c.width, 7);
    }
    {
        SCOPED_TRACE("an empty list");
        CCannedUnit unit;
        // A page without items and without the more-follows flag ends the list at once.
        unit.Queue(Page(0x00, 4, {}));
        CChoices c = ReadChoices(unit);
        ASSERT_TRUE(c.ok) << std::hex << c.error;
        EXPECT_EQ(c.count, 0);
    }
}

TEST(TagChoices, MalformedRepliesRefused)
{
    struct CCase
    {
        const char* name;
        std::vector<Bytes> replies;
        uint32_t error;
        uint8_t first; // as kept from the last reply
    };
    // Expected first traced: the dots reply has no page header, yet its first byte '.' is already
    // stored. The too-short reply still gives its first byte, 3. In the two-reply case the second
    // page's 2 overwrites the first page's 1.
    const CCase cases[] = {
        {"only dots: no list",
         {CountedReply(1, 0x04, ReplyText("......"))},
         PELLIN_ERR_ILLEGAL_DATA_ADDRESS,
         '.'},
        {"a version in the low nibble",
         {Page(0x81, 2, ReplyText("ab"))},
         PELLIN_ERR_UNKNOWN_ANSWER_VERSION,
         3},
        {"width 0", {Page(0x00, 0, ReplyText("ab"))}, PELLIN_ERR_ILLEGAL_DATA_VALUE, 3},
        {"items not a multiple of the width",
         {Page(0x00, 2, ReplyText("abc"))},
         PELLIN_ERR_ILLEGAL_DATA_VALUE,
         3},
        {"too short for the header", {CountedReply(1, 0x04, {3, 0, 0})}, PELLIN_ERR_ILLEGAL_REPLY_LENGTH, 3},
        {"second reply bad",
         {Page(0x80, 2, ReplyText("ab"), 1), Page(0x00, 0, {}, 2)},
         PELLIN_ERR_ILLEGAL_DATA_VALUE,
         2},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        CChoices result = ReadChoices(unit);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.first, c.first);
        // Count and width are written only on success, never part-way.
        EXPECT_EQ(result.count, -7) << "count written on failure";
        EXPECT_EQ(result.width, -7) << "width written on failure";
        // The reader stops at the bad reply, so it asks for exactly as many pages as were queued.
        EXPECT_EQ(result.requests, c.replies.size());
    }
}

// A unit that always says "more follows" is asked 256 times (sequence 255 down to 0), then
// the list fails.
TEST(TagChoices, MoreFollowsForeverIsBounded)
{
    CCannedUnit unit;
    // Always is used because no queued reply is left: every request gets the same page with flag
    // 0x80.
    unit.Always(Page(0x80, 2, ReplyText("ab")));
    CChoices c = ReadChoices(unit);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, PELLIN_ERR_REQUEST_NOT_COMPLETED);
    std::vector<Bytes> requests = unit.Requests();
    ASSERT_EQ(requests.size(), 256u);
    for (size_t i = 0; i < requests.size(); ++i) {
        ASSERT_EQ(requests[i].size(), 8u);
        // Bytes 4 and 5 of each 8-byte request carry the sequence, high byte first: the first
        // request sends 255, the last 0.
        EXPECT_EQ(requests[i][4] * 256 + requests[i][5], 255 - static_cast<int>(i)) << "request " << i;
    }
}

} // namespace
