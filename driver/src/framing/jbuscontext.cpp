// The readers, what every context shares (gap, deadlines, reply reading and checks), the
// choice of a context for a handle, and the process-wide values of the exchanges.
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
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace {

std::atomic<uint16_t> g_transactionCount{0};
std::atomic<DWORD> g_globalGap{0};
// Monotonic milliseconds before which the next request without a file context may not start.
std::atomic<ULONGLONG> g_nextStart{0};

// A line still talking this many reply time-outs after its owed replies were due is not
// back in step: a peer that never stops talking cannot hold the request.
constexpr DWORD kDrainBoundTimeouts = 4;
// The least silence taken for the end of what a peer sends, whatever the line's rate: what
// the system's scheduling and a USB adapter's latency make of a byte's spacing.
constexpr DWORD kMinSilence = 20;

bool IsDisconnection(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET ||
           error == WSAENOTCONN || error == WSAESHUTDOWN;
}

// What a failed socket receive means to every RTU-over-network and Modbus/TCP read alike,
// but for the time-out.
[[noreturn]] void ThrowReceiveFailure(int error)
{
    if (IsDisconnection(error))
        throw CRecoverableError(PELLIN_ERR_DISCONNECTED);
    throw CRecoverableError(error ? static_cast<DWORD>(error) : PELLIN_ERR_COMMUNICATION);
}

void WaitGlobalInterFrameGap()
{
    DWORD gap = g_globalGap.load();
    if (gap == 0)
        return;
    ULONGLONG due = g_nextStart.load();
    ULONGLONG now = GetTickCount64();
    // Never more than the gap, whatever the recorded tick says.
    if (now < due)
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(due - now, gap)));
}

uint16_t RandomTransactionStart()
{
    std::random_device device;
    return static_cast<uint16_t>(device());
}

} // namespace

// ---- Readers ----

CSerialMultiRead::CSerialMultiRead(HANDLE file, CFileContext* context) : m_file(file), m_context(context)
{
    m_hold = HoldFileDescriptor(file, m_fd);
}

CSerialMultiRead::~CSerialMultiRead() = default;

DWORD CSerialMultiRead::ReadSome(BYTE* buffer, DWORD needed, DWORD maximum, ULONGLONG deadline)
{
    if (m_fd < 0)
        return ReadFromFile(m_file, m_context, buffer, needed);
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return 0;
        pollfd ready{m_fd, POLLIN, 0};
        int rc = poll(&ready, 1, static_cast<int>(std::min<ULONGLONG>(deadline - now, INT_MAX)));
        if (rc < 0 && errno != EINTR)
            return 0;
        if (rc <= 0)
            continue;
        ssize_t n = read(m_fd, buffer, maximum);
        if (n > 0)
            return static_cast<DWORD>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Readable yet nothing to read: a line that hung up. Nothing will come in time.
        return 0;
    }
}

void CSerialMultiRead::ThrowTimeout() const
{
    throw CRecoverableError(PELLIN_ERR_COMMUNICATION);
}

DWORD CSocketMultiRead::ReadSome(BYTE* buffer, DWORD, DWORD maximum, ULONGLONG deadline)
{
    int received = ReceiveFromSocket(m_lease, buffer, static_cast<int>(maximum), deadline);
    if (received > 0)
        return static_cast<DWORD>(received);
    if (received == 0)
        throw CRecoverableError(PELLIN_ERR_DISCONNECTED);
    int error = WSAGetLastError();
    if (error == WSAETIMEDOUT)
        return 0;
    ThrowReceiveFailure(error);
}

void CSocketMultiRead::ThrowTimeout() const
{
    throw CRecoverableError(WSAETIMEDOUT);
}

