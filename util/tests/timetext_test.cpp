// Time and number texts with the user's settings pinned in the registry store and the zone
// pinned by TZ.
#include "registry_env.h"

#include "exceptions.h"
#include "operatornumber.h"
#include "textutil.h"
#include "timetext.h"

#include "com/bstr.h"
#include "com/testing/userlocale.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// POSIX zone rules, so that the tests need no zone database.
const char* const kUtc = "UTC0";
const char* const kHourEast = "CET-1";
const char* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Fixture for every test below: the base's SetUp runs first, then this SetUp pins the user's
// settings in the store and pins TZ to UTC. TearDown puts TZ back and then calls the base's
// TearDown, in the reverse order.
class TimeTextTest : public CScratchDirTest
{
protected:
    void SetUp() override
    {
        CScratchDirTest::SetUp();
        // TZ is saved before SetZone overwrites it in the process environment, so a test that
        // changes the zone cannot leak it into later tests.
        if (const char* tz = std::getenv("TZ"))
            m_savedTz = tz;
        // A separate flag tells an unset TZ from an empty one, so TearDown can unset it rather
        // than setting it to "".
        m_hadTz = std::getenv("TZ") != nullptr;
        // These are the settings the expected texts assume: month/day/year dates, a 12-hour clock
        // with AM and PM, a point as decimal sign and two decimals.
        Pin({{"LocaleName", "en-US"},
             {"sShortDate", "M/d/yyyy"},
             {"sTimeFormat", "h:mm:ss tt"},
             {"sDecimal", "."},
             {"sList", ","},
             {"iDigits", "2"},
             {"s1159", "AM"},
             {"s2359", "PM"}});
        // With UTC, local times equal the instants' UTC times unless a test picks another zone.
        SetZone(kUtc);
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        // tzset makes the C library read the restored TZ at once, so the next test does not
        // convert in this test's zone.
        tzset();
        CScratchDirTest::TearDown();
    }

    // Writes each name as a string value under the current user's international key; a null value
    // deletes the name, so that setting falls back to the chosen language's own. Names not listed
    // keep their values, so later calls in a test add to what SetUp pinned. A failed ASSERT
    // returns only from this function, and the test goes on.
    static void Pin(const std::vector<std::pair<const char*, const char*>>& settings)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, QX_INTERNATIONAL_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const auto& [name, value] : settings) {
            if (value == nullptr)
                RegDeleteValueA(key, name);
            else
                RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                               DWORD(strlen(value) + 1));
        }
        RegCloseKey(key);
    }

    // setenv alone only changes the variable; tzset makes the library read it, a difference the
    // read-zone test depends on.
    static void SetZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

    // wDayOfWeek stays 0; a test that formats weekday names sets it itself.
    static SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms)
    {
        SYSTEMTIME time = {};
        time.wYear = year;
        time.wMonth = month;
        time.wDay = day;
        time.wHour = hour;
        time.wMinute = minute;
        time.wSecond = second;
        time.wMilliseconds = ms;
        return time;
    }

    // Puts every field in a fixed width, the day of week included, so one string comparison checks
    // them all, and later texts sort after earlier ones. A zeroed struct gives "0000-00-00
    // 00:00:00.000 w0".
    static std::string Text(const SYSTEMTIME& time)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u w%u", time.wYear, time.wMonth,
                      time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds, time.wDayOfWeek);
        return text;
    }

    std::string m_savedTz;
    bool m_hadTz = false;
};

