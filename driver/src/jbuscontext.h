// One request/reply exchange on one handle: the readers that take reply bytes off a
// transport, and the context family that frames a request for its transport and applies
// that transport's retry, flush and reconnect rules. Everything that differs between the
// transports lives in these classes; the request code never asks which one it talks to.
#pragma once

#include "base/wintypes.h"
#include "io/fileio.h"
#include "pellin.h"

#include <memory>

class CFileContext;

// ---- Readers ----

class CJBusMultiRead
{
public:
    virtual ~CJBusMultiRead() = default;
    // Reads at least one and at most maximum bytes; 0 when nothing came within the
    // time-out. Throws the transport's failure kinds.
    virtual DWORD ReadSome(BYTE* buffer, DWORD maximum) = 0;
    // Reads exactly count bytes: CRecoverableError(PELLIN_ERR_COMMUNICATION) when a read
    // gives nothing.
    void ReadAll(BYTE* buffer, DWORD count);
};

// A serial or modem line: ReadFile bounded by the line's time-outs, or by the overlapped
// time-out of its context (an overlapped read that ends empty is issued once more).
class CSerialMultiRead final : public CJBusMultiRead
{
public:
    CSerialMultiRead(HANDLE file, CFileContext* context) : m_file(file), m_context(context) {}
    DWORD ReadSome(BYTE* buffer, DWORD maximum) override;

private:
    HANDLE m_file;
    CFileContext* m_context;
};

// The stream socket of a Modbus/TCP handle. Every failure is recoverable, a time-out too:
// the exchange answers it with one reconnect.
class CSocketMultiRead final : public CJBusMultiRead
{
public:
    explicit CSocketMultiRead(HANDLE handle) : m_handle(handle) {}
    DWORD ReadSome(BYTE* buffer, DWORD maximum) override;

private:
    HANDLE m_handle;
};

// RTU frames over a TCP stream or UDP datagrams (bytes beyond a read wait in the entry's
// spare buffer). A time-out is final here: the exchange has no reconnect to try.
class CNetworkMultiRead final : public CJBusMultiRead
{
public:
    CNetworkMultiRead(HANDLE handle, bool udp) : m_handle(handle), m_udp(udp) {}
    DWORD ReadSome(BYTE* buffer, DWORD maximum) override;

private:
    HANDLE m_handle;
    bool m_udp;
};

// The ReadFile-like function of a host's alternate I/O table, whatever the handle.
class CAlternateMultiRead final : public CJBusMultiRead
{
public:
    CAlternateMultiRead(const PellinAlternateCommAPI& table, HANDLE handle, LPOVERLAPPED overlapped)
        : m_table(table), m_handle(handle), m_overlapped(overlapped)
    {
    }
    DWORD ReadSome(BYTE* buffer, DWORD maximum) override;

private:
    PellinAlternateCommAPI m_table;
    HANDLE m_handle;
    LPOVERLAPPED m_overlapped;
};

// ---- Contexts ----

class CJBusContext
{
public:
    virtual ~CJBusContext();
    CJBusContext(const CJBusContext&) = delete;
    CJBusContext& operator=(const CJBusContext&) = delete;

    // Reads exactly count bytes or throws.
    virtual void Read(BYTE* buffer, DWORD count);
    // Writes the whole buffer or throws.
    virtual void Write(const BYTE* buffer, DWORD count) = 0;
    // The whole exchange with the transport's rules; on success the checked reply is in
    // Reply(). Throws CNonRecoverableError with the code of the failure that ended it.
    virtual void Exchange() = 0;

    // The reply from its station byte: ReplyLength() bytes and two CRC bytes after them.
    const BYTE* Reply() const { return m_reply; }
    DWORD ReplyLength() const { return m_replyLength; }

protected:
    // Waits for the inter-frame gap: the handle's own when it has a file context, else
    // the process-wide one.
    CJBusContext(HANDLE handle, BYTE* request, DWORD requestLength, int attempts);

    // Stores the CRC of the request in its last two bytes, low byte first.
    void FillRequestCrc();
    // Station, function, then as many bytes as the reply-length table says.
    void ReadReply();
    // Reads the two CRC bytes and compares.
    void CheckCrc();
    // An exception reply ends the exchange with 0x10000000 | its code.
    void CheckModbusException();

    HANDLE m_handle;
    BYTE* m_request;
    DWORD m_requestLength; // with the two CRC bytes
    int m_attempts;
    std::shared_ptr<CFileContext> m_context;
    LPOVERLAPPED m_overlapped = nullptr;
    bool m_alternate = false;
    PellinAlternateCommAPI m_table{};
    std::unique_ptr<CJBusMultiRead> m_reader;
    BYTE m_reply[PELLIN_MAX_REPLY] = {};
    DWORD m_replyLength = 0; // ahead of the CRC
};

// A serial or modem line: RTU frames, up to m_attempts attempts, the line flushed after a
// reply of the wrong station or function, the carrier checked first when asked.
class CJBusContextSerial final : public CJBusContext
{
public:
    CJBusContextSerial(HANDLE handle, BYTE* request, DWORD requestLength, int attempts, bool carrierCheck);
    void Write(const BYTE* buffer, DWORD count) override;
    void Exchange() override;

private:
    void CheckCarrier();
    void TryFlush();

    bool m_carrierCheck;
};

// Modbus/TCP: the 6-byte header instead of a CRC, no retry loop; a recoverable failure
// reconnects the socket once and runs the exchange once more.
class CJBusContextTCP final : public CJBusContext
{
public:
    CJBusContextTCP(HANDLE handle, BYTE* request, DWORD requestLength);
    void Write(const BYTE* buffer, DWORD count) override;
    void Exchange() override;

private:
    void ExchangeOnce();
};

// RTU frames over a TCP stream or UDP datagrams, up to m_attempts attempts, no flush and
// no reconnect.
class CJBusContextRTUOverNetwork final : public CJBusContext
{
public:
    CJBusContextRTUOverNetwork(HANDLE handle, BYTE* request, DWORD requestLength, int attempts, bool udp);
    void Write(const BYTE* buffer, DWORD count) override;
    void Exchange() override;
};

// The context for a handle's transport; throws CNonRecoverableError(ERROR_INVALID_HANDLE)
// for a socket handle whose entry is free.
std::unique_ptr<CJBusContext> CreateJBusContext(HANDLE handle, BYTE* request, DWORD requestLength,
                                                int attempts, bool carrierCheck);

// ---- Process-wide values ----

// The next Modbus/TCP transaction identifier: one 16-bit counter per process, 0 skipped.
WORD NextTransactionId();

// Gap in ms from the end of one request to the start of the next, for handles without a
// file context; ExchangeGlobalInterFrameGap returns the previous gap and makes the next
// request wait the new one from now.
DWORD GlobalInterFrameGap();
DWORD ExchangeGlobalInterFrameGap(DWORD milliseconds);
// The end of a request: the next may start a gap from now.
void NoteRequestEnd();
