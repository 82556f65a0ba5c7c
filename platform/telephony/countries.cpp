// The country list: ids are the ISO 3166-1 numeric codes, codes the international dialling
// codes. Ordered by dialling code, and within a code the country the code is chiefly known for
// first, so that a lookup by code alone finds it.
#include "telephony/tapi.h"

#include <cstring>

namespace {

// One row of the list. name is a NUL-terminated literal, and lineGetCountryA reserves its length
// plus the terminator for it.
struct CCountry
{
    DWORD id;
    DWORD code;
    const char* name;
};

// Rows that share a dialling code (1, 7, 39, 262) sit together. lineGetCountryA chains each row to
// the next in exactly this order through dwNextCountryID, so reordering rows changes the sequence
// callers walk.
const CCountry kCountries[] = {
    {840, 1, "United States"},
    {124, 1, "Canada"},
    {16, 1, "American Samoa"},
    {660, 1, "Anguilla"},
    {28, 1, "Antigua and Barbuda"},
    {44, 1, "Bahamas"},
    {52, 1, "Barbados"},
    {60, 1, "Bermuda"},
    {92, 1, "British Virgin Islands"},
    {136, 1, "Cayman Islands"},
    {212, 1, "Dominica"},
    {214, 1, "Dominican Republic"},
    {308, 1, "Grenada"},
    {316, 1, "Guam"},
    {388, 1, "Jamaica"},
    {500, 1, "Montserrat"},
    {630, 1, "Puerto Rico"},
    {659, 1, "Saint Kitts and Nevis"},
    {662, 1, "Saint Lucia"},
    {670, 1, "Saint Vincent and the Grenadines"},
    {780, 1, "Trinidad and Tobago"},
    {796, 1, "Turks and Caicos Islands"},
    {850, 1, "United States Virgin Islands"},
    {643, 7, "Russia"},
    {398, 7, "Kazakhstan"},
    {818, 20, "Egypt"},
    {710, 27, "South Africa"},
    {300, 30, "Greece"},
    {528, 31, "Netherlands"},
    {56, 32, "Belgium"},
    {250, 33, "France"},
    {724, 34, "Spain"},
    {348, 36, "Hungary"},
    {380, 39, "Italy"},
    {336, 39, "Vatican City"},
    {642, 40, "Romania"},
    {756, 41, "Switzerland"},
    {40, 43, "Austria"},
    {826, 44, "United Kingdom"},
    {208, 45, "Denmark"},
    {752, 46, "Sweden"},
    {578, 47, "Norway"},
    {616, 48, "Poland"},
    {276, 49, "Germany"},
    {604, 51, "Peru"},
    {484, 52, "Mexico"},
    {192, 53, "Cuba"},
    {32, 54, "Argentina"},
    {76, 55, "Brazil"},
    {152, 56, "Chile"},
    {170, 57, "Colombia"},
    {862, 58, "Venezuela"},
    {458, 60, "Malaysia"},
    {36, 61, "Australia"},
    {360, 62, "Indonesia"},
    {608, 63, "Philippines"},
    {554, 64, "New Zealand"},
    {702, 65, "Singapore"},
    {764, 66, "Thailand"},
    {392, 81, "Japan"},
    {410, 82, "South Korea"},
    {704, 84, "Vietnam"},
    {156, 86, "China"},
    {792, 90, "Turkey"},
    {356, 91, "India"},
    {586, 92, "Pakistan"},
    {4, 93, "Afghanistan"},
    {144, 94, "Sri Lanka"},
    {104, 95, "Myanmar"},
    {364, 98, "Iran"},
    {728, 211, "South Sudan"},
    {504, 212, "Morocco"},
    {12, 213, "Algeria"},
    {788, 216, "Tunisia"},
    {434, 218, "Libya"},
    {270, 220, "Gambia"},
    {686, 221, "Senegal"},
    {478, 222, "Mauritania"},
    {466, 223, "Mali"},
    {324, 224, "Guinea"},
    {384, 225, "Cote d'Ivoire"},
    {854, 226, "Burkina Faso"},
    {562, 227, "Niger"},
    {768, 228, "Togo"},
    {204, 229, "Benin"},
    {480, 230, "Mauritius"},
    {430, 231, "Liberia"},
    {694, 232, "Sierra Leone"},
    {288, 233, "Ghana"},
    {566, 234, "Nigeria"},
    {148, 235, "Chad"},
    {140, 236, "Central African Republic"},
    {120, 237, "Cameroon"},
    {132, 238, "Cape Verde"},
    {678, 239, "Sao Tome and Principe"},
    {226, 240, "Equatorial Guinea"},
    {266, 241, "Gabon"},
    {178, 242, "Congo"},
    {180, 243, "Democratic Republic of the Congo"},
    {24, 244, "Angola"},
    {624, 245, "Guinea-Bissau"},
    {690, 248, "Seychelles"},
    {729, 249, "Sudan"},
    {646, 250, "Rwanda"},
    {231, 251, "Ethiopia"},
    {706, 252, "Somalia"},
    {262, 253, "Djibouti"},
    {404, 254, "Kenya"},
    {834, 255, "Tanzania"},
    {800, 256, "Uganda"},
    {108, 257, "Burundi"},
    {508, 258, "Mozambique"},
    {894, 260, "Zambia"},
    {450, 261, "Madagascar"},
    {638, 262, "Reunion"},
    {175, 262, "Mayotte"},
    {716, 263, "Zimbabwe"},
    {516, 264, "Namibia"},
    {454, 265, "Malawi"},
    {426, 266, "Lesotho"},
    {72, 267, "Botswana"},
    {748, 268, "Eswatini"},
    {174, 269, "Comoros"},
    {232, 291, "Eritrea"},
    {533, 297, "Aruba"},
    {234, 298, "Faroe Islands"},
    {304, 299, "Greenland"},
    {292, 350, "Gibraltar"},
    {620, 351, "Portugal"},
    {442, 352, "Luxembourg"},
    {372, 353, "Ireland"},
    {352, 354, "Iceland"},
    {8, 355, "Albania"},
    {470, 356, "Malta"},
    {196, 357, "Cyprus"},
    {246, 358, "Finland"},
    {100, 359, "Bulgaria"},
    {440, 370, "Lithuania"},
    {428, 371, "Latvia"},
    {233, 372, "Estonia"},
    {498, 373, "Moldova"},
    {51, 374, "Armenia"},
    {112, 375, "Belarus"},
    {20, 376, "Andorra"},
    {492, 377, "Monaco"},
    {674, 378, "San Marino"},
    {804, 380, "Ukraine"},
    {688, 381, "Serbia"},
    {499, 382, "Montenegro"},
    {191, 385, "Croatia"},
    {705, 386, "Slovenia"},
    {70, 387, "Bosnia and Herzegovina"},
    {807, 389, "North Macedonia"},
    {203, 420, "Czechia"},
    {703, 421, "Slovakia"},
    {438, 423, "Liechtenstein"},
    {84, 501, "Belize"},
    {320, 502, "Guatemala"},
    {222, 503, "El Salvador"},
    {340, 504, "Honduras"},
    {558, 505, "Nicaragua"},
    {188, 506, "Costa Rica"},
    {591, 507, "Panama"},
    {666, 508, "Saint Pierre and Miquelon"},
    {332, 509, "Haiti"},
    {312, 590, "Guadeloupe"},
    {68, 591, "Bolivia"},
    {328, 592, "Guyana"},
    {218, 593, "Ecuador"},
    {254, 594, "French Guiana"},
    {600, 595, "Paraguay"},
    {474, 596, "Martinique"},
    {740, 597, "Suriname"},
    {858, 598, "Uruguay"},
    {626, 670, "Timor-Leste"},
    {96, 673, "Brunei"},
    {520, 674, "Nauru"},
    {598, 675, "Papua New Guinea"},
    {776, 676, "Tonga"},
    {90, 677, "Solomon Islands"},
    {548, 678, "Vanuatu"},
    {242, 679, "Fiji"},
    {585, 680, "Palau"},
    {876, 681, "Wallis and Futuna"},
    {184, 682, "Cook Islands"},
    {882, 685, "Samoa"},
    {296, 686, "Kiribati"},
    {540, 687, "New Caledonia"},
    {798, 688, "Tuvalu"},
    {258, 689, "French Polynesia"},
    {583, 691, "Micronesia"},
    {584, 692, "Marshall Islands"},
    {408, 850, "North Korea"},
    {344, 852, "Hong Kong"},
    {446, 853, "Macao"},
    {116, 855, "Cambodia"},
    {418, 856, "Laos"},
    {50, 880, "Bangladesh"},
    {158, 886, "Taiwan"},
    {462, 960, "Maldives"},
    {422, 961, "Lebanon"},
    {400, 962, "Jordan"},
    {760, 963, "Syria"},
    {368, 964, "Iraq"},
    {414, 965, "Kuwait"},
    {682, 966, "Saudi Arabia"},
    {887, 967, "Yemen"},
    {512, 968, "Oman"},
    {784, 971, "United Arab Emirates"},
    {376, 972, "Israel"},
    {48, 973, "Bahrain"},
    {634, 974, "Qatar"},
    {64, 975, "Bhutan"},
    {496, 976, "Mongolia"},
    {524, 977, "Nepal"},
    {762, 992, "Tajikistan"},
    {795, 993, "Turkmenistan"},
    {31, 994, "Azerbaijan"},
    {268, 995, "Georgia"},
    {417, 996, "Kyrgyzstan"},
    {860, 998, "Uzbekistan"},
};

// Derived from the array, so adding a row needs no other change.
constexpr size_t kCountryCount = sizeof kCountries / sizeof kCountries[0];

} // namespace