// Values pinned in the store are returned as they are; anything not pinned comes from the language
// that LocaleName picks, English for en-US.
TEST_F(TimeTextTest, UserSettingsWinOverTheLocale)
{
    EXPECT_STREQ(GetLocaleText(LOCALE_STIMEFORMAT), "h:mm:ss tt");
    EXPECT_STREQ(GetLocaleText(LOCALE_SLIST), ",");
    EXPECT_EQ(GetLocaleInt(LOCALE_IDIGITS), 2);
    EXPECT_STREQ(GetLocaleText(LOCALE_SENGLANGUAGE), "English");

    // Unset values come from the chosen language: French writes "1,5", so lists take ";".
    Pin({{"LocaleName", "fr-FR"}, {"sDecimal", nullptr}, {"sList", nullptr}, {"iDigits", "x"}});
    // Once fr-FR is pinned and sDecimal and sList are deleted, the sign, the list separator and
    // the language all come from French.
    EXPECT_STREQ(GetLocaleText(LOCALE_SENGLANGUAGE), "French");
    EXPECT_STREQ(GetLocaleText(LOCALE_SDECIMAL), ",");
    EXPECT_STREQ(GetLocaleText(LOCALE_SLIST), ";");
    // Read as text, the digits setting holds French's "2", because the stored "x" is passed over.
    EXPECT_STREQ(GetLocaleText(LOCALE_IDIGITS), "2") << "a setting that is not one digit is ignored";
    // The system default never reads the user's settings.
    EXPECT_STRNE(GetLocaleText(LOCALE_STIMEFORMAT, LOCALE_SYSTEM_DEFAULT), "h:mm:ss tt");
}

// With a de-DE store that uses ',', formatting must leave the C library's locale string and its
// printf output as they were.
TEST_F(TimeTextTest, TextsNeverChangeTheProcessLocale)
{
    Pin({{"LocaleName", "de-DE"}, {"sDecimal", ","}});
    // The result is copied, because the text setlocale returns can be overwritten by a later call.
    const std::string before = setlocale(LC_ALL, nullptr);
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_R8;
    V_R8(&value) = 1.5;
    // The value text takes the operator's sign and not the pinned ',', so the expected text is
    // built from OperatorDecimalSign.
    EXPECT_STREQ(FormatVariantValue(value, 1, FALSE), ("1" + OperatorDecimalSign() + "5").c_str());
    // The time text does take the store's ',' before the milliseconds: "07,045".
    EXPECT_STREQ(FormatSystemTime(Time(2026, 3, 5, 10, 15, 7, 45), TRUE), "3/5/2026 10:15:07,045 AM");
    EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
    char printed[16];
    // printf still writes a point, so no LC_NUMERIC change was left behind.
    std::snprintf(printed, sizeof(printed), "%.1f", 1.5);
    EXPECT_STREQ(printed, "1.5");
}

// SetZone has just read each zone, so the read zone and a freshly read zone are the same, and both
// conversions must agree.
TEST_F(TimeTextTest, LocalTimeFollowsTheZone)
{
    struct Case
    {
        const char* zone;
        __time64_t time;
        int ms;
        const char* expected;
    } const cases[] = {
        {kUtc, 0, 0, "1970-01-01 00:00:00.000 w4"},
        {kUtc, 1772705707, 45, "2026-03-05 10:15:07.045 w4"},
        {kHourEast, 1772705707, 999, "2026-03-05 11:15:07.999 w4"},
        {kHourEast, 1767225599, 0, "2026-01-01 00:59:59.000 w4"},
        // The end of daylight saving: the hour from 2:00 to 3:00 is lived twice.
        {kCentralEurope, 1792888200, 0, "2026-10-25 02:30:00.000 w0"},
        {kCentralEurope, 1792891800, 0, "2026-10-25 02:30:00.000 w0"},
        {kCentralEurope, 1792895400, 0, "2026-10-25 03:30:00.000 w0"},
    };
    for (const Case& c : cases) {
        SetZone(c.zone);
        SYSTEMTIME time;
        // The milliseconds are passed apart from the seconds and land unchanged in wMilliseconds.
        LocalSystemTimeFromTime64(c.time, c.ms, time);
        EXPECT_EQ(Text(time), c.expected) << c.zone << " " << c.time;
        SYSTEMTIME inReadZone;
        LocalSystemTimeInReadZone(c.time, c.ms, inReadZone);
        EXPECT_EQ(Text(inReadZone), c.expected) << "in the read zone: " << c.zone << " " << c.time;
    }
}

