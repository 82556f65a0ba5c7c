/*
 * Checks, cleans and translates telephone numbers for dialling. IsDialString gates every address,
 * and DialableForm strips formatting. ReadTelephonyLocation loads the user's dialling rules from
 * the registry and falls back to the locale for the country code. TranslateNumber then uses those
 * rules to turn a canonical "+CC (AREA) SUBSCRIBER" address into a dial string. Location values
 * are stored already stripped of formatting, so they can be joined to digits directly.
 */
#include "telephony/dialstring.h"

#include "telephony/tapi.h"

#include "base/trace.h"
#include "registry/registry.h"

#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsFormatting(char c)
{
    return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.';
}

// What a modem dials besides digits: tones, pauses and waits.
bool IsDialModifier(char c)
{
    // strchr also finds the terminating NUL of its pattern, so '\0' is excluded explicitly.
    return std::strchr("*#ABCDabcd,Ww@!$PpTt", c) != nullptr && c != '\0';
}

bool IsDigits(std::string_view text, size_t maxLength)
{
    if (text.empty() || text.size() > maxLength)
        return false;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
    }
    return true;
}

bool IsDialPart(std::string_view text, size_t maxLength)
{
    if (text.size() > maxLength)
        return false;
    for (char c : text) {
        if (!IsDigit(c) && !IsDialModifier(c) && !IsFormatting(c))
            return false;
    }
    return true;
}

// Reads at most 63 bytes, so the zeroed last byte always ends the string. A failed query or a
// value that is not REG_SZ yields an empty string.
std::string ReadString(HKEY key, const char* name)
{
    char buffer[64] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

} // namespace

bool IsDialString(std::string_view text)
{
    // A valid string has at least one digit, has '+' only as its first character, and otherwise
    // holds only digits, dial modifiers and formatting. "+" alone or "(,)" fails.
    if (text.empty() || text.size() > kMaxDialString)
        return false;
    bool digit = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c))
            digit = true;
        else if (!(IsDialModifier(c) || IsFormatting(c) || (c == '+' && i == 0)))
            return false;
    }
    return digit;
}

std::string DialableForm(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (!IsFormatting(c))
            out += c;
    }
    return out;
}

std::string CallerIdForm(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // Keeps digits, '*', '#' and a leading '+'. Everything else is dropped, dial modifiers
        // included.
        if (IsDigit(c) || c == '*' || c == '#' || (c == '+' && out.empty()))
            out += c;
    }
    return out;
}

