// Small services of the control module that every control shares: its resource strings, the
// user's list separator, the module's own numeric locale and a colour function.
#ifndef QX_CONTROLS_FRAMEWORK_MODULEHELPERS_H
#define QX_CONTROLS_FRAMEWORK_MODULEHELPERS_H

#include "archive/cstring.h"
#include "base/windefs.h"

#include <locale>

// The text of a string id of the module's language bundle (then of its built-in strings); "??"
// and one trace line when none has it. The thread's last error is the same afterwards.
CString LoadResString(UINT id);

// The user's list separator, at most 10 characters; ";" when it cannot be read.
CString GetListSeparator();

// At module load: the numeric conventions of the user's language (by its English name) become
// the module's own locale. The process's locale, C and C++, is never changed: other libraries
// of the process write numbers to files and must keep their decimal point. Any failure leaves
// the classic locale.
void SetGlobalLocaleFromUser();
// The module's numeric locale, for the module's streams and conversions (imbue it); the classic
// one until SetGlobalLocaleFromUser has found the user's.
std::locale GetModuleLocale();

// Red, green and blue each lowered by the amount, kept within 0 to 255.
COLORREF DarkenColor(COLORREF color, int amount);

#endif
