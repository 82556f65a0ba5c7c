// Presentation parameters: the parse of the unit's reply, the value text, and what the
// export leaves in the caller's record.
#include "tags_support.h"

#include "com/variant.h"
#include "commerror.h"
#include "presentation.h"

#include <bit>
#include <cfloat>
#include <clocale>
#include <cstring>
#include <string>

using namespace tagtest;

namespace {

// The mask bit of a parameter number: P(8) is 0x100, and P(1) | P(8) is 0x102.
constexpr uint32_t P(int parameter)
{
    return 1u << parameter;
}

// Low byte first, width bytes: 0x1234 at width 2 gives 34 12.
Bytes LittleEndian(uint64_t value, size_t width)
{
    Bytes bytes;
    for (size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

// The float's bit pattern, little-endian in four bytes, as the unit sends R4 values and limits.
Bytes Float(float value)
{
    return LittleEndian(std::bit_cast<uint32_t>(value), 4);
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The text followed by its NUL, as each text entry in a reply ends.
Bytes Text(const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

TEST(TagPresentation, WantedParameters)
{
    struct CCase
    {
        uint32_t mask;
        bool analog;
        uint32_t wanted;
    };
    // A value or limits bring in the type (P(1)), since both are parsed at the type's width. The
    // value-text bit expands to parameters that depend on the analog flag, and other bits are kept
    // as they are.
    const CCase cases[] = {
        {P(2), true, P(2)},
        {P(7), true, P(1) | P(7)},
        {P(8), false, P(1) | P(8)},
        {tags::kValueTextBit, true, P(1) | P(5) | P(8)},
        {tags::kValueTextBit, false, P(1) | P(3) | P(8)},
        {tags::kValueTextBit | P(4), true, P(1) | P(4) | P(5) | P(8)},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask << " analog " << c.analog);
        EXPECT_EQ(tags::WantedParameters(c.mask, c.analog), c.wanted);
    }
}

TEST(TagPresentation, UnitTypesToVartypes)
{
    struct CCase
    {
        uint8_t type;
        VARTYPE analog;
        VARTYPE twoState;
    };
    // Only type 0 differs between the two columns (UI1 for analog, BOOL for two-state). 9 and 255
    // map to VT_EMPTY.
    const CCase cases[] = {
        {0, VT_UI1, VT_BOOL}, {1, VT_I2, VT_I2},       {32, VT_I2, VT_I2},        {2, VT_UI2, VT_UI2},
        {40, VT_UI2, VT_UI2}, {3, VT_I4, VT_I4},       {48, VT_I4, VT_I4},        {4, VT_UI4, VT_UI4},
        {56, VT_UI4, VT_UI4}, {5, VT_R4, VT_R4},       {64, VT_R4, VT_R4},        {6, VT_R8, VT_R8},
        {80, VT_R8, VT_R8},   {7, VT_BSTR, VT_BSTR},   {112, VT_BSTR, VT_BSTR},   {8, VT_BOOL, VT_BOOL},
        {24, VT_UI1, VT_UI1}, {9, VT_EMPTY, VT_EMPTY}, {255, VT_EMPTY, VT_EMPTY},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        EXPECT_EQ(tags::VartypeOfUnitType(c.type, true), c.analog);
        EXPECT_EQ(tags::VartypeOfUnitType(c.type, false), c.twoState);
    }
}

// Each type's value: little-endian, of the type's width, taken whole from the reply.
TEST(TagPresentation, ValuesOfEachType)
{
    struct CCase
    {
        const char* name;
        uint8_t type;
        bool analog;
        Bytes value;
        VARTYPE vt;
        int64_t expected; // the value's bits as the VARIANT holds them, width of the type
    };
    const CCase cases[] = {
        {"I2", 1, true, {0xFE, 0xFF}, VT_I2, -2},
        {"UI2", 2, true, {0x34, 0x12}, VT_UI2, 0x1234},
        {"I4", 3, true, {0xFE, 0xFF, 0xFF, 0xFF}, VT_I4, -2},
        {"UI4", 4, true, {0x78, 0x56, 0x34, 0x12}, VT_UI4, 0x12345678},
        {"R4", 5, true, Float(1.5f), VT_R4, std::bit_cast<uint32_t>(1.5f)},
        {"R8", 6, true, LittleEndian(std::bit_cast<uint64_t>(-2.25), 8), VT_R8,
         std::bit_cast<int64_t>(-2.25)},
        {"UI1", 24, true, {0xC8}, VT_UI1, 200},
        {"BOOL: nonzero is true", 8, true, {0x02}, VT_BOOL, -1},
        {"BOOL: zero is false", 0, false, {0x00}, VT_BOOL, 0},
        {"unknown type: no bytes", 9, true, {}, VT_EMPTY, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        tags::CPresentation result;
        // Type entry, value entry, end of list: for R4 this is 01 05 08, then four value bytes,
        // then 00.
        Bytes reply = Bytes{0x01, c.type, 0x08} + c.value + Bytes{0x00};
        // The wanted mask asks for exactly the type and value, which the reply gives, so the parse
        // must accept it.
        tags::ParsePresentationReply(reply, P(1) | P(8), c.analog, result);
        EXPECT_EQ(result.vartype, c.vt);
        EXPECT_EQ(result.value.vt, c.vt);
        switch (c.vt) {
        case VT_I2:
            EXPECT_EQ(result.value.iVal, c.expected);
            break;
        case VT_UI2:
            EXPECT_EQ(result.value.uiVal, c.expected);
            break;
        case VT_I4:
            EXPECT_EQ(result.value.lVal, c.expected);
            break;
        case VT_UI4:
            EXPECT_EQ(result.value.ulVal, c.expected);
            break;
        case VT_R4:
            EXPECT_EQ(std::bit_cast<uint32_t>(result.value.fltVal), c.expected);
            break;
        case VT_R8:
            // The double is compared through llVal so that the bits are checked exactly, not a
            // float comparison.
            EXPECT_EQ(result.value.llVal, c.expected);
            break;
        case VT_UI1:
            EXPECT_EQ(result.value.bVal, c.expected);
            break;
        case VT_BOOL:
            // A true VARIANT boolean is -1, and any nonzero byte maps to it.
            EXPECT_EQ(result.value.boolVal, c.expected);
            break;
        default:
            break;
        }
    }
    {
        SCOPED_TRACE("string value: the unit's code page to a BSTR");
        tags::CPresentation result;
        // Type 7 takes a NUL-terminated text in the unit's code page, and the test reads the BSTR
        // back as UTF-8.
        tags::ParsePresentationReply(Bytes{0x01, 0x07, 0x08} + Text("caf\x82") + Bytes{0x00}, P(1) | P(8),
                                     true, result);
        ASSERT_EQ(result.value.vt, VT_BSTR);
        EXPECT_EQ(Utf8FromBstr(result.value.bstrVal), "caf\xC3\xA9");
    }
}

TEST(TagPresentation, TextsAndLimits)
{
    tags::CPresentation result;
    std::string long2(130, 'x');
    std::string long4(60, 'y');
    // Parameters 2, 3 (two texts), 4, 5 with 3 decimals, 6 with no body, 7 with low then high
    // limit as R4 after type 5, and the end of list.
    Bytes reply = Bytes{0x01, 0x05} + Bytes{0x02} + Text(long2) + Bytes{0x03} + Text("Marche") +
                  Text("Arr\x88t") + Bytes{0x04} + Text(long4) + Bytes{0x05, 0x03} + Bytes{0x06} +
                  Bytes{0x07} + Float(-5.0f) + Float(95.5f) + Bytes{0x00};
    // No value entry is given, so P(8) is left out of the wanted mask.
    tags::ParsePresentationReply(reply, tags::kParameterBits & ~P(8), true, result);
    // Texts longer than their field are cut: 130 characters give 100 for parameter 2, and 60 give
    // 40 for parameter 4.
    EXPECT_EQ(result.text2, std::string(100, 'x'));
    EXPECT_EQ(result.trueText, "Marche");
    // The state text comes back as UTF-8 after the code-page conversion, as in the string value
    // above.
    EXPECT_EQ(result.falseText, "Arr\xC3\xAAt");
    EXPECT_EQ(result.text4, std::string(40, 'y'));
    EXPECT_EQ(result.decimals, 3);
    EXPECT_EQ(result.limitsPresent, 1);
    ASSERT_EQ(result.lowLimit.vt, VT_R4);
    EXPECT_EQ(result.lowLimit.fltVal, -5.0f);
    ASSERT_EQ(result.highLimit.vt, VT_R4);
    EXPECT_EQ(result.highLimit.fltVal, 95.5f);

    tags::CPresentation absent;
    // Each 0x80 | n entry reports parameter n absent; the result keeps its empty texts, zero
    // decimals and empty variants.
    tags::ParsePresentationReply(Bytes{0x01, 0x05, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x00},
                                 tags::kParameterBits, true, absent);
    EXPECT_EQ(absent.text2, "");
    EXPECT_EQ(absent.trueText, "");
    EXPECT_EQ(absent.decimals, 0);
    EXPECT_EQ(absent.limitsPresent, 0);
    EXPECT_EQ(absent.lowLimit.vt, VT_EMPTY);
    EXPECT_EQ(absent.value.vt, VT_EMPTY);
}

// Every parse stops at the end of the reply; entries the request did not ask for have no
// known layout.
TEST(TagPresentation, MalformedRepliesRefused)
{
    struct CCase
    {
        const char* name;
        uint32_t wanted;
        Bytes reply;
    };
    // Every row must throw CCommError with the request-not-completed code; a row that parses
    // leaves a failure.
    const CCase cases[] = {
        {"empty", P(2), {}},
        {"no end of list", P(2), Bytes{0x02} + Text("ab")},
        {"bytes after the end of list", P(2), Bytes{0x02} + Text("ab") + Bytes{0x00, 0xEE, 0xEE}},
        {"byte after an empty list", P(5), {0x85, 0x00, 0xEE}},
        {"text without its NUL", P(2), {0x02, 'a', 'b'}},
        {"second state text without its NUL", P(3), Bytes{0x03} + Text("on") + Bytes{'o', 'f', 'f'}},
        {"parameter not asked for", P(2), Bytes{0x04} + Text("ab") + Bytes{0x00}},
        {"parameter 32", P(2), {0x20, 0x00}},
        {"parameter met twice", P(5), {0x05, 0x01, 0x05, 0x02, 0x00}},
        {"type absent", P(1) | P(8), {0x81, 0x88, 0x00}},
        {"type not in the reply", P(1) | P(8), {0x88, 0x00}},
        {"value before the type", P(1) | P(8), {0x08, 0x01, 0x01, 0x01, 0x00}},
        {"value cut short", P(1) | P(8), {0x01, 0x05, 0x08, 0x00, 0x00}},
        {"high limit cut short", P(1) | P(7),
         Bytes{0x01, 0x03, 0x07} + LittleEndian(1, 4) + Bytes{0x01, 0x00}},
        {"string value without its NUL", P(1) | P(8), {0x01, 0x07, 0x08, 'a', 'b'}},
        {"decimals missing", P(5), {0x05}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        tags::CPresentation result;
        try {
            tags::ParsePresentationReply(c.reply, c.wanted, true, result);
            ADD_FAILURE() << "accepted";
        } catch (const CCommError& e) {
            EXPECT_EQ(e.Code(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
        }
    }
}

TEST(TagPresentation, ValueTexts)
{
    struct CCase
    {
        const char* name;
        bool analog;
        Bytes typeAndValue; // parameter 1 and 8 entries
        uint8_t decimals;
        std::string expected;
    };
    auto r4 = [](float value) { return Bytes{0x01, 0x05, 0x08} + Float(value); };
    // Decimals apply to R4 only: the I2 and double rows ignore them.
    const CCase cases[] = {
        {"float with 2 decimals: printf rounding", true, r4(12.345f), 2, "12.35"},
        {"float without decimals: six", true, r4(12.345f), 0, "12.345000"},
        {"decimals beyond what a float holds are capped", true, r4(1.5f), 200, "1.500000000"},
        {"the largest float fits", true, r4(FLT_MAX), 9, "340282346638528859811704183484516925440"},
        {"the most negative float fits", true, r4(-FLT_MAX), 0, "-340282346638528859811704183484516925440"},
        {"another analog type: its text", true, Bytes{0x01, 0x01, 0x08, 0xFB, 0xFF}, 2, "-5"},
        {"a double: its text", true, Bytes{0x01, 0x06, 0x08} + LittleEndian(std::bit_cast<uint64_t>(-2.5), 8), 0,
         "-2.5"},
        {"a long string value is cut to 40", true, Bytes{0x01, 0x07, 0x08} + Text(std::string(60, 'z')), 0,
         std::string(40, 'z')},
        {"two-state true", false, Bytes{0x01, 0x00, 0x08, 0x01}, 0, "Marche"},
        {"two-state false", false, Bytes{0x01, 0x00, 0x08, 0x00}, 0, "Arret"},
        {"two-state of a word", false, Bytes{0x01, 0x01, 0x08, 0x00, 0x00}, 0, "Arret"},
    };
    // The text is data: its numbers keep the C form in a process whose C library took a locale
    // of decimal commas (as a toolkit sets it from the environment).
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        // A missing locale is reported and that pass skipped, rather than run again in C.
        if (!std::setlocale(LC_ALL, locale)) {
            ADD_FAILURE() << "the machine lacks the locale";
            continue;
        }
        for (const CCase& c : cases) {
            SCOPED_TRACE(c.name);
            tags::CPresentation result;
            tags::ParsePresentationReply(c.typeAndValue + Bytes{0x00}, P(1) | P(8), c.analog, result);
            // Decimals and state texts are set directly, so that only the type and value come from
            // the parse.
            result.decimals = c.decimals;
            result.trueText = "Marche";
            result.falseText = "Arret";
            std::string text = tags::ComposeValueText(result, c.analog);
            EXPECT_EQ(text, c.expected);
            // Whatever the type, the composed value text never passes 40 characters.
            EXPECT_LE(text.size(), 40u);
        }
    }
    // Restores the process's locale so later tests see what they started with.
    std::setlocale(LC_ALL, saved.c_str());
}

// ---- The export ----

class CRecord
{
public:
    // Zeroed record with its size set, as the export expects from a caller.
    CRecord()
    {
        memset(&m_record, 0, sizeof m_record);
        m_record.size = sizeof m_record;
    }
    // Clears the three variants the export may fill, freeing a BSTR left in them.
    ~CRecord()
    {
        VariantClear(reinterpret_cast<VARIANT*>(&m_record.value));
        VariantClear(reinterpret_cast<VARIANT*>(&m_record.lowLimit));
        VariantClear(reinterpret_cast<VARIANT*>(&m_record.highLimit));
    }
    PellinPresentationParams* operator->() { return &m_record; }
    PellinPresentationParams* Get() { return &m_record; }

private:
    PellinPresentationParams m_record;
};

TEST(TagPresentation, ValueTextOfTheExport)
{
    CCannedUnit unit;
    // Type R4, decimals 2, value 12.345, end: the mask 0x200 asks for these three parameters.
    unit.Queue(CountedReply(1, 0x45, Bytes{0x01, 0x05, 0x05, 0x02, 0x08} + Float(12.345f) + Bytes{0x00}));
    CRecord record;
    // The caller's size is larger than the record; the export writes back 336, its own record
    // size.
    record->size = 400;
    ASSERT_TRUE(PellinReadPresentationParams(CCannedUnit::Handle(), 1, 0x0C00, 1, 0x200, record.Get(), 0))
        << std::hex << GetLastError();
    EXPECT_EQ(record->size, 336u);
    EXPECT_STREQ(record->valueText, "12.35");
    EXPECT_EQ(record->decimals, 2);
    EXPECT_EQ(record->value.vt, VT_R4);
    EXPECT_EQ(record->value.value.fltVal, 12.345f);
    // The record's vartype is written only when mask bit 1 asks for it.
    EXPECT_EQ(record->vartype, 0) << "the type goes into the record only when mask bit 1 asks for it";
}

TEST(TagPresentation, EveryParameterIntoTheRecord)
{
    CCannedUnit unit;
    // Every parameter from 2 to 8 plus the type. 742.26 with 1 decimal gives the value text 742.3.
    unit.Queue(CountedReply(1, 0x45,
                            Bytes{0x01, 0x05, 0x02} + Text("Pump speed") + Bytes{0x03} + Text("Run") +
                                Text("Stop") + Bytes{0x04} + Text("rpm") + Bytes{0x05, 0x01, 0x06, 0x07} +
                                Float(0.0f) + Float(1500.0f) + Bytes{0x08} + Float(742.26f) + Bytes{0x00}));
    CRecord record;
    // 0x3FE asks for parameters 1 through 8 and the value text.
    ASSERT_TRUE(PellinReadPresentationParams(CCannedUnit::Handle(), 1, 0x0C00, 1, 0x3FE, record.Get(), 0))
        << std::hex << GetLastError();
    EXPECT_EQ(record->vartype, VT_R4);
    EXPECT_STREQ(record->text2, "Pump speed");
    EXPECT_STREQ(record->trueText, "Run");
    EXPECT_STREQ(record->falseText, "Stop");
    EXPECT_STREQ(record->text4, "rpm");
    EXPECT_EQ(record->decimals, 1);
    EXPECT_EQ(record->limitsPresent, 1);
    EXPECT_EQ(record->lowLimit.vt, VT_R4);
    EXPECT_EQ(record->highLimit.value.fltVal, 1500.0f);
    EXPECT_STREQ(record->valueText, "742.3");
}

// Nothing but the size changes when the reply is refused; a string value already parsed is
// not leaked.
TEST(TagPresentation, RecordUntouchedOnFailure)
{
    CCannedUnit unit;
    // The mask asks for parameters 1, 2 and 8. The 0x04 entry was not asked for, so the parse
    // fails after the string value has been read.
    unit.Queue(CountedReply(1, 0x45,
                            Bytes{0x01, 0x07, 0x02} + Text("label") + Bytes{0x08} + Text("value") +
                                Bytes{0x04} + Text("not asked") + Bytes{0x00}));
    CRecord record;
    record->size = 1000;
    strcpy(record->text2, "kept");
    record->decimals = 9;
    // The export returns false and leaves the unit's refusal as the last error.
    ASSERT_FALSE(PellinReadPresentationParams(CCannedUnit::Handle(), 1, 0, 1, 0x106, record.Get(), 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
    // Even on failure the size is set to the record size, 336, but no other field changes.
    EXPECT_EQ(record->size, 336u);
    EXPECT_STREQ(record->text2, "kept");
    EXPECT_EQ(record->decimals, 9);
    // The string value parsed before the refusal never reaches the record.
    EXPECT_EQ(record->value.vt, VT_EMPTY);
}

} // namespace
