// Tag access against the simulated unit: what the driver writes, the unit holds, and what
// the unit holds, the driver reads back, over a pseudo-terminal and over Modbus/TCP.
#include "tags_support.h"

#include "com/variant.h"
#include "unitsim_fixture.h"

#include <cstring>
#include <string>

using namespace tagtest;
using simtest::Carrier;
using simtest::Carriers;

namespace {

// Addresses as on the wire; the texts are the unit description's UTF-8, held in its code page.
const char* const kUnitText = R"(
station 7
word 0x0010 0 0 0
string 0x0200 "Pump station north"
oscstring 0x0300 "Line 2"
memory 3 0x0010 51582D554E4954 00
list 0x0040 first=1 width=8 page=2 "Off" "Manual" "Auto"
param analog 0x0010 type=float text2="Flow set point" text4="m3/h" decimals=2 low=0 high=100 value=12.345
param twostate 0x0005 type=bool true="Running" false="Stopped" value=1
ref 1 word 0x0050
ref 2 bit 0x0060
)";

// Matches the station line of kUnitText.
constexpr uint8_t kStation = 7;

// Runs each test once per Carrier. SetUp starts the simulated unit from kUnitText and opens
// m_handle over that carrier before each test.
class TagUnitSim : public simtest::CUnitSimTest<Carrier>
{
protected:
    void SetUp() override { StartAndOpen(kUnitText, GetParam()); }
};

TEST_P(TagUnitSim, BitsWordsAndLongs)
{
    // Ten bits land at 0x0100 to 0x0109; the checks below look at the first, second and last.
    const int32_t bits[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    ASSERT_DRIVER(PellinWriteAbsolute(m_handle, kStation, PELLIN_UNIT_BIT, 0x0100, 10, bits, 0));
    EXPECT_TRUE(m_sim.Bit(0x0100));
    EXPECT_FALSE(m_sim.Bit(0x0101));
    EXPECT_TRUE(m_sim.Bit(0x0109));
    int32_t readBits[10] = {};
    ASSERT_DRIVER(PellinReadAbsolute(m_handle, kStation, PELLIN_UNIT_BIT, 0x0100, 10, readBits, 0));
    EXPECT_EQ(std::vector<int32_t>(readBits, readBits + 10), std::vector<int32_t>(bits, bits + 10));

    // A bit value of 5 is written, and the unit then reads the bit as set.
    const int32_t one[] = {5};
    ASSERT_DRIVER(PellinWriteAbsolute(m_handle, kStation, PELLIN_UNIT_BIT, 0x0110, 1, one, 0));
    EXPECT_TRUE(m_sim.Bit(0x0110));

    // 0xFFFF is passed as 65535 in an int32_t and reads back the same, without sign extension.
    const int32_t words[] = {0x1234, 0xFFFF, 0};
    ASSERT_DRIVER(PellinWriteAbsolute(m_handle, kStation, PELLIN_UNIT_WORD, 0x0010, 3, words, 0));
    EXPECT_EQ(m_sim.Word(0x0011), 0xFFFF);
    int32_t readWords[3] = {};
    ASSERT_DRIVER(PellinReadAbsolute(m_handle, kStation, PELLIN_UNIT_WORD, 0x0010, 3, readWords, 0));
    EXPECT_EQ(std::vector<int32_t>(readWords, readWords + 3), std::vector<int32_t>(words, words + 3));

    const int32_t longs[] = {0x12345678, -2};
    // Each long takes two words: 0x12345678 is stored as 0x1234 at 0x0400 and 0x5678 at 0x0401, so
    // the second long starts at 0x0402.
    ASSERT_DRIVER(PellinWriteAbsolute(m_handle, kStation, PELLIN_UNIT_LONG, 0x0400, 2, longs, 0));
    EXPECT_EQ(m_sim.Word(0x0400), 0x1234) << "high word first";
    EXPECT_EQ(m_sim.Word(0x0401), 0x5678);
    int32_t readLongs[2] = {};
    ASSERT_DRIVER(PellinReadAbsolute(m_handle, kStation, PELLIN_UNIT_LONG, 0x0400, 2, readLongs, 0));
    EXPECT_EQ(readLongs[0], 0x12345678);
    EXPECT_EQ(readLongs[1], -2);

    // The long reader's largest read: 127 words, a reply of 257 bytes ahead of its CRC.
    std::vector<int32_t> block(127);
    // Word i holds i * 3 + 1, so the last one, i = 126, holds 379.
    for (int i = 0; i < 127; ++i)
        m_sim.SetWord(static_cast<uint16_t>(0x2000 + i), static_cast<uint16_t>(i * 3 + 1));
    ASSERT_DRIVER(PellinReadAbsoluteLong(m_handle, kStation, PELLIN_UNIT_WORD, 0x2000, 127, block.data(), 0));
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[126], 126 * 3 + 1);
}

