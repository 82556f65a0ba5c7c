/*
 * Keeps one fixed table of known languages and answers lookups over it: by Windows language id, by
 * three-letter abbreviation in any letter case, and by POSIX locale name as found in the
 * environment. Each lookup is a linear scan in table order, so where two entries match, the
 * earlier one is returned. GetUserDefaultUILanguage passes the first locale variable that is set
 * to LanguageFromPosixLocale and falls back to English (United States).
 */
#include "localetable.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Names are each language's own name for itself, without its country, as a list of languages
// to choose from shows them; scripts are told apart where one language has two. The formats are
// what Windows gives for each language, so that a machine without the system locale still
// shows times, dates and numbers as the plant's operators expect.
#define NBSP "\xC2\xA0"
// Entries stand in ascending id order, as GetLocaleTable promises its callers, though no lookup
// here depends on that order. Several entries share a native name, and 0x040A and 0x0C0A share the
// POSIX name "es_ES", so a search by POSIX name reaches 0x040A first. The abbreviations all
// differ, so a search by abbreviation has only one possible match.
constexpr SLocaleInfo kLocales[] = {
    {0x0401, "ARA", "العربية", "ar_SA", {"hh:mm:ss tt", ":", "dd/MM/yy", "/", ".", ",", "ص", "م"}},
    {0x0402, "BGR", "български", "bg_BG", {"HH:mm:ss", ":", "dd.M.yyyy", ".", ",", NBSP, "", ""}},
    {0x0403, "CAT", "català", "ca_ES", {"HH:mm:ss", ":", "dd/MM/yyyy", "/", ",", ".", "", ""}},
    {0x0404, "CHT", "中文(繁體)", "zh_TW", {"tt hh:mm:ss", ":", "yyyy/M/d", "/", ".", ",", "上午", "下午"}},
    {0x0405, "CSY", "čeština", "cs_CZ", {"H:mm:ss", ":", "d.M.yyyy", ".", ",", NBSP, "dop.", "odp."}},
    {0x0406, "DAN", "dansk", "da_DK", {"HH:mm:ss", ":", "dd-MM-yyyy", "-", ",", ".", "", ""}},
    {0x0407, "DEU", "Deutsch", "de_DE", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ",", ".", "", ""}},
    {0x0408, "ELL", "Ελληνικά", "el_GR", {"h:mm:ss tt", ":", "d/M/yyyy", "/", ",", ".", "πμ", "μμ"}},
    {0x0409, "ENU", "English", "en_US", {"h:mm:ss tt", ":", "M/d/yyyy", "/", ".", ",", "AM", "PM"}},
    {0x040A, "ESP", "Español", "es_ES", {"H:mm:ss", ":", "dd/MM/yyyy", "/", ",", ".", "", ""}},
    {0x040B, "FIN", "suomi", "fi_FI", {"H:mm:ss", ":", "d.M.yyyy", ".", ",", NBSP, "", ""}},
    {0x040C, "FRA", "Français", "fr_FR", {"HH:mm:ss", ":", "dd/MM/yyyy", "/", ",", NBSP, "", ""}},
    {0x040D, "HEB", "עברית", "he_IL", {"HH:mm:ss", ":", "dd/MM/yyyy", "/", ".", ",", "AM", "PM"}},
    {0x040E, "HUN", "magyar", "hu_HU", {"H:mm:ss", ":", "yyyy.MM.dd.", ".", ",", NBSP, "de.", "du."}},
    {0x040F, "ISL", "íslenska", "is_IS", {"HH:mm:ss", ":", "d.M.yyyy", ".", ",", ".", "", ""}},
    {0x0410, "ITA", "Italiano", "it_IT", {"HH:mm:ss", ":", "dd/MM/yyyy", "/", ",", ".", "", ""}},
    {0x0411, "JPN", "日本語", "ja_JP", {"H:mm:ss", ":", "yyyy/MM/dd", "/", ".", ",", "午前", "午後"}},
    {0x0412, "KOR", "한국어", "ko_KR", {"tt h:mm:ss", ":", "yyyy-MM-dd", "-", ".", ",", "오전", "오후"}},
    {0x0413, "NLD", "Nederlands", "nl_NL", {"H:mm:ss", ":", "d-M-yyyy", "-", ",", ".", "", ""}},
    {0x0414, "NOR", "norsk (bokmål)", "nb_NO", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ",", NBSP, "", ""}},
    {0x0415, "PLK", "polski", "pl_PL", {"HH:mm:ss", ":", "yyyy-MM-dd", "-", ",", NBSP, "", ""}},
    {0x0416, "PTB", "Português", "pt_BR", {"HH:mm:ss", ":", "dd/MM/yyyy", "/", ",", ".", "", ""}},
    {0x0418, "ROM", "română", "ro_RO", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ",", ".", "", ""}},
    {0x0419, "RUS", "русский", "ru_RU", {"H:mm:ss", ":", "dd.MM.yyyy", ".", ",", NBSP, "", ""}},
    {0x041A, "HRV", "hrvatski", "hr_HR", {"H:mm:ss", ":", "d.M.yyyy", ".", ",", ".", "", ""}},
    {0x041B, "SKY", "slovenčina", "sk_SK", {"H:mm:ss", ":", "d. M. yyyy", ".", ",", NBSP, "", ""}},
    {0x041D, "SVE", "svenska", "sv_SE", {"HH:mm:ss", ":", "yyyy-MM-dd", "-", ",", NBSP, "", ""}},
    {0x041E, "THA", "ไทย", "th_TH", {"H:mm:ss", ":", "d/M/yyyy", "/", ".", ",", "AM", "PM"}},
    {0x041F, "TRK", "Türkçe", "tr_TR", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ",", ".", "", ""}},
    {0x0421, "IND", "Bahasa Indonesia", "id_ID", {"H:mm:ss", ":", "dd/MM/yyyy", "/", ",", ".", "", ""}},
    {0x0422, "UKR", "українська", "uk_UA", {"H:mm:ss", ":", "dd.MM.yyyy", ".", ",", NBSP, "", ""}},
    {0x0424, "SLV", "slovenščina", "sl_SI", {"H:mm:ss", ":", "d.M.yyyy", ".", ",", ".", "", ""}},
    {0x0425, "ETI", "eesti", "et_EE", {"H:mm:ss", ":", "d.MM.yyyy", ".", ",", NBSP, "", ""}},
    {0x0426, "LVI", "latviešu", "lv_LV", {"HH:mm:ss", ":", "yyyy.MM.dd.", ".", ",", NBSP, "", ""}},
    {0x0427, "LTH", "lietuvių", "lt_LT", {"HH:mm:ss", ":", "yyyy.MM.dd", ".", ",", NBSP, "", ""}},
    {0x042A, "VIT", "Tiếng Việt", "vi_VN", {"h:mm:ss tt", ":", "dd/MM/yyyy", "/", ",", ".", "SA", "CH"}},
    {0x0439, "HIN", "हिन्दी", "hi_IN", {"HH:mm:ss", ":", "dd-MM-yyyy", "-", ".", ",", "पूर्वाह्न", "अपराह्न"}},
    {0x043E, "MSL", "Bahasa Melayu", "ms_MY", {"H:mm:ss", ":", "dd/MM/yyyy", "/", ".", ",", "", ""}},
    {0x0804, "CHS", "中文(简体)", "zh_CN", {"H:mm:ss", ":", "yyyy/M/d", "/", ".", ",", "上午", "下午"}},
    {0x0807, "DES", "Deutsch", "de_CH", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ".", "'", "", ""}},
    {0x0809, "ENG", "English", "en_GB", {"HH:mm:ss", ":", "dd/MM/yyyy", "/", ".", ",", "", ""}},
    {0x080A, "ESM", "Español", "es_MX", {"hh:mm:ss tt", ":", "dd/MM/yyyy", "/", ".", ",", "a.m.", "p.m."}},
    {0x080C, "FRB", "Français", "fr_BE", {"HH:mm:ss", ":", "d/MM/yyyy", "/", ",", ".", "", ""}},
    {0x0810, "ITS", "Italiano", "it_CH", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ".", "'", "", ""}},
    {0x0813, "NLB", "Nederlands", "nl_BE", {"H:mm:ss", ":", "d/MM/yyyy", "/", ",", ".", "", ""}},
    {0x0814, "NON", "norsk (nynorsk)", "nn_NO", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ",", NBSP, "", ""}},
    {0x0816, "PTG", "Português", "pt_PT", {"HH:mm:ss", ":", "dd-MM-yyyy", "-", ",", ".", "", ""}},
    {0x0C04, "ZHH", "中文(繁體)", "zh_HK", {"H:mm:ss", ":", "d/M/yyyy", "/", ".", ",", "上午", "下午"}},
    {0x0C07, "DEA", "Deutsch", "de_AT", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ",", ".", "", ""}},
    {0x0C09, "ENA", "English", "en_AU", {"h:mm:ss tt", ":", "d/MM/yyyy", "/", ".", ",", "AM", "PM"}},
    {0x0C0A, "ESN", "Español", "es_ES", {"H:mm:ss", ":", "dd/MM/yyyy", "/", ",", ".", "", ""}},
    {0x0C0C, "FRC", "Français", "fr_CA", {"HH:mm:ss", ":", "yyyy-MM-dd", "-", ",", NBSP, "", ""}},
    {0x1004, "ZHI", "中文(简体)", "zh_SG", {"tt h:mm:ss", ":", "d/M/yyyy", "/", ".", ",", "上午", "下午"}},
    {0x1009, "ENC", "English", "en_CA", {"h:mm:ss tt", ":", "dd/MM/yyyy", "/", ".", ",", "AM", "PM"}},
    {0x100C, "FRS", "Français", "fr_CH", {"HH:mm:ss", ":", "dd.MM.yyyy", ".", ".", "'", "", ""}},
    {0x1409, "ENZ", "English", "en_NZ", {"h:mm:ss tt", ":", "d/MM/yyyy", "/", ".", ",", "a.m.", "p.m."}},
    {0x1809, "ENI", "English", "en_IE", {"HH:mm:ss", ":", "dd/MM/yyyy", "/", ".", ",", "", ""}},
};
#undef NBSP

