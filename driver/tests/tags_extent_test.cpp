// Every request that names a run of addresses, against the simulated unit at the end of its
// address space: a run that ends on the last bit, word or byte goes, one that passes it by one
// is refused before anything is sent (the unit's request log stays empty), whoever asks.
#include "requestextent.h"
#include "unitsim_fixture.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using simtest::Carrier;

namespace {

// The simulated unit, station 7, with a word table, area 3 of memory, a string and a choice list
// all placed at the top of the 16-bit address space. Each case's last legal run therefore ends
// exactly on 0xFFFF.
const char* const kEndUnitText = R"(
station 7
word 0xFFF0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16
memory 3 0xFFF0 000102030405060708090A0B0C0D0E0F
string 0xFFFF "last"
list 0xFFFF "Off" "On"
)";

// Every case addresses this station; it matches the station line of kEndUnitText and the area 3
// used by the memory cases.
constexpr uint8_t kStation = 7;

// One request at the run's first address; the run's length is the case's.
using Request = std::function<int(PellinHandle, uint16_t first)>;

// One way of naming a run of addresses. From length the test derives the first address whose run
// ends on 0xFFFF, and hasPast and served say which checks apply.
struct ExtentCase
{
    const char* what;
    // Counted in the unit's addresses, not in the request's own count: a long takes two words and
    // two bytes of text take one word. So 2 longs give 4, and 20 bytes of text give 10.
    uint32_t length; // addresses the run takes
    Request request;
    bool hasPast = true; // false: the request names its own address alone, whatever its count says
    bool served = true;  // false: the unit refuses it once it is sent (a count or function it lacks)
};

// Buffers shared by every case. 128 values hold the 127-word read, and the writes send whatever
// these arrays hold, zeros here.
int32_t g_extentValues[128] = {};
char g_extentText[256] = {};
uint8_t g_extentBytes[256] = {};

// A caller's own request: function, then 16-bit fields high byte first, then bytes.
int SendRaw(PellinHandle handle, uint8_t function, std::initializer_list<uint16_t> words,
            std::initializer_list<uint8_t> bytes = {})
{
    // The station comes first, then the function, then each word high byte first: 0xFFFE goes out
    // as FF FE.
    std::vector<uint8_t> request = {kStation, function};
    for (uint16_t word : words) {
        request.push_back(uint8_t(word >> 8));
        request.push_back(uint8_t(word));
    }
    request.insert(request.end(), bytes);
    request.resize(request.size() + 2); // the CRC's room
    // The reply and its length are dropped; the test looks only at the returned flag, the last
    // error and the unit's request log.
    uint8_t reply[PELLIN_MAX_REPLY];
    uint32_t length = 0;
    return PellinJBusRequest(handle, request.data(), uint32_t(request.size()), reply, &length, 0);
}

int ReadWordsRaw(PellinHandle handle, uint16_t first, uint16_t count)
{
    // Function 0x04 carries the address, then the count. The extent table reads counts 0xFF and
    // 0x80 in this 6-byte form as one address, and any other count as a run.
    return SendRaw(handle, 0x04, {first, count});
}

