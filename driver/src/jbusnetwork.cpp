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

DWORD DefiniteError(DWORD fallback)
{
    DWORD code = GetLastError();
    return code ? code : fallback;
}

// The socket input a late reply left is dropped before the request goes out; a host's
// table carries the frame itself.
void WriteNetworkFrame(HANDLE handle, bool alternate, const PellinAlternateCommAPI& table,
                       LPOVERLAPPED overlapped, const BYTE* buffer, DWORD count)
{
    if (alternate) {
        WriteThroughTable(table, handle, overlapped, buffer, count);
        return;
    }
    DiscardSocketInput(handle);
    SendToSocketEntry(handle, buffer, static_cast<int>(count));
}

// Reconnects after a failed Modbus/TCP exchange; a failure ends the request with the
// reconnect's code. Inside a re-logon nothing is reconnected: the failure is final.
void ReconnectOrThrow(HANDLE handle, DWORD failure)
{
    if (InsideRelogon())
        throw CNonRecoverableError(failure);
    if (ReconnectSocket(handle, true) == INVALID_SOCKET)
        throw CNonRecoverableError(DefiniteError(PELLIN_ERR_COMMUNICATION));
}

} // namespace

// ---- Modbus/TCP ----

CJBusContextTCP::CJBusContextTCP(HANDLE handle, BYTE* request, DWORD requestLength)
    : CJBusContext(handle, request, requestLength, 1)
{
    if (!m_reader)
        m_reader = std::make_unique<CSocketMultiRead>(handle);
}

void CJBusContextTCP::Write(const BYTE* buffer, DWORD count)
{
    WriteNetworkFrame(m_handle, m_alternate, m_table, m_overlapped, buffer, count);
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
        ReconnectOrThrow(m_handle, PELLIN_ERR_COMMUNICATION);
        throw CNonRecoverableError(PELLIN_ERR_COMMUNICATION);
    }
    ReadReply();
    const WORD announced = static_cast<WORD>(header[4] << 8 | header[5]);
    if (announced != m_replyLength) {
        WriteDiagnosticLog(1, "TCP header length %d does not match the reply (%d bytes), (hFile=0x%X)",
                           announced, static_cast<int>(m_replyLength), LogHandle(m_handle));
        throw CRecoverableError(PELLIN_ERR_COMMUNICATION);
    }
    CheckModbusException();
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
        ReconnectOrThrow(m_handle, e.Code());
    }
    try {
        ExchangeOnce();
    } catch (const CRecoverableError& e) {
        throw CNonRecoverableError(e.Code());
    }
}

// ---- RTU over TCP or UDP ----

CJBusContextRTUOverNetwork::CJBusContextRTUOverNetwork(HANDLE handle, BYTE* request, DWORD requestLength,
                                                       int attempts, bool udp)
    : CJBusContext(handle, request, requestLength, attempts)
{
    if (!m_reader)
        m_reader = std::make_unique<CNetworkMultiRead>(handle, udp);
}

void CJBusContextRTUOverNetwork::Write(const BYTE* buffer, DWORD count)
{
    WriteNetworkFrame(m_handle, m_alternate, m_table, m_overlapped, buffer, count);
}

void CJBusContextRTUOverNetwork::Exchange()
{
    FillRequestCrc();
    DWORD kept = PELLIN_ERR_COMMUNICATION;
    for (int attempt = 0; attempt < m_attempts; ++attempt) {
        try {
            Write(m_request, m_requestLength);
            ReadReply();
            CheckCrc();
            CheckModbusException();
            return;
        } catch (const CRecoverableError& e) {
            // A reply of another station or function too: no flush here, the next write
            // drops what is left on the socket.
            kept = e.Code();
        }
    }
    throw CNonRecoverableError(kept);
}
