// Private: which type numbers a VARIANT may hold.
#ifndef QX_COM_VARTYPES_H
#define QX_COM_VARTYPES_H

#include "com/variant.h"

namespace qxcom {

// A type a VARIANT may carry: a base type, optionally with VT_ARRAY or VT_BYREF.
bool IsValidVariantType(VARTYPE vt);

} // namespace qxcom

#endif
