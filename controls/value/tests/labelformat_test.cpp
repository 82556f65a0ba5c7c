// The texts of tag values and of their time stamps under pinned user settings (en-US, UTC),
// and format strings from forms that must stay data.
#include "value/labelformat.h"

#include "framework/basectrl.h"
#include "framework/tests/modulehelpers_settings.h"
#include "language.h"

#include "com/bstr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

// Fixture that pins the user's locale settings and the process time zone for each test, and loads
// a small resource string table, so formatted texts do not depend on the machine that runs them.
class LabelFormatTest : public CUserSettingsTest
{
protected:
    // Order matters: the base SetUp runs first so Pin works on settings it has prepared, and TZ is
    // saved before it is overwritten so TearDown can put it back.
    void SetUp() override
    {
        CUserSettingsTest::SetUp();
        // Day-first short date, 24-hour time with seconds and a dot as decimal sign; the expected
        // texts in ValueTimesInLocalTime, such as "01/01/1970 00:00:00", rely on exactly these
        // patterns.
        Pin({{"LocaleName", "en-US"},
             {"sShortDate", "dd/MM/yyyy"},
             {"sTimeFormat", "HH:mm:ss"},
             {"sDecimal", "."},
             {"iDigits", "2"}});
        // Copies the value, because the pointer returned by getenv may not stay valid once setenv
        // changes the environment.
        if (const char* tz = std::getenv("TZ"))
            m_savedTz = tz;
        // Kept apart from m_savedTz so that an unset TZ is restored as unset rather than as an
        // empty TZ, which is a different setting.
        m_hadTz = std::getenv("TZ") != nullptr;
        setenv("TZ", "UTC", 1);
        // tzset makes the C runtime reread TZ; without it, local time conversions could keep using
        // the zone read earlier.
        tzset();
        SLanguageBundle bundle;
        CString error;
        // Strings 284 and 285 give the On and Off words used by the OnOff format and by a bare %C.
        // String 31015 is the context of the time stamp exception: its two 8-digit hex inserts
        // take the high and then the low 32 bits, so 0x8000000000000001 gives "Time stamp
        // 8000000000000001:". A parse failure stops SetUp and prints the parser's error.
        ASSERT_TRUE(ParseLanguageBundle("<resources language=\"0x0409\"><strings>"
                                        "<string id=\"284\">On</string><string id=\"285\">Off</string>"
                                        "<string id=\"31015\">Time stamp %1!08X!%2!08X!:</string>"
                                        "</strings></resources>",
                                        bundle, error))
            << error.Str();
        // Installs the parsed strings so the code under test finds them by id.
        SetResourceStringTable(bundle.strings);
    }
    void TearDown() override
    {
        // Restores TZ as it was found, set or unset; ValueTimesInLocalTime changes TZ itself, so
        // this undoes whatever zone a test left behind.
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // The base TearDown runs last, the reverse of SetUp's order.
        CUserSettingsTest::TearDown();
    }

private:
    // Only meaningful when m_hadTz is true.
    std::string m_savedTz;
    bool m_hadTz = false;
};

// A value of a case: its VARIANT type, its number or its text.
struct SValue
{
    // Selects which union member CCaseVariant fills and which of the fields below it reads.
    VARTYPE vt;
    // A double holds every int32, uint32 and float value exactly, so this one field serves I4,
    // UI4, R4, R8 and Bool.
    double number = 0;
    // Only read for VT_BSTR; the pointer must stay valid until the CCaseVariant is built, which
    // string literals ensure.
    const char16_t* text = nullptr;
};

SValue I4(int32_t n)
{
    return {VT_I4, double(n)};
}
SValue UI4(uint32_t n)
{
    return {VT_UI4, double(n)};
}
// The float is widened to double here and narrowed back in CCaseVariant, which is lossless, so
// R4(1.5f) arrives as exactly 1.5f.
SValue R4(float n)
{
    return {VT_R4, double(n)};
}
SValue R8(double n)
{
    return {VT_R8, n};
}
SValue Bool(bool b)
{
    // CCaseVariant turns any nonzero number into VARIANT_TRUE, so only 0 and 1 are needed here.
    return {VT_BOOL, b ? 1.0 : 0.0};
}
SValue Text(const char16_t* t)
{
    return {VT_BSTR, 0, t};
}