DWORD CNetworkMultiRead::ReadSome(BYTE* buffer, DWORD needed, DWORD maximum, ULONGLONG deadline)
{
    int received = m_udp ? ReceiveDatagram(m_lease, buffer, static_cast<int>(maximum), deadline)
                         : ReceiveFromSocket(m_lease, buffer, static_cast<int>(maximum), deadline);
    int error = received < 0 ? WSAGetLastError() : 0;
    WriteDiagnosticLog(2, "Read -> %d bytes (toread=%d)\n", received, static_cast<int>(needed));
    if (received > 0)
        return static_cast<DWORD>(received);
    // An empty datagram is no end of a connection, only no reply.
    if (received == 0)
        throw CRecoverableError(m_udp ? PELLIN_ERR_COMMUNICATION : PELLIN_ERR_DISCONNECTED);
    if (error == WSAETIMEDOUT)
        return 0;
    ThrowReceiveFailure(error);
}

void CNetworkMultiRead::ThrowTimeout() const
{
    throw CNonRecoverableError(WSAETIMEDOUT);
}

DWORD CAlternateMultiRead::ReadSome(BYTE* buffer, DWORD needed, DWORD, ULONGLONG)
{
    return ReadThroughTable(m_table, m_handle, m_overlapped, buffer, needed);
}

void CAlternateMultiRead::ThrowTimeout() const
{
    throw CRecoverableError(PELLIN_ERR_COMMUNICATION);
}

// ---- CJBusContext ----

CJBusContext::CJBusContext(HANDLE handle, BYTE* request, DWORD requestLength, int attempts,
                           const CReplyCheck& check)
    : m_handle(handle), m_request(request), m_requestLength(requestLength), m_attempts(attempts),
      m_check(check)
{
    m_context = FindFileContext(handle);
    if (m_context)
        m_overlapped = m_context->Overlapped();
    // One request uses one table from start to end, whatever a host installs meanwhile.
    m_alternate = GetAlternateCommApi(m_table);
    if (m_alternate)
        m_reader = std::make_unique<CAlternateMultiRead>(m_table, handle, m_overlapped);
    if (m_context)
        m_context->WaitInterFrameGap();
    else
        WaitGlobalInterFrameGap();
}

CJBusContext::~CJBusContext() = default;

void CJBusContext::SetTiming(DWORD timeout, DWORD microsPerByte, DWORD silence)
{
    m_timeout = timeout;
    m_microsPerByte = microsPerByte;
    m_silence = std::max(silence, kMinSilence);
}

void CJBusContext::BeginAttempt(size_t expected)
{
    m_stageBegin = m_stageEnd = 0;
    m_attemptStart = GetTickCount64();
    m_expected = expected;
    if (m_sendings++ == 0)
        m_firstSent = m_attemptStart;
    m_attemptHeard = false;
}

ULONGLONG CJBusContext::Deadline() const
{
    return m_attemptStart + m_timeout + (ULONGLONG(m_expected) * m_microsPerByte + 999) / 1000;
}

void CJBusContext::Read(BYTE* buffer, DWORD count)
{
    while (m_stageEnd - m_stageBegin < count) {
        if (kStageSize - m_stageBegin < count) {
            std::memmove(m_stage, m_stage + m_stageBegin, m_stageEnd - m_stageBegin);
            m_stageEnd -= m_stageBegin;
            m_stageBegin = 0;
        }
        const DWORD needed = static_cast<DWORD>(count - (m_stageEnd - m_stageBegin));
        const ULONGLONG deadline = Deadline();
        DWORD got = 0;
        if (GetTickCount64() < deadline)
            got = m_reader->ReadSome(m_stage + m_stageEnd, needed,
                                     static_cast<DWORD>(kStageSize - m_stageEnd), deadline);
        if (got == 0) {
            m_irregular = true;
            m_reader->ThrowTimeout();
        }
        if (!m_attemptHeard) {
            m_attemptHeard = true;
            m_latestReply = GetTickCount64();
        }
        m_stageEnd += std::min<size_t>(got, kStageSize - m_stageEnd);
    }
    std::memcpy(buffer, m_stage + m_stageBegin, count);
    m_stageBegin += count;
}