// Compares two NUL-terminated strings, folding only ASCII a to z to capitals, so "fra" matches
// "FRA" while other bytes must be equal. A string that is a prefix of the other fails, because the
// final check demands that both end together: "FR" against "FRA" stops with 0 against 'A'.
bool SameLetters(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? char(*a - 'a' + 'A') : *a;
        char y = (*b >= 'a' && *b <= 'z') ? char(*b - 'a' + 'A') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The language part is everything before the first underscore, or the whole text when there is
// none: "pt_BR" gives "pt", and "de" gives "de".
std::string LanguagePart(const char* posixName)
{
    const char* underscore = strchr(posixName, '_');
    return underscore ? std::string(posixName, size_t(underscore - posixName)) : std::string(posixName);
}

} // namespace

const SLocaleInfo* GetLocaleTable(size_t& count)
{
    count = std::size(kLocales);
    return kLocales;
}

const SLocaleInfo* FindLocale(LANGID id)
{
    for (const SLocaleInfo& info : kLocales) {
        if (info.id == id)
            return &info;
    }
    return nullptr;
}

// Null gives null without a scan; otherwise the first entry whose abbreviation matches in any case
// is returned, so "enu" finds 0x0409.
const SLocaleInfo* FindLocaleByAbbreviation(const char* abbreviation)
{
    if (!abbreviation)
        return nullptr;
    for (const SLocaleInfo& info : kLocales) {
        if (SameLetters(info.abbreviation, abbreviation))
            return &info;
    }
    return nullptr;
}

