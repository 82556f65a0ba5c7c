// Modbus/TCP frames, and RTU frames over TCP or UDP.
#include "commerror.h"
#include "commio.h"
#include "connections.h"
#include "diaglog.h"
#include "jbuscontext.h"
#include "jbuscrc.h"

#include "base/lasterror.h"

#include <cstring>

namespace {

constexpr DWORD kMbapHeader = 6;
// A unit's reply may come in pieces at the pace of the line behind a gateway: a 9600-baud
// byte takes little more than a millisecond.
constexpr DWORD kNetworkMicrosPerByte = 1000;
// Reply time-out of a socket whose time-out was never set through the driver.
constexpr DWORD kUnsetSocketTimeout = 5000;

DWORD DefiniteError(DWORD fallback)
{
    DWORD code = GetLastError();
    return code ? code : fallback;
}

DWORD SocketTimeout(const CSocketLease& lease)
{
    if (lease.Timeout() > 0)
        return lease.Timeout();
    DWORD own = 0;
    int length = sizeof own;
    if (WsaGetSockOpt(lease.Socket(), SOL_SOCKET, SO_RCVTIMEO, &own, &length) == 0 && own > 0)
        return own;
    return kUnsetSocketTimeout;
}

// The socket input a late reply left is dropped before the request goes out; a host's
// table carries the frame itself.
void WriteNetworkFrame(const CSocketLease& lease, bool alternate, const PellinAlternateCommAPI& table,
                       LPOVERLAPPED overlapped, const BYTE* buffer, DWORD count)
{
    if (alternate) {
        WriteThroughTable(table, lease.Handle(), overlapped, buffer, count);
        return;
    }
    DiscardSocketInput(lease);
    SendToSocket(lease, buffer, static_cast<int>(count));
}

// Reconnects a socket whose stream lost its step; a failure ends the request with the
// reconnect's code. Inside a re-logon nothing is reconnected: the failure is final.
void ReconnectOrThrow(CSocketLease& lease, DWORD failure)
{
    if (InsideRelogon())
        throw CNonRecoverableError(failure);
    if (ReconnectSocket(lease.Handle(), true) == INVALID_SOCKET)
        throw CNonRecoverableError(DefiniteError(PELLIN_ERR_COMMUNICATION));
    lease.Refresh();
}

} // namespace

// ---- Modbus/TCP ----

CJBusContextTCP::CJBusContextTCP(std::unique_ptr<CSocketLease> lease, BYTE* request, DWORD requestLength,
                                 const CReplyCheck& check, bool once)
    : CJBusContext(lease->Handle(), request, requestLength, 1, check), m_lease(std::move(lease)), m_once(once)
{
    if (!m_reader)
        m_reader = std::make_unique<CSocketMultiRead>(*m_lease);
    // Replies are matched by transaction id: nothing is ever drained here.
    SetTiming(SocketTimeout(*m_lease), kNetworkMicrosPerByte, 0);
}

// The reader refers to the lease: it goes first.
CJBusContextTCP::~CJBusContextTCP()
{
    m_reader.reset();
}

void CJBusContextTCP::Write(const BYTE* buffer, DWORD count)
{
    WriteNetworkFrame(*m_lease, m_alternate, m_table, m_overlapped, buffer, count);
}

void CJBusContextTCP::ExchangeOnce()
{
    const DWORD length = m_requestLength - 2;
    const WORD id = NextTransactionId();
    // Header and request in one send: one segment, no wait for the peer's acknowledgement.
    BYTE frame[kMbapHeader + PELLIN_MAX_REQUEST];
    frame[0] = static_cast<BYTE>(id >> 8);
    frame[1] = static_cast<BYTE>(id & 0xFF);
    frame[2] = 0;
    frame[3] = 0;
    frame[4] = 0;
    frame[5] = static_cast<BYTE>(length);
    std::memcpy(frame + kMbapHeader, m_request, length);
    Write(frame, kMbapHeader + length);
    BeginAttempt(kMbapHeader + 3);

    BYTE header[kMbapHeader];
    Read(header, kMbapHeader);
    const WORD replyId = static_cast<WORD>(header[0] << 8 | header[1]);
    // A reply with identifier 0 is taken as ours: some units never fill it in.
    if (replyId != 0 && replyId != id) {
        WriteDiagnosticLog(1,
                           "TCP transaction ID mismatch, (hFile=0x%X, request transaction ID 0x%d, "
                           "transaction ID 0x%d)",
                           LogHandle(m_handle), id, replyId);
        // What is still on the way belongs to another request: start afresh.
        ReconnectOrThrow(*m_lease, PELLIN_ERR_COMMUNICATION);
        throw CNonRecoverableError(PELLIN_ERR_COMMUNICATION);
    }
    ReadReply(kMbapHeader);
    const WORD announced = static_cast<WORD>(header[4] << 8 | header[5]);
    if (announced != m_replyLength) {
        WriteDiagnosticLog(1, "TCP header length %d does not match the reply (%d bytes), (hFile=0x%X)",
                           announced, static_cast<int>(m_replyLength), LogHandle(m_handle));
        throw CRecoverableError(PELLIN_ERR_COMMUNICATION);
    }
    CheckModbusException();
    CheckAnswersRequest();
    // Callers see the same bytes on every transport: the reply with its CRC.
    WORD crc = ComputeJBusCrc(m_reply, m_replyLength);
    m_reply[m_replyLength] = static_cast<BYTE>(crc & 0xFF);
    m_reply[m_replyLength + 1] = static_cast<BYTE>(crc >> 8);
}