// LocalSystemTimeInReadZone uses the zone last read; LocalSystemTimeFromTime64 reads TZ again
// first.
TEST_F(TimeTextTest, TheReadZoneIsTheOneLastReadUntilTheNextRead)
{
    SetZone(kUtc);
    SYSTEMTIME time;
    // TZ changed and not read yet: a run of conversions keeps the zone it started in.
    setenv("TZ", kHourEast, 1);
    // TZ already says an hour east, but nothing has read it yet, so the time is still UTC's 10:15.
    LocalSystemTimeInReadZone(1772705707, 0, time);
    EXPECT_EQ(Text(time), "2026-03-05 10:15:07.000 w4");
    // A conversion that reads the zone sees the change, and the runs after it too.
    LocalSystemTimeFromTime64(1772705707, 0, time);
    EXPECT_EQ(Text(time), "2026-03-05 11:15:07.000 w4");
    LocalSystemTimeInReadZone(1772705707, 0, time);
    EXPECT_EQ(Text(time), "2026-03-05 11:15:07.000 w4");
}

// Milliseconds outside 0..999, and instants no SYSTEMTIME holds, throw CWin32Exception. Both
// functions follow the same rules.
TEST_F(TimeTextTest, LocalTimeRefusesWhatNoTimeHolds)
{
    SYSTEMTIME time;
    for (int ms : {-1, 1000, 65535}) {
        EXPECT_THROW(LocalSystemTimeFromTime64(0, ms, time), CWin32Exception) << ms;
        // time was uninitialised before the first call, so the zeros prove the function clears its
        // output even when it throws.
        EXPECT_EQ(Text(time), "0000-00-00 00:00:00.000 w0");
    }
    EXPECT_THROW(LocalSystemTimeFromTime64(INT64_MAX, 0, time), CWin32Exception);
    // -2e10 s is about 634 years before 1970, around 1336, which is earlier than the message's
    // 1601.
    EXPECT_THROW(LocalSystemTimeFromTime64(-20000000000LL, 0, time), CWin32Exception) << "before 1601";
    for (int ms : {-1, 1000}) {
        EXPECT_THROW(LocalSystemTimeInReadZone(0, ms, time), CWin32Exception) << ms;
        EXPECT_EQ(Text(time), "0000-00-00 00:00:00.000 w0");
    }
    EXPECT_THROW(LocalSystemTimeInReadZone(INT64_MAX, 0, time), CWin32Exception);
    EXPECT_THROW(LocalSystemTimeInReadZone(-20000000000LL, 0, time), CWin32Exception) << "before 1601";
}

