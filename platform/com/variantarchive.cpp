// The archive forms of VARIANT and COleDateTime.
#include "com/variantarchive.h"

#include "archive/exceptions.h"

#include <algorithm>
#include <vector>

namespace {

[[noreturn]] void Refuse(CArchive& ar)
{
    AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
}

// The bytes of a value's stored form: the first bytes of the VARIANT's value, which holds its
// numbers little-endian as the archive does (a CY as Lo, then Hi). -1: no stored form; a
// VT_BSTR has its own.
int ValueWidth(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_BSTR:
        return 0;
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
    case VT_ERROR:
    case VT_R4:
        return 4;
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
        return 8;
    default:
        return -1;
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
    const int width = ValueWidth(value.vt);
    if (width < 0)
        Refuse(ar);
    ar << WORD(value.vt);
    if (value.vt == VT_BSTR) {
        const DWORD length = value.bstrVal ? SysStringByteLen(value.bstrVal) : 0;
        ar << length;
        if (length)
            ar.Write(value.bstrVal, length);
    } else if (width > 0) {
        ar.Write(&value.llVal, UINT(width));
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
    const int width = ValueWidth(vt);
    if (width < 0)
        Refuse(ar);
    VARIANT loaded;
    VariantInit(&loaded);
    if (vt == VT_BSTR)
        loaded.bstrVal = LoadBstr(ar);
    else if (width > 0)
        ar.ReadExact(&loaded.llVal, UINT(width));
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
