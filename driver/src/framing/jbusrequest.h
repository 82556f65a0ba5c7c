// The request exchange inside the driver: every request of every export goes through
// JBusRequest, which frames it for the handle's transport, sends it, and receives and
// checks its reply with that transport's retry rules.
#pragma once

#include "base/wintypes.h"
#include "pellin.h"

#include <array>
#include <cstddef>

constexpr int kDefaultRetries = 6;
constexpr int kMaxRetries = 15;
// The retries argument of JBusRequest: the process-wide count (PellinSetNumberOfRetries).
constexpr int kProcessRetries = 0;
// The retries argument for a request that must reach the unit at most once (a write that is
// a command to the plant): one sending on every transport, no second one after a reconnect.
constexpr int kSingleAttempt = 0x10000;
constexpr DWORD kMaxGlobalInterFrameGap = 5000;

// The process-wide count of attempts per request.
int ProcessRetries();

// What a reply must carry beside its station and function to answer this request and no
// other (an exception reply answers any): so that a late reply to an earlier request is
// never taken for this one's.
struct CReplyCheck
{
    // The byte count at offset 2 of a counted reply; -1: any.
    int byteCount = -1;
    // How many bytes of the request from offset 2 on the reply repeats (a write's address
    // and value or count); 0: none.
    uint8_t echoLength = 0;
};

// Sends one request: station, function, data and two bytes of room for the CRC, which the
// driver fills in (requestLength counts them; at most PELLIN_MAX_REQUEST bytes come before
// them). On success the checked reply, from its station byte and with two CRC bytes, is in
// reply and its length in *replyLength. retries: 1 to kMaxRetries attempts for this call
// only, kProcessRetries, or kSingleAttempt. flags nonzero checks the carrier of a serial
// line before each attempt. check: what the reply must carry to answer this request. Returns
// FALSE with the last error set; never throws.
//
// The reply buffer must hold PELLIN_MAX_REPLY bytes: arrays are checked when compiled;
// JBusRequestTo takes a pointer and its capacity and refuses a smaller buffer before
// anything is sent.
BOOL JBusRequestTo(HANDLE handle, BYTE* request, DWORD requestLength, BYTE* reply, size_t replyCapacity,
                   DWORD* replyLength, DWORD flags, int retries = kProcessRetries,
                   const CReplyCheck& check = {});

template <size_t N>
BOOL JBusRequest(HANDLE handle, BYTE* request, DWORD requestLength, BYTE (&reply)[N], DWORD* replyLength,
                 DWORD flags, int retries = kProcessRetries)
{
    static_assert(N >= PELLIN_MAX_REPLY, "a reply buffer holds PELLIN_MAX_REPLY bytes");
    return JBusRequestTo(handle, request, requestLength, reply, N, replyLength, flags, retries);
}

template <size_t N>
BOOL JBusRequest(HANDLE handle, BYTE* request, DWORD requestLength, std::array<BYTE, N>& reply,
                 DWORD* replyLength, DWORD flags, int retries = kProcessRetries)
{
    static_assert(N >= PELLIN_MAX_REPLY, "a reply buffer holds PELLIN_MAX_REPLY bytes");
    return JBusRequestTo(handle, request, requestLength, reply.data(), N, replyLength, flags, retries);
}
