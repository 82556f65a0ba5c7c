// The communication manager as an automation object: its settings as the dispatch properties
// the hosted controls and scripts read and set, and the dual interface the control module takes
// its connection from (slots 8, 10, 12, 14, 16, 18 and 20).
#ifndef QX_COMM_COMMAUTOMATION_H
#define QX_COMM_COMMAUTOMATION_H

#include "comm/commmanager.h"

#include "glimmarviewdoc.h"

#include "com/cmdtarget.h"
#include "com/guid.h"

#include <memory>

DEFINE_GUID(IID_DComManager, 0x5FFB1181, 0xF598, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);

// Serves a manager's settings (the process's one unless given) to automation. Made with new, it
// lives until its last reference goes.
class CComManagerAutomation : public CCmdTarget
{
public:
    explicit CComManagerAutomation(CComManager& manager = ComManagerInstance());
    // Over a manager of its own: a form's hosted controls get one with that form's settings, so
    // that they follow its connection and nothing they put reaches another form's.
    explicit CComManagerAutomation(std::unique_ptr<CComManager> own);

    // The dual interface with a reference the caller releases; null on failure.
    IDualComManager* GetDualInterface();

    CComManager& m_manager;

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetBaudrate(LONG* value);
    HRESULT SetBaudrate(LONG value);
    HRESULT GetParity(LONG* value);
    HRESULT SetParity(LONG value);
    HRESULT GetPortName(BSTR* value);
    HRESULT SetPortName(BSTR value);
    HRESULT GetCommMode(SHORT* value);
    HRESULT SetCommMode(SHORT value);
    HRESULT GetType(LONG* value);
    HRESULT SetType(LONG value);
    HRESULT GetTcpIpAddress(BSTR* value);
    HRESULT SetTcpIpAddress(BSTR value);
    HRESULT GetDefaultSorvikStation(BSTR* value);
    HRESULT SetDefaultSorvikStation(BSTR value);

    struct XDualComManager : CInterfacePart<IDualComManager>
    {
        CComManagerAutomation* Outer() const { return static_cast<CComManagerAutomation*>(m_outer); }
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
        HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
        HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excepInfo, UINT* argErr) override;
        HRESULT put_Baudrate(LONG value) override { return Outer()->SetBaudrate(value); }
        HRESULT get_Baudrate(LONG* value) override { return Outer()->GetBaudrate(value); }
        HRESULT put_Parity(LONG value) override { return Outer()->SetParity(value); }
        HRESULT get_Parity(LONG* value) override { return Outer()->GetParity(value); }
        HRESULT put_PortName(BSTR value) override { return Outer()->SetPortName(value); }
        HRESULT get_PortName(BSTR* value) override { return Outer()->GetPortName(value); }
        HRESULT put_CommMode(SHORT value) override { return Outer()->SetCommMode(value); }
        HRESULT get_CommMode(SHORT* value) override { return Outer()->GetCommMode(value); }
        HRESULT put_Type(LONG value) override { return Outer()->SetType(value); }
        HRESULT get_Type(LONG* value) override { return Outer()->GetType(value); }
        HRESULT put_TcpIpAddress(BSTR value) override { return Outer()->SetTcpIpAddress(value); }
        HRESULT get_TcpIpAddress(BSTR* value) override { return Outer()->GetTcpIpAddress(value); }
        HRESULT put_DefaultSorvikStation(BSTR value) override
        {
            return Outer()->SetDefaultSorvikStation(value);
        }
        HRESULT get_DefaultSorvikStation(BSTR* value) override
        {
            return Outer()->GetDefaultSorvikStation(value);
        }
    } m_xDualComManager;

    std::unique_ptr<CComManager> m_own;
};

#endif