// OLE dates count days from 1899-12-30, and the fraction is the time of day. A negative date keeps
// its fraction forward from its own midnight, so -1.25 is 06:00 on 12/29.
TEST_F(TimeTextTest, OleDatesRoundToTheMillisecondWithinTheirSecond)
{
    const double day = 46086.0; // 2026-03-05, a Thursday
    // One second as a fraction of a day; 36907 s is 10 h 15 min 7 s.
    const double second = 1.0 / 86400.0;
    struct Case
    {
        double date;
        const char* expected;
    } const cases[] = {
        {0.0, "1899-12-30 00:00:00.000 w6"},
        {2.5, "1900-01-01 12:00:00.000 w1"},
        {-1.25, "1899-12-29 06:00:00.000 w5"},
        {day + 36907.045 * second, "2026-03-05 10:15:07.045 w4"},
        {day + 36907.9996 * second, "2026-03-05 10:15:08.000 w4"},
        {day + 36907.9994 * second, "2026-03-05 10:15:07.999 w4"},
        {day + 86399.9996 * second, "2026-03-06 00:00:00.000 w5"},
        {-657434.0, "0100-01-01 00:00:00.000 w5"},
        {2958465.0 + 86399.0 * second, "9999-12-31 23:59:59.000 w5"},
    };
    for (const Case& c : cases) {
        SYSTEMTIME time;
        OleDateToSystemTime(c.date, time);
        EXPECT_EQ(Text(time), c.expected) << c.date;
    }
    // Across 999.5 ms, double by double: the 999th millisecond or the next second, never a
    // field of 1000 nor a step back.
    double date = day + 36907.9995 * second;
    // Steps 64 doubles below the 999.5 ms edge, then walks 128 upwards, so the walk covers both
    // sides of the rounding point.
    for (int i = 0; i < 64; ++i)
        date = std::nextafter(date, 0.0);
    std::string previous;
    for (int i = 0; i < 128; ++i, date = std::nextafter(date, 1e9)) {
        SYSTEMTIME time;
        OleDateToSystemTime(date, time);
        const std::string text = Text(time);
        EXPECT_TRUE(text == "2026-03-05 10:15:07.999 w4" || text == "2026-03-05 10:15:08.000 w4") << text;
        // The fixed-width text sorts like time, so this check catches any step back.
        EXPECT_GE(text, previous);
        previous = text;
    }
    EXPECT_EQ(previous, "2026-03-05 10:15:08.000 w4");

    SYSTEMTIME time;
    // Refused: anything below -657434, day 2958466, the last day's 86399.9996 s (which rounds into
    // year 10000), NaN, and a value far out of range.
    for (double bad : {-657434.5, 2958466.0, 2958465.0 + 86399.9996 * second, std::nan(""), 1e300})
        EXPECT_THROW(OleDateToSystemTime(bad, time), CWin32Exception) << bad;
}

// The date and the time are joined by a space. With milliseconds asked for, three digits follow
// the seconds field after the store's decimal sign. A format with no seconds field gets "(045 ms)"
// appended instead.
TEST_F(TimeTextTest, SystemTimeTexts)
{
    struct Case
    {
        const char* timeFormat;
        const char* decimal;
        SYSTEMTIME time;
        BOOL ms;
        const char* expected;
    } const cases[] = {
        {"h:mm:ss tt", ".", Time(2026, 3, 5, 10, 15, 7, 45), FALSE, "3/5/2026 10:15:07 AM"},
        {"h:mm:ss tt", ".", Time(2026, 3, 5, 10, 15, 7, 45), TRUE, "3/5/2026 10:15:07.045 AM"},
        {"h:mm:ss tt", ",", Time(2026, 3, 5, 22, 15, 7, 5), TRUE, "3/5/2026 10:15:07,005 PM"},
        {"hh:mm:ss t", ".", Time(2026, 3, 5, 0, 0, 0, 999), TRUE, "3/5/2026 12:00:00.999 A"},
        {"HH:mm", ".", Time(2026, 3, 5, 10, 15, 7, 45), TRUE, "3/5/2026 10:15(045 ms)"},
        // Digits after the seconds do not take the milliseconds.
        {"HH:mm:ss '(UTC+1)'", ".", Time(2026, 3, 5, 10, 15, 7, 45), TRUE, "3/5/2026 10:15:07.045 (UTC+1)"},
        {"H'h'mm 'ss'", ".", Time(2026, 3, 5, 9, 5, 7, 45), TRUE, "3/5/2026 9h05 ss(045 ms)"},
    };
    for (const Case& c : cases) {
        // Both names are set again on every row, so no row inherits the previous row's format.
        Pin({{"sTimeFormat", c.timeFormat}, {"sDecimal", c.decimal}});
        EXPECT_STREQ(FormatSystemTime(c.time, c.ms), c.expected) << c.timeFormat;
    }

    Pin({{"sShortDate", "dddd d MMMM yy"}, {"sTimeFormat", "HH:mm:ss"}});
    SYSTEMTIME thursday = Time(2026, 3, 5, 10, 15, 7, 45);
    // dddd reads wDayOfWeek, which Time leaves at 0, so Thursday is set here.
    thursday.wDayOfWeek = 4;
    EXPECT_STREQ(FormatSystemTime(thursday, FALSE), "Thursday 5 March 26 10:15:07");
    // Month 13, February 29 in 2026 (not a leap year), hour 24 and 1000 ms are each refused.
    for (SYSTEMTIME bad : {Time(2026, 13, 1, 0, 0, 0, 0), Time(2026, 2, 29, 0, 0, 0, 0),
                           Time(2026, 1, 1, 24, 0, 0, 0), Time(2026, 1, 1, 0, 0, 0, 1000)})
        EXPECT_THROW(FormatSystemTime(bad, TRUE), CWin32Exception) << Text(bad);
}