void CJBusContext::DrainOwedReplies()
{
    // A reply may have answered the first sending: each later one may take as long. When none
    // came, each sending may be later than its whole attempt.
    const ULONGLONG lateness = m_latestReply ? m_latestReply - m_firstSent : Deadline() - m_attemptStart;
    const ULONGLONG owedBy = m_attemptStart + lateness + m_timeout;
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG bound = std::max(owedBy, start) + ULONGLONG(m_timeout) * kDrainBoundTimeouts;
    ULONGLONG heard = start;
    size_t dropped = 0;
    BYTE junk[PELLIN_MAX_REPLY];
    for (;;) {
        const ULONGLONG quiet = std::max(owedBy, heard + m_silence);
        const ULONGLONG now = GetTickCount64();
        if (now >= quiet)
            break;
        if (now >= bound) {
            WriteDiagnosticLog(1, "Line never fell quiet after a lost reply (hFile=0x%X, %d bytes dropped)",
                               LogHandle(m_handle), static_cast<int>(dropped));
            throw CNonRecoverableError(PELLIN_ERR_COMMUNICATION);
        }
        const ULONGLONG until = std::min(quiet, bound);
        DWORD got = 0;
        try {
            got = m_reader->ReadSome(junk, 1, sizeof junk, until);
        } catch (const CCommError&) {
            // A line that fails has nothing more to bring.
            break;
        }
        if (got == 0) {
            // Nothing until then; a reader that could not wait that long (a line that hung
            // up, a host's table with time-outs of its own) has nothing more to bring either.
            if (GetTickCount64() < until)
                break;
            continue;
        }
        dropped += got;
        heard = GetTickCount64();
    }
    WriteDiagnosticLog(2, "Line quiet again after a lost reply (hFile=0x%X, %d bytes dropped in %d ms)",
                       LogHandle(m_handle), static_cast<int>(dropped),
                       static_cast<int>(GetTickCount64() - start));
}

void CJBusContext::DrainOwedRepliesAfterFailure()
{
    try {
        DrainOwedReplies();
    } catch (const CCommError&) {
        // Logged; the request's own failure is what the caller hears about.
    }
}

void CJBusContext::FillRequestCrc()
{
    DWORD ahead = m_requestLength - 2;
    WORD crc = ComputeJBusCrc(m_request, ahead);
    m_request[ahead] = static_cast<BYTE>(crc & 0xFF);
    m_request[ahead + 1] = static_cast<BYTE>(crc >> 8);
}

void CJBusContext::ReadReply(size_t header)
{
    // RTU frames end with two CRC bytes; a Modbus/TCP frame starts with its header instead.
    const size_t trailer = header ? 0 : 2;
    m_replyLength = 0;
    Read(m_reply, 2);
    BYTE station = m_reply[0];
    BYTE function = m_reply[1];
    // A broadcast is answered by whoever is there; a reply of station 0 is taken as ours.
    if (station != m_request[0] && station != 0 && m_request[0] != 0) {
        WriteDiagnosticLog(2, "Bad request (station)");
        throw CBadPartialReply(PELLIN_ERR_COMMUNICATION);
    }
    if ((function & 0x7F) != (m_request[1] & 0x7F)) {
        WriteDiagnosticLog(2, "Bad request (function)");
        throw CBadPartialReply(PELLIN_ERR_COMMUNICATION);
    }
    const bool subFunction = !(function & 0x80) && jbus::HasSubFunction(function);
    size_t have = 2;
    for (;;) {
        jbus::CReplyProgress progress = jbus::NextReplyRead(m_reply, have);
        if (progress.state == jbus::ReplyState::Complete) {
            m_replyLength = static_cast<DWORD>(progress.length);
            Expect(header + m_replyLength + trailer);
            return;
        }
        if (progress.state == jbus::ReplyState::Malformed) {
            WriteDiagnosticLog(2, "Bad reply length (function 0x%02X)", function);
            throw CBadPartialReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        }
        Expect(header + have + progress.more + trailer);
        // The table keeps every reply within kMaxReplyLength: the buffer holds it and its CRC.
        Read(m_reply + have, static_cast<DWORD>(progress.more));
        have += progress.more;
        if (subFunction && have > jbus::kSubFunctionAt &&
            m_reply[jbus::kSubFunctionAt] != m_request[jbus::kSubFunctionAt]) {
            WriteDiagnosticLog(2, "Bad request (sub-function)");
            throw CBadPartialReply(PELLIN_ERR_COMMUNICATION);
        }
    }
}

