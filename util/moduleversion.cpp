/*
 * Supplies the version this module was built as, from build-time macros that are all 0 when
 * QX_MODULE_VERSION_MAJOR is undefined, and serves it through the IVersionInfo interface of a
 * CCmdTarget. The interface part holds no numbers of its own: each getter reaches m_version
 * through m_outer, so a change to m_version shows in later calls.
 */
#include "moduleversion.h"

#include "com/bstr.h"

#ifndef QX_MODULE_VERSION_MAJOR
#define QX_MODULE_VERSION_MAJOR 0
#define QX_MODULE_VERSION_MINOR 0
#define QX_MODULE_VERSION_PATCH 0
#endif

SModuleVersion BuiltModuleVersion()
{
    return {QX_MODULE_VERSION_MAJOR, QX_MODULE_VERSION_MINOR, QX_MODULE_VERSION_PATCH, 0};
}

CString FormatModuleVersion(const SModuleVersion& version)
{
    CString text;
    // Third numbers 1 to 26 become 'a' to 'z' (96 + 2 gives 'b'), so {3, 5, 2, 10} reads "3.05b
    // Build 10". The minor is always padded to two digits, and a negative third number takes the
    // numeric branch.
    if (version.subMinor >= 1 && version.subMinor <= 26)
        text.Format("%ld.%02ld%c Build %ld", long(version.major), long(version.minor),
                    char(96 + version.subMinor), long(version.build));
    else if (version.subMinor != 0)
        text.Format("%ld.%02ld.%ld Build %ld", long(version.major), long(version.minor),
                    long(version.subMinor), long(version.build));
    else
        text.Format("%ld.%02ld Build %ld", long(version.major), long(version.minor), long(version.build));
    return text;
}

CModuleVersionInfo::CModuleVersionInfo(const SModuleVersion& version) : m_version(version)
{
    // Version() casts m_outer back to this object, so m_outer must be set here, before any
    // interface call reaches the part.
    m_xVersionInfo.m_outer = this;
}

void* CModuleVersionInfo::GetInterfaceOf(REFIID iid)
{
    if (IsEqualIID(iid, IID_IVersionInfo))
        return static_cast<IVersionInfo*>(&m_xVersionInfo);
    return CCmdTarget::GetInterfaceOf(iid);
}

namespace {
HRESULT Put(LONG* target, LONG value)
{
    if (target == nullptr)
        return E_POINTER;
    *target = value;
    return S_OK;
}
} // namespace

HRESULT CModuleVersionInfo::XVersionInfo::get_Major(LONG* value)
{
    return Put(value, Version().major);
}

HRESULT CModuleVersionInfo::XVersionInfo::get_Minor(LONG* value)
{
    return Put(value, Version().minor);
}

HRESULT CModuleVersionInfo::XVersionInfo::get_SubMinor(LONG* value)
{
    return Put(value, Version().subMinor);
}

HRESULT CModuleVersionInfo::XVersionInfo::get_Build(LONG* value)
{
    return Put(value, Version().build);
}

HRESULT CModuleVersionInfo::XVersionInfo::get_VersionString(BSTR* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = BstrFromUtf8(FormatModuleVersion(Version()).GetString());
    return S_OK;
}
