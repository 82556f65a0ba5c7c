// What an EngineerFormat terminal is written, for the label and the grid alike: the value typed,
// as the text the unit keeps, with the decimals the unit gave for the terminal. A value those
// decimals do not hold (7.5 on a terminal of none would reach the unit as "8") is not written:
// the operator is told what would have been, and types another.
#ifndef QX_PELLINX_VALUE_TERMINALVALUE_H
#define QX_PELLINX_VALUE_TERMINALVALUE_H

#include "archive/cstring.h"

// The module's bundle: %1 the terminal's decimals, %2 the value typed, %3 what would be written.
enum : UINT {
    IDS_TERMINAL_DECIMALS_REFUSED = 5536,
};

// The text of the number typed (in the operator's decimal sign) with `decimals` decimals
// (bounded to 0..15: they come from the unit), digit for digit as typed; false when the typed
// value needs more decimals, `text` then what would be written; false too for no number.
bool TerminalValueText(const CString& typed, LONG decimals, CString& text);
// What says so, and the box that shows it.
CString TerminalDecimalsRefusedText(const CString& typed, LONG decimals, const CString& text);
void ShowTerminalDecimalsRefused(const CString& typed, LONG decimals, const CString& text);

#endif
