// Version texts.
#include "versiontext.h"

#include <climits>
#include <cstdio>
#include <tuple>

namespace durnok {

bool VersionLessThan(const SVersion& a, const SVersion& b)
{
    return std::tie(a.major, a.minor, a.third, a.fourth) < std::tie(b.major, b.minor, b.third, b.fourth);
}

LONG ParseVersionPart(std::string_view piece)
{
    size_t at = 0;
    while (at < piece.size() && (piece[at] == ' ' || (piece[at] >= '\t' && piece[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < piece.size() && (piece[at] == '+' || piece[at] == '-'))
        negative = piece[at++] == '-';
    long long value = 0;
    for (; at < piece.size() && piece[at] >= '0' && piece[at] <= '9'; ++at) {
        // Once the value passes LLONG_MAX / 16, further digits are dropped; it is already far
        // beyond the 32-bit range, so the clamp below gives the same result and the multiply
        // cannot overflow.
        if (value <= LLONG_MAX / 16)
            value = value * 10 + (piece[at] - '0');
    }
    if (negative)
        value = -value;
    if (value > LONG(INT32_MAX))
        return INT32_MAX;
    if (value < LONG(INT32_MIN))
        return INT32_MIN;
    return LONG(value);
}

namespace {

// The number pieces of a text, at most four; the count of all pieces.
int SplitVersion(std::string_view text, LONG (&parts)[4])
{
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t dot = text.find('.', at);
        if (dot == std::string_view::npos)
            dot = text.size();
        // Skips empty pieces: "1..2" gives the pieces 1 and 2, a count of 2.
        if (dot > at) {
            if (count < 4)
                parts[count] = ParseVersionPart(text.substr(at, dot - at));
            ++count;
        }
        at = dot + 1;
    }
    return count;
}

} // namespace

HRESULT ParseVersion(std::string_view text, int requiredParts, SVersion& version)
{
    LONG parts[4] = {0, 0, 0, 0};
    // The count includes pieces past the fourth, so "1.2.3.4.5" passes any requiredParts up to 5.
    if (SplitVersion(text, parts) < requiredParts)
        return E_INVALIDARG;
    version = {parts[0], parts[1], parts[2], parts[3]};
    return S_OK;
}

std::string FormatVersion(const SVersion& version)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(version.major), unsigned(version.minor),
                  unsigned(version.third), unsigned(version.fourth));
    return text;
}

int CompareVersionTexts(std::string_view a, std::string_view b)
{
    SVersion va, vb;
    const bool hasA = SUCCEEDED(ParseVersion(a, 1, va));
    const bool hasB = SUCCEEDED(ParseVersion(b, 1, vb));
    if (!hasA || !hasB)
        return int(hasA) - int(hasB);
    if (VersionLessThan(va, vb))
        return -1;
    return VersionLessThan(vb, va) ? 1 : 0;
}

} // namespace durnok
