/* Numbers on their way to the modem: the dial alphabet every number is checked against, the
 * caller's location, and the translation of a canonical number into what is dialled from there.
 *
 * The dial alphabet: digits, * # A-D, the modifiers , W @ ! $ P T (any case), the formatting
 * characters space ( ) - . and a leading +. Nothing else reaches a modem: a ';' or a line
 * break in a number would end the dial command and start another. */
#ifndef QX_TELEPHONY_DIALSTRING_H
#define QX_TELEPHONY_DIALSTRING_H

#include "base/wintypes.h"

#include <string>
#include <string_view>

constexpr size_t kMaxDialString = 64;

/* A number of 1 to kMaxDialString characters of the dial alphabet with at least one digit. */
QX_EXPORT bool IsDialString(std::string_view text);
/* The number without its formatting characters (the modem's form). */
QX_EXPORT std::string DialableForm(std::string_view text);
/* The caller id form of a number: its digits, * and #, and a leading +. */
QX_EXPORT std::string CallerIdForm(std::string_view text);

/* Where the user dials from: HKEY_CURRENT_USER\Software\Quorix\Telephony\Location, values
 * (REG_SZ) "CountryCode", "AreaCode" (digits, at most 7), "LongDistancePrefix" (default "0"),
 * "InternationalPrefix" (default "00"), "OutsideLinePrefix", "CallWaitingCode" (dial
 * alphabet, at most 16) and "DialMode" ("Tone" or "Pulse"). A value that breaks these rules
 * is left out (traced). Without a country code the user's locale gives one. */
struct CTelephonyLocation
{
    std::string countryCode;
    std::string areaCode;
    std::string longDistancePrefix = "0";
    std::string internationalPrefix = "00";
    std::string outsideLinePrefix;
    std::string callWaitingCode;
    bool pulse = false;
};

QX_EXPORT CTelephonyLocation ReadTelephonyLocation();

struct CTranslation
{
    std::string dialable;
    std::string displayable;
    DWORD results = 0;         // LINETRANSLATERESULT_
    DWORD destCountryCode = 0; // the dialling code of a canonical number's country
};

/* 0, or LINEERR_INVALADDRESS for a number outside the dial alphabet, a canonical number
 * without its country code or subscriber, or a result longer than kMaxDialString. */
QX_EXPORT LONG TranslateNumber(std::string_view address, const CTelephonyLocation& location,
                               bool cancelCallWaiting, CTranslation& out);

/* The user's country as the locale tells it (LC_ADDRESS name, LC_TELEPHONE dialling code);
 * false when the locale says nothing (the C locale). */
QX_EXPORT bool UserLocaleCountry(std::string& name, DWORD& dialCode);

#endif