// Owns the VARIANT of a case.
class CCaseVariant
{
public:
    // Sets vt and then only the union member that matches it; a type without a case below gets its
    // vt set but no payload.
    explicit CCaseVariant(const SValue& value)
    {
        VariantInit(&m_value);
        m_value.vt = value.vt;
        switch (value.vt) {
        case VT_I4:
            // The casts undo the widening in SValue, so I4(0x1FF) arrives as 511. Narrowing the
            // value to the tag's width is left to the code under test.
            m_value.lVal = int32_t(value.number);
            break;
        case VT_UI4:
            m_value.ulVal = uint32_t(value.number);
            break;
        case VT_R4:
            m_value.fltVal = float(value.number);
            break;
        case VT_R8:
            m_value.dblVal = value.number;
            break;
        case VT_BOOL:
            // VARIANT_TRUE, not 1, is the VARIANT convention for true.
            m_value.boolVal = value.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_BSTR:
            // The BSTR belongs to m_value and is released by VariantClear in the destructor.
            m_value.bstrVal = SysAllocString(value.text);
            break;
        default:
            break;
        }
    }
    ~CCaseVariant() { VariantClear(&m_value); }
    // A copy would let two objects clear the same BSTR, so copying is deleted.
    CCaseVariant(const CCaseVariant&) = delete;
    CCaseVariant& operator=(const CCaseVariant&) = delete;
    // The reference is valid only while this object lives; Check keeps the object alive across the
    // FormatTagValue call.
    const VARIANT& Get() const { return m_value; }

private:
    VARIANT m_value;
};

// Both values are negative, so neither can clash with a real device type, which MakeQuery narrows
// to a 16-bit WORD.
constexpr int kNoDeviceType = -1;    // no query at all
constexpr int kDeviceTypeFails = -2; // the query throws, as without a port

DeviceTypeQuery MakeQuery(int deviceType)
{
    // An empty query models having no engine to ask at all.
    if (deviceType == kNoDeviceType)
        return DeviceTypeQuery();
    // Captures the int by value so the query outlives this call; any other value, such as 0x0701,
    // is returned as a WORD.
    return [deviceType]() -> WORD {
        if (deviceType == kDeviceTypeFails)
            throw std::runtime_error("no port");
        return WORD(deviceType);
    };
}

struct SFormatCase
{
    // Printed with a failing expectation to name the case.
    const char* what;
    int type;
    // A kFormat constant, or a raw number such as 16 or -1 to test formats that are not known.
    int format;
    // Only read by formats that take a string, such as the custom and boolean text formats.
    const char* formatString;
    SValue value;
    const char* expected;
    // Unit, description and value text, in the order kBar shows: they fill %U, %D and %V.
    PresentationTexts texts = {};
    // When true, the digital and value-unit formats show the value text instead of the number.
    bool useValueText = false;
    int deviceType = kNoDeviceType;
};

// Builds the VARIANT, formats it with the case's query, texts and switch, and compares the UTF-8
// result. EXPECT does not stop the loop, so every failing case reports.
void Check(const SFormatCase& c)
{
    CCaseVariant value(c.value);
    EXPECT_EQ(FormatTagValue(MakeQuery(c.deviceType), c.type, c.format, c.formatString, value.Get(), c.texts,
                             c.useValueText)
                  .Str(),
              c.expected)
        << c.what;
}

// With these texts %U yields "bar", %D "Pressure" and %V "high", as the custom cases confirm.
const PresentationTexts kBar = {"bar", "Pressure", "high"};