void CJBusContextTCP::Exchange()
{
    try {
        ExchangeOnce();
        return;
    } catch (const CRecoverableError& e) {
        // The connection is replaced either way: a late reply must not meet the next request.
        ReconnectOrThrow(*m_lease, e.Code());
        if (m_once)
            throw CNonRecoverableError(e.Code());
    }
    try {
        ExchangeOnce();
    } catch (const CRecoverableError& e) {
        throw CNonRecoverableError(e.Code());
    }
}

// ---- RTU over TCP or UDP ----

CJBusContextRTUOverNetwork::CJBusContextRTUOverNetwork(std::unique_ptr<CSocketLease> lease, BYTE* request,
                                                       DWORD requestLength, int attempts, bool udp,
                                                       const CReplyCheck& check)
    : CJBusContext(lease->Handle(), request, requestLength, attempts, check), m_lease(std::move(lease)),
      m_udp(udp)
{
    if (!m_reader)
        m_reader = std::make_unique<CNetworkMultiRead>(*m_lease, udp);
    // The line behind a gateway is unknown: the exchange's floor is its silence.
    SetTiming(SocketTimeout(*m_lease), kNetworkMicrosPerByte, 0);
}

CJBusContextRTUOverNetwork::~CJBusContextRTUOverNetwork()
{
    m_reader.reset();
}

void CJBusContextRTUOverNetwork::Write(const BYTE* buffer, DWORD count)
{
    WriteNetworkFrame(*m_lease, m_alternate, m_table, m_overlapped, buffer, count);
}

void CJBusContextRTUOverNetwork::Resynchronise()
{
    // A host's table carries the frames, and datagrams come whole: only a stream can be out
    // of step.
    if (m_alternate || m_udp)
        return;
    // The rest of a lost reply would be read as the start of the next one: a new
    // connection starts clean.
    WriteDiagnosticLog(2, "Reconnecting to get the stream back in step (hFile=0x%X)", LogHandle(m_handle));
    ReconnectOrThrow(*m_lease, PELLIN_ERR_DISCONNECTED);
}

void CJBusContextRTUOverNetwork::Attempts()
{
    DWORD kept = PELLIN_ERR_COMMUNICATION;
    for (int attempt = 0; attempt < m_attempts; ++attempt) {
        try {
            Write(m_request, m_requestLength);
            BeginAttempt(4);
            ReadReply();
            CheckCrc();
            CheckModbusException();
            CheckAnswersRequest();
            return;
        } catch (const CRecoverableError& e) {
            // A reply of another station or function too: the next write drops what is
            // left on the socket, and a stream out of step is reconnected first.
            kept = e.Code();
            MarkIrregular();
            if (!m_udp && attempt + 1 < m_attempts)
                Resynchronise();
        }
    }
    throw CNonRecoverableError(kept);
}

void CJBusContextRTUOverNetwork::Exchange()
{
    FillRequestCrc();
    try {
        Attempts();
    } catch (const CCommError&) {
        if (Irregular()) {
            try {
                Resynchronise();
                DrainOwedReplies();
            } catch (const CCommError&) {
                // The request's own failure is what the caller hears about.
            }
        }
        throw;
    }
    // A stream was reconnected after each irregular attempt that had a successor; what the
    // gateway still passes on, on either carrier, is drained once, at the end.
    if (Irregular())
        DrainOwedReplies();
}
