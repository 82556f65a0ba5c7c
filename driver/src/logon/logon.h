// Logging on to a unit inside the driver: the core that every logon export, the secured
// logon, the slave detection and the socket re-logon share, and the logon with the kept
// credentials that other areas of the driver use to learn a unit's station and type.
#pragma once

#include "base/wintypes.h"
#include "deviceinfo.h"
#include "jbusrequest.h"
#include "logonframes.h"
#include "pellin.h"

#include <string_view>

namespace logon {

// The low bits of a mode.
inline uint32_t ModeOf(uint32_t mode)
{
    return mode & ~PELLIN_LOGON_HELD_REPLY;
}
inline bool IsHeldReply(uint32_t mode)
{
    return (mode & PELLIN_LOGON_HELD_REPLY) != 0;
}
// Refuses (PELLIN_ERR_INVALID_ARGUMENT) a mode other than 0 to 3, or a held reply with a
// mode other than 2 and 3.
void CheckMode(uint32_t mode);

struct CLogonCall
{
    HANDLE handle = nullptr; // with PELLIN_LOGON_HELD_REPLY: the reply held
    uint8_t station = 0;
    CUnitPassword password;
    uint16_t accessCode = 0;
    uint32_t mode = PELLIN_LOGON_INFO;
    DWORD flags = 0;
    int retries = kProcessRetries; // for the requests of this call only
};

CLogonCall MakeCall(HANDLE handle, uint8_t station, CUnitPassword password, uint16_t accessCode,
                    uint32_t mode, DWORD flags);

// The preset size of a long record: 116 or 64, else PELLIN_ERR_INVALID_ARGUMENT (null too).
uint32_t CheckedLongRecordSize(const PellinQuorixInfo* record);

struct CLogonOutcome
{
    // Mode 3: only info.station means something.
    bool stationOnly = false;
    CLogonReply reply;
};

// One logon (or, mode 3, the station search) with everything a logon keeps: the shared
// section's credentials (mode 1), its secured-logon flag (replies of version 2) and the
// socket entry's credentials (modes 0 and 1 answered in version 2). longRecord: the fields of
// the 116-byte record are wanted. Throws the failure kinds with their codes.
CLogonOutcome RunLogon(const CLogonCall& call, bool longRecord);

// Sends a frame of the logon family and gives its checked reply; throws the exchange's
// failure with its code. flags nonzero checks a serial line's carrier.
tags::CReplyFrame ExchangeLogonFrame(HANDLE handle, tags::CRequestFrame& frame, DWORD flags, int retries);

// The credentials of the shared section as the unit receives them.
CUnitPassword SharedPassword();
uint16_t SharedAccessCode();
// Keeps a password and an access code in the shared section (PellinSetLoginInfoA).
void KeepSharedCredentials(const CUnitPassword& password, uint16_t accessCode);

} // namespace logon

// A logon with the credentials kept in the shared section, sending exactly the bytes that
// were kept; the other areas use it to learn a unit's station and device type (mode 2).
// Returns FALSE with the last error set.
BOOL LogonWithSharedCredentials(HANDLE handle, BYTE station, DWORD mode, PellinQuorixInfoShort* record,
                                DWORD flags);

// Installs the re-logon of socket reconnects (from the library's attach).
void LogonAttach();
