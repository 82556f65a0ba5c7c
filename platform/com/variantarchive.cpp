// The archive forms of VARIANT and COleDateTime.
#include "com/variantarchive.h"

#include "archive/exceptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Refuse(CArchive& ar)
{
    AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
}

bool HasArchiveForm(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
    case VT_BSTR:
        return true;
    default:
        return false;
    }
}

// A string's bytes, read in steps so that a length the file cannot back costs little.
BSTR LoadBstr(CArchive& ar)
{
    DWORD length = 0;
    ar >> length;
    ar.CheckAvailable(length);
    std::vector<char> bytes;
    const DWORD step = 65536;
    while (bytes.size() < length) {
        size_t first = bytes.size();
        size_t n = std::min<size_t>(step, length - first);
        bytes.resize(first + n);
        ar.ReadExact(bytes.data() + first, UINT(n));
    }
    BSTR text = SysAllocStringByteLen(bytes.data(), length);
    if (!text)
        AfxThrowMemoryException();
    return text;
}

} // namespace

CArchive& operator<<(CArchive& ar, const VARIANT& value)
{
    if (!ar.IsStoring())
        AfxThrowArchiveException(CArchiveException::readOnly, ar.m_strFileName);
    if (!HasArchiveForm(value.vt))
        Refuse(ar);
    ar << WORD(value.vt);
    switch (value.vt) {
    case VT_I1:
    case VT_UI1:
        ar << value.bVal;
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        ar << WORD(value.uiVal);
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        ar << value.ulVal;
        break;
    case VT_R4:
        ar << value.fltVal;
        break;
    case VT_R8:
    case VT_DATE:
        ar << value.dblVal;
        break;
    case VT_CY:
        ar << DWORD(value.cyVal.Lo) << LONG(value.cyVal.Hi);
        break;
    case VT_I8:
    case VT_UI8:
        ar << value.ullVal;
        break;
    case VT_BSTR: {
        const DWORD length = value.bstrVal ? SysStringByteLen(value.bstrVal) : 0;
        ar << length;
        if (length)
            ar.Write(value.bstrVal, length);
        break;
    }
    default:
        break; // VT_EMPTY, VT_NULL: the type alone
    }
    return ar;
}

CArchive& operator>>(CArchive& ar, VARIANT& value)
{
    if (!ar.IsLoading())
        AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
    VariantClear(&value);
    WORD type = 0;
    ar >> type;
    const VARTYPE vt = type;
    if (!HasArchiveForm(vt))
        Refuse(ar);
    VARIANT loaded;
    VariantInit(&loaded);
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        ar >> loaded.bVal;
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: {
        WORD word = 0;
        ar >> word;
        loaded.uiVal = word;
        break;
    }
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: {
        DWORD dword = 0;
        ar >> dword;
        loaded.ulVal = dword;
        break;
    }
    case VT_R4:
        ar >> loaded.fltVal;
        break;
    case VT_R8:
    case VT_DATE:
        ar >> loaded.dblVal;
        break;
    case VT_CY: {
        DWORD lo = 0;
        LONG hi = 0;
        ar >> lo >> hi;
        loaded.cyVal.Lo = lo;
        loaded.cyVal.Hi = hi;
        break;
    }
    case VT_I8:
    case VT_UI8: {
        ULONGLONG quad = 0;
        ar >> quad;
        loaded.ullVal = quad;
        break;
    }
    case VT_BSTR:
        loaded.bstrVal = LoadBstr(ar);
        break;
    default:
        break;
    }
    loaded.vt = vt;
    value = loaded;
    return ar;
}

bool COleDateTime::operator==(const COleDateTime& other) const
{
    if (m_status == valid && other.m_status == valid)
        return m_dt == other.m_dt;
    return m_status == null && other.m_status == null;
}

CArchive& operator<<(CArchive& ar, const COleDateTime& time)
{
    return ar << LONG(time.m_status) << time.m_dt;
}

CArchive& operator>>(CArchive& ar, COleDateTime& time)
{
    LONG status = 0;
    DATE date = 0;
    ar >> status >> date;
    time.m_dt = date;
    time.m_status = status == COleDateTime::valid || status == COleDateTime::null
                        ? COleDateTime::DateTimeStatus(status)
                        : COleDateTime::invalid;
    return ar;
}
