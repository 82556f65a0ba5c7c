/* VARIANT: the 16-byte tagged value of the component layer, with the Win32 type numbers and
 * layout (type at 0, three reserved words, the value at 8), so that a VARIANT embedded in a
 * record keeps its bytes. Plain C, so that public C headers can carry one. */
#ifndef QX_COM_VARIANT_H
#define QX_COM_VARIANT_H

#include "base/wintypes.h"
#include "com/bstr.h"
#include "com/hresult.h"

typedef unsigned short VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef double DATE;
typedef DWORD LCID;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24, /* in type descriptions only (no VARIANT holds it): a procedure without a result */
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF
};

/* Currency: a 64-bit integer scaled by 10000. */
typedef union tagCY {
    struct
    {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
} CY;

typedef struct tagDEC
{
    USHORT wReserved; /* overlays the VARIANT's type: a DECIMAL fills the whole VARIANT */
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
} DECIMAL;
/* The sign of a DECIMAL: its value is -(Hi32:Lo64) / 10^scale; scale is 0 to 28. */
#define DECIMAL_NEG ((BYTE)0x80)

/* Interfaces and arrays come with the rest of the component layer; a VARIANT only points at them. */
#ifdef __cplusplus
struct IUnknown;
struct IDispatch;
struct tagSAFEARRAY;
#endif
typedef struct tagSAFEARRAY SAFEARRAY;

typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;

struct tagVARIANT
{
    union {
        struct
        {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
#ifdef __cplusplus
                IUnknown* punkVal;
                IDispatch* pdispVal;
#else
                struct IUnknown* punkVal;
                struct IDispatch* pdispVal;
#endif
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                float* pfltVal;
                double* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                VARIANT* pvarVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                void* byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
            };
        };
        DECIMAL decVal;
    };
};

#ifdef __cplusplus
static_assert(sizeof(VARIANT) == 16, "a VARIANT is 16 bytes");
static_assert(offsetof(VARIANT, vt) == 0, "type at 0");
static_assert(offsetof(VARIANT, wReserved1) == 2 && offsetof(VARIANT, wReserved3) == 6, "reserved words");
static_assert(offsetof(VARIANT, llVal) == 8 && offsetof(VARIANT, bstrVal) == 8, "value at 8");
static_assert(sizeof(DECIMAL) == 16 && sizeof(CY) == 8, "DECIMAL and CY sizes");
#else
_Static_assert(sizeof(VARIANT) == 16, "a VARIANT is 16 bytes");
#endif

#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) ((V_VT(v) & VT_BYREF) != 0)
#define V_ISARRAY(v) ((V_VT(v) & VT_ARRAY) != 0)
#define V_I1(v) ((v)->cVal)
#define V_UI1(v) ((v)->bVal)
#define V_I2(v) ((v)->iVal)
#define V_UI2(v) ((v)->uiVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_I8(v) ((v)->llVal)
#define V_UI8(v) ((v)->ullVal)
#define V_INT(v) ((v)->intVal)
#define V_UINT(v) ((v)->uintVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_CY(v) ((v)->cyVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_ERROR(v) ((v)->scode)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)
#define V_BYREF(v) ((v)->byref)
#define V_VARIANTREF(v) ((v)->pvarVal)

/* Flags of VariantChangeType(Ex). Numbers (VT_CY and VT_DECIMAL too) are written and read in
 * the invariant conventions ("." decimal point) unless VariantChangeTypeEx names a locale;
 * dates as the locale writes them (the user's by default). A VT_BOOL becomes the text of its
 * number ("-1", "0") unless VARIANT_ALPHABOOL or VARIANT_LOCALBOOL asks for the words "True"
 * and "False" (not translated: the words travel between programs). Text to VT_BOOL takes
 * either form with any flags. Between a date and text, VAR_TIMEVALUEONLY and VAR_DATEVALUEONLY
 * (the platform's values, which share their bits with the first two) keep one part alone.
 * VARIANT_NOUSEROVERRIDE changes nothing: a locale's conventions here have no overrides. */
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10
#define VAR_TIMEVALUEONLY 0x01
#define VAR_DATEVALUEONLY 0x02

#define LOCALE_INVARIANT 0x007F
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

#ifdef __cplusplus
extern "C" {
#endif

/* Makes an empty VARIANT (all 16 bytes zero). Never fails. */
QX_EXPORT void VariantInit(VARIANTARG* var);
/* Frees what the VARIANT owns (a BSTR; a reference on an interface, released) and leaves it
 * VT_EMPTY. A by-reference value owns nothing. DISP_E_BADVARTYPE, VARIANT untouched, for a
 * type that is not valid in a VARIANT; E_NOTIMPL, untouched, for a non-null array (arrays are
 * not kept yet). */
QX_EXPORT HRESULT VariantClear(VARIANTARG* var);
/* Clears dest, then copies src into it; a BSTR is copied (its byte length kept), an interface
 * gets a reference added, a by-reference value copies the reference. On failure dest is left
 * VT_EMPTY (or untouched when it could not be cleared). */
QX_EXPORT HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
/* Like VariantCopy, but a by-reference src is copied as the value it refers to (one level of
 * VT_BYREF|VT_VARIANT too), so that dest owns a plain value that outlives the caller's
 * variable. E_NOTIMPL for an array (arrays are not kept yet), E_INVALIDARG for a null
 * reference or a reference to a reference, DISP_E_BADVARTYPE for invalid types; on failure
 * dest is left as VariantCopy leaves it. */
QX_EXPORT HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
/* Converts src to type vt into dest (dest may be src). A by-reference src is read through.
 * DISP_E_TYPEMISMATCH when the value cannot be that type (VT_NULL, text that is not a number
 * or date), DISP_E_OVERFLOW when it is out of the type's range, DISP_E_BADVARTYPE for invalid
 * types, E_OUTOFMEMORY. On failure dest is left as it was. Dates are written and read in the
 * user's locale. */
QX_EXPORT HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
/* As VariantChangeType, in the conventions of lcid: 0, LOCALE_USER_DEFAULT and
 * LOCALE_SYSTEM_DEFAULT the user's dates and invariant numbers (as VariantChangeType);
 * LOCALE_INVARIANT invariant dates (MM/dd/yyyy HH:mm:ss) and numbers; any other locale
 * identifier that locale's dates and numbers (decimal and group separators, currency symbol).
 * E_INVALIDARG for an identifier of no known locale. */
QX_EXPORT HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags,
                                      VARTYPE vt);

#ifdef __cplusplus
}

/* Bytes of the value of a base type that a VARIANT holds in place (an interface or a BSTR by
 * its pointer); 0 for the others (empty, null, decimal, variant). */
constexpr unsigned VariantValueBytes(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    default:
        return 0;
    }
}
#endif

#endif