TEST_P(TagUnitSim, ClassAddressesAndReferences)
{
    // Class 40, address 5: the long at 0x590A.
    const int32_t value[] = {-100000};
    // As 32 bits, -100000 is 0xFFFE7960, so with the high word first 0x590A holds 0xFFFE.
    ASSERT_DRIVER(PellinWrite(m_handle, -1, kStation, 40, 5, 1, value, 0));
    EXPECT_EQ(m_sim.Word(0x590A), 0xFFFE);
    int32_t read = 0;
    // The read joins the two words back and keeps the sign.
    ASSERT_DRIVER(PellinRead(m_handle, -1, kStation, 40, 5, 1, &read, 0));
    EXPECT_EQ(read, -100000);

    const int32_t word[] = {4321};
    // The unit text declares reference 1 as the word at 0x0050 and reference 2 as the bit at
    // 0x0060.
    ASSERT_DRIVER(PellinWriteByHRef(m_handle, kStation, PELLIN_UNIT_WORD, 1, 1, word, 0));
    EXPECT_EQ(m_sim.Word(0x0050), 4321);
    ASSERT_DRIVER(PellinReadByHRef(m_handle, kStation, PELLIN_UNIT_WORD, 1, 1, &read, 0));
    EXPECT_EQ(read, 4321);

    const int32_t bit[] = {1};
    ASSERT_DRIVER(PellinWriteByHRef(m_handle, kStation, PELLIN_UNIT_BIT, 2, 1, bit, 0));
    EXPECT_TRUE(m_sim.Bit(0x0060));
    ASSERT_DRIVER(PellinReadByHRef(m_handle, kStation, PELLIN_UNIT_BIT, 2, 1, &read, 0));
    EXPECT_EQ(read, 1);
}

TEST_P(TagUnitSim, StringsInTheUnitsCodePage)
{
    char text[64];
    ASSERT_DRIVER(PellinReadStringAbsoluteA(m_handle, kStation, 0x0200, text, sizeof text, 0));
    EXPECT_STREQ(text, "Pump station north");

    // é and ü are one byte each in the unit's code page, and come back the same.
    ASSERT_DRIVER(PellinWriteStringAbsoluteA(m_handle, kStation, 0x0200, "Pompe \xC3\xA9t\xC3\xBC", 0));
    // The UTF-8 pairs C3 A9 and C3 BC are stored as the single bytes 0x82 and 0x81.
    EXPECT_EQ(m_sim.String(0x0200), "Pompe \x82t\x81");
    ASSERT_DRIVER(PellinReadStringAbsoluteA(m_handle, kStation, 0x0200, text, sizeof text, 0));
    EXPECT_STREQ(text, "Pompe \xC3\xA9t\xC3\xBC");

    char16_t wide[64];
    ASSERT_DRIVER(PellinWriteStringAbsoluteW(m_handle, kStation, 0x0200, u"Vanne \u00E9", 0));
    ASSERT_DRIVER(PellinReadStringAbsoluteW(m_handle, kStation, 0x0200, wide, 64, 0));
    EXPECT_EQ(std::u16string(wide), u"Vanne \u00E9");

    ASSERT_DRIVER(PellinReadStringAbsoluteOSCA(m_handle, kStation, 0x0300, text, sizeof text, 0));
    EXPECT_STREQ(text, "Line 2");
    // "Ligne é" is seven bytes in the unit's code page, two per word with the first byte high.
    // Word 0x0303 therefore holds byte 6, 0x82, and a zero fill.
    ASSERT_DRIVER(PellinWriteStringAbsoluteOSCA(m_handle, kStation, 0x0300, "Ligne \xC3\xA9", 0));
    EXPECT_EQ(m_sim.Word(0x0300), ('L' << 8) | 'i');
    EXPECT_EQ(m_sim.Word(0x0303), (0x82 << 8) | 0x00);
    ASSERT_DRIVER(PellinReadStringAbsoluteOSCW(m_handle, kStation, 0x0300, wide, 64, 0));
    EXPECT_EQ(std::u16string(wide), u"Ligne \u00E9");

    // Where the unit keeps no text it answers the register, two zero bytes: the empty text, as
    // an unset state text of a terminal reads.
    strcpy(text, "before");
    // The unit description keeps no text at 0xB902, and the earlier contents of text must not
    // survive.
    ASSERT_DRIVER(PellinReadStringAbsoluteA(m_handle, kStation, 0xB902, text, sizeof text, 0));
    EXPECT_STREQ(text, "");
}