TEST_F(LabelFormatTest, ValuesByTypeAndFormat)
{
    const SFormatCase cases[] = {
        // The text path: choices, strings and wide strings show their text.
        {"string", kAddressString, kFormatDefault, "", Text(u"abc"), "abc"},
        {"string, custom", kAddressString, kFormatCustom, "[%-5s]", Text(u"abc"), "[abc  ]"},
        {"string, custom with percent-space", kAddressString, kFormatCustom, "%s % full", Text(u"9"),
         "9 % full"},
        {"choice", kAddressChoice, kFormatDefault, "", I4(3), "3"},
        {"string wide of a word", kAddressWord, kFormatStringWide, "", Text(u"AB"), "AB"},
        {"text tag, UTF-16 kept", kAddressTextTag, kFormatDefault, "", Text(u"\u00e9t\u00e9"),
         "\xC3\xA9t\xC3\xA9"},
        // Default and engineer format by type.
        {"digital true", kAddressDigital, kFormatDefault, "", Bool(true), "1"},
        {"digital false", kAddressDigital, kFormatEngineer, "", Bool(false), "0"},
        {"digital with value text", kAddressDigital, kFormatDefault, "", Bool(true), "high", kBar, true},
        {"value text not wanted", kAddressWord, kFormatDefault, "", I4(7), "7", kBar, false},
        {"byte keeps 8 bits", kAddressByte, kFormatDefault, "", I4(0x1FF), "255"},
        {"int", kAddressInt, kFormatDefault, "", I4(-5), "-5"},
        {"word keeps 16 bits", kAddressWord, kFormatDefault, "", I4(-1), "65535"},
        {"long", kAddressLong, kFormatDefault, "", I4(-100000), "-100000"},
        {"float", kAddressFloat, kFormatDefault, "", R4(1.5f), "1.500000"},
        {"float from a double", kAddressFloat, kFormatEngineer, "", R8(0.1), "0.100000"},
        {"signed byte", kAddressSignedByte, kFormatDefault, "", I4(-3), "-3"},
        {"dword beyond a long", kAddressDWord, kFormatDefault, "", UI4(0xFFFFFFFFu), "4294967295"},
        {"text tag", kAddressTextTag, kFormatDefault, "", Text(u"hello"), "hello"},
        {"type 11 boolean", kAddressBoolOrText, kFormatDefault, "", Bool(true), "1"},
        {"type 11 text", kAddressBoolOrText, kFormatDefault, "", Text(u"x"), "x"},
        {"a word that is no number", kAddressWord, kFormatDefault, "", Text(u"abc"), "???"},
        {"a long out of range", kAddressLong, kFormatDefault, "", R8(1e12), "???"},
        // Day and month names of the user's locale.
        {"Monday", kAddressWord, kFormatDay, "", I4(1), "Monday"},
        {"Sunday", kAddressWord, kFormatDay, "", I4(7), "Sunday"},
        {"day 8", kAddressWord, kFormatDay, "", I4(8), "???"},
        {"day 0", kAddressWord, kFormatDay, "", I4(0), "???"},
        {"January", kAddressWord, kFormatMonth, "", I4(1), "January"},
        {"December", kAddressWord, kFormatMonth, "", I4(12), "December"},
        {"month 13", kAddressWord, kFormatMonth, "", I4(13), "???"},
        // Minutes as hours and minutes, the sign kept.
        {"75 minutes", kAddressInt, kFormatTime, "", I4(75), "01:15"},
        {"1439 minutes", kAddressInt, kFormatTime, "", I4(1439), "23:59"},
        {"no minutes", kAddressInt, kFormatTime, "", I4(0), "00:00"},
        {"negative minutes", kAddressInt, kFormatTime, "", I4(-75), "-01:15"},
        {"the most negative minutes", kAddressLong, kFormatTime, "", I4(INT32_MIN), "-35791394:08"},
        {"a DWord's minutes past an int's", kAddressDWord, kFormatTime, "", UI4(3000000000u), "50000000:00"},
        {"time of a text", kAddressInt, kFormatTime, "", Text(u"x"), "???"},
        // Words, spots and states.
        {"on", kAddressWord, kFormatOnOff, "", I4(2), "On"},
        {"off", kAddressWord, kFormatOnOff, "", I4(0), "Off"},
        {"spot on", kAddressWord, kFormatColorSpot, "", I4(5), "##"},
        {"spot off", kAddressWord, kFormatColorSpot, "", I4(0), "--"},
        {"spot of a text", kAddressWord, kFormatColorSpot, "", Text(u"x"), "???"},
        {"state", kAddressWord, kFormatState, "", I4(5), ""},
        // Binary digits by the type's width.
        {"binary word", kAddressWord, kFormatBinary, "", I4(0x00F0), "0000 0000 1111 0000"},
        {"binary byte", kAddressByte, kFormatBinary, "", I4(0xA5), "1010 0101"},
        {"binary digital", kAddressDigital, kFormatBinary, "", I4(1), "1"},
        {"binary long", kAddressLong, kFormatBinary, "", I4(-2), "1111 1111 1111 1111 1111 1111 1111 1110"},
        {"binary float", kAddressFloat, kFormatBinary, "", R4(3.0f), ""},
        // Value and unit.
        {"word and unit", kAddressWord, kFormatValueUnit, "", I4(12), "12 bar", kBar},
        {"digital has none", kAddressDigital, kFormatValueUnit, "", I4(1), "", kBar},
        {"float and unit", kAddressFloat, kFormatValueUnit, "", R4(2.5f), "2.500000 bar", kBar},
        {"value text and unit", kAddressWord, kFormatValueUnit, "", I4(12), "high bar", kBar, true},
        {"no unit", kAddressWord, kFormatValueUnit, "", I4(12), "12"},
        {"text tag and unit", kAddressTextTag, kFormatValueUnit, "", Text(u"ok"), "ok bar", kBar},
        // Custom formats.
        {"digital on text", kAddressDigital, kFormatCustom, "Off/On", Bool(true), "On"},
        {"digital off text", kAddressDigital, kFormatCustom, "Off/On", Bool(false), "Off"},
        {"digital texts keep trailing spaces", kAddressDigital, kFormatCustom, " Low / High", Bool(false),
         "Low "},
        {"digital texts lose leading spaces", kAddressDigital, kFormatCustom, " Low / High", Bool(true),
         "High"},
        {"digital three parts", kAddressDigital, kFormatCustom, "a/b/c %d", I4(1), "a/b/c 1"},
        {"digital codes removed", kAddressDigital, kFormatCustom, "%U%D%V%C%d", I4(1), "1", kBar},
        {"percent alone", kAddressWord, kFormatCustom, "%", I4(12), ""},
        {"percent and space", kAddressWord, kFormatCustom, "50 % done", I4(12), "50 % done"},
        {"empty custom", kAddressWord, kFormatCustom, "", I4(12), ""},
        {"unit and description", kAddressWord, kFormatCustom, "%D: %d %U", I4(12), "Pressure: 12 bar", kBar},
        {"value text", kAddressWord, kFormatCustom, "[%V]", I4(12), "[high]", kBar},
        {"float", kAddressFloat, kFormatCustom, "%5.1f V", R4(2.5f), "  2.5 V"},
        {"float exponent", kAddressFloat, kFormatCustom, "%.2e", R4(1500.0f), "1.50e+03"},
        {"hexadecimal", kAddressLong, kFormatCustom, "0x%04X", I4(255), "0x00FF"},
        {"byte unsigned", kAddressByte, kFormatCustom, "%u", I4(-1), "255"},
        {"signed byte unsigned", kAddressSignedByte, kFormatCustom, "%u", I4(-1), "255"},
        {"int unsigned", kAddressInt, kFormatCustom, "%u", I4(-1), "65535"},
        {"long unsigned", kAddressLong, kFormatCustom, "%u", I4(-1), "4294967295"},
        {"signed byte signed", kAddressSignedByte, kFormatCustom, "%d", I4(-1), "-1"},
        {"text tag", kAddressTextTag, kFormatCustom, "<%s>", Text(u"abc"), "<abc>"},
        {"literal only", kAddressWord, kFormatCustom, "running", I4(1), "running"},
        // Boolean texts.
        {"choice running", kAddressWord, kFormatBooleanText, "%C(stopped,running)", I4(1), "running"},
        {"choice stopped", kAddressWord, kFormatBooleanText, "%C(stopped,running)", I4(0), "stopped"},
        {"choice in a text", kAddressWord, kFormatBooleanText, "pump %C(off,on)!", I4(3), "pump on!"},
        {"words on", kAddressWord, kFormatBooleanText, "valve %C", I4(1), "valve On"},
        {"words off", kAddressWord, kFormatBooleanText, "valve %C", I4(0), "valve Off"},
        {"no comma", kAddressWord, kFormatBooleanText, "%C(ab)", I4(1), "%C(ab)"},
        {"no closing bracket", kAddressWord, kFormatBooleanText, "%C(a,b", I4(1), "%C(a,b"},
        {"description and digit", kAddressWord, kFormatBooleanText, "%D is %d", I4(7), "Pressure is 1", kBar},
        {"value text", kAddressWord, kFormatBooleanText, "%V", I4(0), "high", kBar},
        // IP addresses: bytes 192, 168, 0, 1 from the most significant.
        {"unit of family 7 swaps",
         kAddressDWord,
         kFormatIPAddress,
         "",
         UI4(0xC0A80001u),
         "192.168.0.1",
         {},
         false,
         0x0701},
        {"other family keeps",
         kAddressDWord,
         kFormatIPAddress,
         "",
         UI4(0xC0A80001u),
         "1.0.168.192",
         {},
         false,
         0x0301},
        {"no logon information",
         kAddressDWord,
         kFormatIPAddress,
         "",
         UI4(0xC0A80001u),
         "1.0.168.192",
         {},
         false,
         kDeviceTypeFails},
        {"no engine", kAddressDWord, kFormatIPAddress, "", UI4(0xC0A80001u), "1.0.168.192"},
        {"as is", kAddressLong, kFormatIPAddressAsIs, "", UI4(0xC0A80001u), "1.0.168.192", {}, false, 0x0701},
        {"swapped", kAddressLong, kFormatIPAddressSwapped, "", UI4(0xC0A80001u), "192.168.0.1"},
        {"of a long", kAddressLong, kFormatIPAddressSwapped, "", I4(0x7F000001), "127.0.0.1"},
        {"of a text", kAddressLong, kFormatIPAddressSwapped, "", Text(u"x"), "???"},
        // Formats the control does not know.
        {"format 16", kAddressWord, 16, "", I4(1), "???"},
        {"format -1", kAddressWord, -1, "", I4(1), "???"},
    };
    for (const SFormatCase& c : cases)
        Check(c);
}

