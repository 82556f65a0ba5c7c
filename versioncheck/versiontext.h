// Version texts: the four-number version of components and the looser texts of products and
// check cookies, read and compared number by number ("1.10" is newer than "1.9").
#ifndef QX_DURNOK_VERSIONTEXT_H
#define QX_DURNOK_VERSIONTEXT_H

#include "com/hresult.h"

#include <string>
#include <string_view>

namespace durnok {

// major, minor, third and fourth number; ordered number by number, major first.
struct SVersion
{
    LONG major = 0;
    LONG minor = 0;
    LONG third = 0;
    LONG fourth = 0;
};

bool VersionLessThan(const SVersion& a, const SVersion& b);

// One piece of a version text as a decimal number: leading blanks and a sign allowed, reading
// stops at the first other character, no digits give 0; beyond the 32-bit range it stays at
// the nearest limit.
LONG ParseVersionPart(std::string_view piece);

// Splits at "." (empty pieces are skipped) and reads the first four pieces; later ones are
// ignored and missing ones are 0. E_INVALIDARG when fewer than requiredParts pieces are there.
HRESULT ParseVersion(std::string_view text, int requiredParts, SVersion& version);

// "%u.%u.%u.%u".
std::string FormatVersion(const SVersion& version);

// Orders two version texts of a product or cookie: <0, 0 or >0. A text without a number piece
// (empty, or only dots) comes before every other; the rest compare number by number.
int CompareVersionTexts(std::string_view a, std::string_view b);

} // namespace durnok

#endif
