// The conventions of the locale in force while a script runs: the user's, as the user's session
// names it in the environment, or the one the script chose with SetLocale. Both come from the
// component layer, which takes them from ICU's data: a form that chose French writes "1,5" on a
// machine that has only the C locale. The C library's process-wide locale (setlocale) belongs
// to the host and its other threads, and stays untouched.
#include "script/vbsconvert.h"

#include <memory>
#include <string>

namespace qxvbs {

namespace {

thread_local std::shared_ptr<const SUserConventions> t_conventions;
thread_local bool t_stale = true;
// The choice of the engine whose code runs on this thread (null: none), and the choice the
// conventions were built for.
thread_local const LCID* t_chosen = nullptr;
thread_local LCID t_builtFor = 0;

// The locales SetLocale knows: Windows locale identifiers and their languages and countries.
struct SLocaleRow
{
    LCID lcid;
    const char* name; // language_COUNTRY
};

const SLocaleRow kLocales[] = {
    {1033, "en_US"}, {2057, "en_GB"},  {3081, "en_AU"}, {4105, "en_CA"},  {5129, "en_NZ"},  {6153, "en_IE"},
    {7177, "en_ZA"}, {16393, "en_IN"}, {1031, "de_DE"}, {2055, "de_CH"},  {3079, "de_AT"},  {4103, "de_LU"},
    {1036, "fr_FR"}, {2060, "fr_BE"},  {3084, "fr_CA"}, {4108, "fr_CH"},  {5132, "fr_LU"},  {1040, "it_IT"},
    {2064, "it_CH"}, {3082, "es_ES"},  {2058, "es_MX"}, {11274, "es_AR"}, {13322, "es_CL"}, {9226, "es_CO"},
    {1043, "nl_NL"}, {2067, "nl_BE"},  {2070, "pt_PT"}, {1046, "pt_BR"},  {1053, "sv_SE"},  {2077, "sv_FI"},
    {1030, "da_DK"}, {1044, "nb_NO"},  {2068, "nn_NO"}, {1035, "fi_FI"},  {1039, "is_IS"},  {1045, "pl_PL"},
    {1029, "cs_CZ"}, {1051, "sk_SK"},  {1038, "hu_HU"}, {1060, "sl_SI"},  {1050, "hr_HR"},  {1048, "ro_RO"},
    {1026, "bg_BG"}, {1049, "ru_RU"},  {1058, "uk_UA"}, {1032, "el_GR"},  {1055, "tr_TR"},  {1061, "et_EE"},
    {1062, "lv_LV"}, {1063, "lt_LT"},  {1041, "ja_JP"}, {2052, "zh_CN"},  {1028, "zh_TW"},  {3076, "zh_HK"},
    {4100, "zh_SG"}, {1042, "ko_KR"},  {1037, "he_IL"}, {1025, "ar_SA"},  {1054, "th_TH"},  {1066, "vi_VN"},
    {1057, "id_ID"}, {1086, "ms_MY"},  {1081, "hi_IN"}, {1065, "fa_IR"},  {1027, "ca_ES"},
};

constexpr LCID kUserDefault = 1024;   // LOCALE_USER_DEFAULT
constexpr LCID kSystemDefault = 2048; // LOCALE_SYSTEM_DEFAULT
constexpr LCID kEnglishUs = 1033;

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// A row by its language and, when given, its country, without case: the first of the language
// when no country is given.
const SLocaleRow* RowByName(std::string_view language, std::string_view country)
{
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (LowerAscii(a[i]) != LowerAscii(b[i]))
                return false;
        return true;
    };
    for (const SLocaleRow& row : kLocales) {
        const std::string_view name(row.name);
        const size_t bar = name.find('_');
        if (same(name.substr(0, bar), language) && (country.empty() || same(name.substr(bar + 1), country)))
            return &row;
    }
    return nullptr;
}

} // namespace

CLocaleScope::CLocaleScope(const LCID* chosen) : m_saved(t_chosen)
{
    t_chosen = chosen;
}

CLocaleScope::~CLocaleScope()
{
    t_chosen = m_saved;
}

LCID UserLocaleId()
{
    std::string name = qxcom::UserLocaleName("LC_NUMERIC");
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return kEnglishUs;
    const size_t bar = name.find('_');
    const SLocaleRow* row = bar == std::string::npos ? RowByName(name, {})
                                                     : RowByName(std::string_view(name).substr(0, bar),
                                                                 std::string_view(name).substr(bar + 1));
    return row ? row->lcid : kUserDefault;
}

LCID LocaleIdOfNumber(int32_t number)
{
    if (number == 0 || LCID(number) == kUserDefault || LCID(number) == kSystemDefault)
        return UserLocaleId();
    for (const SLocaleRow& row : kLocales)
        if (row.lcid == LCID(number))
            return row.lcid;
    return 0;
}

LCID LocaleIdOfTag(std::u16string_view tag)
{
    tag = Trimmed(tag);
    // "de", "de-DE" or "de_DE".
    std::string language, country;
    std::string* part = &language;
    for (const char16_t c : tag) {
        if ((c == '-' || c == '_') && part == &language && !language.empty()) {
            part = &country;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) || part->size() >= 3)
            return 0;
        *part += char(c);
    }
    if (language.size() < 2 || (part == &country && country.size() < 2))
        return 0;
    const SLocaleRow* row = RowByName(language, country);
    return row ? row->lcid : 0;
}

void ConventionsChanged()
{
    t_stale = true;
}

const SUserConventions& UserConventions()
{
    const LCID chosen = t_chosen ? *t_chosen : 0;
    if (t_stale || !t_conventions || chosen != t_builtFor) {
        // A chosen identifier is one of the table, which ICU knows; the user's otherwise.
        qxcom::LocalePtr conventions = chosen ? qxcom::LocaleConventions(chosen) : nullptr;
        t_conventions = conventions ? std::move(conventions) : qxcom::UserLocaleConventions();
        t_stale = false;
        t_builtFor = chosen;
    }
    return *t_conventions;
}

} // namespace qxvbs
