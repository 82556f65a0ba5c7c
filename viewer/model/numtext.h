// Numbers read from texts of forms and scripts the way the C runtime reads them, whatever the
// process's locale (a form says 12.7 in every language), with no undefined overflow.
#ifndef QX_MODEL_NUMTEXT_H
#define QX_MODEL_NUMTEXT_H

#include "base/wintypes.h"

// strtod in the C locale: the leading number of the text, 0 when there is none.
double ParseDouble(LPCSTR text);
// atol of a 32-bit long: the leading integer, saturated at the ends of the range; 0 when none.
LONG ParseLong(LPCSTR text);
// Doubles as integers, cut toward zero and clamped before the conversion (which is undefined
// outside the target's range): NaN gives 0, infinities and huge values the nearest end.
// A 32-bit integer: saturated at the ends of the range.
LONG ClampDoubleToLong(double value);
// A 64-bit integer: saturated at the ends of the range.
LONGLONG ClampDoubleToLongLong(double value);
// The 32 bits of a long or DWORD variable: values from -2^31 to 2^32 - 1 keep their bits (-1
// gives 0xFFFFFFFF, as a long stored in a DWORD), values beyond stop at those ends.
DWORD ClampDoubleToDword(double value);

#endif
