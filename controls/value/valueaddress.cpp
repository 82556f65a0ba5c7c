/*
 * Loads or saves a value's address through PX_Long; when a loaded key is refused as no number, the
 * address becomes kValueAddressNoNumber, which classifies as Refused.
 */
#include "value/valueaddress.h"

#include "base/trace.h"

namespace {

void TakeRefusal(CPropExchange* px, LPCSTR name, LONG& address)
{
    if (px->IsLoading() && px->LastPropRefused()) {
        Trace("pellinx", "%s: the stored address is no number: no register", name);
        // This replaces whatever PX_Long left, the default included.
        address = kValueAddressNoNumber;
    }
}

} // namespace

void ExchangeValueAddress(CPropExchange* px, LPCSTR name, LONG& address)
{
    PX_Long(px, name, address);
    TakeRefusal(px, name, address);
}

void ExchangeValueAddress(CPropExchange* px, LPCSTR name, LONG& address, LONG defaultValue)
{
    PX_Long(px, name, address, defaultValue);
    TakeRefusal(px, name, address);
}
