// The process's one telephony line application: the thread whose queue delivers every
// telephony message of the process, the modems and countries of the machine, and the COM
// class ModemManager that shows them to clients.
#ifndef QX_PORTSHARE_MODEMMANAGER_H
#define QX_PORTSHARE_MODEMMANAGER_H

#include "multipellin.h"

#include "telephony/tapi.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace portshare {

struct CountryInfo
{
    std::string name;
    DWORD id = 0;
    DWORD code = 0; // the international dialling code
};

class CModemManager
{
public:
    CModemManager();
    ~CModemManager();
    CModemManager(const CModemManager&) = delete;
    CModemManager& operator=(const CModemManager&) = delete;

    // What IModemManager answers.
    HRESULT GetModemInfo(LONG lPermanentId, BSTR* bsName, BSTR* bsPortName);
    HRESULT GetModemsList(LONG* pcModems, MODEMENTRY** ppModems);
    HRESULT GetCountryList(LONG* pcCountries, COUNTRYENTRY** ppCountries);
    HRESULT CreateModemPool(IModemPool** ppModemPool);
    HRESULT CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem);
    HRESULT GetCurrentCountry(COUNTRYENTRY* pCountry);
    HRESULT GetCountryInfo(LONG lCountryId, COUNTRYENTRY* pCountry);

    /* One more user; the first starts the telephony thread (throws E_FAIL when it cannot). */
    void AddUse();
    /* One user less; the last stops the thread (within 5000 ms, at once on the thread itself). */
    void ReleaseUse();
    LONG UseCount();
    HLINEAPP LineApp();
    DWORD ThreadId();
    /* The telephony device of a modem by permanent id, or by name when the id is 0 (an exact
     * name, else the last line whose name begins with it); -1 when none. */
    LONG FindDevice(LONG permanentId, BSTR name, DWORD& apiVersion);
    /* A device's capabilities: the 252-byte record, or all of it (full); false when it cannot
     * be read. */
    bool ReadDevCaps(DWORD device, DWORD apiVersion, bool full, std::vector<BYTE>& caps);
    static bool IsDataModem(const LINEDEVCAPS& caps);
    static std::string LineName(const std::vector<BYTE>& caps);

    /* For tests: where the country list comes from (lineGetCountryA unless replaced). */
    using CountrySource = std::function<LONG(DWORD countryId, DWORD apiVersion, LPLINECOUNTRYLIST list)>;
    void SetCountrySource(CountrySource source);

    static void LineCallbackProc(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwCallbackInstance,
                                 DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);

private:
    struct CStart;

    void StartThread();
    void ReapEnded(); // closes the handles of threads in m_ending that have ended
    void Shutdown(std::unique_lock<std::mutex>& startLock);
    static DWORD TapiThreadProc(LPVOID parameter);
    void DispatchLineMessage(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1,
                             DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    bool LoadCountries();
    bool Negotiate(DWORD device, DWORD& version);
    DWORD DeviceCount();
    /* A device's capabilities, negotiated and read (in full when asked); false when that fails or,
     * with dataModemOnly, when the device is no data modem. */
    bool ReadDevice(DWORD device, bool dataModemOnly, bool full, DWORD& version, std::vector<BYTE>& caps);
    HRESULT TryAddUse();

    std::mutex m_startLock; // the use count, and the thread's start and stop
    LONG m_uses = 0;
    HLINEAPP m_hLineApp = 0;
    DWORD m_deviceCount = 0;
    const DWORD m_apiVersion = 0x00020000;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    std::vector<HANDLE> m_ending; // threads told to quit that nobody waited for

    std::mutex m_countryLock;
    bool m_countriesLoaded = false;
    std::vector<CountryInfo> m_countries;
    CountrySource m_countrySource;
};

/* The singleton, built when the module loads. */
CModemManager& ModemManager();

/* One use of the manager for a scope. */
class ModemManagerUse
{
public:
    ModemManagerUse() { ModemManager().AddUse(); }
    ~ModemManagerUse() { ModemManager().ReleaseUse(); }
    ModemManagerUse(const ModemManagerUse&) = delete;
    ModemManagerUse& operator=(const ModemManagerUse&) = delete;
};

/* The COM object ModemManager: holds a use of the manager while it lives. */
class CComModemManager : public CComObjectRoot<IModemManager>
{
public:
    CComModemManager() = default;
    ~CComModemManager() override;
    HRESULT FinalConstruct();

    HRESULT CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem) override;
    HRESULT CreateModemPool(IModemPool** ppModemPool) override;
    HRESULT GetCountryList(LONG* pcCountries, COUNTRYENTRY** ppCountries) override;
    HRESULT GetModemsList(LONG* pcModems, MODEMENTRY** ppModems) override;
    HRESULT GetModemInfo(LONG lPermanentId, BSTR* bsName, BSTR* bsPortName) override;
    HRESULT GetCurrentCountry(COUNTRYENTRY* pCountry) override;
    HRESULT GetCountryInfo(LONG lCountryId, COUNTRYENTRY* pCountry) override;

private:
    bool m_hasUse = false;
};

} // namespace portshare

#endif
