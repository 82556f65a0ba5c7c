// The readers, what every context shares (gap, reply reading and checks), the choice of a
// context for a handle, and the process-wide values of the exchanges.
#include "jbuscontext.h"

#include "commerror.h"
#include "commio.h"
#include "connections.h"
#include "diaglog.h"
#include "filecontext.h"
#include "jbuscrc.h"
#include "replylength.h"

#include "base/lasterror.h"
#include "base/timebase.h"

#include <algorithm>
#include <atomic>

namespace {

// The Modbus/TCP transaction counter is shared by every context in the process; it wraps at 65536,
// and NextTransactionId never hands out 0.
std::atomic<uint16_t> g_transactionId{0};
// The process-wide gap in milliseconds, used only by requests whose handle has no file context; 0
// turns the wait off.
std::atomic<DWORD> g_globalGap{0};
// Monotonic milliseconds before which the next request without a file context may not start.
std::atomic<ULONGLONG> g_nextStart{0};

// These codes mean the connection itself is gone; they become a disconnection rather than a
// generic communication error.
bool IsDisconnection(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET ||
           error == WSAENOTCONN || error == WSAESHUTDOWN;
}

// What a failed socket receive means to every RTU-over-network and Modbus/TCP read alike,
// but for the time-out.
[[noreturn]] void ThrowReceiveFailure(int error, bool timeoutIsFinal)
{
    // A time-out is final for RTU-over-network readers, which pass true, and worth another attempt
    // for Modbus/TCP readers, which pass false.
    if (error == WSAETIMEDOUT) {
        if (timeoutIsFinal)
            throw CNonRecoverableError(WSAETIMEDOUT);
        throw CRecoverableError(WSAETIMEDOUT);
    }
    if (IsDisconnection(error))
        throw CRecoverableError(PELLIN_ERR_DISCONNECTED);
    // Any other socket error keeps its own code; an error of 0 falls back to the generic
    // communication error.
    throw CRecoverableError(error ? static_cast<DWORD>(error) : PELLIN_ERR_COMMUNICATION);
}

// Waits out what is left of the gap, counted from the end of the last request (NoteRequestEnd) or
// from when the gap was set.
void WaitGlobalInterFrameGap()
{
    DWORD gap = g_globalGap.load();
    if (gap == 0)
        return;
    // For example, with a gap of 50, due 1000 and now 980, it sleeps 20; had due been 1200, the
    // sleep would still be capped at 50.
    ULONGLONG due = g_nextStart.load();
    ULONGLONG now = GetTickCount64();
    // Never more than the gap, whatever the recorded tick says.
    if (now < due)
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(due - now, gap)));
}

} // namespace

// ---- Readers ----

void CJBusMultiRead::ReadAll(BYTE* buffer, DWORD count)
{
    // Loops until exactly count bytes are in, so a reply arriving in several pieces is still read
    // whole.
    DWORD done = 0;
    while (done < count) {
        DWORD got = ReadSome(buffer + done, count - done);
        // A read that brings nothing ends the attempt rather than looping for ever.
        if (got == 0)
            throw CRecoverableError(PELLIN_ERR_COMMUNICATION);
        // The min keeps done from passing count if a reader reports more bytes than it was asked
        // for.
        done += std::min(got, count - done);
    }
}

DWORD CSerialMultiRead::ReadSome(BYTE* buffer, DWORD maximum)
{
    // An overlapped read that completes with 0 bytes is started once more; a second 0 is returned,
    // and ReadAll treats it as a failure.
    DWORD got = ReadFromFile(m_file, m_context, buffer, maximum);
    if (got == 0 && m_context && m_context->Overlapped()) {
        WriteDiagnosticLog(
            2,
            "Pellin : WaitForFileOverlappedOperation hFile=0x%X, operation finished but 0 bytes "
            "treated... we re-engage a read",
            LogHandle(m_file));
        got = ReadFromFile(m_file, m_context, buffer, maximum);
    }
    return got;
}

DWORD CSocketMultiRead::ReadSome(BYTE* buffer, DWORD maximum)
{
    int received = ReceiveFromSocketEntry(m_handle, buffer, static_cast<int>(maximum));
    if (received > 0)
        return static_cast<DWORD>(received);
    // A stream receive of 0 means the peer closed the connection.
    if (received == 0)
        throw CRecoverableError(PELLIN_ERR_DISCONNECTED);
    ThrowReceiveFailure(WSAGetLastError(), false);
}

