/* GUIDs: the 16-byte identifiers of classes, interfaces and type libraries, laid out as the
 * Win32 platform lays them out (Data1..Data3 in the machine's order, Data4 as bytes), so that a
 * GUID stored in a file or a record keeps its bytes. Text form: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}",
 * written in upper case, read in either case. Plain C, with C++ helpers. */
#ifndef QX_COM_GUID_H
#define QX_COM_GUID_H

#include "base/wintypes.h"
#include "com/bstr.h"
#include "com/hresult.h"

typedef struct _GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;

typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;

#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
_Static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
#endif

/* Defines a GUID constant, at namespace scope (a header may hold it). In C++ every library that
 * includes the definition holds the same value, so no symbol has to be exported for it;
 * compare GUIDs by value, never by address. */
#ifdef __cplusplus
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                         \
    inline constexpr GUID name = {(l), (w1), (w2), {(b1), (b2), (b3), (b4), (b5), (b6), (b7), (b8)}}
#else
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                         \
    static const GUID name = {(l), (w1), (w2), {(b1), (b2), (b3), (b4), (b5), (b6), (b7), (b8)}}
#endif

/* The system's published identifiers: callers and stored files name them. */
DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(IID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(CLSID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/* Characters of the text form, without and with the terminating NUL. */
#define QX_GUID_TEXT_LENGTH 38
#define CHARS_IN_GUID 39

#ifdef __cplusplus
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualIID(REFIID a, REFIID b)
{
    return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b)
{
    return IsEqualGUID(a, b);
}
inline bool operator==(REFGUID a, REFGUID b)
{
    return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b)
{
    return !IsEqualGUID(a, b);
}
/* An order, so that GUIDs can key a map. */
inline bool operator<(REFGUID a, REFGUID b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

extern "C" {
#else
#include <string.h>
#define IsEqualGUID(a, b) (memcmp((a), (b), sizeof(GUID)) == 0)
#endif

/* Writes the text form with its NUL into text (capacity in characters). Returns the characters
 * written including the NUL (39), or 0 when the buffer is too small or null. */
QX_EXPORT int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
/* The text form in memory from CoTaskMemAlloc (the caller frees it with CoTaskMemFree).
 * E_INVALIDARG for a null out pointer, E_OUTOFMEMORY. */
QX_EXPORT HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
QX_EXPORT HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
/* Reads the braced text form exactly (38 characters, hex digits in either case, nothing around
 * it). CO_E_CLASSSTRING (and *out GUID_NULL) for anything else; E_INVALIDARG for null pointers.
 * CLSIDFromString also takes a registered ProgID, as CLSIDFromProgID does. */
QX_EXPORT HRESULT IIDFromString(LPCOLESTR text, LPIID out);
QX_EXPORT HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out);

#ifdef __cplusplus
}

/* UTF-8 forms for the C++ code of the platform and the tools. */
QX_EXPORT std::string GuidToString(REFGUID guid);
/* The GUID of a braced text form, or nothing. */
QX_EXPORT std::optional<GUID> GuidFromString(std::string_view text);
#endif

#endif
