/* The framework's archive forms of a VARIANT (what it writes for a COleVariant) and of an OLE
 * date-time, for records that carry values between the controls and the unit's web server.
 *
 * VARIANT: the VARTYPE as a WORD, then the value, little-endian:
 *   VT_EMPTY, VT_NULL                        nothing
 *   VT_I1, VT_UI1                            1 byte
 *   VT_I2, VT_UI2, VT_BOOL                   2 bytes (a VT_BOOL as its VARIANT_BOOL: FFFF true)
 *   VT_I4, VT_UI4, VT_INT, VT_UINT, VT_ERROR 4 bytes
 *   VT_R4                                    4-byte IEEE float
 *   VT_R8, VT_DATE                           8-byte IEEE double
 *   VT_CY                                    Lo DWORD, then Hi LONG
 *   VT_I8, VT_UI8                            8 bytes
 *   VT_BSTR                                  DWORD length in bytes, then the UTF-16LE bytes
 * Any other type (interfaces, DECIMAL, references, arrays) has no form here: storing one throws
 * CArchiveException genericException before anything is written, and loading one throws the
 * same, since the bytes after it cannot be told apart. Loading clears the VARIANT first (it must
 * be initialised); on any failure it is left VT_EMPTY. A string's length is checked against the
 * data and read in steps, so a false length costs no more memory than the data that comes.
 *
 * COleDateTime: its status as a 32-bit value (0 valid, 1 invalid, 2 null), then the date as an
 * 8-byte double (days since 30 December 1899). A loaded status of any other number is invalid. */
#ifndef QX_COM_VARIANTARCHIVE_H
#define QX_COM_VARIANTARCHIVE_H

#include "archive/archive.h"
#include "com/variant.h"

QX_EXPORT CArchive& operator<<(CArchive& ar, const VARIANT& value);
QX_EXPORT CArchive& operator>>(CArchive& ar, VARIANT& value);

/* An OLE date and time: a date with a status. Only what records and their readers need yet. */
class QX_EXPORT COleDateTime
{
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;
    COleDateTime(DATE date) : m_dt(date) {}

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }
    operator DATE() const { return m_dt; }

    /* Equal when both are valid with the same date, or both null; an invalid time equals none. */
    bool operator==(const COleDateTime& other) const;
    bool operator!=(const COleDateTime& other) const { return !(*this == other); }

    DATE m_dt = 0;
    DateTimeStatus m_status = valid;
};

QX_EXPORT CArchive& operator<<(CArchive& ar, const COleDateTime& time);
QX_EXPORT CArchive& operator>>(CArchive& ar, COleDateTime& time);

#endif
