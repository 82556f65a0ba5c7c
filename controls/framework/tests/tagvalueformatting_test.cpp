/*
 * Tests CTagValueFormatting in both directions: Scale turns a raw value into the value shown, raw
 * × factor + offset, and ReadEntry turns a typed entry back into the raw value, (entry − offset) /
 * factor. ReadEntry returns an HRESULT and a reason in `why`. An entry is refused when it falls
 * between two raw values, lies outside the tag type's range or is no number. Every expected value
 * is compared exactly, so each result must be the double nearest the decimal.
 */
#include "framework/tagvalueformatting.h"

#include "framework/basectrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets m_scaling to 1 to turn scaling on, with the given factor and offset; every other member
// keeps its default.
CTagValueFormatting Scaled(float factor, float offset = 0)
{
    CTagValueFormatting formatting;
    formatting.m_scaling = 1;
    formatting.m_factor = factor;
    formatting.m_offset = offset;
    return formatting;
}

// A float factor stands for the decimal the unit gave, not its binary value.
TEST(TagValueFormatting, ScalesByTheDecimalTheFactorNames)
{
    // For example, {0.3f, -2.7f, 10} is shown as 10 × 0.3 − 2.7 = 0.3, and {-0.1f, 0, 7} as −0.7.
    const struct
    {
        float factor;
        float offset;
        double raw;
        double shown;
    } cases[] = {
        {0.1f, 0, 1001, 100.1},
        {0.01f, 0, 123457, 1234.57},
        {0.1f, 0, 1009, 100.9},
        {0.3f, -2.7f, 10, 0.3},
        {-0.1f, 0, 7, -0.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.factor) + " × " + std::to_string(c.raw));
        // EXPECT_EQ compares doubles exactly, so 1001 × 0.1f must give the double nearest 100.1
        // and not the product of the float's binary value.
        EXPECT_EQ(Scaled(c.factor, c.offset).Scale(c.raw), c.shown);
    }
}

// Every entry the two paths read: the raw value written, or refused without one.
TEST(TagValueFormatting, AnEntryInTheUnitsShownIsTheRawValueItNames)
{
    // Traced: "100.15" / 0.1 = 1001.5 is not whole and is refused; "6553.6" / 0.1 = 65536 is one
    // past a Word's 65535; "2147483647.5" / 0.5 = 4294967295, a DWord's end; "7.5" / 3 = 2.5,
    // which a Float keeps; "1e10" / 1e-30 = 1e40, past any float.
    const struct
    {
        const char* what;
        CTagValueFormatting formatting;
        int type;
        const char* text;
        HRESULT told;
        double raw;
    } cases[] = {
        {"a Word's value as shown", Scaled(0.1f), kAddressWord, "100.1", S_OK, 1001},
        {"a Word's whole entry", Scaled(0.1f), kAddressWord, "100", S_OK, 1000},
        {"a Long's decimals", Scaled(0.01f), kAddressLong, "1234.57", S_OK, 123457},
        {"a Long's negative entry", Scaled(0.01f), kAddressLong, "-0.07", S_OK, -7},
        {"an offset", Scaled(0.3f, -2.7f), kAddressInt, "0.3", S_OK, 10},
        {"a negative factor", Scaled(-0.1f), kAddressInt, "0.7", S_OK, -7},
        {"between two raw values", Scaled(0.1f), kAddressWord, "100.15", CTL_E_INVALIDPROPERTYVALUE, 0},
        {"past the Word's end as shown", Scaled(0.1f), kAddressWord, "6553.6", CTL_E_OVERFLOW, 0},
        {"below the Word's start", Scaled(0.1f), kAddressWord, "-0.1", CTL_E_OVERFLOW, 0},
        {"the Word's end as shown", Scaled(0.1f), kAddressWord, "6553.5", S_OK, 65535},
        {"a DWord's end", Scaled(0.5f), kAddressDWord, "2147483647.5", S_OK, 4294967295.0},
        {"no number", Scaled(0.1f), kAddressWord, "12abc", CTL_E_TYPEMISMATCH, 0},
        {"a factor of 0", Scaled(0), kAddressWord, "1", CTL_E_TYPEMISMATCH, 0},
        {"a Float's float", Scaled(3), kAddressFloat, "7.5", S_OK, 2.5},
        {"a Float past the float", Scaled(1e-30f), kAddressFloat, "1e10", CTL_E_OVERFLOW, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double shown = 0;
        double raw = -12345;
        CString why;
        EXPECT_EQ(c.formatting.ReadEntry(c.text, c.type, shown, raw, why), c.told) << why.GetString();
        EXPECT_EQ(raw, c.told == S_OK ? c.raw : -12345) << "a refused entry gives nothing to write";
    }
}

} // namespace
