// RTU frames over a serial or modem line.
#include "commerror.h"
#include "commio.h"
#include "connections.h"
#include "diaglog.h"
#include "filecontext.h"
#include "jbuscontext.h"

#include <algorithm>

namespace {

// What one flush reads off the line at most.
constexpr DWORD kFlushBytes = 512;
// Reply time-out of a line that has none of its own (waiting for ever is no option).
constexpr DWORD kUnsetLineTimeout = 5000;
// Bits a byte takes on the line at most (start, 8 data, parity, 2 stop), and the slack of
// the per-byte allowance over the bare line time for slow units.
constexpr DWORD kBitsPerByte = 12;
constexpr DWORD kByteSlack = 2;
constexpr DWORD kUnknownLineMicrosPerByte = 1000;

// The reply time-out of a line: its read time-outs as PellinSetTimeout sets them, bounded by
// the overlapped time-out of a context that has an event.
DWORD LineTimeout(HANDLE handle, CFileContext* context)
{
    DWORD timeout = 0;
    COMMTIMEOUTS timeouts{};
    if (GetCommTimeouts(handle, &timeouts)) {
        DWORD larger = std::max(timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutConstant);
        if (larger != MAXDWORD)
            timeout = larger;
    }
    if (context && context->Overlapped()) {
        DWORD overlapped = context->EffectiveOverlappedTimeout();
        timeout = timeout ? std::min(timeout, overlapped) : overlapped;
    }
    return timeout ? timeout : kUnsetLineTimeout;
}

// The rate as the handle last read or set it (CommRateOf): the device is not asked again at
// every request.
DWORD LineBaudRate(HANDLE handle)
{
    return CommRateOf(handle);
}

DWORD LineMicrosPerByte(DWORD baud)
{
    if (baud == 0)
        return kUnknownLineMicrosPerByte;
    return std::max<DWORD>(1, kByteSlack * kBitsPerByte * 1000000u / baud);
}

// The silence that ends an RTU frame: three and a half characters at the line's rate, in
// whole milliseconds (a floor of the exchange applies).
DWORD LineSilence(DWORD baud)
{
    if (baud == 0)
        return 0;
    return (35 * kBitsPerByte * 1000u / 10 + baud - 1) / baud;
}

} // namespace

CJBusContextSerial::CJBusContextSerial(HANDLE handle, BYTE* request, DWORD requestLength, int attempts,
                                       bool carrierCheck, const CReplyCheck& check)
    : CJBusContext(handle, request, requestLength, attempts, check), m_carrierCheck(carrierCheck)
{
    if (!m_reader)
        m_reader = std::make_unique<CSerialMultiRead>(handle, m_context.get());
    const DWORD baud = LineBaudRate(handle);
    SetTiming(LineTimeout(handle, m_context.get()), LineMicrosPerByte(baud), LineSilence(baud));
}

void CJBusContextSerial::Write(const BYTE* buffer, DWORD count)
{
    if (m_alternate) {
        // A host's table may lack a purge; the write is what matters.
        if (m_table.purgeComm)
            m_table.purgeComm(m_handle, PURGE_RXCLEAR);
        WriteThroughTable(m_table, m_handle, m_overlapped, buffer, count);
        return;
    }
    // Whatever came in since the last reply is not this request's reply.
    ClearCommError(m_handle, nullptr, nullptr);
    PurgeComm(m_handle, PURGE_RXCLEAR);
    WriteToFile(m_handle, m_context.get(), buffer, count);
}

void CJBusContextSerial::CheckCarrier()
{
    DWORD status = MS_RLSD_ON;
    if (m_alternate) {
        if (m_table.getCommModemStatus) {
            uint32_t lines = 0;
            status = m_table.getCommModemStatus(m_handle, &lines) ? lines : 0;
        }
    } else if (!GetCommModemStatus(m_handle, &status)) {
        // A line whose status cannot be read cannot be shown to have its carrier.
        status = 0;
    }
    if (!(status & MS_RLSD_ON))
        throw CNonRecoverableError(PELLIN_ERR_DISCONNECTED);
}

void CJBusContextSerial::TryFlush()
{
    BYTE junk[kFlushBytes];
    try {
        if (m_reader->ReadSome(junk, sizeof junk, sizeof junk, Deadline()) > 0)
            WriteDiagnosticLog(2, "TryFlush ok, (hFile = 0x%X)", LogHandle(m_handle));
        else
            WriteDiagnosticLog(2, "TryFlush failed, (hFile = 0x%X)", LogHandle(m_handle));
    } catch (const CRecoverableError&) {
        WriteDiagnosticLog(2, "TryFlush failed, (hFile = 0x%X)", LogHandle(m_handle));
    }
}

void CJBusContextSerial::Attempts()
{
    DWORD kept = PELLIN_ERR_COMMUNICATION;
    for (int attempt = 0; attempt < m_attempts; ++attempt) {
        if (m_carrierCheck)
            CheckCarrier();
        try {
            Write(m_request, m_requestLength);
            BeginAttempt(4);
            ReadReply();
            CheckCrc();
            CheckModbusException();
            CheckAnswersRequest();
            return;
        } catch (const CBadPartialReply& e) {
            kept = e.Code();
            MarkIrregular();
            TryFlush();
        } catch (const CRecoverableError& e) {
            kept = e.Code();
            MarkIrregular();
        }
    }
    throw CNonRecoverableError(kept);
}

void CJBusContextSerial::Exchange()
{
    FillRequestCrc();
    try {
        Attempts();
    } catch (...) {
        // A reply that came too late may still be on its way: it must not be taken for the
        // next request's, which may be another process's once the port is released.
        if (Irregular())
            DrainOwedRepliesAfterFailure();
        throw;
    }
    if (Irregular())
        DrainOwedReplies();
}