DWORD CNetworkMultiRead::ReadSome(BYTE* buffer, DWORD maximum)
{
    // UDP receives one whole datagram per call; TCP receives whatever part of the stream has
    // arrived.
    int received = m_udp ? ReceiveDatagramFromSocketEntry(m_handle, buffer, static_cast<int>(maximum))
                         : ReceiveFromSocketEntry(m_handle, buffer, static_cast<int>(maximum));
    // The socket error is taken before the diagnostic log is written, so nothing the log call does
    // can replace it.
    int error = received < 0 ? WSAGetLastError() : 0;
    WriteDiagnosticLog(2, "Read -> %d bytes (toread=%d)\n", received, static_cast<int>(maximum));
    if (received > 0)
        return static_cast<DWORD>(received);
    // An empty datagram is no end of a connection, only no reply.
    if (received == 0)
        throw CRecoverableError(m_udp ? PELLIN_ERR_COMMUNICATION : PELLIN_ERR_DISCONNECTED);
    ThrowReceiveFailure(error, true);
}

DWORD CAlternateMultiRead::ReadSome(BYTE* buffer, DWORD maximum)
{
    return ReadThroughTable(m_table, m_handle, m_overlapped, buffer, maximum);
}

// ---- CJBusContext ----

CJBusContext::CJBusContext(HANDLE handle, BYTE* request, DWORD requestLength, int attempts)
    : m_handle(handle), m_request(request), m_requestLength(requestLength), m_attempts(attempts)
{
    // The file context supplies the overlapped structure and its own gap; a handle without one
    // uses the process-wide gap.
    m_context = FindFileContext(handle);
    if (m_context)
        m_overlapped = m_context->Overlapped();
    // One request uses one table from start to end, whatever a host installs meanwhile.
    m_alternate = GetAlternateCommApi(m_table);
    if (m_alternate)
        m_reader = std::make_unique<CAlternateMultiRead>(m_table, handle, m_overlapped);
    // The gap is waited out here in the constructor, so it always comes before the request is
    // written.
    if (m_context)
        m_context->WaitInterFrameGap();
    else
        WaitGlobalInterFrameGap();
}

CJBusContext::~CJBusContext() = default;

void CJBusContext::Read(BYTE* buffer, DWORD count)
{
    m_reader->ReadAll(buffer, count);
}

void CJBusContext::FillRequestCrc()
{
    // The last two request bytes are room for the CRC: an 8-byte request has its CRC computed over
    // bytes 0 to 5 and written to 6 and 7, low byte first.
    DWORD ahead = m_requestLength - 2;
    WORD crc = ComputeJBusCrc(m_request, ahead);
    m_request[ahead] = static_cast<BYTE>(crc & 0xFF);
    m_request[ahead + 1] = static_cast<BYTE>(crc >> 8);
}

void CJBusContext::ReadReply()
{
    // Reset first, so a failed read leaves no stale length behind.
    m_replyLength = 0;
    Read(m_reply, 2);
    BYTE station = m_reply[0];
    BYTE function = m_reply[1];
    // A broadcast is answered by whoever is there; a reply of station 0 is taken as ours.
    if (station != m_request[0] && station != 0 && m_request[0] != 0) {
        WriteDiagnosticLog(2, "Bad request (station)");
        throw CBadPartialReply(PELLIN_ERR_COMMUNICATION);
    }
    // The exception bit 0x80 is masked, so 0x83 still answers a request of function 0x03;
    // CheckModbusException deals with it later.
    if ((function & 0x7F) != (m_request[1] & 0x7F)) {
        WriteDiagnosticLog(2, "Bad request (function)");
        throw CBadPartialReply(PELLIN_ERR_COMMUNICATION);
    }
    // Only a normal reply to a function that has a sub-function repeats it; an exception reply
    // does not.
    const bool subFunction = !(function & 0x80) && jbus::HasSubFunction(function);
    size_t have = 2;
    for (;;) {
        // NextReplyRead decides from the bytes held so far whether the reply is complete or
        // malformed, or how many more bytes to read, so nothing past the reply is consumed.
        jbus::CReplyProgress progress = jbus::NextReplyRead(m_reply, have);
        if (progress.state == jbus::ReplyState::Complete) {
            m_replyLength = static_cast<DWORD>(progress.length);
            return;
        }
        if (progress.state == jbus::ReplyState::Malformed) {
            WriteDiagnosticLog(2, "Bad reply length (function 0x%02X)", function);
            throw CBadPartialReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        }
        // The table keeps every reply within kMaxReplyLength: the buffer holds it and its CRC.
        Read(m_reply + have, static_cast<DWORD>(progress.more));
        have += progress.more;
        // The sub-function is compared as soon as its byte is in, so a reply meant for another
        // sub-function fails before the rest of it is read.
        if (subFunction && have > jbus::kSubFunctionAt &&
            m_reply[jbus::kSubFunctionAt] != m_request[jbus::kSubFunctionAt]) {
            WriteDiagnosticLog(2, "Bad request (sub-function)");
            throw CBadPartialReply(PELLIN_ERR_COMMUNICATION);
        }
    }
}

