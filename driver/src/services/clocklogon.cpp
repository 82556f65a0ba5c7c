// The logon through which the clock learns a unit's device type and station.
#include "clock.h"

#include "base/lasterror.h"
#include "commerror.h"
#include "logon.h"

namespace unitclock {

CUnitIdentity LearnUnitByLogon(HANDLE handle, uint8_t station, DWORD flags)
{
    PellinQuorixInfoShort info{};
    // A unit answers the station probe sent to all, but not a logon sent to all: find it first.
    if (station == 0) {
        if (!LogonWithSharedCredentials(handle, 0, PELLIN_LOGON_FIND_STATION, &info, flags))
            throw CNonRecoverableError(GetLastError());
        station = info.station;
        if (station == 0)
            throw CNonRecoverableError(PELLIN_ERR_COMMUNICATION);
    }
    if (!LogonWithSharedCredentials(handle, station, PELLIN_LOGON_INFO, &info, flags))
        throw CNonRecoverableError(GetLastError());
    return {info.deviceType, info.station ? info.station : station};
}

} // namespace unitclock