// A converted instant from the repeated daylight-saving hour is formatted without any offset:
// 1792891800 is the second pass of 02:30. The instant one millisecond earlier keeps ",999" and
// does not round up into 02:30.
TEST_F(TimeTextTest, TimeTextsOfLoggedInstants)
{
    Pin({{"sShortDate", "dd/MM/yyyy"}, {"sTimeFormat", "HH:mm:ss"}, {"sDecimal", ","}});
    SetZone(kCentralEurope);
    SYSTEMTIME time;
    LocalSystemTimeFromTime64(1792891800, 500, time);
    EXPECT_STREQ(FormatSystemTime(time, TRUE), "25/10/2026 02:30:00,500");
    LocalSystemTimeFromTime64(1792891799, 999, time);
    EXPECT_STREQ(FormatSystemTime(time, TRUE), "25/10/2026 02:29:59,999");
}

TEST_F(TimeTextTest, ValueTexts)
{
    // Neither lambda's VARIANT owns memory, so neither needs VariantClear.
    auto real = [](double value, VARTYPE type = VT_R8) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = type;
        if (type == VT_R4)
            V_R4(&v) = float(value);
        else
            V_R8(&v) = value;
        return v;
    };
    auto integer = [](LONG value) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = value;
        return v;
    };
    struct Case
    {
        VARIANT value;
        int decimals;
        BOOL hint;
        const char* expected;
    } const cases[] = {
        {integer(3), 0, FALSE, "3"},
        {integer(3), 0, TRUE, "3.00"},
        {real(3.0, VT_R4), 0, FALSE, "3.00"},
        {real(3.0), 0, FALSE, "3"},
        {real(2.5), -1, FALSE, "2.50"},
        {real(-2.126), 2, FALSE, "-2.13"},
        {real(1.0 / 3.0), -7, FALSE, "0.33"},
        {real(1.0 / 3.0), 16, FALSE, "0.333333333333333"},
        {real(1.0 / 3.0), 255, FALSE, "0.333333333333333"},
        {real(1e20), 99, FALSE, "100000000000000000000.000000000000000"},
        {real(INFINITY), 2, FALSE, "INF"},
        {real(-INFINITY), 2, FALSE, "-INF"},
        {real(NAN), 2, FALSE, "NAN"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(FormatVariantValue(c.value, c.decimals, c.hint), c.expected) << c.decimals;

    // The store's digits count; its decimal sign is not the operator's (the dialogs read only
    // the environment's).
    Pin({{"sDecimal", ","}, {"iDigits", "4"}});
    // iDigits 4 gives four decimals, but the sign stays the operator's, not the pinned ','.
    EXPECT_STREQ(FormatVariantValue(real(2.5), -1, FALSE), (std::string("2") + OperatorDecimalSign() + "5000").c_str());

    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    // SysAllocString allocates the BSTR that VariantClear frees; text that is not a number formats
    // as empty.
    V_BSTR(&text) = SysAllocString(u"not a number");
    EXPECT_STREQ(FormatVariantValue(text, 2, FALSE), "");
    VariantClear(&text);
}

using qxtesting::CLocaleVariablesScope;

// A value text takes the operator's decimal sign, the one the value dialogs read, whether or not the system has the environment's locale (fr_FR is missing on most
// machines; the component layer knows it), and with numbers named apart (LC_NUMERIC): what is
// shown reads back as the same number.
TEST_F(TimeTextTest, ValueTextsTakeTheOperatorsDecimalSignWhateverTheUsersStoreSets)
{
    // With no stored language or sign, only the environment decides the sign. LC_NUMERIC beats
    // LANG in both directions: fr with C gives '.', C with fr gives ','.
    Pin({{"LocaleName", nullptr}, {"sDecimal", nullptr}});
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_R8;
    V_R8(&value) = -7.25;
    const struct
    {
        const char* all;
        const char* lang;
        const char* numeric;
        const char* text;
    } cases[] = {
        {"C", nullptr, nullptr, "-7.25"},           {nullptr, "fr_FR.UTF-8", nullptr, "-7,25"},
        {"de_DE.UTF-8", nullptr, nullptr, "-7,25"}, {nullptr, "C", "fr_FR.UTF-8", "-7,25"},
        {nullptr, "fr_FR.UTF-8", "C", "-7.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.lang ? c.lang : "-") + " " +
                     (c.numeric ? c.numeric : "-"));
        CLocaleVariablesScope environment({{"LC_ALL", c.all}, {"LANG", c.lang}, {"LC_NUMERIC", c.numeric}});
        // When the store sets no sign, the locale service's sign matches the operator's.
        EXPECT_EQ(std::string(GetLocaleText(LOCALE_SDECIMAL).GetString()), OperatorDecimalSign());
        const CString shown = FormatVariantValue(value, 2, FALSE);
        EXPECT_STREQ(shown, c.text);
        double read = 0;
        // Whatever sign is shown, ReadOperatorNumber reads back exactly -7.25.
        EXPECT_TRUE(ReadOperatorNumber(shown.GetString(), read));
        EXPECT_EQ(read, -7.25);
    }
    // A sign or a language the user's store chooses is no sign the dialogs read: the value text
    // keeps the operator's, while the store's facts still answer the locale service.
    const struct
    {
        const char* all;
        const char* decimal;
        const char* localeName;
        const char* text;
    } stored[] = {
        {"C", ",", nullptr, "-7.25"},
        {"C", nullptr, "fr-FR", "-7.25"},
        {"fr_FR.UTF-8", ".", nullptr, "-7,25"},
        {"fr_FR.UTF-8", nullptr, "en-US", "-7,25"},
    };
    for (const auto& c : stored) {
        SCOPED_TRACE(std::string(c.all) + " " + (c.decimal ? c.decimal : "-") + " " +
                     (c.localeName ? c.localeName : "-"));
        CLocaleVariablesScope environment({{"LC_ALL", c.all}});
        // Each row sets both names, and a null deletes the other row's value. Pin runs after the
        // scope, so the store is set inside the chosen environment.
        Pin({{"sDecimal", c.decimal}, {"LocaleName", c.localeName}});
        const CString shown = FormatVariantValue(value, 2, FALSE);
        EXPECT_STREQ(shown, c.text);
        double read = 0;
        EXPECT_TRUE(ReadOperatorNumber(shown.GetString(), read));
        // The store moves the service's sign away from the operator's in each row: C with ','
        // gives ',' against '.', and fr with en-US gives '.' against ','.
        EXPECT_NE(std::string(GetLocaleText(LOCALE_SDECIMAL).GetString()), OperatorDecimalSign());
    }
}

// Times, dates and their names take LC_TIME's locale, the decimal sign LC_NUMERIC's, the
// language's own facts LC_MESSAGES's, each in POSIX's order (LC_ALL, else the category's
// variable, else LANG, else C) and whether or not the system has that locale: de_DE from the
// system where setup generated it (its formats are the table's), fr_XX and en_XX never there.
// A category naming a locale the system lacks once took the others to the language of
// messages, or to the 12-hour form of English (United States) when none was named.
TEST_F(TimeTextTest, EachCategoryFollowsItsOwnVariable)
{
    // Every stored setting is deleted, so each text comes from the environment variables alone.
    Pin({{"LocaleName", nullptr},
         {"sShortDate", nullptr},
         {"sTimeFormat", nullptr},
         {"sDecimal", nullptr},
         {"s1159", nullptr},
         {"s2359", nullptr}});
    const SYSTEMTIME time = Time(2026, 12, 15, 18, 30, 0, 45);
    const char* const de = "de_DE.UTF-8";
    const char* const fr = "fr_XX.UTF-8";
    const char* const en = "en_XX.UTF-8";
    const char* const none = nullptr;
    const char* const dec = "December";
    const char* const dez = "Dezember";
    // The month name written as a C++ escape, so the source stays ASCII.
    const char* const decFr = "d\u00E9cembre";
    const struct
    {
        const char *all, *timeVariable, *numeric, *messages, *lang;
        const char* text; // the time with its milliseconds
        const char* month;
        const char* language;
    } cases[] = {
        {none, none, none, none, none, "12/15/26 18:30:00.045", dec, "English"},
        {none, none, none, none, fr, "15/12/2026 18:30:00,045", decFr, "French"},
        {none, de, none, none, en, "15.12.2026 18:30:00.045", dez, "English"},
        {none, fr, none, none, de, "15/12/2026 18:30:00,045", decFr, "German"},
        {none, de, none, fr, none, "15.12.2026 18:30:00.045", dez, "French"},
        {none, de, fr, none, none, "15.12.2026 18:30:00,045", dez, "English"},
        {none, none, fr, none, none, "12/15/26 18:30:00,045", dec, "English"},
        {none, none, de, none, none, "12/15/26 18:30:00,045", dec, "English"},
        {none, "C", none, none, fr, "12/15/26 18:30:00,045", dec, "French"},
        {none, en, "C", none, de, "12/15/2026 6:30:00.045 PM", dec, "German"},
        {de, fr, "C", en, fr, "15.12.2026 18:30:00,045", dez, "German"},
        {"", fr, none, none, none, "15/12/2026 18:30:00.045", decFr, "English"},
        {none, "", "", none, fr, "15/12/2026 18:30:00,045", decFr, "French"},
        // A language the table does not know writes as English (United States).
        {none, "xx_YY.UTF-8", none, none, none, "12/15/2026 6:30:00.045 PM", dec, "English"},
    };
    // Shows an unset variable as "-" and an empty one as "''" in the trace.
    auto shown = [](const char* v) { return v ? (*v ? v : "''") : "-"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL ") + shown(c.all) + " LC_TIME " + shown(c.timeVariable) +
                     " LC_NUMERIC " + shown(c.numeric) + " LC_MESSAGES " + shown(c.messages) + " LANG " +
                     shown(c.lang));
        // A null entry is shown as "-" in the trace; LC_MONETARY is passed as null on every row.
        CLocaleVariablesScope environment({{"LC_ALL", c.all},
                                           {"LC_TIME", c.timeVariable},
                                           {"LC_NUMERIC", c.numeric},
                                           {"LC_MONETARY", nullptr},
                                           {"LC_MESSAGES", c.messages},
                                           {"LANG", c.lang}});
        EXPECT_STREQ(FormatSystemTime(time, TRUE), c.text);
        // Index 11 reads the December name in each row's language.
        EXPECT_STREQ(GetLocaleCalendarName(0, 11), c.month);
        EXPECT_STREQ(GetLocaleText(LOCALE_SENGLANGUAGE), c.language);
    }
}

} // namespace