CString GetLanguageAbbreviation(LANGID id)
{
    const SLocaleInfo* info = FindLocale(id);
    return CString(info ? info->abbreviation : "");
}

CString GetLanguageNativeName(LANGID id)
{
    const SLocaleInfo* info = FindLocale(id);
    return CString(info ? info->nativeName : "");
}

// An exact match of language and territory wins wherever it stands in the table, because the loop
// returns on it at once, even after a language-only candidate was noted. Otherwise the first entry
// with the same language whose sublanguage is 1 (ids 0x04xx) is taken: "de_LU" gives 0x0407, and
// "zh" gives 0x0404, the first such Chinese entry.
LANGID LanguageFromPosixLocale(const char* locale)
{
    if (!locale)
        return 0;
    // language[_territory][.codeset][@modifier]
    std::string name(locale, strcspn(locale, ".@"));
    // After the cut at the first "." or "@", "fr_CA.UTF-8" is "fr_CA" and "pt_BR@euro" is "pt_BR".
    // An empty remainder, such as from ".UTF-8", and the names "C" and "POSIX" (as also "C.UTF-8")
    // carry no language.
    if (name.empty() || name == "C" || name == "POSIX")
        return 0;
    std::string language = LanguagePart(name.c_str());
    // "es_ES" has two ids (traditional and modern sort): the first in the table is meant.
    const SLocaleInfo* byLanguage = nullptr;
    for (const SLocaleInfo& info : kLocales) {
        if (name == info.posixName)
            return info.id;
        // Ids from 0x0800 up have sublanguage 2 or more, so a bare "de" never falls on "de_CH"
        // (0x0807) or "de_AT" (0x0C07).
        if (!byLanguage && LanguagePart(info.posixName) == language && SUBLANGID(info.id) == SUBLANG_DEFAULT)
            byLanguage = &info;
    }
    // Reached only after the scan has found nothing, because no entry's language part is "no":
    // "no_NO" finds neither an exact nor a language match and so gives 0x0414.
    if (language == "no") // the old name of Norwegian (bokmål)
        return 0x0414;
    return byLanguage ? byLanguage->id : 0;
}

// Only the first variable that is set and not empty is read. When its name is unknown or "C", the
// result is English (United States) and later variables are not looked at, so LC_ALL=C with
// LANG=de_DE still gives 0x0409.
LANGID GetUserDefaultUILanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value && *value) {
            LANGID id = LanguageFromPosixLocale(value);
            return id ? id : kLanguageEnglishUS;
        }
    }
    return kLanguageEnglishUS;
}
