// Text helpers: identifiers, splitting and joining, IPv4 texts, locale texts, float formats.
#include "localetable.h"
#include "textutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

namespace {

// GetNext returns the element at pos and advances pos, which becomes null after the tail and ends
// the loop.
std::vector<std::string> Items(const CStringList& list)
{
    std::vector<std::string> items;
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
        items.push_back(list.GetNext(pos).Str());
    return items;
}

std::vector<std::string> Items(const CStringArray& array)
{
    std::vector<std::string> items;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        items.push_back(array[i].Str());
    return items;
}

// Sets an environment variable for one scope.
class CEnvironmentScope
{
public:
    // The old value is copied into a string at once because a later setenv may invalidate the
    // pointer getenv returned.
    CEnvironmentScope(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv(name, value, 1);
    }
    // Restores the earlier value, or removes the variable if it was unset. Nested scopes therefore
    // unwind correctly in reverse order.
    ~CEnvironmentScope()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    // Tells an unset variable apart from one set to an empty value.
    bool m_had = false;
};

} // namespace

TEST(TextHelpers, CIdentifiers)
{
    struct Case
    {
        const char* text;
        BOOL valid;
    };
    // The cases accept a letter or underscore followed by letters, digits and underscores,
    // including a lone "_" and a trailing "_". A double underscore anywhere is rejected, as are
    // non-ASCII bytes, empty text and null.
    const Case cases[] = {
        {"_a1", TRUE},          {"Tag_2", TRUE}, {"x", TRUE},    {"_", TRUE},
        {"a__b", FALSE},        {"1a", FALSE},   {"", FALSE},    {nullptr, FALSE},
        {"a b", FALSE},         {"a-b", FALSE},  {"__a", FALSE}, {"a_", TRUE},
        {"caf\xC3\xA9", FALSE}, {"a.b", FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCIdentifier(c.text), c.valid) << (c.text ? c.text : "(null)");
}

TEST(TextHelpers, SplitStringKeepsInnerEmptyPieces)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    // A trailing delimiter adds no final empty piece: "a,,b," yields three pieces, not four. Yet
    // "," yields one empty piece, and empty text yields none.
    const Case cases[] = {
        {"a,,b,", {"a", "", "b"}},
        {"a,b", {"a", "b"}},
        {"", {}},
        {",", {""}},
        {",a", {"", "a"}},
        {"abc", {"abc"}},
        {"\xC3\xA9,\xE2\x82\xAC", {"\xC3\xA9", "\xE2\x82\xAC"}},
    };
    for (const Case& c : cases) {
        CStringList list;
        // Each list starts with "kept", so the test verifies that SplitString appends to the list
        // instead of clearing it.
        list.AddTail("kept");
        SplitString(c.text, ',', list);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(Items(list), expected) << c.text;
    }
}

TEST(TextHelpers, SplitTokensSkipsEmptyTokens)
{
    struct Case
    {
        const char* text;
        char delimiter;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {",,a,,b,", ',', {"a", "b"}},
        {"", ',', {}},
        {";;;", ';', {}},
        {"one two", ' ', {"one", "two"}},
        // A delimiter byte inside a multibyte character does not split it.
        {"a\xC3\xA9"
         "b",
         '\xA9',
         {"a\xC3\xA9"
          "b"}},
    };
    for (const Case& c : cases) {
        CStringArray tokens;
        SplitTokens(c.text, c.delimiter, tokens);
        // Unlike SplitString, every empty token is dropped, including those between adjacent
        // delimiters.
        EXPECT_EQ(Items(tokens), c.tokens) << c.text;
    }
}

TEST(TextHelpers, JoinStrings)
{
    struct Case
    {
        std::vector<const char*> items;
        const char* separator;
        const char* joined;
    };
    const Case cases[] = {
        {{}, "|", ""},
        {{"a"}, "|", "a"},
        {{"a", "", "b"}, ", ", "a, , b"},
        {{"Forms (*.dfn)", "*.dfn"}, "|", "Forms (*.dfn)|*.dfn"},
    };
    for (const Case& c : cases) {
        CStringList list;
        for (const char* item : c.items)
            list.AddTail(item);
        EXPECT_EQ(JoinStrings(list, c.separator), c.joined);
    }
}

