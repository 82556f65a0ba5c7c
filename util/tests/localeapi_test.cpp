// The locale service in the Win32 form: the user's settings pinned in the registry store, day
// and month names, dates and times into buffers, and the local time now under two time zones.
#include "registry_env.h"
#include "timetext.h"

#include "textutil.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "registry/registry.h"

#include <ctime>
#include <string>

namespace {

// Fixture that pins the user's international settings in the scratch registry store before each
// test, so the locale calls read known values instead of the machine's own.
class LocaleApiTest : public CScratchDirTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it makes the scratch folder and points QX_REGISTRY_DIR at
        // its store, so the key created next lands in this test's private store.
        CScratchDirTest::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, QX_INTERNATIONAL_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The pinned settings are a dotted short date, a 12-hour time with AM/PM markers, ";" as
        // list separator, 3 digits and fr-FR as locale name; the names the tests expect are French
        // accordingly.
        Set(key, "sShortDate", "dd.MM.yyyy");
        Set(key, "sTimeFormat", "hh:mm:ss tt");
        Set(key, "s1159", "AM");
        Set(key, "s2359", "PM");
        Set(key, "sList", ";");
        Set(key, "iDigits", "3");
        Set(key, "LocaleName", "fr-FR");
        RegCloseKey(key);
    }
    static void Set(HKEY key, const char* name, const char* value)
    {
        // The size counts the terminating zero, so "dd.MM.yyyy" is stored as 11 bytes; a failed
        // ASSERT here returns only from this helper, so SetUp still writes the remaining values.
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 DWORD(strlen(value) + 1)),
                  ERROR_SUCCESS);
    }
    static std::string Info(LCTYPE type)
    {
        char buffer[100] = {};
        // The count includes the terminating zero, so it is dropped: "dd.MM.yyyy" gives n = 11 and
        // a string of 10; a failure gives "(failed)", which prints readably in the expectation.
        int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, size_t(n - 1)) : "(failed)";
    }
    // Milliseconds stay zero; the weekday is passed explicitly so a test can hand in one that
    // disagrees with the date.
    static SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD weekday)
    {
        SYSTEMTIME t{};
        t.wYear = year;
        t.wMonth = month;
        t.wDay = day;
        t.wHour = hour;
        t.wMinute = minute;
        t.wSecond = second;
        t.wDayOfWeek = weekday;
        return t;
    }
};

