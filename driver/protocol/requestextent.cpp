// The table of requests' extents. The string variable's write (function 16 with a register
// count of 63 and its 63 text bytes, no byte count) and the list of choices (function 4 with a
// sequence word, nothing after it) name the variable's own address, whatever their count field
// says. A function-4 count that is neither a page's sequence word nor a read stays a run: the
// unit would refuse it as a count, but one that does not check would read from the address on.
#include "requestextent.h"

#include <optional>

namespace jbus {

namespace {

constexpr size_t kAddressAt = 2;
constexpr size_t kCountAt = 4;
// Function 16's string form: station, function, address, count 63, the text.
constexpr uint32_t kStringRegisters = 63;
constexpr size_t kStringWriteLength = 6 + kStringRegisters;
// A list's page: station, function 4, address, sequence word.
constexpr size_t kChoicePageLength = 6;
constexpr uint8_t kFlashBlock = 128;
// Function 0x17: the read run at 2, the write run at 6, each an address and a count.
constexpr uint8_t kWriteRunAt = 6;

constexpr CExtentRule Run(uint8_t function, ExtentSpace space, const char* what,
                          CountForm count = CountForm::WordHighFirst, uint8_t secondRunAt = 0)
{
    return {function, space, false, count, kCountAt, 0, secondRunAt, what};
}

constexpr CExtentRule One(uint8_t function, ExtentSpace space, const char* what)
{
    return {function, space, false, CountForm::One, 0, 0, 0, what};
}

constexpr CExtentRule Bytes(uint8_t function, const char* what)
{
    return {function, ExtentSpace::AreaBytes, true, CountForm::Byte, 5, 0, 0, what};
}

constexpr CExtentRule Flash(uint8_t function, bool lowFirst, const char* what)
{
    return {function, ExtentSpace::FlashBytes, lowFirst, CountForm::Block, 0, kFlashBlock, 0, what};
}

constexpr CExtentRule kExtentRules[] = {
    Run(0x01, ExtentSpace::Bits, "read bits"),
    Run(0x02, ExtentSpace::Bits, "read input bits"),
    Run(0x03, ExtentSpace::Words, "read words (string of an OS-C unit)"),
    Run(0x04, ExtentSpace::Words, "read words, longs, strings; a list of choices' page at its address",
        CountForm::WordsOrChoicePage),
    One(0x05, ExtentSpace::Bits, "write one bit"),
    One(0x06, ExtentSpace::Words, "write one word"),
    Run(0x0F, ExtentSpace::Bits, "write bits"),
    Run(0x10, ExtentSpace::Words, "write words, longs; a string variable at its address",
        CountForm::WordsOrStringVariable),
    Run(0x17, ExtentSpace::Words, "read words and write words: both runs", CountForm::WordHighFirst,
        kWriteRunAt),
    Flash(0x1D, false, "flash block at a 16-bit offset"),
    Flash(0x23, true, "flash block at a bank and a 16-bit offset"),
    Bytes(0x62, "RAM block write to an area"),
    Bytes(0x63, "read memory of an area"),
};

uint32_t WordAt(const uint8_t* at, bool lowFirst)
{
    return lowFirst ? uint32_t(at[0]) | uint32_t(at[1]) << 8 : uint32_t(at[0]) << 8 | at[1];
}

bool IsChoicePage(uint32_t count, size_t length)
{
    return length == kChoicePageLength && count > kMostWordsOfOneReply && count <= kFirstChoiceSequence;
}

bool IsStringVariableWrite(uint32_t count, size_t length)
{
    return count == kStringRegisters && length == kStringWriteLength;
}

std::optional<CRequestExtent> ReadRun(const CExtentRule& rule, CountForm form, size_t addressAt,
                                      size_t countAt, const uint8_t* body, size_t length)
{
    if (length < addressAt + 2)
        return std::nullopt;
    const uint32_t first = WordAt(body + addressAt, rule.addressLowFirst);
    uint32_t count = 1;
    switch (form) {
    case CountForm::One:
        break;
    case CountForm::WordHighFirst:
    case CountForm::WordsOrChoicePage:
    case CountForm::WordsOrStringVariable:
        if (length < countAt + 2)
            return std::nullopt;
        count = WordAt(body + countAt, false);
        if ((form == CountForm::WordsOrChoicePage && IsChoicePage(count, length)) ||
            (form == CountForm::WordsOrStringVariable && IsStringVariableWrite(count, length)))
            count = 1;
        break;
    case CountForm::Byte:
        if (length <= countAt)
            return std::nullopt;
        count = body[countAt];
        break;
    case CountForm::Block:
        count = rule.fixed;
        break;
    }
    // A count of 0 reaches nothing beyond the address; the unit refuses it as a count.
    return CRequestExtent{rule.space, first, count == 0 ? 1 : count};
}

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

CRequestExtents RequestExtents(const uint8_t* body, size_t length)
{
    CRequestExtents extents;
    if (!body || length < 2)
        return extents;
    const CExtentRule* rule = FindExtentRule(body[1]);
    if (!rule)
        return extents;
    if (auto run = ReadRun(*rule, rule->count, kAddressAt, rule->countAt, body, length))
        extents.runs[extents.size++] = *run;
    if (rule->secondRunAt != 0)
        if (auto run = ReadRun(*rule, CountForm::WordHighFirst, rule->secondRunAt, rule->secondRunAt + 2u,
                               body, length))
            extents.runs[extents.size++] = *run;
    return extents;
}

bool ExtentInside(const CRequestExtent& extent)
{
    return extent.first + extent.count <= kAddressSpace;
}

bool RequestInside(const uint8_t* body, size_t length)
{
    const CRequestExtents extents = RequestExtents(body, length);
    for (const CRequestExtent& run : extents.Runs())
        if (!ExtentInside(run))
            return false;
    return true;
}

} // namespace jbus
