// What the controls a form hosts hold, printed by qxhost at the end of a run: the form's
// objects have no names a page can see, so a control is found by its class.
#ifndef QX_HOST_HOSTEDPRINT_H
#define QX_HOST_HOSTEDPRINT_H

#include "base/windefs.h"

#include <string>

namespace qxhost {

// Splits "CLASS.PROP" at its last dot (a ProgID has dots of its own); FALSE when either part is
// empty.
bool SplitClassProperty(const std::string& request, std::string& className, std::string& property);

// Prints "CLASS.PROP=VALUE" for the first control of the class (a ProgID or a braced class id)
// hosted in a window below root, in window order, or "CLASS.PROP=?" when it cannot. TRUE when a
// value was printed; else `why` says what stood in the way, as qxhost tells it after "could not
// be read": no class of that name registered, no control of the class in the form, the member's
// refusal (the control's own words, or the component layer's for a member it has not), or a
// value with no text.
bool PrintHostedProperty(HWND root, const std::string& request, std::string& why);

} // namespace qxhost

#endif
