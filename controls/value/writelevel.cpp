#include "value/writelevel.h"

#include "framework/basectrl.h"
#include "framework/engine.h"

#include "com/dispatcherror.h"
#include "resstring.h"

void ThrowWriteLevelRefused(LONG writeLevel)
{
    const long level = long(GetCommEngine().GetAccessLevel());
    throw CDispatchErrorException(CTL_E_PERMISSIONDENIED,
                                  FormatResourceMessage(IDS_WRITE_LEVEL_REFUSED, long(writeLevel), level));
}
