/* The script debugging interfaces a host may answer. This system runs no script debugger: the
 * engine never asks for them, the process debug manager does not exist, and the debug objects
 * are named only so that the host's members and answers can keep their types. */
#ifndef QX_SCRIPT_SCRIPTDEBUG_H
#define QX_SCRIPT_SCRIPTDEBUG_H

#include "script/scripthost.h"

DEFINE_GUID(IID_IActiveScriptSiteDebug, 0xce0bc325, 0x737c, 0x4250, 0xac, 0xbc, 0xb7, 0x2b, 0x1c, 0xb9, 0x26, 0x6b);
DEFINE_GUID(IID_IActiveScriptErrorDebug, 0x039d6318, 0xe896, 0x4032, 0x84, 0x3a, 0x0b, 0xcb, 0x0a, 0x51, 0xbe, 0x3d);
DEFINE_GUID(IID_IDebugApplication, 0x66bd6114, 0xc5de, 0x4aec, 0xbb, 0x93, 0x9a, 0xcf, 0xa5, 0x44, 0x8b, 0x66);
DEFINE_GUID(IID_IDebugDocumentHelper, 0x66bd6114, 0xc5de, 0x4aec, 0xbb, 0x93, 0x9a, 0xcf, 0xa5, 0x44, 0x8b, 0x67);
DEFINE_GUID(IID_IProcessDebugManager, 0x66bd6114, 0xc5de, 0x4aec, 0xbb, 0x93, 0x9a, 0xcf, 0xa5, 0x44, 0x8b, 0x68);
DEFINE_GUID(IID_IDebugDocumentContext, 0x66bd6114, 0xc5de, 0x4aec, 0xbb, 0x93, 0x9a, 0xcf, 0xa5, 0x44, 0x8b, 0x69);
DEFINE_GUID(IID_IDebugApplicationNode, 0x66bd6114, 0xc5de, 0x4aec, 0xbb, 0x93, 0x9a, 0xcf, 0xa5, 0x44, 0x8b, 0x6a);

/* Objects of a debugger: only ever null here. */
struct IDebugApplication : public IUnknown
{
    QX_INTERFACE(IDebugApplication, IUnknown, IID_IDebugApplication)
};
struct IDebugDocumentHelper : public IUnknown
{
    QX_INTERFACE(IDebugDocumentHelper, IUnknown, IID_IDebugDocumentHelper)
};
struct IProcessDebugManager : public IUnknown
{
    QX_INTERFACE(IProcessDebugManager, IUnknown, IID_IProcessDebugManager)
};
struct IDebugDocumentContext : public IUnknown
{
    QX_INTERFACE(IDebugDocumentContext, IUnknown, IID_IDebugDocumentContext)
};
struct IDebugApplicationNode : public IUnknown
{
    QX_INTERFACE(IDebugApplicationNode, IUnknown, IID_IDebugApplicationNode)
};

struct IActiveScriptErrorDebug : public IActiveScriptError
{
    QX_INTERFACE(IActiveScriptErrorDebug, IActiveScriptError, IID_IActiveScriptErrorDebug)
};

/* What a host that supports a debugger answers. */
struct IActiveScriptSiteDebug : public IUnknown
{
    QX_INTERFACE(IActiveScriptSiteDebug, IUnknown, IID_IActiveScriptSiteDebug)

    virtual HRESULT GetDocumentContextFromPosition(DWORD sourceContext, ULONG offset, ULONG count,
                                                   IDebugDocumentContext** context) = 0;
    virtual HRESULT GetApplication(IDebugApplication** application) = 0;
    virtual HRESULT GetRootApplicationNode(IDebugApplicationNode** node) = 0;
    virtual HRESULT OnScriptErrorDebug(IActiveScriptErrorDebug* error, BOOL* enterDebugger,
                                       BOOL* callOnScriptErrorWhenContinuing) = 0;
};

#endif
