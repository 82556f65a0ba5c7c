#include "value/terminalvalue.h"

#include "operatornumber.h"
#include "resstring.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

bool TerminalValueText(const CString& typed, LONG decimals, CString& text)
{
    text.Empty();
    SOperatorNumber read;
    if (!ReadOperatorNumber(std::string_view(typed.GetString(), size_t(typed.GetLength())), read) ||
        !std::isfinite(read.value))
        return false;
    const int kept = int(std::clamp<LONG>(decimals, 0, 15));
    // Read exactly, not through a double or a float: 16777217.4 is no whole number, however
    // near a float's step it falls.
    std::string fixed;
    if (FixedNumberText(read, kept, fixed)) {
        text = CString(fixed.c_str());
        return true;
    }
    // The unit reads the C form, whatever the process's locale: 309 digits before the point, 15
    // after, a sign and the point.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, read.value == 0 ? 0.0 : read.value,
                                   std::chars_format::fixed, kept);
    if (end.ec == std::errc())
        text = CString(std::string(buffer, end.ptr).c_str());
    return false;
}

CString TerminalDecimalsRefusedText(const CString& typed, LONG decimals, const CString& text)
{
    // The number proposed is the operator's to type back: in his sign, not the unit's C form.
    const CString proposed(
        OperatorNumberShown(std::string_view(text.GetString(), size_t(text.GetLength()))).c_str());
    return FormatResourceMessage(IDS_TERMINAL_DECIMALS_REFUSED, long(std::clamp<LONG>(decimals, 0, 15)),
                                 typed, proposed);
}

void ShowTerminalDecimalsRefused(const CString& typed, LONG decimals, const CString& text)
{
    AfxMessageBox(TerminalDecimalsRefusedText(typed, decimals, text), MB_OK | MB_ICONEXCLAMATION);
}
