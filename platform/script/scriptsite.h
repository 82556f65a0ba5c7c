/* A base for sites of hosts that only run scripts: every answer but the named items and the error
 * report is the plain one (no locale, no document version; states and entries are not noted).
 * More interfaces of the site (IScriptSiteUserInterface) are listed after it. */
#ifndef QX_SCRIPT_SCRIPTSITE_H
#define QX_SCRIPT_SCRIPTSITE_H

#include "script/scriptengine.h"

template <class... More> class CScriptSiteBase : public CComObjectRoot<IActiveScriptSite, More...>
{
public:
    HRESULT GetLCID(LCID* lcid) override
    {
        if (!lcid)
            return E_POINTER;
        *lcid = 0;
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR* version) override
    {
        if (version)
            *version = nullptr;
        return E_NOTIMPL;
    }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }
};

#endif
