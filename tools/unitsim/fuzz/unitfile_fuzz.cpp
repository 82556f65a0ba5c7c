// The unit description a test or a user writes: a text the unit refuses with "line N: why" or
// loads whole; a refused text leaves the unit as it was.
#include "unitsim.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unitsim::CUnitSim unit;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    unit.SetWord(0x7FF0, 0xA55A);
    if (!unit.LoadUnitText(text, &error)) {
        if (error.empty())
            abort(); // a refusal must say why
        if (unit.Word(0x7FF0) != 0xA55A)
            abort(); // a refused text changed the unit
    }
    return 0;
}
