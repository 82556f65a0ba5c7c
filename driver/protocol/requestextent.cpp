// The table of requests' extents. The string variable's write (function 16 with a register
// count of 63 and its 63 text bytes, no byte count) and the list of choices (function 4 with a
// sequence word) name the variable's own address, whatever their count field says.
#include "requestextent.h"

namespace jbus {

namespace {

constexpr size_t kAddressAt = 2;
// Function 16's string form: station, function, address, count 63, the text.
constexpr uint32_t kStringRegisters = 63;
constexpr size_t kStringWriteLength = 6 + kStringRegisters;
constexpr uint8_t kFlashBlock = 128;

constexpr CExtentRule Run(uint8_t function, ExtentSpace space, const char* what)
{
    return {function, space, false, CountForm::WordHighFirst, 4, 0, what};
}

constexpr CExtentRule One(uint8_t function, ExtentSpace space, const char* what)
{
    return {function, space, false, CountForm::One, 0, 0, what};
}

constexpr CExtentRule Bytes(uint8_t function, const char* what)
{
    return {function, ExtentSpace::AreaBytes, true, CountForm::Byte, 5, 0, what};
}

constexpr CExtentRule Flash(uint8_t function, bool lowFirst, const char* what)
{
    return {function, ExtentSpace::FlashBytes, lowFirst, CountForm::Block, 0, kFlashBlock, what};
}

constexpr CExtentRule kExtentRules[] = {
    Run(0x01, ExtentSpace::Bits, "read bits"),
    Run(0x03, ExtentSpace::Words, "read words (string of an OS-C unit)"),
    Run(0x04, ExtentSpace::Words, "read words, longs, strings; a list of choices at its address"),
    One(0x05, ExtentSpace::Bits, "write one bit"),
    One(0x06, ExtentSpace::Words, "write one word"),
    Run(0x0F, ExtentSpace::Bits, "write bits"),
    Run(0x10, ExtentSpace::Words, "write words, longs; a string variable at its address"),
    Flash(0x1D, false, "flash block at a 16-bit offset"),
    Flash(0x23, true, "flash block at a bank and a 16-bit offset"),
    Bytes(0x62, "RAM block write to an area"),
    Bytes(0x63, "read memory of an area"),
};

} // namespace

std::span<const CExtentRule> ExtentRules()
{
    return kExtentRules;
}

const CExtentRule* FindExtentRule(uint8_t function)
{
    for (const CExtentRule& rule : kExtentRules)
        if (rule.function == function)
            return &rule;
    return nullptr;
}

std::optional<CRequestExtent> RequestExtent(const uint8_t* body, size_t length)
{
    if (!body || length < kAddressAt + 2)
        return std::nullopt;
    const CExtentRule* rule = FindExtentRule(body[1]);
    if (!rule)
        return std::nullopt;
    const uint32_t first = rule->addressLowFirst
                               ? uint32_t(body[kAddressAt]) | uint32_t(body[kAddressAt + 1]) << 8
                               : uint32_t(body[kAddressAt]) << 8 | body[kAddressAt + 1];
    uint32_t count = 1;
    switch (rule->count) {
    case CountForm::One:
        break;
    case CountForm::WordHighFirst:
        if (length < size_t(rule->countAt) + 2)
            return std::nullopt;
        count = uint32_t(body[rule->countAt]) << 8 | body[rule->countAt + 1];
        if (rule->function == 0x04 && count > kMostWordsOfOneReply)
            count = 1;
        if (rule->function == 0x10 && count == kStringRegisters && length == kStringWriteLength)
            count = 1;
        break;
    case CountForm::Byte:
        if (length <= rule->countAt)
            return std::nullopt;
        count = body[rule->countAt];
        break;
    case CountForm::Block:
        count = rule->fixed;
        break;
    }
    // A count of 0 reaches nothing beyond the address; the unit refuses it as a count.
    return CRequestExtent{rule->space, first, count == 0 ? 1 : count};
}

bool ExtentInside(const CRequestExtent& extent)
{
    return extent.first + extent.count <= kAddressSpace;
}

} // namespace jbus