CTelephonyLocation ReadTelephonyLocation()
{
    CTelephonyLocation location;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorix\\Telephony\\Location", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        struct CValue
        {
            const char* name;
            std::string* target;
            bool digitsOnly;
        };
        const CValue values[] = {
            {"CountryCode", &location.countryCode, true},
            {"AreaCode", &location.areaCode, true},
            {"LongDistancePrefix", &location.longDistancePrefix, false},
            {"InternationalPrefix", &location.internationalPrefix, false},
            {"OutsideLinePrefix", &location.outsideLinePrefix, false},
            {"CallWaitingCode", &location.callWaitingCode, false},
        };
        for (const CValue& v : values) {
            DWORD type = 0;
            // A missing value is skipped before any read, so its field keeps its default.
            if (RegQueryValueExA(key, v.name, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
            const std::string text = ReadString(key, v.name);
            // Country and area codes must be empty or up to 7 digits. The other values may hold up
            // to 16 dial characters, such as "9," for an outside line.
            const bool ok = v.digitsOnly ? text.empty() || IsDigits(text, 7) : IsDialPart(text, 16);
            if (ok)
                *v.target = DialableForm(text);
            else
                Trace("telephony", "location value \"%s\" is not usable; left out", v.name);
        }
        const std::string mode = ReadString(key, "DialMode");
        // Tone dialling unless DialMode is "Pulse" in any letter case.
        location.pulse = strcasecmp(mode.c_str(), "Pulse") == 0;
        RegCloseKey(key);
    }
    // An empty or rejected country code falls back to the user's locale.
    if (location.countryCode.empty()) {
        std::string name;
        DWORD code = 0;
        if (UserLocaleCountry(name, code) && code)
            location.countryCode = std::to_string(code);
    }
    return location;
}

LONG TranslateNumber(std::string_view address, const CTelephonyLocation& location, bool cancelCallWaiting,
                     CTranslation& out)
{
    out = CTranslation{};
    if (!IsDialString(address))
        return LINEERR_INVALADDRESS;
    out.displayable = std::string(address);
    std::string number;
    // An address without '+' is dialled as given, minus formatting. No prefix and no tone or pulse
    // letter is added.
    if (address.front() != '+') {
        // Already what is to be dialled.
        number = DialableForm(address);
    } else {
        // "+CC [(AREA)] SUBSCRIBER"
        size_t pos = 1;
        std::string country;
        // The country code runs until the first non-digit, and one to three digits are allowed.
        while (pos < address.size() && IsDigit(address[pos]))
            country += address[pos++];
        while (pos < address.size() && address[pos] == ' ')
            ++pos;
        std::string area;
        if (pos < address.size() && address[pos] == '(') {
            const size_t close = address.find(')', pos);
            if (close == std::string_view::npos)
                return LINEERR_INVALADDRESS;
            area = DialableForm(address.substr(pos + 1, close - pos - 1));
            if (!area.empty() && !IsDigits(area, 16))
                return LINEERR_INVALADDRESS;
            pos = close + 1;
        }
        const std::string subscriber = DialableForm(address.substr(pos));
        // The subscriber part needs a digit and may not hold a second parenthesised group.
        if (country.empty() || country.size() > 3 || subscriber.empty() ||
            subscriber.find_first_of("0123456789") == std::string::npos ||
            subscriber.find_first_of("()") != std::string::npos)
            return LINEERR_INVALADDRESS;
        out.destCountryCode = DWORD(std::stoul(country));
        out.results = LINETRANSLATERESULT_CANONICAL;
        // With a location of country 44 and area 20, "+44 (20) 7946 0000" dials 79460000 as a
        // local call. From country 1 with international prefix 011, it becomes 011442079460000.
        if (!location.countryCode.empty() && country == location.countryCode) {
            if (area.empty() || area == location.areaCode) {
                number = subscriber;
                out.results |= LINETRANSLATERESULT_LOCAL;
            } else {
                number = location.longDistancePrefix + area + subscriber;
                out.results |= LINETRANSLATERESULT_LONGDISTANCE;
            }
        } else {
            number = location.internationalPrefix + country + area + subscriber;
            out.results |= LINETRANSLATERESULT_INTERNATIONAL;
        }
        // A tone 'T' or pulse 'P', then the outside line prefix, lead every translated number, so
        // outside prefix 9 gives T9011442079460000. A call waiting code is then put in front of
        // even that letter.
        number = std::string(location.pulse ? "P" : "T") + location.outsideLinePrefix + number;
    }
    if (cancelCallWaiting)
        number = location.callWaitingCode + number;
    // Checked again because the prefixes may push the number past kMaxDialString.
    if (number.size() > kMaxDialString || !IsDialString(number))
        return LINEERR_INVALADDRESS;
    out.dialable = number;
    return 0;
}

bool UserLocaleCountry(std::string& name, DWORD& dialCode)
{
    name.clear();
    dialCode = 0;
    // An empty locale name takes the address and telephone categories from the environment.
    locale_t locale = newlocale(LC_ADDRESS_MASK | LC_TELEPHONE_MASK, "", locale_t(0));
    if (!locale)
        return false;
    const char* country = nl_langinfo_l(_NL_ADDRESS_COUNTRY_NAME, locale);
    const char* prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, locale);
    if (country)
        name = country;
    // The locale's international dialling code is used only as 1 to 4 digits, so stoul cannot fail
    // on it.
    if (prefix && IsDigits(prefix, 4))
        dialCode = DWORD(std::stoul(prefix));
    freelocale(locale);
    return !name.empty() || dialCode != 0;
}
