// The COM class Modem: one data modem that dials, or waits for and answers calls, and hands
// the connected call's line to its client as a shared port (PSTNSerial).
#ifndef QX_PORTSHARE_MODEM_H
#define QX_PORTSHARE_MODEM_H

#include "modemmanager.h"
#include "multipellin.h"

#include "telephony/tapi.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace portshare {

/* The name a status is traced with; "___UNDEFINED___" for a value that is none. */
const char* ModemStatusName(LONG status);

class CModem : public CComObjectRoot<IModem>
{
public:
    CModem();
    ~CModem() override;
    /* Takes the modem manager's use: fails (E_FAIL) when the telephony thread cannot start. */
    HRESULT FinalConstruct();

    HRESULT Dial(BSTR bsCanonicalNumber) override;
    HRESULT Create(LONG dwPermanentId, BSTR bsName, LONG dwFlags) override;
    HRESULT Hangup() override;
    HRESULT AsyncHangup() override;
    HRESULT Advise(IModemEvents* pCallback, LONG hWnd) override;
    HRESULT Unadvise() override;
    HRESULT GetDeviceId(LONG* pnDeviceId) override;
    HRESULT SetErrorControl(LONG nErrorControl) override;

    /* A telephony message for this modem, on the telephony thread. */
    void OnLineMessage(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                       DWORD_PTR dwParam3);

    /* The permanent id given to Create, and the one of the line it found (0 before Create). */
    LONG PermanentId();
    DWORD LinePermanentId();
    LONG Status();

private:
    enum RequestKind { NoRequest = 0, MakeCallRequest = 1, DropRequest = 2, AnswerRequest = 3 };

    HRESULT CheckCallbackError();
    bool CheckCapabilities();
    bool MonitorIncomingCalls();
    void ApplyDevConfig();
    std::string TranslateNumber(const std::string& number);
    bool IsDialable(HLINE line);
    static std::vector<BYTE> BuildLineCallParams(const std::string& displayable);
    bool DropLine();
    void CloseCall();
    void GoIdle();
    void SetStatus(LONG status);
    bool ChangeStatusIf(LONG from, LONG to);
    void SetPendingRequest(LONG id, RequestKind kind);
    void ClearPendingRequest();
    void Register(); // in the set of live modems, as the callback instance of its lines
    void CloseLineHandle();
    void ReleasePort();

    void LineCallState(HCALL call, DWORD state, DWORD detail, DWORD privilege);
    void LineClosed();
    void LineReply(LONG id, LONG result);
    void OnAppNewCall(HCALL call, HLINE line, DWORD addressId, DWORD privilege);
    void OnConnected(HANDLE handle, const std::string& portName);
    /* A call that cannot go on (its line unreadable, no port for it): told, then ended. */
    void FailConnection(ULONG code);

    CComPtr<IModemEvents> GetCallback();
    void FireStatusChange(LONG status);
    void FireConnected(ISerialPort* port, LONG incoming);
    void FireDisconnected(LONG success, ULONG code);
    void FireConnectionFailed(ULONG code);

    // Guards the fields below; never held while an event is fired.
    std::recursive_mutex m_lock;
    LONG m_dwPermanentId = 0;
    DWORD m_linePermanentId = 0;
    LONG m_dwFlags = 0;
    LONG m_dwDeviceId = 0;
    LONG m_nStatus = Idle;
    ISerialPort* m_pSerialPort = nullptr;
    DWORD m_dwCallbackCookie = 0;
    HRESULT m_hrCallback = S_OK;
    DWORD m_dwApiVersion = 0;
    HLINE m_hLine = 0;
    HCALL m_hCall = 0;
    BYTE m_bIncomingCall = 0;
    BYTE m_bErrorControl = 1;
    LONG m_nRequestId = 0;
    RequestKind m_nRequestKind = NoRequest;
    LONG m_bHangingUp = 0;
    bool m_hasUse = false; // the manager's use, for the object's whole life
};

} // namespace portshare

#endif