// A format string arrives with a downloaded form and the unit's texts are put into it: neither
// may read arguments that are not there, write memory or ask for a huge text.
TEST_F(LabelFormatTest, HostileFormatStringsStayData)
{
    // Each text holds printf conversions or a bare percent, so any case that printed them other
    // than as literal text would not match its expected output.
    const PresentationTexts hostile = {"%s%n", "100%", "%d%d%d"};
    const SFormatCase cases[] = {
        {"text conversion of a number", kAddressWord, kFormatCustom, "%s", I4(1), "???"},
        {"writing through %n", kAddressWord, kFormatCustom, "%n", I4(1), "???"},
        {"%n after a number", kAddressLong, kFormatCustom, "%d%n", I4(1), "???"},
        {"width from an argument", kAddressWord, kFormatCustom, "%*d", I4(1), "???"},
        {"precision from an argument", kAddressFloat, kFormatCustom, "%.*f", R4(1.0f), "???"},
        {"huge width", kAddressWord, kFormatCustom, "%999999999d", I4(1), "???"},
        {"huge precision", kAddressFloat, kFormatCustom, "%.999999999f", R4(1.0f), "???"},
        {"width just beyond the bound", kAddressWord, kFormatCustom, "%65d", I4(1), "???"},
        {"two conversions", kAddressWord, kFormatCustom, "%d %d", I4(1), "???"},
        {"positional argument", kAddressWord, kFormatCustom, "%2$d", I4(1), "???"},
        {"real conversion of an integer", kAddressWord, kFormatCustom, "%f", I4(1), "???"},
        {"integer conversion of a real", kAddressFloat, kFormatCustom, "%d", R4(1.0f), "???"},
        {"pointer", kAddressWord, kFormatCustom, "%p", I4(1), "???"},
        {"trailing percent", kAddressWord, kFormatCustom, "%d%", I4(1), "???"},
        {"digital without split", kAddressDigital, kFormatCustom, "%s", I4(1), "???"},
        {"string with two conversions", kAddressString, kFormatCustom, "%s%s", Text(u"a"), "???"},
        {"string with %n", kAddressString, kFormatCustom, "%s%n", Text(u"a"), "???"},
        {"string with a number conversion", kAddressString, kFormatCustom, "%d", Text(u"a"), "???"},
        {"text tag with %n", kAddressTextTag, kFormatCustom, "%n", Text(u"a"), "???"},
        // The unit's texts are literal, whatever they hold.
        {"percent signs in the unit", kAddressWord, kFormatCustom, "%d %U", I4(12), "12 %s%n", hostile},
        {"percent in the description", kAddressWord, kFormatCustom, "%D: %d", I4(12), "100%: 12", hostile},
        {"conversions in the value text", kAddressFloat, kFormatCustom, "%V=%.1f", R4(1.0f), "%d%d%d=1.0",
         hostile},
        {"boolean text takes texts as they are", kAddressWord, kFormatBooleanText, "%D %C", I4(1), "100% On",
         hostile},
        {"the largest width", kAddressWord, kFormatCustom, "%064d", I4(7),
         "0000000000000000000000000000000000000000000000000000000000000007"},
    };
    for (const SFormatCase& c : cases)
        Check(c);
}

