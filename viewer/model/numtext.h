// Numbers read from texts of forms and scripts the way the C runtime reads them, whatever the
// process's locale (a form says 12.7 in every language), with no undefined overflow.
#ifndef QX_MODEL_NUMTEXT_H
#define QX_MODEL_NUMTEXT_H

#include "base/wintypes.h"

// strtod in the C locale: the leading number of the text, 0 when there is none.
double ParseDouble(LPCSTR text);
// atol of a 32-bit long: the leading integer, saturated at the ends of the range; 0 when none.
LONG ParseLong(LPCSTR text);
// A double as a 32-bit integer: saturated at the ends of the range, NaN gives 0.
LONG ClampDoubleToLong(double value);

#endif
