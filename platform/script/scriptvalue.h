/* The text of a value as scripts of this layer write it, for hosts that show script values
 * (a runner's output): what CStr gives, by the user's conventions for numbers and dates. */
#ifndef QX_SCRIPT_SCRIPTVALUE_H
#define QX_SCRIPT_SCRIPTVALUE_H

#include "com/dispatch.h"

/* *text is the new string (the caller frees it), or null on failure: E_POINTER for a null
 * argument, DISP_E_TYPEMISMATCH for a value CStr refuses (Null, an array, an object without a
 * default value). */
QX_EXPORT HRESULT ScriptValueText(const VARIANT* value, BSTR* text);

#endif
