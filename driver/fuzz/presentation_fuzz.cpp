// The presentation parameters of a variable as the unit's reply gives them: the parse of every
// parameter the mask asks for and the value text composed from them. Input: mask (2 bytes),
// analog (1), then the line's script (fuzzline.h).
#include "fuzzline.h"

#include "com/variant.h"

#include <cstring>

using pellinfuzz::CFuzzLine;
using pellinfuzz::CInput;

namespace {

// The record's texts must stay NUL-terminated within their fields, whatever the unit sent.
void CheckText(const char* text, size_t size)
{
    if (!memchr(text, 0, size))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CFuzzLine::SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInput in(data, size);
    uint32_t mask = in.Word();
    int32_t analog = in.Byte() & 1;
    CFuzzLine line(in);
    PellinPresentationParams record{};
    record.size = sizeof record;
    if (PellinReadPresentationParams(pellinfuzz::LineHandle(), 1, 0x0100, analog, mask, &record, 0)) {
        CheckText(record.text2, sizeof record.text2);
        CheckText(record.text4, sizeof record.text4);
        CheckText(record.trueText, sizeof record.trueText);
        CheckText(record.falseText, sizeof record.falseText);
        CheckText(record.valueText, sizeof record.valueText);
    }
    VariantClear(reinterpret_cast<VARIANT*>(&record.value));
    VariantClear(reinterpret_cast<VARIANT*>(&record.lowLimit));
    VariantClear(reinterpret_cast<VARIANT*>(&record.highLimit));
    return 0;
}