TEST(TextHelpers, IPv4TextsReadLowestByteFirst)
{
    struct Case
    {
        DWORD address;
        BOOL hostOrder;
        const char* text;
    };
    // With hostOrder FALSE the lowest byte is read first, so 0x0100007F gives 7F,00,00,01, that is
    // 127.0.0.1. With TRUE the highest byte comes first, so 0x7F000001 gives the same text.
    const Case cases[] = {
        {0x0100007Fu, FALSE, "127.0.0.1"},
        {0x7F000001u, TRUE, "127.0.0.1"},
        {0xC0A80A01u, TRUE, "192.168.10.1"},
        {0x010AA8C0u, FALSE, "192.168.10.1"},
        {0, FALSE, "0.0.0.0"},
        {0xFFFFFFFFu, TRUE, "255.255.255.255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatIPv4(c.address, c.hostOrder), c.text);
        // Both functions must give identical text for every case.
        EXPECT_EQ(FormatIpAddress(c.address, c.hostOrder), c.text);
    }
}

TEST(TextHelpers, FloatTextThroughOneFloatingConversion)
{
    struct Case
    {
        const char* format;
        float value;
        const char* text;
    };
    // Accepted formats include literal text with no conversion at all, "%%" escapes, the l
    // modifier and a width of 64. The refused list below shows that 65 is over the limit.
    const Case cases[] = {
        {"%.2f", 3.14159f, "3.14"},
        {"%6.1f \xC2\xB0"
         "C",
         21.26f,
         "  21.3 \xC2\xB0"
         "C"},
        {"%e", 1.5f, "1.500000e+00"},
        {"%%%g%%", 50.0f, "%50%"},
        {"%-8.3f|", 2.5f, "2.500   |"},
        {"%+08.2f", -1.25f, "-0001.25"},
        {"%lf", 2.5f, "2.500000"},
        {"%#.0f", 3.0f, "3."},
        {"%G", 1e20f, "1E+20"},
        {"%64.0f", 1.0f, "                                                               1"},
        {"Level", 1.0f, "Level"},
        {"", 1.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsFloatFormat(c.format)) << c.format;
        EXPECT_EQ(FormatFloatText(c.value, c.format), c.text) << c.format;
    }
}

// The format may come from a form file: anything beyond one floating conversion is refused.
TEST(TextHelpers, FloatTextRefusesOtherFormats)
{
    // Refused are: widths or precisions of 65 and more, "*" arguments, positional "1$", every
    // length modifier except l, the ' flag, a second conversion, and conversions cut off before
    // their letter.
    const char* refused[] = {
        "%d",  "%s",  "%x",   "%c",    "%p",    "%n",     "%f %f", "%f%s",  "%*f", "%.*f",
        "%Lf", "%hf", "%llf", "%1$f",  "%100f", "%.100f", "%65f",  "%.65f", "%",   "abc%",
        "%5",  "%.2", "%-",   "%I64f", "%zf",   "%jf",    "%qf",   "%'f",
    };
    for (const char* format : refused) {
        EXPECT_FALSE(IsFloatFormat(format)) << format;
        EXPECT_EQ(FormatFloatText(1.5f, format), "") << format;
    }
    EXPECT_FALSE(IsFloatFormat(nullptr));
    EXPECT_EQ(FormatFloatText(1.5f, nullptr), "");
}

TEST(TextHelpers, FloatTextOfSpecialValuesWhateverTheFormat)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Infinity and NaN bypass the format entirely, even a null or refused one. A negative NaN is
    // shown without a sign.
    for (const char* format : {"%.2f", "%d", "%s%s%s", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(FormatFloatText(inf, format), "INF");
        EXPECT_EQ(FormatFloatText(-inf, format), "-INF");
        EXPECT_EQ(FormatFloatText(nan, format), "NAN");
        EXPECT_EQ(FormatFloatText(-nan, format), "NAN");
    }
    // The largest finite values are numbers.
    EXPECT_EQ(FormatFloatText(std::numeric_limits<float>::max(), "%.3g"), "3.4e+38");
    EXPECT_EQ(FormatFloatText(-std::numeric_limits<float>::max(), "%.3g"), "-3.4e+38");
}

TEST(TextHelpers, LocaleTextsOfTheEnvironment)
{
    // Fixes LC_ALL to C for this test so the expected texts do not depend on the machine. The
    // scope restores it when the test ends.
    CEnvironmentScope all("LC_ALL", "C");
    struct Case
    {
        LCTYPE type;
        LCID locale;
        const char* text;
    };
    const Case cases[] = {
        {LOCALE_STIMEFORMAT, LOCALE_USER_DEFAULT, "HH:mm:ss"},
        {LOCALE_STIME, LOCALE_USER_DEFAULT, ":"},
        {LOCALE_ITIME, LOCALE_USER_DEFAULT, "1"},
        {LOCALE_SDECIMAL, LOCALE_SYSTEM_DEFAULT, "."},
        {LOCALE_SSHORTDATE, LOCALE_USER_DEFAULT, "MM/dd/yy"},
        {LOCALE_SDATE, LOCALE_USER_DEFAULT, "/"},
        {LOCALE_SABBREVLANGNAME, 0x040C, "FRA"},
        {LOCALE_SABBREVLANGNAME, 0x0409, "ENU"},
        {LOCALE_ILANGUAGE, 0x0407, "0407"},
        {LOCALE_SABBREVLANGNAME, 0x0001, ""},
        {0x7777, LOCALE_USER_DEFAULT, ""},
    };
    // A locale id or type the lookup does not answer yields empty text rather than a failure.
    for (const Case& c : cases)
        EXPECT_EQ(GetLocaleText(c.type, c.locale), c.text) << std::hex << c.type << " " << c.locale;
    // GetLocaleInt parses the text: "1" gives 1 and "040C" is read as hexadecimal. The ":" of
    // LOCALE_STIME is not a number and gives 0.
    EXPECT_EQ(GetLocaleInt(LOCALE_ITIME), 1);
    EXPECT_EQ(GetLocaleInt(LOCALE_ILANGUAGE, 0x040C), 0x040C);
    EXPECT_EQ(GetLocaleInt(LOCALE_STIME), 0);
    // The seconds are stripped from the time format, so "HH:mm:ss" becomes "HH:mm".
    EXPECT_EQ(GetShortTimeFormat(), "HH:mm");
}

// Every language of the table answers its formats, whether or not the machine has its system
// locale: from the system when it has one, else from the built-in table.
TEST(TextHelpers, LocaleFormatsOfEveryKnownLanguage)
{
    const LCTYPE types[] = {LOCALE_STIMEFORMAT, LOCALE_STIME,     LOCALE_SSHORTDATE, LOCALE_SDATE,
                            LOCALE_SDECIMAL,    LOCALE_STHOUSAND, LOCALE_ITIME};
    size_t count = 0;
    // Returns the built-in table and writes its entry count into count.
    const SLocaleInfo* table = GetLocaleTable(count);
    for (size_t i = 0; i < count; ++i) {
        const SLocaleInfo& info = table[i];
        SCOPED_TRACE(info.posixName);
        locale_t system = nullptr;
        // Tries three spellings of the system locale name. The !system check keeps the first one
        // that newlocale accepts.
        for (const char* suffix : {".UTF-8", ".utf8", ""}) {
            if (!system)
                system = newlocale(LC_ALL_MASK, (std::string(info.posixName) + suffix).c_str(), nullptr);
        }
        for (LCTYPE type : types)
            EXPECT_FALSE(GetLocaleText(type, info.id).IsEmpty()) << std::hex << type;
        // When the system has the locale, its values may differ from the table, so only
        // non-emptiness is checked. The handle is freed before moving on.
        if (system) {
            freelocale(system);
            continue;
        }
        // Without a system locale, the answers must be exactly the built-in table's.
        EXPECT_EQ(GetLocaleText(LOCALE_STIMEFORMAT, info.id), info.formats.timeFormat);
        EXPECT_EQ(GetLocaleText(LOCALE_SSHORTDATE, info.id), info.formats.shortDate);
        EXPECT_EQ(GetLocaleText(LOCALE_SDECIMAL, info.id), info.formats.decimal);
        EXPECT_EQ(GetLocaleText(LOCALE_S1159, info.id), info.formats.am);
        // The picture's own separator is the one the table gives.
        EXPECT_NE(std::string(info.formats.timeFormat).find(info.formats.timeSeparator), std::string::npos);
        EXPECT_NE(std::string(info.formats.shortDate).find(info.formats.dateSeparator), std::string::npos);
    }
}

// An environment that names a locale no system has: the built-in formats of its language
// (English (United States) for a language the table does not know).
TEST(TextHelpers, LocaleFormatsWithoutTheSystemLocale)
{
    struct Case
    {
        const char* environment;
        const char* timeFormat;
        const char* shortTime;
        const char* shortDate;
        const char* decimal;
        const char* thousand;
        int twentyFourHour;
    };
    // The last case has a language the table lacks and falls back to the 12-hour US English
    // formats, so LOCALE_ITIME is 0.
    const Case cases[] = {
        {"fr_XX.UTF-8", "HH:mm:ss", "HH:mm", "dd/MM/yyyy", ",", "\xC2\xA0", 1},
        {"de_XX.UTF-8", "HH:mm:ss", "HH:mm", "dd.MM.yyyy", ",", ".", 1},
        {"xx_YY.UTF-8", "h:mm:ss tt", "h:mm tt", "M/d/yyyy", ".", ",", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        // The scope lives inside the loop, so LC_ALL is restored before the next case sets it.
        CEnvironmentScope all("LC_ALL", c.environment);
        EXPECT_EQ(GetLocaleText(LOCALE_STIMEFORMAT), c.timeFormat);
        EXPECT_EQ(GetShortTimeFormat(), c.shortTime);
        EXPECT_EQ(GetLocaleText(LOCALE_SSHORTDATE), c.shortDate);
        EXPECT_EQ(GetLocaleText(LOCALE_SDECIMAL), c.decimal);
        EXPECT_EQ(GetLocaleText(LOCALE_STHOUSAND), c.thousand);
        EXPECT_EQ(GetLocaleInt(LOCALE_ITIME), c.twentyFourHour);
    }
}

TEST(TextHelpers, TimeFormatWithoutSeconds)
{
    struct Case
    {
        const char* format;
        const char* separator;
        const char* shortFormat;
    };
    // The "ss" field is removed together with one adjoining separator, whether that separator
    // comes before or after it. With an empty separator only "ss" goes, which leaves "HH:mm:". A
    // format without "ss" is returned unchanged.
    const Case cases[] = {
        {"HH:mm:ss", ":", "HH:mm"}, {"h:mm:ss tt", ":", "h:mm tt"},       {"H.mm.ss", ".", "H.mm"},
        {"ss:HH:mm", ":", "HH:mm"}, {"HH' h 'mm", ":", "HH' h 'mm"},      {"HHmmss", "", "HHmm"},
        {"HH:mm:ss", "", "HH:mm:"}, {"tt hh::mm::ss", "::", "tt hh::mm"}, {"", ":", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveSecondsFromTimeFormat(c.format, c.separator), c.shortFormat) << c.format;
}

TEST(TextHelpers, CurrentCentury)
{
    time_t now = time(nullptr);
    struct tm local = {};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    // Expected to be the largest multiple of 100 not above the current local year.
    int century = GetCurrentCentury();
    EXPECT_EQ(century % 100, 0);
    EXPECT_LE(century, local.tm_year + 1900);
    EXPECT_GT(century + 100, local.tm_year + 1900);
}
