// The module's version for pages and tools: the numbers and the text "12.00 Build 1497" (a third
// number 1 to 26 as a letter: "3.05b Build 10"). The numbers are the ones the module was built
// as, not read from a file found by name.
#ifndef QX_UTIL_MODULEVERSION_H
#define QX_UTIL_MODULEVERSION_H

#include "archive/cstring.h"
#include "com/cmdtarget.h"
#include "com/guid.h"

// The interface is the version checker's own.
#include "../versioncheck/durnok.h"

DEFINE_GUID(CLSID_ModuleVersionInfo, 0xB6A739E7, 0x37FB, 0x4999, 0x93, 0x25, 0xD0, 0xB1, 0xEA, 0xA3, 0xCB,
            0x96);
inline constexpr char kModuleVersionProgId[] = "Dellora.OrvaneViewVersion";

struct SModuleVersion
{
    LONG major = 0;
    LONG minor = 0;
    LONG subMinor = 0;
    LONG build = 0;
};

// The version this module was built as.
SModuleVersion BuiltModuleVersion();
// The version as text; a third number outside 1 to 26 has no letter and is given as a number
// when it is not 0.
CString FormatModuleVersion(const SModuleVersion& version);

class CModuleVersionInfo : public CCmdTarget
{
public:
    explicit CModuleVersionInfo(const SModuleVersion& version = BuiltModuleVersion());

    SModuleVersion m_version;

protected:
    void* GetInterfaceOf(REFIID iid) override;

private:
    struct XVersionInfo : CInterfacePart<IVersionInfo>
    {
        const SModuleVersion& Version() const { return static_cast<CModuleVersionInfo*>(m_outer)->m_version; }
        HRESULT get_Major(LONG* value) override;
        HRESULT get_Minor(LONG* value) override;
        HRESULT get_SubMinor(LONG* value) override;
        HRESULT get_Build(LONG* value) override;
        HRESULT get_VersionString(BSTR* value) override;
    } m_xVersionInfo;
};

#endif