TEST_F(LabelFormatTest, PreparingAndSplittingCustomFormats)
{
    // A lone percent is dropped, "%%" stays an escaped percent, a percent followed by a space is
    // doubled so printf prints it as text, and a real conversion passes unchanged.
    EXPECT_EQ(PrepareCustomFormat("%").Str(), "");
    EXPECT_EQ(PrepareCustomFormat("%%").Str(), "%%");
    EXPECT_EQ(PrepareCustomFormat("a % b % c").Str(), "a %% b %% c");
    EXPECT_EQ(PrepareCustomFormat("%d").Str(), "%d");

    // Seeded with "keep" so the test can see that a refused split writes nothing.
    CString off = "keep", on = "keep";
    EXPECT_FALSE(SplitDigitalFormat("no split", off, on));
    // Exactly one slash is needed. "a/b/c" has two and is refused, matching the "digital three
    // parts" case, where the whole string is used as an ordinary format.
    EXPECT_FALSE(SplitDigitalFormat("a/b/c", off, on));
    EXPECT_EQ(off.Str(), "keep");
    ASSERT_TRUE(SplitDigitalFormat("/", off, on));
    // An empty half is allowed and yields an empty text.
    EXPECT_EQ(off.Str(), "");
    EXPECT_EQ(on.Str(), "");
    ASSERT_TRUE(SplitDigitalFormat("  closed  /  open ", off, on));
    // Leading spaces of each half are stripped and trailing spaces kept, so "  closed  " becomes
    // "closed  ".
    EXPECT_EQ(off.Str(), "closed  ");
    EXPECT_EQ(on.Str(), "open ");
}

