// Languages the system knows: the Windows language id, its three-letter abbreviation (the
// suffix of language bundle names), its name in its own language, and the POSIX locale name
// that stands for it in the environment.
#ifndef QX_UTIL_LOCALETABLE_H
#define QX_UTIL_LOCALETABLE_H

#include "archive/cstring.h"

#ifndef QX_LANGID_DEFINED
#define QX_LANGID_DEFINED
typedef WORD LANGID;
#endif

#define MAKELANGID(primary, sub) ((LANGID)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(lang) ((WORD)(lang)&0x3FF)
#define SUBLANGID(lang) ((WORD)(lang) >> 10)
#define SUBLANG_DEFAULT 0x01

constexpr LANGID kLanguageEnglishUS = 0x0409;

// How a language writes times, dates and numbers when the system has no locale for it: the
// values Windows gives, in its picture letters. AM and PM are empty for 24-hour languages.
struct SLocaleFormats
{
    const char* timeFormat;    // LOCALE_STIMEFORMAT "h:mm:ss tt"
    const char* timeSeparator; // LOCALE_STIME ":"
    const char* shortDate;     // LOCALE_SSHORTDATE "M/d/yyyy"
    const char* dateSeparator; // LOCALE_SDATE "/"
    const char* decimal;       // LOCALE_SDECIMAL "."
    const char* thousand;      // LOCALE_STHOUSAND ","
    const char* am;            // LOCALE_S1159 "AM"
    const char* pm;            // LOCALE_S2359 "PM"
};

struct SLocaleInfo
{
    LANGID id;
    const char* abbreviation; // "ENU"
    const char* nativeName;   // "English"
    const char* posixName;    // "en_US"
    SLocaleFormats formats;   // used when the system lacks the POSIX locale
};

// The whole table, in order of id.
const SLocaleInfo* GetLocaleTable(size_t& count);
// The entry of an id, null when the table has none.
const SLocaleInfo* FindLocale(LANGID id);
// The entry of an abbreviation (any case), null when none.
const SLocaleInfo* FindLocaleByAbbreviation(const char* abbreviation);
// The abbreviation of an id; empty when unknown.
CString GetLanguageAbbreviation(LANGID id);
// The native name of an id; empty when unknown.
CString GetLanguageNativeName(LANGID id);

// The id of a POSIX locale name ("fr_CA.UTF-8", "de", "pt_BR@euro"): the exact language and
// territory when known, else the language's default. 0 for "C", "POSIX" and unknown names.
LANGID LanguageFromPosixLocale(const char* locale);
// The user's language from the environment: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty decides; English (United States) when it names no known language.
LANGID GetUserDefaultUILanguage();

#endif
