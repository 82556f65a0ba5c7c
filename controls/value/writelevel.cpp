#include "value/writelevel.h"

#include "framework/engine.h"

#include "com/dispatcherror.h"
#include "resstring.h"

void ThrowWriteLevelRefused(LONG writeLevel)
{
    const long level = long(GetCommEngine().GetAccessLevel());
    throw CDispatchErrorException(HRESULT(0x800A0046),
                                  FormatResourceMessage(IDS_WRITE_LEVEL_REFUSED, long(writeLevel), level));
}
