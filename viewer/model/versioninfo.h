// The version tag that begins each persistent class's share of a form-file record, and the
// probe for an optional marker inside a record.
//
// Tag: a little-endian DWORD, 0xBACDCD00 plus the class version (0 to 255). A reader also takes
// a DWORD whose upper 24 bits are the hash of the object's class name. Streams of old editors
// carry no tag: the reader then leaves the position where it was and reads the oldest layout.
// Both objects need a seekable file under the archive (a file on disk or in memory).
#ifndef QX_MODEL_VERSIONINFO_H
#define QX_MODEL_VERSIONINFO_H

#include "archive/archive.h"

constexpr DWORD kVersionTagBase = 0xBACDCD00u;
constexpr DWORD kVersionTagMask = 0xFFFFFF00u;

class CVersionInfo
{
public:
    // Version found before ReadTag has run, and when no tag was found.
    enum { NotRead = -2, NoTag = -1 };

    // Reads and writes nothing yet; notes the hash of the object's runtime class name.
    CVersionInfo(CArchive& ar, const CObject* object, int currentVersion, BOOL force = FALSE);

    // Storing: the DWORD 0xBACDCD00 | current version.
    void WriteTag();
    // Loading: TRUE when a tag was read and accepted (GetVersion gives its low byte); FALSE with
    // the version -1 and the position unchanged otherwise, also when fewer than 4 bytes remain.
    BOOL ReadTag();
    // -2 before ReadTag, -1 without a tag, else 0 to 255.
    int GetVersion() const { return m_versionFound; }
    // Moves the stream back over the 4 bytes of a tag, to read them again as legacy data.
    void StepBack();

    // hash = hash * 33 + c * 256 over the name's bytes taken as signed chars, from 0, wrapping
    // in 32 bits; its low byte is always 0.
    static DWORD HashClassName(LPCSTR className);

private:
    CArchive& m_ar;
    int m_currentVersion;
    BOOL m_force;
    int m_versionFound = NotRead;
    DWORD m_classHash;
};

// Probes for a 32-bit marker at the stream position.
class CSchemaTest
{
public:
    CSchemaTest(CArchive& ar, DWORD marker) : m_ar(ar), m_marker(marker) {}

    // TRUE when the next 4 bytes are the marker (they are consumed); FALSE with the position
    // unchanged otherwise.
    BOOL IsPresent();
    void WriteMarker();

private:
    CArchive& m_ar;
    DWORD m_marker;
};

// Markers of optional legacy fields.
constexpr DWORD kLegacyMarker2 = 0x22222222u;
constexpr DWORD kLegacyMarker3 = 0x33333333u;
constexpr DWORD kLegacyMarker4 = 0x44444444u;

// Reads a DWORD when one whose test passes stands at the position: consumed and TRUE, else the
// position is left as it was and FALSE. Fewer than 4 bytes left is FALSE.
template <class Accept> BOOL ReadDwordIf(CArchive& ar, DWORD& value, Accept accept)
{
    if (ar.GetBytesLeft() < 4)
        return FALSE;
    const ULONGLONG position = ar.GetPosition();
    ar >> value;
    if (accept(value))
        return TRUE;
    ar.Seek(static_cast<LONGLONG>(position), CFile::begin);
    return FALSE;
}

#endif