// 100-ns intervals since 1601 of 1 January 1970.
constexpr uint64_t kEpoch1970 = 116444736000000000ull;

TEST_F(LabelFormatTest, ValueTimesInLocalTime)
{
    struct Case
    {
        const char* what;
        // Counts 100-ns intervals since 1601, as kEpoch1970 does.
        uint64_t stamp;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", 0, "01/01/1970 00:00:00"},
        {"before 1970, a count the old comparison took for seconds", 100000000000000000ull,
         "01/01/1970 00:00:00"},
        {"1970 itself", kEpoch1970, "01/01/1970 00:00:00"},
        {"a second and a half later", kEpoch1970 + 15000000, "01/01/1970 00:00:01"},
        {"a day in 2026", kEpoch1970 + 1781352245ull * 10000000ull, "13/06/2026 12:04:05"},
        {"the largest count", 0x7FFFFFFFFFFFFFFFull, "19/01/2038 03:14:07"},
        {"beyond the largest count", 0x8000000000000000ull, "???"},
        {"all bits", 0xFFFFFFFFFFFFFFFFull, "???"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatValueTime(c.stamp).Str(), c.expected) << c.what;

    // Local time is the zone's.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(FormatValueTime(0).Str(), "01/01/1970 01:00:00");
}

TEST_F(LabelFormatTest, ATimeThatCannotBeConvertedRaisesACrtException)
{
    SYSTEMTIME local{};
    // 12345678 intervals are 1.2345678 s: second 1 and millisecond 234, with the rest cut.
    ValueTimeToLocal(kEpoch1970 + 12345678, local);
    EXPECT_EQ(local.wYear, 1970);
    EXPECT_EQ(local.wSecond, 1);
    EXPECT_EQ(local.wMilliseconds, 234);
    // Half a second into 1970 lies before any whole second: second 0, and the 500 ms are kept.
    ValueTimeToLocal(kEpoch1970 + 5000000, local);
    EXPECT_EQ(local.wSecond, 0);
    EXPECT_EQ(local.wMilliseconds, 500) << "the first second of 1970 keeps its milliseconds";
    // A stamp half a second before 1970 is moved to 1970 exactly, so its milliseconds are 0 as
    // well.
    ValueTimeToLocal(kEpoch1970 - 5000000, local);
    EXPECT_EQ(local.wYear, 1970);
    EXPECT_EQ(local.wMilliseconds, 0) << "before 1970 is 1970 itself";
    try {
        // A stamp above the largest signed 64-bit value fails with EINVAL. The exception text is
        // resource 31015 with the stamp's high and low halves, then a line break and the runtime's
        // message with its number in brackets. This is the same shape as a CCrtException built
        // with lineBreak set.
        ValueTimeToLocal(0x8000000000000001ull, local);
        // Reached only if the call returns instead of throwing.
        FAIL() << "no exception";
    } catch (const CCrtException& e) {
        EXPECT_EQ(e.GetError(), EINVAL);
        const std::string expected = std::string("Time stamp 8000000000000001:\n") + std::strerror(EINVAL) +
                                     " (" + std::to_string(EINVAL) + ")";
        EXPECT_EQ(e.GetErrorText().Str(), expected);
    }
}

TEST_F(LabelFormatTest, CrtExceptionTexts)
{
    // The text that strerror gives depends on the C runtime, so the expected texts are built from
    // it rather than spelled out.
    const std::string error = std::string(std::strerror(ENOENT)) + " (" + std::to_string(ENOENT) + ")";
    struct Case
    {
        const char* context;
        bool lineBreak;
        std::string expected;
    };
    // Without a line break, a non-empty context is joined to the message by two spaces and an
    // empty one adds nothing. With a line break, the newline is written even when the context is
    // empty.
    const Case cases[] = {
        {"Reading", false, "Reading  " + error},
        {"", false, error},
        {"Reading", true, "Reading\n" + error},
        {"", true, "\n" + error},
    };
    for (const Case& c : cases) {
        CCrtException e(ENOENT, c.context, c.lineBreak);
        EXPECT_EQ(e.GetErrorText().Str(), c.expected) << c.context;
        // A small buffer tests truncation: the call is expected to succeed and to leave a prefix
        // of the full text.
        char buffer[8] = {};
        EXPECT_TRUE(e.GetErrorMessage(buffer, sizeof buffer));
        // Comparing only strlen(buffer) characters checks the content of the prefix, not how many
        // characters were kept.
        EXPECT_EQ(std::string(buffer), c.expected.substr(0, std::strlen(buffer)));
    }
}

} // namespace