// Each case runs on its own, with the request log and last error cleared first, so the order of
// rows has no effect on the checks.
const ExtentCase kExtentCases[] = {
    {"read 16 bits", 16,
     [](PellinHandle h, uint16_t a) {
         return PellinReadAbsolute(h, kStation, PELLIN_UNIT_BIT, a, 16, g_extentValues, 0);
     }},
    {"read 10 words", 10,
     [](PellinHandle h, uint16_t a) {
         return PellinReadAbsolute(h, kStation, PELLIN_UNIT_WORD, a, 10, g_extentValues, 0);
     }},
    {"read 2 longs", 4,
     [](PellinHandle h, uint16_t a) {
         // 2 longs go out as 4 registers, so the run is 4 addresses from 0xFFFC, and one past
         // starts at 0xFFFD.
         return PellinReadAbsolute(h, kStation, PELLIN_UNIT_LONG, a, 2, g_extentValues, 0);
     }},
    {"read 127 words in one reply", 127,
     [](PellinHandle h, uint16_t a) {
         // One reply carries all 127 words, so the run is a single one from 0xFF81, not split into
         // smaller reads.
         return PellinReadAbsoluteLong(h, kStation, PELLIN_UNIT_WORD, a, 127, g_extentValues, 0);
     }},
    {"read 20 bytes of text", 10,
     [](PellinHandle h, uint16_t a) { return PellinReadText(h, kStation, a, g_extentText, 20, 0); }},
    {"write 16 bits", 16,
     [](PellinHandle h, uint16_t a) {
         return PellinWriteAbsolute(h, kStation, PELLIN_UNIT_BIT, a, 16, g_extentValues, 0);
     }},
    {"write 10 words", 10,
     [](PellinHandle h, uint16_t a) {
         return PellinWriteAbsolute(h, kStation, PELLIN_UNIT_WORD, a, 10, g_extentValues, 0);
     }},
    {"write one long", 2,
     [](PellinHandle h, uint16_t a) {
         // One long takes two words: it fits at 0xFFFE, while at 0xFFFF its second word would fall
         // on 0x10000.
         return PellinWriteAbsolute(h, kStation, PELLIN_UNIT_LONG, a, 1, g_extentValues, 0);
     }},
    {"write one long once", 2,
     [](PellinHandle h, uint16_t a) {
         return PellinWriteAbsolute(h, kStation, PELLIN_UNIT_LONG, a, 1, g_extentValues, PELLIN_WRITE_ONCE);
     }},
    {"write 20 bytes of text", 10,
     [](PellinHandle h, uint16_t a) {
         // 20 characters fill 10 words: the run starts at 0xFFF6, and the one-past call at 0xFFF7.
         return PellinWriteText(h, kStation, a, "0123456789abcdefghij", 20, 0);
     }},
    {"write an OS-C string", 2,
     [](PellinHandle h, uint16_t a) { return PellinWriteStringAbsoluteOSCA(h, kStation, a, "abc", 0); }},
    {"write an OS-C string, wide", 2,
     [](PellinHandle h, uint16_t a) { return PellinWriteStringAbsoluteOSCW(h, kStation, a, u"abc", 0); }},
    {"write a string variable", 1,
     [](PellinHandle h, uint16_t a) { return PellinWriteStringAbsoluteA(h, kStation, a, "end", 0); }, false},
    {"write a string variable, wide", 1,
     [](PellinHandle h, uint16_t a) { return PellinWriteStringAbsoluteW(h, kStation, a, u"end", 0); }, false},
    {"list of choices", 1,
     [](PellinHandle h, uint16_t a) {
         // The outputs are locals, and the items the export returns are handed back through
         // PellinFree. Only the address counts for the extent: hasPast is false.
         uint8_t first = 0;
         int32_t count = 0, width = 0;
         char* items = nullptr;
         int ok = PellinGetListOfChoicesA(h, kStation, a, &first, &count, &width, &items, 0);
         PellinFree(items);
         return ok;
     },
     false},
    {"read 16 bytes of memory", 16,
     [](PellinHandle h, uint16_t a) { return PellinReadMemory(h, kStation, a, 3, 16, g_extentBytes, 0); }},
    {"write a RAM block of 16 bytes", 16,
     [](PellinHandle h, uint16_t a) { return PellinWriteToRAM(h, kStation, a, 3, 16, g_extentBytes, 0); }},
    {"a caller's own request, 2 words", 2, [](PellinHandle h, uint16_t a) { return ReadWordsRaw(h, a, 2); }},
    // A count no reply carries and no list's page asks with is still a run from the address.
    {"a caller's read of 512 words", 512, [](PellinHandle h, uint16_t a) { return ReadWordsRaw(h, a, 512); },
     true, false},
    {"a caller's list page, sequence word 128", 1,
     [](PellinHandle h, uint16_t a) { return ReadWordsRaw(h, a, 0x80); }, false, false},
    {"a caller's read of 10 input bits", 10,
     [](PellinHandle h, uint16_t a) {
         // Function 0x02, 10 input bits from the address. The unit has none, so it refuses the
         // request, but the request must still be sent and not refused by the driver.
         return SendRaw(h, 0x02, {a, 10});
     },
     true, false},
    {"a caller's read and write of words, the read run", 4,
     [](PellinHandle h, uint16_t a) {
         // Function 0x17: read address and count, then a write of one word at 0x0000 (byte count
         // 2, one word of data). Only the read run sits at the end.
         return SendRaw(h, 0x17, {a, 4, 0x0000, 1}, {2, 0x5A, 0x5A});
     },
     true, false},
    {"a caller's read and write of words, the write run", 4,
     [](PellinHandle h, uint16_t a) {
         // The same request with the runs swapped: the write run of 4 words carries byte count 8
         // and 8 data bytes, and the read run sits at 0x0000.
         return SendRaw(h, 0x17, {0x0000, 1, a, 4}, {8, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A});
     },
     true, false},
};

// Parameterized on the carrier, so every case runs once over each one named in the instantiation
// below.
class RequestExtent : public simtest::CUnitSimTest<Carrier>
{
protected:
    // Starts the simulator with the end-of-space unit on the carrier under test and opens
    // m_handle, which each case's request uses.
    void SetUp() override { StartAndOpen(kEndUnitText, GetParam()); }
};

