// The message template parser over arbitrary text: Check either accepts or throws CParsingError,
// Substitute answers 0 (its result untouched) or 1 with a text within the size bound.
#include "comm/template.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CFormulaVarsList variables;
    variables.AddTail(CFormulaVariable("%user_input%", 12));
    variables.AddTail(CFormulaVariable("%new_value%", 1.5));
    variables.AddTail(CFormulaVariable("%t%", "text with \\% and %x%"));

    CStringParser parser;
    try {
        if (parser.Check(text, &variables) != 1)
            std::abort();
    } catch (CParsingError& e) {
        if (e.m_start < 0 || e.m_end < e.m_start || e.m_end > static_cast<int>(size))
            std::abort();
    }
    CString result = "unchanged";
    int answer = parser.Substitute(text, result, &variables);
    if (answer != 0 && answer != 1)
        std::abort();
    if (answer == 0 && result != "unchanged")
        std::abort();
    if (answer == 1 && result.GetLength() > CStringParser::kMaxResult)
        std::abort();
    return 0;
}
