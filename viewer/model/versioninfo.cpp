/*
 * Writes and reads the version tag of each class's share of a record, and probes for fixed
 * markers. Both readers go through ReadDwordIf, so a refused or short read leaves the stream where
 * it was for the legacy layout. The class hash is computed once at construction and compared later
 * in ReadTag.
 */
#include "model/versioninfo.h"

CVersionInfo::CVersionInfo(CArchive& ar, const CObject* object, int currentVersion, BOOL force)
    : m_ar(ar), m_currentVersion(currentVersion), m_force(force),
      m_classHash(HashClassName(object ? object->GetRuntimeClass()->m_lpszClassName : ""))
{
}

DWORD CVersionInfo::HashClassName(LPCSTR className)
{
    DWORD hash = 0;
    for (const char* p = className; *p != '\0'; ++p)
        hash = hash * 33u + static_cast<DWORD>(static_cast<int>(static_cast<signed char>(*p)) * 256);
    return hash;
}

void CVersionInfo::WriteTag()
{
    m_ar << static_cast<DWORD>(kVersionTagBase | (static_cast<DWORD>(m_currentVersion) & 0xFFu));
}

BOOL CVersionInfo::ReadTag()
{
    m_versionFound = NoTag;
    DWORD tag = 0;
    const BOOL found = ReadDwordIf(m_ar, tag, [this](DWORD v) {
        const DWORD upper = v & kVersionTagMask;
        return upper == kVersionTagBase || upper == m_classHash || m_force;
    });
    if (found)
        m_versionFound = static_cast<int>(tag & 0xFFu);
    return found;
}

void CVersionInfo::StepBack()
{
    m_ar.Seek(-4, CFile::current);
}

BOOL CSchemaTest::IsPresent()
{
    DWORD value = 0;
    return ReadDwordIf(m_ar, value, [this](DWORD v) { return v == m_marker; });
}

void CSchemaTest::WriteMarker()
{
    m_ar << m_marker;
}