// Fills a caller-sized LINECOUNTRYLIST with either every country (dwCountryID 0) or the one row
// whose id matches. The buffer holds the fixed header, then the entry array, then all names packed
// back to back. Every offset is counted from the start of the structure.
extern "C" LONG lineGetCountryA(DWORD dwCountryID, DWORD dwAPIVersion, LPLINECOUNTRYLIST lpLineCountryList)
{
    // These checks run in this order: a null pointer is reported before a bad version, and a bad
    // version before a too-small buffer. None of these paths writes anything.
    if (!lpLineCountryList)
        return LINEERR_INVALPOINTER;
    if (dwAPIVersion < 0x00010004 || dwAPIVersion > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (lpLineCountryList->dwTotalSize < sizeof(LINECOUNTRYLIST))
        return LINEERR_STRUCTURETOOSMALL;
    size_t first = 0;
    size_t count = kCountryCount;
    // Any id other than 0 must be present. The linear search stops at the first matching row, and
    // if first is still kCountryCount, none matched and the buffer is left untouched.
    if (dwCountryID != 0) {
        first = kCountryCount;
        for (size_t i = 0; i < kCountryCount; ++i) {
            if (kCountries[i].id == dwCountryID) {
                first = i;
                break;
            }
        }
        if (first == kCountryCount)
            return LINEERR_INVALCOUNTRYCODE;
        count = 1;
    }
    // Each name needs its length plus one for the terminator. "Canada" takes 7 bytes, so asking
    // for Canada alone needs the header, one LINECOUNTRYENTRY and 7 name bytes.
    size_t names = 0;
    for (size_t i = first; i < first + count; ++i)
        names += std::strlen(kCountries[i].name) + 1;
    const size_t entries = count * sizeof(LINECOUNTRYENTRY);
    const size_t needed = sizeof(LINECOUNTRYLIST) + entries + names;
    const DWORD total = lpLineCountryList->dwTotalSize;
    // Clears every header field except the leading dwTotalSize, so no stale counts or offsets from
    // the caller's buffer remain.
    std::memset(reinterpret_cast<BYTE*>(lpLineCountryList) + sizeof(DWORD), 0,
                sizeof(LINECOUNTRYLIST) - sizeof(DWORD));
    lpLineCountryList->dwNeededSize = DWORD(needed);
    lpLineCountryList->dwUsedSize = sizeof(LINECOUNTRYLIST);
    // A buffer too small for the result is not an error. The call succeeds with dwNeededSize set,
    // dwUsedSize covering only the header and no countries, so the caller can allocate the needed
    // bytes and call again.
    if (total < needed)
        return 0;
    BYTE* base = reinterpret_cast<BYTE*>(lpLineCountryList);
    lpLineCountryList->dwNumCountries = DWORD(count);
    lpLineCountryList->dwCountryListSize = DWORD(entries);
    lpLineCountryList->dwCountryListOffset = sizeof(LINECOUNTRYLIST);
    // Names start right after the last entry and are appended in row order.
    size_t nameOffset = sizeof(LINECOUNTRYLIST) + entries;
    for (size_t i = 0; i < count; ++i) {
        const CCountry& c = kCountries[first + i];
        // Zero-initialised, so fields not set below reach the caller as 0.
        LINECOUNTRYENTRY entry{};
        entry.dwCountryID = c.id;
        entry.dwCountryCode = c.code;
        // Points to the next table row even when only one country was asked for, so a caller can
        // walk the list one id at a time. The last row gets 0. For Canada (124) this is 16.
        entry.dwNextCountryID = first + i + 1 < kCountryCount ? kCountries[first + i + 1].id : 0;
        const size_t length = std::strlen(c.name) + 1;
        entry.dwCountryNameSize = DWORD(length);
        entry.dwCountryNameOffset = DWORD(nameOffset);
        // Entries and names are copied bytewise, so the caller's buffer needs no particular
        // alignment for the entry array.
        std::memcpy(base + nameOffset, c.name, length);
        nameOffset += length;
        // Entry i goes to slot i of the array at dwCountryListOffset, and each slot is
        // sizeof(LINECOUNTRYENTRY) bytes.
        std::memcpy(base + sizeof(LINECOUNTRYLIST) + i * sizeof(LINECOUNTRYENTRY), &entry, sizeof entry);
    }
    // dwUsedSize reaches needed only once every entry and name has been written.
    lpLineCountryList->dwUsedSize = DWORD(needed);
    return 0;
}
