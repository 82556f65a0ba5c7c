// RTU frames over a serial or modem line.
#include "commerror.h"
#include "commio.h"
#include "connections.h"
#include "diaglog.h"
#include "jbuscontext.h"

namespace {

// What one flush reads off the line at most.
constexpr DWORD kFlushBytes = 512;

} // namespace

CJBusContextSerial::CJBusContextSerial(HANDLE handle, BYTE* request, DWORD requestLength, int attempts,
                                       bool carrierCheck)
    : CJBusContext(handle, request, requestLength, attempts), m_carrierCheck(carrierCheck)
{
    if (!m_reader)
        m_reader = std::make_unique<CSerialMultiRead>(handle, m_context.get());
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
        m_reader->ReadSome(junk, sizeof junk);
        WriteDiagnosticLog(2, "TryFlush ok, (hFile = 0x%X)", LogHandle(m_handle));
    } catch (const CRecoverableError&) {
        WriteDiagnosticLog(2, "TryFlush failed, (hFile = 0x%X)", LogHandle(m_handle));
    }
}

void CJBusContextSerial::Exchange()
{
    FillRequestCrc();
    DWORD kept = PELLIN_ERR_COMMUNICATION;
    for (int attempt = 0; attempt < m_attempts; ++attempt) {
        if (m_carrierCheck)
            CheckCarrier();
        try {
            Write(m_request, m_requestLength);
            ReadReply();
            CheckCrc();
            CheckModbusException();
            return;
        } catch (const CBadPartialReply& e) {
            kept = e.Code();
            TryFlush();
        } catch (const CRecoverableError& e) {
            kept = e.Code();
        }
    }
    throw CNonRecoverableError(kept);
}
