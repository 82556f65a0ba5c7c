// The reply-length table: for every function the driver sends (and its sub-functions),
// where the reply ends, worked out from the reply layouts of each request family.
#include "framing_support.h"

#include "replylength.h"

#include <set>

using namespace framingtest;
using jbus::ReplyState;

namespace {

// what names the row in failure messages; reply holds a whole reply without its CRC.
struct LengthCase
{
    const char* what;
    Bytes reply; // a whole reply ahead of its CRC
};

// Replies as the units send them, ahead of the CRC; the table must find each one's end
// exactly from its own bytes.
const LengthCase kReplies[] = {
    {"01 read bits: count 2", Hex("01 01 02 A5 01")},
    {"03 read words (OS-C string): count 4", Hex("01 03 04 41 42 43 00")},
    {"04 read words: count 2", Hex("01 04 02 12 34")},
    {"04 read words: count 0", Hex("01 04 00")},
    {"05 write bit", Hex("01 05 00 10 FF 00")},
    {"06 write word", Hex("01 06 00 10 12 34")},
    {"0F write bits", Hex("01 0F 00 10 00 0A")},
    {"10 write words", Hex("01 10 00 10 00 02")},
    {"15 start program", Hex("01 15 01 00")},
    {"16 loader status: 8 bytes", Hex("01 16 08 01 02 03 04 05 06 07 08")},
    {"18 sampling descriptor: 3 bytes", Hex("01 18 03 00 01 02")},
    {"19 digital chronology pointers", Hex("01 19 07 00 10 00 80 00 20 80")},
    {"1A analog chronology pointers", Hex("01 1A 07 00 10 00 80 00 20 00")},
    {"1D flash block write", Hex("01 1D 01 00")},
    {"1F logon, old format", Hex("01 1F 05 00 03 00 00 00")},
    {"1F logon, version 1", Hex("01 1F 04 00 43 01 00")},
    {"1F logon, version 2 (secured flag)", Hex("01 1F 04 00 C3 02 00")},
    {"21 alert", Hex("01 21 05 C1 00 FE 01 41")},
    {"23 flash block write, banked", Hex("01 23 01 00")},
    {"41 flash codes", Hex("01 41 01 00")},
    {"44 secured logon challenge", Hex("01 44 05 03 78 56 34 12")},
    {"45 presentation parameters", Hex("01 45 03 01 03 00")},
    {"46 OS-C command", Hex("01 46 01 00")},
    {"47 OS-C command", Hex("01 47 01 1A")},
    {"48/1 file open", Hex("01 48 01 00 07 00 00 00")},
    {"48/2 file close", Hex("01 48 02 00 00")},
    {"48/3 file read: 3 bytes", Hex("01 48 03 00 00 03 61 62 63")},
    {"48/3 file read: end of file", Hex("01 48 03 00 FF 00")},
    {"48/4 file write", Hex("01 48 04 00 00")},
    {"48/5 file seek", Hex("01 48 05 00 00")},
    {"48/6 file tell", Hex("01 48 06 00 2C 01 00 00")},
    {"49/1 session open", Hex("01 49 01 00 04 01 00 0A 00 00 00 FF FF 00 00 00 00")},
    {"49/2 get next: 2 records of 3 bytes", Hex("01 49 02 01 02 03 0A 0B 0C 0D 0E 0F")},
    {"49/2 get next: no record", Hex("01 49 02 00 00 0B")},
    {"49/3 session close", Hex("01 49 03 00")},
    {"5D read bits by reference", Hex("01 5D 01 01")},
    {"5E read words by reference", Hex("01 5E 02 00 07")},
    {"5F write bits by reference", Hex("01 5F 00 10 00 01")},
    {"60 write words by reference", Hex("01 60 00 10 00 02")},
    {"62 RAM block write", Hex("01 62 01 00")},
    {"63 read memory", Hex("01 63 02 AA 55")},
    {"exception of 04", Hex("01 84 02")},
    {"exception of 48", Hex("01 C8 01")},
    {"exception of 49", Hex("01 C9 0B")},
    {"a function of no family: plain rule", Hex("01 2B 02 0E 01")},
};

// Feeds a reply the way the driver reads it: as many bytes as the table asks, each time.
TEST(FramingReplyLength, EndOfEveryReplyFound)
{
    for (const LengthCase& c : kReplies) {
        size_t have = 0;
        // Value-initialized so a reply that ends the loop at once is still checked against a
        // defined state.
        jbus::CReplyProgress progress{};
        // Eight steps bound the loop should the table keep asking. Example "01 04 02 12 34": with
        // 0 bytes it asks for 2, then 1 for the count, then 2 for the words, and is Complete at 5.
        for (int step = 0; step < 8; ++step) {
            progress = jbus::NextReplyRead(c.reply.data(), have);
            if (progress.state != ReplyState::NeedMore)
                break;
            // A request for 0 bytes would make no progress.
            ASSERT_GT(progress.more, 0u) << c.what;
            // The reader must never ask for bytes past the reply's end.
            ASSERT_LE(have + progress.more, c.reply.size()) << c.what << ": asks past the reply's end";
            have += progress.more;
        }
        // The length found must equal the reply's size and so must the bytes read: nothing is read
        // short or beyond.
        EXPECT_EQ(progress.state, ReplyState::Complete) << c.what;
        EXPECT_EQ(progress.length, c.reply.size()) << c.what;
        EXPECT_EQ(have, c.reply.size()) << c.what;
    }
}

TEST(FramingReplyLength, EveryFamilyOfTheDriverHasItsRow)
{
    // Every function that has a row in kReplies, exceptions aside.
    const int functions[] = {0x01, 0x03, 0x04, 0x05, 0x06, 0x0F, 0x10, 0x15, 0x16, 0x18,
                             0x19, 0x1A, 0x1D, 0x1F, 0x21, 0x23, 0x41, 0x44, 0x45, 0x46,
                             0x47, 0x48, 0x49, 0x5D, 0x5E, 0x5F, 0x60, 0x62, 0x63};
    for (int function : functions)
        EXPECT_NE(jbus::FindReplyRule(uint8_t(function)), nullptr) << std::hex << function;
    // Sub-functions 1 to 6 of 0x48 and 1 to 3 of 0x49, matching the sub-function rows of kReplies.
    for (int sub = 1; sub <= 6; ++sub)
        EXPECT_NE(jbus::FindReplyRule(0x48, sub), nullptr) << "0x48/" << sub;
    for (int sub = 1; sub <= 3; ++sub)
        EXPECT_NE(jbus::FindReplyRule(0x49, sub), nullptr) << "0x49/" << sub;
    EXPECT_TRUE(jbus::HasSubFunction(0x48));
    EXPECT_TRUE(jbus::HasSubFunction(0x49));
    EXPECT_FALSE(jbus::HasSubFunction(0x04));
    // One row per function and sub-function.
    std::set<std::pair<int, int>> seen;
    // insert returns false for a repeated function and sub-function pair, so a duplicate row fails
    // here.
    for (const jbus::CReplyRule& rule : jbus::ReplyRules())
        EXPECT_TRUE(seen.insert({rule.function, rule.subFunction}).second)
            << std::hex << int(rule.function) << "/" << rule.subFunction;
}

struct PrefixCase
{
    const char* what;
    Bytes prefix;
    ReplyState state;
    // more is checked only for NeedMore and length only for Complete.
    size_t more;   // NeedMore
    size_t length; // Complete
};

TEST(FramingReplyLength, PrefixesAndMalformedStarts)
{
    // The longest reply ahead of the CRC is 258 bytes. A file read's count sits at offset 5: 6 +
    // 252 = 258 is accepted, 6 + 253 = 259 is malformed. Get-next multiplies records by size: 42 ×
    // 6 = 252 plus 6 is 258, 43 × 6 = 258 plus 6 is 264 and malformed; 255 × 255 = 65025 must be
    // rejected rather than wrap into a small length. A fixed write of 6 ends at 6 even when more
    // bytes follow.
    const PrefixCase cases[] = {
        {"nothing yet", {}, ReplyState::NeedMore, 2, 0},
        {"station only", Hex("01"), ReplyState::NeedMore, 1, 0},
        {"read: count unknown yet", Hex("01 04"), ReplyState::NeedMore, 1, 0},
        {"read: count 255 is the longest plain reply", Hex("01 04 FF"), ReplyState::NeedMore, 255, 0},
        {"write: fixed", Hex("01 10"), ReplyState::NeedMore, 4, 0},
        {"exception: one byte more", Hex("01 83"), ReplyState::NeedMore, 1, 0},
        {"file transfer: sub-function first", Hex("01 48"), ReplyState::NeedMore, 1, 0},
        {"file read: count at offset 5", Hex("01 48 03"), ReplyState::NeedMore, 3, 0},
        {"file read of 252 bytes: 258 in all", Hex("01 48 03 00 00 FC"), ReplyState::NeedMore, 252, 0},
        {"file read of 253 bytes: too long", Hex("01 48 03 00 00 FD"), ReplyState::Malformed, 0, 0},
        {"file transfer: no sub-function 0", Hex("01 48 00"), ReplyState::Malformed, 0, 0},
        {"file transfer: no sub-function 7", Hex("01 48 07"), ReplyState::Malformed, 0, 0},
        {"history: no sub-function 4", Hex("01 49 04"), ReplyState::Malformed, 0, 0},
        {"get next: 42 records of 6 bytes: 258", Hex("01 49 02 00 2A 06"), ReplyState::NeedMore, 252, 0},
        {"get next: 43 records of 6 bytes: too long", Hex("01 49 02 00 2B 06"), ReplyState::Malformed, 0, 0},
        {"get next: 255 x 255 does not wrap", Hex("01 49 02 00 FF FF"), ReplyState::Malformed, 0, 0},
        {"bytes beyond the end are not counted", Hex("01 06 00 10 12 34 99"), ReplyState::Complete, 0, 6},
    };
    for (const PrefixCase& c : cases) {
        // Each prefix is judged in one call, as if it were everything read so far.
        jbus::CReplyProgress progress = jbus::NextReplyRead(c.prefix.data(), c.prefix.size());
        EXPECT_EQ(progress.state, c.state) << c.what;
        if (c.state == ReplyState::NeedMore) {
            EXPECT_EQ(progress.more, c.more) << c.what;
        }
        if (c.state == ReplyState::Complete) {
            EXPECT_EQ(progress.length, c.length) << c.what;
        }
    }
}

} // namespace
