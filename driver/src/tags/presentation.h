// Presentation parameters of a variable: what to ask the unit for a caller's mask, the
// parse of the unit's reply, and the value text composed from it.
#pragma once

#include "com/variant.h"
#include "tagframes.h"

#include <cstdint>
#include <span>
#include <string>

namespace tags {

// Mask bit of the composed value text; bits 1 to 8 are the parameters of those numbers.
constexpr uint32_t kValueTextBit = 1u << 9;
constexpr uint32_t kParameterBits = 0x1FEu;
// Decimals of a value text beyond what a float carries are noise: they are capped here.
constexpr int kMaxValueTextDecimals = 9;
// Characters of the value text (its field holds 48 bytes).
constexpr size_t kMaxValueText = 40;

// The parameters to ask for: the mask's own, the type whenever a value is to be decoded, and
// what the value text needs.
uint32_t WantedParameters(uint32_t mask, bool analog);
CRequestFrame BuildPresentationRequest(uint8_t station, uint16_t address, bool analog, uint32_t wanted);

// Type byte of the unit to the VARIANT type of its values; VT_EMPTY for an unknown one.
VARTYPE VartypeOfUnitType(uint8_t type, bool analog);

// What one reply gave. Owns its VARIANTs until they are handed on.
class CPresentation
{
public:
    CPresentation();
    ~CPresentation();
    CPresentation(const CPresentation&) = delete;
    CPresentation& operator=(const CPresentation&) = delete;

    bool typeSeen = false;
    VARTYPE vartype = VT_EMPTY;
    std::string text2;     // UTF-8, at most 100 bytes
    std::string text4;     // at most 40
    std::string trueText;  // at most 40
    std::string falseText; // at most 40
    uint8_t decimals = 0;
    uint8_t limitsPresent = 0;
    VARIANT value;
    VARIANT lowLimit;
    VARIANT highLimit;
};

// Parses the data of a reply (from its fourth byte). Every entry must be a parameter that was
// asked for, whole within the data; the list must end with parameter 0. A malformed reply
// fails with PELLIN_ERR_REQUEST_NOT_COMPLETED.
void ParsePresentationReply(std::span<const uint8_t> data, uint32_t wanted, bool analog,
                            CPresentation& result);

// The value as text: a float with the unit's decimals, another analog value as its text (numbers
// in the C form, "12.35", whatever the process's locale), a two-state value as its state's text.
// At most kMaxValueText bytes of UTF-8.
std::string ComposeValueText(const CPresentation& presentation, bool analog);

} // namespace tags
