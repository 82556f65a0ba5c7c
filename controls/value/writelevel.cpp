/*
 * Exchanges a control's write level as a LONG or a SHORT and builds the permission-denied errors a
 * refused write raises. On load, a key refused as no number becomes kWriteLevelNoNumber, while a
 * number WriteLevelTaken rejects is kept as stored and only traced.
 */
#include "value/writelevel.h"

#include "framework/basectrl.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"

#include "base/trace.h"
#include "com/dispatcherror.h"
#include "resstring.h"

namespace {

template <class T> void TakeLevelRefusal(CPropExchange* px, LPCSTR name, T& level)
{
    if (px->IsLoading() && px->LastPropRefused()) {
        Trace("pellinx", "%s: the stored level is no number: no write", name);
        level = T(kWriteLevelNoNumber);
    } else if (px->IsLoading() && !WriteLevelTaken(level)) {
        Trace("pellinx", "%s: the stored level %ld is reached by no access level: no write", name, long(level));
    }
}

} // namespace

void ExchangeWriteLevel(CPropExchange* px, LPCSTR name, LONG& level, LONG defaultValue)
{
    PX_Long(px, name, level, defaultValue);
    TakeLevelRefusal(px, name, level);
}

void ExchangeWriteLevel(CPropExchange* px, LPCSTR name, SHORT& level)
{
    PX_Short(px, name, level);
    TakeLevelRefusal(px, name, level);
}

CString WriteLevelStoredText(LONG level)
{
    // The no-number level gets its own text rather than its numeric value.
    if (level == kWriteLevelNoNumber)
        return LoadResString(IDS_WRITE_LEVEL_NO_LEVEL);
    return FormatResourceMessage(IDS_WRITE_LEVEL_STORED, long(level));
}

void ThrowWriteLevelRefused(LONG writeLevel)
{
    // A level that no access level reaches is reported by its stored text alone, without the
    // engine's current level.
    if (!WriteLevelTaken(writeLevel))
        throw CDispatchErrorException(CTL_E_PERMISSIONDENIED, WriteLevelStoredText(writeLevel));
    // Otherwise the message names both the level the write needs and the engine's current access
    // level.
    const long level = long(GetCommEngine().GetAccessLevel());
    throw CDispatchErrorException(CTL_E_PERMISSIONDENIED,
                                  FormatResourceMessage(IDS_WRITE_LEVEL_REFUSED, long(writeLevel), level));
}
