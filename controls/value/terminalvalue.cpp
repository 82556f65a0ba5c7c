#include "value/terminalvalue.h"

#include "resstring.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool TerminalValueText(double value, LONG decimals, CString& text)
{
    text.Empty();
    if (!std::isfinite(value))
        return false;
    // 309 digits before the point, 15 after, a sign and the point.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", int(std::clamp<LONG>(decimals, 0, 15)), value);
    text = buffer;
    // A value that came as a float (the label's dialog) is off by up to half its last bit: what
    // differs by no more is the value typed.
    const double written = std::strtod(buffer, nullptr);
    return std::fabs(written - value) <= std::fabs(value) * 0x1p-24;
}

void ShowTerminalDecimalsRefused(const CString& typed, LONG decimals, const CString& text)
{
    AfxMessageBox(FormatResourceMessage(IDS_TERMINAL_DECIMALS_REFUSED,
                                        long(std::clamp<LONG>(decimals, 0, 15)), typed, text),
                  MB_OK | MB_ICONEXCLAMATION);
}
