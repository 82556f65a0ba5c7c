/* BSTR: a UTF-16 string whose pointer is preceded by its length in bytes (32 bits) and followed
 * by a NUL character, laid out as the Win32 platform lays it out, so that a BSTR handed through
 * a record or a VARIANT reads the same on both sides. A null BSTR is the empty string.
 * Embedded NULs are kept: the length is the prefix, not the first NUL. */
#ifndef QX_COM_BSTR_H
#define QX_COM_BSTR_H

#include "base/wintypes.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;

#ifdef __cplusplus
#include <string>
#include <string_view>

extern "C" {
#endif

/* A copy of a NUL-terminated string; nullptr for a null source or when memory runs out. */
QX_EXPORT BSTR SysAllocString(const OLECHAR* text);
/* len characters copied from text, or left zeroed when text is null; nullptr when memory runs
 * out or the length does not fit the 32-bit prefix. */
QX_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
/* len bytes copied from bytes (zeroed when null), then a NUL character; the length may be odd. */
QX_EXPORT BSTR SysAllocStringByteLen(LPCSTR bytes, UINT len);
/* Replaces *target by a copy of text (which may point into *target). FALSE, *target kept, when
 * memory runs out or target is null. */
QX_EXPORT INT SysReAllocString(BSTR* target, const OLECHAR* text);
QX_EXPORT INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len);
/* Frees a BSTR; null is allowed. */
QX_EXPORT void SysFreeString(BSTR text);
/* Length in characters (bytes / 2) and in bytes; 0 for null. */
QX_EXPORT UINT SysStringLen(BSTR text);
QX_EXPORT UINT SysStringByteLen(BSTR text);

#ifdef __cplusplus
}

/* A new BSTR from UTF-8 (invalid sequences become U+FFFD); nullptr when memory runs out.
 * An empty text gives an empty BSTR, not nullptr. The caller frees it. */
QX_EXPORT BSTR BstrFromUtf8(std::string_view utf8);
/* The whole BSTR (all SysStringLen characters, embedded NULs included) as UTF-8. */
QX_EXPORT std::string Utf8FromBstr(BSTR text);
#endif

#endif