void CJBusContext::CheckCrc()
{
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
    throw CNonRecoverableError(UnitExceptionCode(m_reply[2]));
}

void CJBusContext::CheckAnswersRequest()
{
    if (m_check.byteCount >= 0 && (m_replyLength < 3 || m_reply[2] != m_check.byteCount)) {
        WriteDiagnosticLog(1, "Reply of %d data bytes does not answer a request for %d (hFile=0x%X)",
                           m_replyLength < 3 ? -1 : int(m_reply[2]), m_check.byteCount, LogHandle(m_handle));
        throw CBadPartialReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    }
    const size_t echo = m_check.echoLength;
    if (echo && (m_replyLength < 2 + echo || m_requestLength - 2 < 2 + echo ||
                 std::memcmp(m_reply + 2, m_request + 2, echo) != 0)) {
        WriteDiagnosticLog(1, "Reply does not repeat what the request wrote (hFile=0x%X)",
                           LogHandle(m_handle));
        throw CBadPartialReply(PELLIN_ERR_COMMUNICATION);
    }
}

// ---- Choosing a context ----

std::unique_ptr<CJBusContext> CreateJBusContext(HANDLE handle, BYTE* request, DWORD requestLength,
                                                int attempts, bool carrierCheck, const CReplyCheck& check,
                                                bool once)
{
    if (!IsSocketHandle(handle))
        return std::make_unique<CJBusContextSerial>(handle, request, requestLength, attempts, carrierCheck,
                                                    check);
    auto lease = std::make_unique<CSocketLease>(handle);
    switch (lease->Kind()) {
    case PELLIN_SOCKET_MODBUS_TCP:
        return std::make_unique<CJBusContextTCP>(std::move(lease), request, requestLength, check, once);
    case PELLIN_SOCKET_RTU_TCP:
        return std::make_unique<CJBusContextRTUOverNetwork>(std::move(lease), request, requestLength,
                                                            attempts, false, check);
    case PELLIN_SOCKET_RTU_UDP:
        return std::make_unique<CJBusContextRTUOverNetwork>(std::move(lease), request, requestLength,
                                                            attempts, true, check);
    default:
        throw CNonRecoverableError(PELLIN_ERR_INVALID_DEVICE_TYPE);
    }
}

// ---- Process-wide values ----

WORD NextTransactionId()
{
    static const uint16_t start = RandomTransactionStart();
    for (;;) {
        uint16_t id = static_cast<uint16_t>(start + g_transactionCount.fetch_add(1));
        if (id != 0)
            return id;
    }
}

DWORD UnitExceptionCode(BYTE code)
{
    if (code == 0 || code == 0xFF)
        return PELLIN_ERR_UNIT_EXCEPTION | code;
    return PELLIN_ERR_COMMUNICATION | code;
}

DWORD GlobalInterFrameGap()
{
    return g_globalGap.load();
}

DWORD ExchangeGlobalInterFrameGap(DWORD milliseconds)
{
    DWORD previous = g_globalGap.exchange(milliseconds);
    g_nextStart.store(GetTickCount64() + milliseconds);
    return previous;
}

void NoteRequestEnd()
{
    DWORD gap = g_globalGap.load();
    if (gap)
        g_nextStart.store(GetTickCount64() + gap);
}