// Sets TZ for one scope.
class CZone
{
public:
    explicit CZone(const char* zone)
    {
        const char* old = getenv("TZ");
        // Keeps apart an unset TZ and a set one, so the destructor can unset it again instead of
        // leaving it set.
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library pick up the new TZ at once, before the next local time is
        // taken.
        tzset();
    }
    ~CZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        // Re-read after restoring, so later tests see the zone they started with.
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace

TEST_F(LocaleApiTest, SettingsAndNames)
{
    struct Case
    {
        LCTYPE type;
        const char* text;
    } cases[] = {
        {LOCALE_SLIST, ";"},
        {LOCALE_IDIGITS, "3"},
        {LOCALE_SSHORTDATE, "dd.MM.yyyy"},
        {LOCALE_SDAYNAME1, "lundi"},
        {LOCALE_SDAYNAME1 + 6, "dimanche"},
        {LOCALE_SABBREVDAYNAME1 + 2, "mer."},
        {LOCALE_SMONTHNAME1, "janvier"},
        {LOCALE_SMONTHNAME1 + 7, "ao\xC3\xBBt"},
        {LOCALE_SABBREVMONTHNAME1 + 1, "f\xC3\xA9vr."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Info(c.type), c.text) << std::hex << c.type;
    // Names of a language the system has no locale for still come (ICU holds them).
    char buffer[64] = {};
    ASSERT_GT(GetLocaleInfoA(0x0410, LOCALE_SMONTHNAME1 + 2, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "marzo");
    ASSERT_GT(GetLocaleInfoA(0x0407, LOCALE_SDAYNAME1 + 4, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Freitag");
    // A number.
    DWORD digits = 0;
    // With LOCALE_RETURN_NUMBER the buffer is a DWORD and the result is its size in bytes, 4, not
    // a text length; the pinned "3" arrives as the number 3.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDIGITS | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPSTR>(&digits), sizeof digits),
              4);
    EXPECT_EQ(digits, 3u);
}

TEST_F(LocaleApiTest, BufferRules)
{
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1, nullptr, 0),
              8); // "janvier" and its zero
    char small[4] = {'x', 'x', 'x', 'x'};
    // Cleared so that the error code read next can only have come from this call.
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // A null buffer is a size query only with size 0; with size 10 it is refused as an invalid
    // parameter.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1, nullptr, 10), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // 0x7777 is not a known LCTYPE and is refused with the flags error.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x7777, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), DWORD(1004)); // ERROR_INVALID_FLAGS
}

TEST_F(LocaleApiTest, DatesAndTimes)
{
    // 1 March 2024, 14:05:09, with weekday 5, which SYSTEMTIME counts from Sunday = 0, so Friday
    // and in agreement with the date.
    const SYSTEMTIME t = Time(2024, 3, 1, 14, 5, 9, 5);
    struct Case
    {
        bool date;
        DWORD flags;
        const char* format;
        const char* text;
    } cases[] = {
        {true, 0, nullptr, "01.03.2024"},
        {true, DATE_LONGDATE, nullptr, "vendredi, 1 mars 2024"},
        {true, 0, "ddd d MMM yy", "ven. 1 mars 24"},
        {true, 0, "'le' d", "le 1"},
        {false, 0, nullptr, "02:05:09 PM"},
        {false, TIME_NOSECONDS, nullptr, "02:05 PM"},
        {false, TIME_NOMINUTESORSECONDS, nullptr, "02 PM"},
        {false, TIME_FORCE24HOURFORMAT, nullptr, "14:05:09"},
        {false, TIME_NOTIMEMARKER, nullptr, "02:05:09"},
        {false, 0, "H'h'mm", "14h05"},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        // A null format uses the pinned pictures: "hh:mm:ss tt" turns 14:05:09 into "02:05:09 PM",
        // "dd.MM.yyyy" gives "01.03.2024".
        int n = c.date ? GetDateFormatA(LOCALE_USER_DEFAULT, c.flags, &t, c.format, buffer, sizeof buffer)
                       : GetTimeFormatA(LOCALE_USER_DEFAULT, c.flags, &t, c.format, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.text) << c.text;
        // The result counts the terminating zero: "02 PM" has 5 characters, so 6 is expected.
        EXPECT_EQ(n, int(strlen(c.text)) + 1) << c.text;
    }
    // The weekday is the date's own whatever the field holds (a unit's clock gives none): 1 March
    // 2024 given as a Sunday, the last day of 1899 given as a Wednesday, the eve of 1970.
    char named[64] = {};
    const SYSTEMTIME noWeekday = Time(2024, 3, 1, 0, 0, 0, 0);
    EXPECT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &noWeekday, "dddd d", named, sizeof named), 0);
    EXPECT_STREQ(named, "vendredi 1");
    const SYSTEMTIME before1900 = Time(1899, 12, 31, 0, 0, 0, 3);
    EXPECT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &before1900, "ddd d", named, sizeof named), 0);
    EXPECT_STREQ(named, "dim. 31");
    const SYSTEMTIME wednesday = Time(1969, 12, 31, 0, 0, 0, 0);
    EXPECT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &wednesday, "dddd", named, sizeof named), 0);
    EXPECT_STREQ(named, "mercredi");
    // Flags with a picture, and a time out of range, are refused.
    char buffer[64];
    // A picture together with TIME_NOSECONDS is refused, as in the case list only picture-free
    // calls carry flags.
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &t, "HH", buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), DWORD(1004));
    SYSTEMTIME bad = t;
    // Month 13 is out of range and the date call fails with an invalid parameter.
    bad.wMonth = 13;
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &bad, nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(LocaleApiTest, NowFollowsTheTimeZone)
{
    // The hour now in UTC and under a rule with summer time; retried when an hour turns between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The two clock reads bracket both formatting calls, so a change of hour between them can
        // be detected.
        time_t before = time(nullptr);
        char utc[8] = {}, cet[8] = {};
        {
            CZone zone("UTC");
            // A null time formats the current time under the zone set for this scope.
            ASSERT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HH", utc, sizeof utc), 0);
        }
        {
            CZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
            ASSERT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HH", cet, sizeof cet), 0);
        }
        time_t after = time(nullptr);
        // If an hour boundary fell between the reads, the two hours may belong to different hours;
        // the round is repeated, up to three times.
        if (before / 3600 != after / 3600)
            continue;
        tm gm{};
        gmtime_r(&before, &gm);
        EXPECT_EQ(atoi(utc), gm.tm_hour);
        // Adding 24 before the modulo keeps the shift non-negative across midnight: UTC "23" and
        // zone "01" give (1 - 23 + 24) % 24 = 2.
        int shift = (atoi(cet) - atoi(utc) + 24) % 24;
        // The zone is one hour ahead in winter and two in summer time, depending on the date the
        // test runs.
        EXPECT_TRUE(shift == 1 || shift == 2) << utc << " " << cet;
        return;
    }
}
