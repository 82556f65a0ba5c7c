#include "modempool.h"

#include "modem.h"
#include "trace.h"

namespace portshare {

CModemPool::~CModemPool()
{
    for (CModem* modem : m_modems)
        modem->Release();
}

HRESULT CModemPool::CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem)
{
    if (!ppModem)
        return E_POINTER;
    *ppModem = nullptr;
    CModem* modem = nullptr;
    HRESULT hr = CreateComObject<CModem>(IID_IModem, reinterpret_cast<void**>(&modem));
    if (FAILED(hr))
        return hr; // the telephony thread cannot start: no modem
    hr = modem->Create(dwPermanentId, bsName, dwFlags);
    if (FAILED(hr)) {
        modem->Release();
        return hr;
    }
    // One modem once: compared by the line each one found, so that two modems made by name
    // (permanent id 0) are told apart, and the same line by id and by name is one modem.
    const DWORD line = modem->LinePermanentId();
    std::lock_guard<std::mutex> guard(m_lock);
    for (CModem* kept : m_modems) {
        if (kept->LinePermanentId() == line) {
            modem->Release();
            return E_INVALIDARG;
        }
    }
    m_modems.push_back(modem);
    if (modem->QueryInterface(IID_IModem, reinterpret_cast<void**>(ppModem)) != S_OK)
        PsTrace("ASSERT FAILED IN %s, LINE %d\n", "ModemPool", __LINE__);
    return S_OK;
}

HRESULT CModemPool::RemoveModem(IModem* pModem)
{
    CModem* removed = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_modems.begin(); it != m_modems.end(); ++it) {
            if (static_cast<IModem*>(*it) == pModem) {
                removed = *it;
                m_modems.erase(it);
                break;
            }
        }
    }
    if (!removed)
        return E_INVALIDARG;
    removed->Release();
    return S_OK;
}

HRESULT CModemPool::Dial(BSTR bsCanonicalNumber, IModem** ppModem)
{
    if (!ppModem)
        return E_POINTER;
    *ppModem = nullptr;
    // The modems as they are now, each held for the dial.
    std::vector<CModem*> modems;
    size_t last;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        modems = m_modems;
        last = m_lastIndex;
        for (CModem* modem : modems)
            modem->AddRef();
    }
    const size_t n = modems.size();
    HRESULT result = E_FAIL;
    // The modem after the one that took the last dial first, that one last.
    for (size_t step = 1; step <= n; ++step) {
        const size_t index = (last + step) % n;
        if (FAILED(modems[index]->Dial(bsCanonicalNumber)))
            continue; // busy (E_BADDIAL) or failing: the next one
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lastIndex = index;
        }
        if (modems[index]->QueryInterface(IID_IModem, reinterpret_cast<void**>(ppModem)) != S_OK)
            PsTrace("ASSERT FAILED IN %s, LINE %d\n", "ModemPool", __LINE__);
        result = S_OK;
        break;
    }
    for (CModem* modem : modems)
        modem->Release();
    return result;
}

} // namespace portshare
