#include "archivetext.h"

#include <cstring>

namespace {

void RequireStoring(CArchive& ar)
{
    if (ar.IsLoading())
        AfxThrowArchiveException(CArchiveException::readOnly, ar.m_strFileName);
}

void RequireLoading(CArchive& ar)
{
    if (ar.IsStoring())
        AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
}

} // namespace

void ArchiveStoreQWord(CArchive& ar, ULONGLONG value)
{
    RequireStoring(ar);
    ar << DWORD(value & 0xFFFFFFFFu) << DWORD(value >> 32);
}

void ArchiveLoadQWord(CArchive& ar, ULONGLONG& value)
{
    RequireLoading(ar);
    DWORD low = 0;
    DWORD high = 0;
    ar >> low >> high;
    value = (ULONGLONG(high) << 32) | low;
}

void ArchiveWriteText(CArchive& ar, LPCSTR text)
{
    RequireStoring(ar);
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    if (length >= 0xFFFFFFFFu)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    const DWORD count = DWORD(length + 1);
    if (count <= 254) {
        ar << BYTE(count);
    } else if (count <= 65534) {
        ar << BYTE(0xFF) << WORD(count);
    } else {
        ar << BYTE(0xFF) << WORD(0xFFFF) << count;
    }
    ar.Write(text, count);
}

DWORD ArchiveReadText(CArchive& ar, LPSTR buffer, DWORD bufferSize)
{
    RequireLoading(ar);
    // Empty until a whole text is read: no failure leaves half a text without its zero.
    if (buffer != nullptr && bufferSize > 0)
        buffer[0] = '\0';
    DWORD count = 0;
    BYTE shortCount = 0;
    ar >> shortCount;
    if (shortCount != 0xFF) {
        count = shortCount;
    } else {
        WORD wordCount = 0;
        ar >> wordCount;
        if (wordCount != 0xFFFF)
            count = wordCount;
        else
            ar >> count;
    }
    if (count > bufferSize || (count > 0 && buffer == nullptr))
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    if (count == 0)
        return 0;
    try {
        ar.ReadExact(buffer, count);
    } catch (...) {
        buffer[0] = '\0'; // nothing half-read is left looking like a text
        throw;
    }
    // The text ends with its zero whatever the file holds, so no reader runs past it.
    buffer[count - 1] = '\0';
    return count;
}
