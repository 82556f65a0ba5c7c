// The COM class ModemPool: modems that take dials in turn.
#ifndef QX_PORTSHARE_MODEMPOOL_H
#define QX_PORTSHARE_MODEMPOOL_H

#include "multipellin.h"

#include <mutex>
#include <vector>

namespace portshare {

class CModem;

class CModemPool : public CComObjectRoot<IModemPool>
{
public:
    CModemPool() = default;
    ~CModemPool() override;

    HRESULT CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem) override;
    HRESULT RemoveModem(IModem* pModem) override;
    HRESULT Dial(BSTR bsCanonicalNumber, IModem** ppModem) override;

private:
    // Guards the modems and the last index. Never held while a modem dials: its events may call
    // back into the pool.
    std::mutex m_lock;
    std::vector<CModem*> m_modems; // in order of creation, one reference each
    size_t m_lastIndex = 0;
};

} // namespace portshare

#endif
