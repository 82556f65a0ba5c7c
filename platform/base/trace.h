/* Debug trace to stderr, switched per category by the environment variable QX_TRACE
 * ("all", or a comma-separated list of categories such as "driver,kernel,debug").
 * OutputDebugString goes to the category "debug". */
#ifndef QX_BASE_TRACE_H
#define QX_BASE_TRACE_H

#include "base/wintypes.h"

QX_EXPORT bool TraceEnabled(const char* category);
/* Formats with printf rules; prefixes the category; adds a newline when missing. */
QX_EXPORT void Trace(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));

extern "C" {
QX_EXPORT void OutputDebugStringA(LPCSTR text);
QX_EXPORT void OutputDebugStringW(LPCWSTR text);
/* A beep is traced under "debug", and made by the handler when one is set. */
QX_EXPORT BOOL MessageBeep(UINT type);
/* Who makes the sound of MessageBeep (the window layer, a test); returns the one replaced.
 * Without one the beep is only traced. */
typedef void (*MessageBeepHandler)(UINT type);
QX_EXPORT MessageBeepHandler SetMessageBeepHandler(MessageBeepHandler handler);
/* A tone of 37 to 32767 Hz: traced, and made by the MessageBeep handler as the simple beep
 * (0xFFFFFFFF). FALSE with ERROR_INVALID_PARAMETER for a frequency out of range. */
QX_EXPORT BOOL Beep(DWORD frequency, DWORD duration);
}

#endif
