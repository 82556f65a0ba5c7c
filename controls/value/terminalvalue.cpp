#include "value/terminalvalue.h"

#include "resstring.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

bool TerminalValueText(double value, LONG decimals, CString& text)
{
    text.Empty();
    if (!std::isfinite(value))
        return false;
    if (value == 0)
        value = 0; // no "-0" for the unit
    // The unit reads the C form, whatever the process's locale: 309 digits before the point, 15
    // after, a sign and the point.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   int(std::clamp<LONG>(decimals, 0, 15)));
    if (end.ec != std::errc())
        return false;
    text = CString(std::string(buffer, end.ptr).c_str());
    // A value that came as a float (the label's dialog) is off by up to half its last bit: what
    // differs by no more is the value typed.
    double written = 0;
    std::from_chars(buffer, end.ptr, written);
    return std::fabs(written - value) <= std::fabs(value) * 0x1p-24;
}

CString TerminalDecimalsRefusedText(const CString& typed, LONG decimals, const CString& text)
{
    return FormatResourceMessage(IDS_TERMINAL_DECIMALS_REFUSED, long(std::clamp<LONG>(decimals, 0, 15)),
                                 typed, text);
}

void ShowTerminalDecimalsRefused(const CString& typed, LONG decimals, const CString& text)
{
    AfxMessageBox(TerminalDecimalsRefusedText(typed, decimals, text), MB_OK | MB_ICONEXCLAMATION);
}
