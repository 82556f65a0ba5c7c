// The formula parser over arbitrary text, with either decimal separator (first byte). Evaluation
// answers TRUE with a finite value or FALSE; the identifiers it lists are those it tokenized.
#include "comm/formula.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    CFormulaParser parser;
    parser.SetDecimalSeparator((data[0] & 1) ? ',' : '.');
    CString formula(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    CFormulaVarsList identifiers;
    identifiers.AddTail(CFormulaVariable("__1", 3));
    identifiers.AddTail(CFormulaVariable("Level", 0.5));
    CFormulaVarsList percentNames;
    percentNames.AddTail(CFormulaVariable("%user_input%", 2));

    double value = 0.0;
    if (parser.Evaluate(formula, value, &identifiers, &percentNames) && !std::isfinite(value))
        std::abort();
    CStringList names;
    parser.CollectVariables(formula, names);
    POSITION pos = names.GetHeadPosition();
    while (pos != nullptr) {
        if (names.GetNext(pos).IsEmpty())
            std::abort();
    }
    return 0;
}