TEST_P(RequestExtent, RunEndingOnTheLastAddressGoesOnePastIsNeverSent)
{
    for (const ExtentCase& c : kExtentCases) {
        SCOPED_TRACE(c.what);
        // The first address whose run ends on the last one: length 16 gives 0xFFF0
        // (0xFFF0..0xFFFF), length 512 gives 0xFE00, and length 1 gives 0xFFFF.
        const uint16_t last = static_cast<uint16_t>(0x10000 - c.length);

        // The log and last error are cleared so that what follows reflects this call alone, and
        // not an earlier case's.
        m_sim.ClearRequestLog();
        SetLastError(0);
        const int sent = c.request(m_handle, last);
        // A served request must succeed. An unserved one may fail, but only with the unit's
        // refusal, never the driver's invalid-argument error, which would mean it was stopped
        // before sending.
        if (c.served)
            EXPECT_TRUE(sent) << "error 0x" << std::hex << GetLastError();
        else
            EXPECT_NE(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
        // Whether the unit accepted it or not, the request at the last address must have reached
        // the unit.
        EXPECT_GE(m_sim.RequestLog().size(), 1u);
        if (!c.hasPast)
            continue;

        m_sim.ClearRequestLog();
        SetLastError(0);
        // One past: length 16 now starts at 0xFFF1 and would need 0x10000. The driver must refuse
        // it locally.
        EXPECT_FALSE(c.request(m_handle, static_cast<uint16_t>(last + 1)));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
        // The refusal has to come before anything is written to the carrier: an empty log shows no
        // request left the driver.
        EXPECT_TRUE(m_sim.RequestLog().empty()) << m_sim.RequestLog().size() << " requests sent";
    }
    // Nothing was wrapped onto the start of the word table.
    EXPECT_EQ(m_sim.Word(0x0000), 0);
    // A write one past that wrapped to 0x0000 would have changed these words, which the unit text
    // leaves at 0.
    EXPECT_EQ(m_sim.Word(0x0001), 0);
}

// Serial and Modbus TCP each get the whole case list; simtest::Carriers names the instances.
INSTANTIATE_TEST_SUITE_P(Carriers, RequestExtent, testing::Values(Carrier::Serial, Carrier::ModbusTcp),
                         simtest::Carriers);

} // namespace