TEST_P(TagUnitSim, TextAndMemory)
{
    // Five bytes fill words 0x1000 and 0x1001 and the high byte of 0x1002; the low byte of 0x1002
    // is zero.
    ASSERT_DRIVER(PellinWriteText(m_handle, kStation, 0x1000, "Hello", 5, 0));
    EXPECT_EQ(m_sim.Word(0x1000), ('H' << 8) | 'e');
    EXPECT_EQ(m_sim.Word(0x1002), 'o' << 8);
    char text[6] = {};
    ASSERT_DRIVER(PellinReadText(m_handle, kStation, 0x1000, text, 5, 0));
    EXPECT_EQ(std::string(text, 5), "Hello");

    // The unit's bytes as they are, both ways.
    const char raw[] = {'\x82', '\x00', '\xFF'};
    // The zero byte in the middle does not end the text: all three bytes go out and come back.
    ASSERT_DRIVER(PellinWriteText(m_handle, kStation, 0x1100, raw, 3, 0));
    char back[3] = {};
    ASSERT_DRIVER(PellinReadText(m_handle, kStation, 0x1100, back, 3, 0));
    EXPECT_EQ(std::string(back, 3), std::string(raw, 3));

    uint8_t memory[8] = {};
    // The unit text declares eight bytes for memory block 3 at 0x0010.
    ASSERT_DRIVER(PellinReadMemory(m_handle, kStation, 0x0010, 3, 8, memory, 0));
    EXPECT_EQ(Bytes(memory, memory + 8), (Bytes{0x51, 0x58, 0x2D, 0x55, 0x4E, 0x49, 0x54, 0x00}));
}

TEST_P(TagUnitSim, ListOfChoicesOverTwoReplies)
{
    // Clears earlier requests so the log check below counts only this list read.
    m_sim.ClearRequestLog();
    uint8_t first = 0;
    int32_t count = 0, width = 0;
    char* items = nullptr;
    // The list is declared with page=2, so its three items arrive in two replies, as the log check
    // confirms.
    ASSERT_DRIVER(PellinGetListOfChoicesA(m_handle, kStation, 0x0040, &first, &count, &width, &items, 0));
    ASSERT_EQ(count, 3);
    // The declared width 8 plus one byte for each slot's NUL.
    ASSERT_EQ(width, 9);
    EXPECT_STREQ(items, "Off");
    EXPECT_STREQ(items + width, "Manual");
    EXPECT_STREQ(items + 2 * width, "Auto");
    EXPECT_EQ(first, 1);
    PellinFree(items);
    EXPECT_EQ(m_sim.RequestLog().size(), 2u);

    // A word without a list.
    EXPECT_FALSE(PellinGetListOfChoicesA(m_handle, kStation, 0x0011, &first, &count, &width, &items, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_DATA_ADDRESS);
}

TEST_P(TagUnitSim, PresentationParameters)
{
    PellinPresentationParams record;
    memset(&record, 0, sizeof record);
    record.size = sizeof record;
    // The unit text declares 12.345 with decimals=2, so valueText reads "12.35" while value keeps
    // the float. The size field must be set before the call.
    ASSERT_DRIVER(PellinReadPresentationParams(m_handle, kStation, 0x0010, 1, 0x3FE, &record, 0));
    EXPECT_STREQ(record.valueText, "12.35");
    EXPECT_EQ(record.vartype, VT_R4);
    EXPECT_STREQ(record.text2, "Flow set point");
    EXPECT_STREQ(record.text4, "m3/h");
    EXPECT_EQ(record.decimals, 2);
    EXPECT_EQ(record.limitsPresent, 1);
    EXPECT_EQ(record.lowLimit.vt, VT_R4);
    EXPECT_EQ(record.highLimit.value.fltVal, 100.0f);
    EXPECT_EQ(record.value.value.fltVal, 12.345f);

    PellinPresentationParams state;
    memset(&state, 0, sizeof state);
    state.size = sizeof state;
    // The two-state parameter holds 1, so valueText shows its true text and falseText carries the
    // other one.
    ASSERT_DRIVER(PellinReadPresentationParams(m_handle, kStation, 0x0005, 0, 0x200, &state, 0));
    EXPECT_STREQ(state.valueText, "Running");
    EXPECT_STREQ(state.falseText, "Stopped");
}

// Every TEST_P above runs twice, over the serial pseudo-terminal and over Modbus/TCP; Carriers
// names the two instances.
INSTANTIATE_TEST_SUITE_P(Carriers, TagUnitSim, testing::Values(Carrier::Serial, Carrier::ModbusTcp),
                         Carriers);

} // namespace
