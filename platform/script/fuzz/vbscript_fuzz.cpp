// Compiles and runs arbitrary text as a script with small limits and a short time limit, with
// one named item ("Out") whose members take anything and keep the last object handed to them,
// as a host keeps a handler or an object the script made: the target calls that object once
// the script has run, and again once the engine has closed. The engine must refuse bad text
// with a compile error and stop bad runs with a run-time error; it must never crash, hang or
// leak.
#include "base/textconv.h"
#include "script/scriptsite.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A named item that answers every name with one member that takes any arguments.
class COut : public CComObjectRoot<IDispatch>
{
public:
    ~COut() override { Forget(); }
    void Forget()
    {
        if (m_kept)
            m_kept->Release();
        m_kept = nullptr;
    }
    // Calls the default member of the object kept, as a host calls a handler.
    void CallKept()
    {
        if (!m_kept)
            return;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        m_kept->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, &info,
                       nullptr);
        ClearExcepInfo(&info);
        VariantClear(&result);
    }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override
    {
        for (UINT i = 0; i < count; ++i)
            ids[i] = i == 0 ? 1 : DISPID_UNKNOWN;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        for (UINT i = 0; params && i < params->cArgs; ++i) {
            const VARIANT& arg = params->rgvarg[i];
            const VARIANT& v = arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal ? *arg.pvarVal : arg;
            if (v.vt == VT_DISPATCH && v.pdispVal && v.pdispVal != this) {
                v.pdispVal->AddRef();
                Forget();
                m_kept = v.pdispVal;
            }
        }
        if (result && params && params->cArgs && !(flags & DISPATCH_PROPERTYPUT))
            return VariantCopy(result, &params->rgvarg[params->cArgs - 1]);
        return S_OK;
    }

private:
    IDispatch* m_kept = nullptr;
};

class CSite : public CScriptSiteBase<>
{
public:
    CSite() { CreateComObject<COut>(IID_IDispatch, reinterpret_cast<void**>(&m_out)); }
    ~CSite() override
    {
        if (m_out)
            m_out->Release();
    }
    COut* Out() const { return static_cast<COut*>(m_out); }
    HRESULT GetItemInfo(LPCOLESTR, DWORD mask, IUnknown** item, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        if (!(mask & SCRIPTINFO_IUNKNOWN) || !item)
            return E_INVALIDARG;
        *item = m_out;
        m_out->AddRef();
        return S_OK;
    }
    HRESULT OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO info{};
        error->GetExceptionInfo(&info);
        ClearExcepInfo(&info);
        BSTR line = nullptr;
        if (SUCCEEDED(error->GetSourceLineText(&line)))
            SysFreeString(line);
        return S_OK;
    }

private:
    IDispatch* m_out = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    IActiveScript* script = nullptr;
    if (FAILED(ScriptEngineCreate(CLSID_VBScript, IID_IActiveScript, reinterpret_cast<void**>(&script))))
        return 0;
    IActiveScriptParse* parse = nullptr;
    IScriptRunLimits* limits = nullptr;
    script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits));
    SCRIPTLIMITS l = ScriptDefaultLimits();
    l.maxStringLength = 1 << 16;
    l.maxArrayElements = 1 << 14;
    l.maxCallDepth = 200;
    l.runTimeLimitMs = 200;
    l.maxMemoryBytes = 16 << 20;
    // The engine's budget too: the global code and the procedure share it.
    l.budgetMs = 300;
    l.budgetWindowMs = 1000;
    limits->SetLimits(&l);
    CSite* site = nullptr;
    CreateComObject<CSite>(IID_IActiveScriptSite, reinterpret_cast<void**>(&site));
    parse->InitNew();
    script->SetScriptSite(site);
    script->AddNamedItem(u"Out", SCRIPTITEM_ISVISIBLE);
    parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    script->SetScriptState(SCRIPTSTATE_CONNECTED);
    // Call the first procedure of the text, if any, with no arguments.
    IDispatch* global = nullptr;
    if (SUCCEEDED(script->GetScriptDispatch(nullptr, &global))) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(u"Main")};
        DISPID id;
        if (SUCCEEDED(global->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            VARIANT result;
            VariantInit(&result);
            global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
            VariantClear(&result);
        }
        global->Release();
    }
    site->Out()->CallKept();
    script->Close();
    site->Out()->CallKept();
    site->Out()->Forget();
    limits->Release();
    parse->Release();
    script->Release();
    site->Release();
    return 0;
}