namespace {

// The table read from requests written out byte by byte: where each form carries its address
// and count, the two forms whose count field names no run, and the request with two runs.
TEST(RequestExtentTable, EachFormsAddressAndCount)
{
    using jbus::ExtentSpace;
    // Function 0x10 with count 63 and then 63 bytes with no byte-count byte: the string variable's
    // form, read as one address at 0xFFFF.
    std::vector<uint8_t> stringWrite = {7, 0x10, 0xFF, 0xFF, 0x00, 0x3F};
    stringWrite.resize(6 + 63, 'a');
    // 63 words with their byte count: a write of words, not a string variable.
    std::vector<uint8_t> wordsWrite = {7, 0x10, 0xFF, 0xC2, 0x00, 0x3F, 126};
    // The byte-count 126 form: 63 words from 0xFFC2 reach 0x10000, since 0xFFC2 + 63 = 0x10001,
    // one past.
    wordsWrite.resize(7 + 126, 1);
    // Function 0x1D, the address high byte first, then 128 bytes: 0xFF80 + 128 ends on 0xFFFF,
    // inside.
    std::vector<uint8_t> flash = {7, 0x1D, 0xFF, 0x80};
    flash.resize(4 + 128, 0xFF);
    // Function 0x23, the address bytes 0x81 0xFF read as 0xFF81, then a byte 2 and 128 data bytes:
    // 0xFF81 + 128 passes the end by one.
    std::vector<uint8_t> bankedFlash = {7, 0x23, 0x81, 0xFF, 2};
    bankedFlash.resize(5 + 128, 0xFF);
    using Runs = std::vector<jbus::CRequestExtent>;
    const ExtentSpace words = ExtentSpace::Words;
    // Each row: the raw request, the runs the table must find in order, and whether all of them
    // stay within the address space.
    const struct
    {
        const char* what;
        std::vector<uint8_t> body;
        Runs runs;
        bool inside;
    } cases[] = {
        {"read bits", {7, 0x01, 0xFF, 0xF0, 0x00, 0x10}, {{ExtentSpace::Bits, 0xFFF0, 16}}, true},
        {"read input bits one past",
         {7, 0x02, 0xFF, 0xF7, 0x00, 0x0A},
         {{ExtentSpace::Bits, 0xFFF7, 10}},
         false},
        {"read words one past", {7, 0x04, 0xFF, 0xF7, 0x00, 0x0A}, {{words, 0xFFF7, 10}}, false},
        {"the first page's sequence word", {7, 0x04, 0xFF, 0xFF, 0x00, 0xFF}, {{words, 0xFFFF, 1}}, true},
        {"a page's sequence word 128", {7, 0x04, 0xFF, 0xFF, 0x00, 0x80}, {{words, 0xFFFF, 1}}, true},
        {"127 words, the most a reply carries",
         {7, 0x04, 0xFF, 0xFF, 0x00, 0x7F},
         {{words, 0xFFFF, 127}},
         false},
        {"one above the first page's sequence",
         {7, 0x04, 0xFF, 0xFF, 0x01, 0x00},
         {{words, 0xFFFF, 256}},
         false},
        {"512 words from 0xFF00", {7, 0x04, 0xFF, 0x00, 0x02, 0x00}, {{words, 0xFF00, 512}}, false},
        {"a page's count with a byte after it",
         {7, 0x04, 0xFF, 0xFF, 0x00, 0x80, 0},
         {{words, 0xFFFF, 128}},
         false},
        {"write one word", {7, 0x06, 0xFF, 0xFF, 0x12, 0x34}, {{words, 0xFFFF, 1}}, true},
        {"write two words at the last",
         {7, 0x10, 0xFF, 0xFF, 0x00, 0x02, 4, 0, 1, 0, 2},
         {{words, 0xFFFF, 2}},
         false},
        {"a string variable", stringWrite, {{words, 0xFFFF, 1}}, true},
        {"63 words with their byte count", wordsWrite, {{words, 0xFFC2, 63}}, false},
        {"read and write, both runs on the last word",
         {7, 0x17, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x01, 2, 0, 1},
         {{words, 0xFFFF, 1}, {words, 0xFFFF, 1}},
         true},
        {"read and write, the read run past",
         {7, 0x17, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 2, 0, 1},
         {{words, 0xFFFF, 2}, {words, 0x0000, 1}},
         false},
        {"read and write, the write run past",
         {7, 0x17, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x02, 4, 0, 1, 0, 2},
         {{words, 0x0000, 1}, {words, 0xFFFF, 2}},
         false},
        {"read and write cut before the write run",
         {7, 0x17, 0xFF, 0xFF, 0x00, 0x02, 0xFF},
         {{words, 0xFFFF, 2}},
         false},
        {"read memory, low byte first",
         {7, 0x63, 0xF1, 0xFF, 7, 0x10},
         {{ExtentSpace::AreaBytes, 0xFFF1, 16}},
         false},
        {"a RAM block", {7, 0x62, 0xF0, 0xFF, 7, 0x10}, {{ExtentSpace::AreaBytes, 0xFFF0, 16}}, true},
        {"a flash block", flash, {{ExtentSpace::FlashBytes, 0xFF80, 128}}, true},
        {"a banked flash block", bankedFlash, {{ExtentSpace::FlashBytes, 0xFF81, 128}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the bytes handed over are read; for 0x17 the runs come back read run first, then
        // write run.
        const jbus::CRequestExtents extents = jbus::RequestExtents(c.body.data(), c.body.size());
        EXPECT_EQ(size_t(extents.size), c.runs.size());
        // The loop stops at the shorter list, so a count mismatch, already reported above, never
        // indexes past either one.
        for (size_t i = 0; i < std::min(size_t(extents.size), c.runs.size()); ++i) {
            EXPECT_EQ(extents.runs[i].space, c.runs[i].space) << "run " << i;
            EXPECT_EQ(extents.runs[i].first, c.runs[i].first) << "run " << i;
            EXPECT_EQ(extents.runs[i].count, c.runs[i].count) << "run " << i;
        }
        // Checked on its own, since a request can name its runs correctly yet fall outside the
        // address space.
        EXPECT_EQ(jbus::RequestInside(c.body.data(), c.body.size()), c.inside);
    }
    // No run: a function without a row, a request too short for its count.
    const uint8_t logon[] = {7, 0x1F, 0, 0};
    // Function 0x1F has no row in the table, so no run comes back.
    EXPECT_EQ(size_t(jbus::RequestExtents(logon, sizeof logon).size), 0u);
    const uint8_t cut[] = {7, 0x04, 0xFF, 0xFF, 0x00};
    // The count's second byte is missing, so the table finds no run rather than reading beyond the
    // buffer.
    EXPECT_EQ(size_t(jbus::RequestExtents(cut, sizeof cut).size), 0u);
}

} // namespace