void CJBusContext::CheckCrc()
{
    // m_replyLength excludes the CRC; its two bytes are read separately, directly after the body.
    Read(m_reply + m_replyLength, 2);
    WORD crc = ComputeJBusCrc(m_reply, m_replyLength);
    if (m_reply[m_replyLength] != (crc & 0xFF) || m_reply[m_replyLength + 1] != (crc >> 8)) {
        WriteDiagnosticLog(1, "PellinJBusRequest : bad CRC (hFile=0x%X)", LogHandle(m_handle));
        throw CRecoverableError(PELLIN_ERR_COMMUNICATION);
    }
}

void CJBusContext::CheckModbusException()
{
    if (!(m_reply[1] & 0x80))
        return;
    WriteDiagnosticLog(1, "Modbus : Device reported exception %d", m_reply[2]);
    // The unit's exception code is OR'd into the error; exception 2, for example, gives
    // PELLIN_ERR_COMMUNICATION | 2. A non-recoverable error means it is not retried.
    throw CNonRecoverableError(PELLIN_ERR_COMMUNICATION | m_reply[2]);
}

// ---- Choosing a context ----

std::unique_ptr<CJBusContext> CreateJBusContext(HANDLE handle, BYTE* request, DWORD requestLength,
                                                int attempts, bool carrierCheck)
{
    // Any handle that is not a socket is treated as a serial or modem line.
    if (!IsSocketHandle(handle))
        return std::make_unique<CJBusContextSerial>(handle, request, requestLength, attempts, carrierCheck);
    SocketEntryView view;
    if (!ReadSocketEntry(handle, view) || view.socket == INVALID_SOCKET)
        throw CNonRecoverableError(ERROR_INVALID_HANDLE);
    // The socket's kind chooses the framing; RTU over TCP and RTU over UDP share one context and
    // differ only by its flag.
    switch (view.kind) {
    case PELLIN_SOCKET_MODBUS_TCP:
        return std::make_unique<CJBusContextTCP>(handle, request, requestLength);
    case PELLIN_SOCKET_RTU_TCP:
        return std::make_unique<CJBusContextRTUOverNetwork>(handle, request, requestLength, attempts, false);
    case PELLIN_SOCKET_RTU_UDP:
        return std::make_unique<CJBusContextRTUOverNetwork>(handle, request, requestLength, attempts, true);
    default:
        throw CNonRecoverableError(PELLIN_ERR_INVALID_DEVICE_TYPE);
    }
}

// ---- Process-wide values ----

WORD NextTransactionId()
{
    for (;;) {
        // fetch_add returns the old value, so adding 1 gives this call's id; after 65535 the
        // result is 0, which is skipped, and the next id is 1.
        uint16_t id = static_cast<uint16_t>(g_transactionId.fetch_add(1) + 1);
        if (id != 0)
            return id;
    }
}

DWORD GlobalInterFrameGap()
{
    return g_globalGap.load();
}

DWORD ExchangeGlobalInterFrameGap(DWORD milliseconds)
{
    DWORD previous = g_globalGap.exchange(milliseconds);
    // Setting the gap also restarts the wait, so the next request waits the new gap counted from
    // now.
    g_nextStart.store(GetTickCount64() + milliseconds);
    return previous;
}

void NoteRequestEnd()
{
    // Called at the end of each request, whatever its outcome; with a gap of 0 nothing is
    // recorded.
    DWORD gap = g_globalGap.load();
    if (gap)
        g_nextStart.store(GetTickCount64() + gap);
}
