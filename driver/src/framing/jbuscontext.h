// One request/reply exchange on one handle: the readers that take reply bytes off a
// transport, and the context family that frames a request for its transport and applies
// that transport's retry, flush, resynchronisation and reconnect rules. Everything that
// differs between the transports lives in these classes; the request code never asks which
// one it talks to.
//
// Every attempt has a deadline: the handle's reply time-out from the moment the request is
// out, plus an allowance per byte of the reply as far as its length is known. A peer that
// trickles its reply cannot hold a request longer than that.
//
// RTU frames carry nothing that ties a reply to its request: after an exchange that lost a
// reply or sent its request more than once, the replies still owed to its sendings are read
// and dropped before the next request may go out (DrainOwedReplies).
#pragma once

#include "base/wintypes.h"
#include "io/fileio.h"
#include "jbusrequest.h"
#include "pellin.h"

#include <memory>

class CFileContext;
class CSocketLease;

// ---- Readers ----

class CJBusMultiRead
{
public:
    virtual ~CJBusMultiRead() = default;
    // Reads at least one byte, at most maximum, by the deadline (GetTickCount64 ms); 0 when
    // nothing came by then. needed (at most maximum) is what the exchange still lacks: a
    // reader that cannot tell what is there asks for that only. Throws the transport's
    // failure kinds.
    virtual DWORD ReadSome(BYTE* buffer, DWORD needed, DWORD maximum, ULONGLONG deadline) = 0;
    // What a reply that did not come in time is on this transport.
    [[noreturn]] virtual void ThrowTimeout() const = 0;
};

// A serial or modem line, read on its descriptor: a poll bounded by the deadline, then what
// is there. The reader holds the line's open file (HoldFileDescriptor), so that the descriptor
// stays open and its number is never another file's through the exchange, whatever another
// thread closes. A handle without a descriptor is read with ReadFile within the line's own
// time-outs.
class CSerialMultiRead final : public CJBusMultiRead
{
public:
    CSerialMultiRead(HANDLE file, CFileContext* context);
    ~CSerialMultiRead() override;
    CSerialMultiRead(const CSerialMultiRead&) = delete;
    CSerialMultiRead& operator=(const CSerialMultiRead&) = delete;
    DWORD ReadSome(BYTE* buffer, DWORD needed, DWORD maximum, ULONGLONG deadline) override;
    [[noreturn]] void ThrowTimeout() const override;

private:
    HANDLE m_file;
    CFileContext* m_context;
    std::shared_ptr<const void> m_hold;
    int m_fd = -1;
};

// The stream socket of a Modbus/TCP handle. Every failure is recoverable, a time-out too:
// the exchange answers it with one reconnect.
class CSocketMultiRead final : public CJBusMultiRead
{
public:
    explicit CSocketMultiRead(const CSocketLease& lease) : m_lease(lease) {}
    DWORD ReadSome(BYTE* buffer, DWORD needed, DWORD maximum, ULONGLONG deadline) override;
    [[noreturn]] void ThrowTimeout() const override;

private:
    const CSocketLease& m_lease;
};

// RTU frames over a TCP stream or UDP datagrams (a datagram is taken whole). A time-out is
// final here.
class CNetworkMultiRead final : public CJBusMultiRead
{
public:
    CNetworkMultiRead(const CSocketLease& lease, bool udp) : m_lease(lease), m_udp(udp) {}
    DWORD ReadSome(BYTE* buffer, DWORD needed, DWORD maximum, ULONGLONG deadline) override;
    [[noreturn]] void ThrowTimeout() const override;

private:
    const CSocketLease& m_lease;
    bool m_udp;
};

// The ReadFile-like function of a host's alternate I/O table, whatever the handle; it is
// asked for what is needed only, and its own time-outs bound each call.
class CAlternateMultiRead final : public CJBusMultiRead
{
public:
    CAlternateMultiRead(const PellinAlternateCommAPI& table, HANDLE handle, LPOVERLAPPED overlapped)
        : m_table(table), m_handle(handle), m_overlapped(overlapped)
    {
    }
    DWORD ReadSome(BYTE* buffer, DWORD needed, DWORD maximum, ULONGLONG deadline) override;
    [[noreturn]] void ThrowTimeout() const override;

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

    // Reads exactly count bytes by the attempt's deadline or throws.
    void Read(BYTE* buffer, DWORD count);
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
    CJBusContext(HANDLE handle, BYTE* request, DWORD requestLength, int attempts, const CReplyCheck& check);

    // The reply time-out, the allowance per reply byte of the deadlines, and the silence in ms
    // that ends what a peer sends (the line's inter-frame silence; a floor applies).
    void SetTiming(DWORD timeout, DWORD microsPerByte, DWORD silence);
    // A new attempt, its request just sent: the bytes of earlier ones are dropped; `expected`
    // bytes (headers included) are known to come.
    void BeginAttempt(size_t expected);
    // More of the frame is known to come (the reply's length, once read).
    void Expect(size_t total) { m_expected = total; }
    ULONGLONG Deadline() const;
    // An attempt met a time-out, a garbled reply or one of another request: a late reply may
    // still be on its way. So may one when the request went out more than once.
    void MarkIrregular() { m_irregular = true; }
    bool Irregular() const { return m_irregular || m_sendings > 1; }
    // Reads and drops what comes until every sending of the exchange has had as long to be
    // answered as the latest reply of the exchange took from the first sending, plus the
    // reply time-out (two attempts' time when no reply came), and the line has been silent
    // for the silence; then nothing owed can be taken for the next request's reply. A line
    // still talking a few time-outs past that throws CNonRecoverableError with
    // PELLIN_ERR_COMMUNICATION: it is not back in step.
    void DrainOwedReplies();
    // The same after a failed exchange, whose own failure is what the caller hears about.
    void DrainOwedRepliesAfterFailure();

    // Stores the CRC of the request in its last two bytes, low byte first.
    void FillRequestCrc();
    // Station, function, then as many bytes as the reply-length table says. `header`: the
    // bytes of the frame ahead of the reply (Modbus/TCP).
    void ReadReply(size_t header = 0);
    // Reads the two CRC bytes and compares.
    void CheckCrc();
    // An exception reply ends the exchange with the unit's code.
    void CheckModbusException();
    // A reply must answer this request: the byte count it asked for, the address and value
    // or count it wrote (CBadPartialReply otherwise).
    void CheckAnswersRequest();

    HANDLE m_handle;
    BYTE* m_request;
    DWORD m_requestLength; // with the two CRC bytes
    int m_attempts;
    CReplyCheck m_check;
    std::shared_ptr<CFileContext> m_context;
    LPOVERLAPPED m_overlapped = nullptr;
    bool m_alternate = false;
    PellinAlternateCommAPI m_table{};
    std::unique_ptr<CJBusMultiRead> m_reader;
    BYTE m_reply[PELLIN_MAX_REPLY] = {};
    DWORD m_replyLength = 0; // ahead of the CRC

private:
    DWORD m_timeout = 0;
    DWORD m_microsPerByte = 0;
    DWORD m_silence = 0;
    ULONGLONG m_attemptStart = 0;
    size_t m_expected = 0;
    bool m_irregular = false;
    // What the drain needs to know of the sendings and of the replies they had.
    int m_sendings = 0;
    ULONGLONG m_firstSent = 0;
    ULONGLONG m_latestReply = 0; // the first byte of the latest attempt that heard any; 0: none
    bool m_attemptHeard = false;
    // Bytes received and not yet taken: a reader may bring more than one read asked for.
    static constexpr size_t kStageSize = 2 * PELLIN_MAX_REPLY;
    BYTE m_stage[kStageSize]; // only what was received is ever read
    size_t m_stageBegin = 0;
    size_t m_stageEnd = 0;
};

// A serial or modem line: RTU frames, up to m_attempts attempts, the line flushed after a
// reply of the wrong station or function, the carrier checked first when asked; drained of
// owed replies before the exchange ends when an attempt went wrong.
class CJBusContextSerial final : public CJBusContext
{
public:
    CJBusContextSerial(HANDLE handle, BYTE* request, DWORD requestLength, int attempts, bool carrierCheck,
                       const CReplyCheck& check);
    void Write(const BYTE* buffer, DWORD count) override;
    void Exchange() override;

private:
    void Attempts();
    void CheckCarrier();
    void TryFlush();

    bool m_carrierCheck;
};

// Modbus/TCP: the 6-byte header instead of a CRC, no retry loop; a recoverable failure
// reconnects the socket once and runs the exchange once more, unless the request must go out
// only once (`once`): it then fails after the reconnect.
class CJBusContextTCP final : public CJBusContext
{
public:
    CJBusContextTCP(std::unique_ptr<CSocketLease> lease, BYTE* request, DWORD requestLength,
                    const CReplyCheck& check, bool once = false);
    ~CJBusContextTCP() override;
    void Write(const BYTE* buffer, DWORD count) override;
    void Exchange() override;

private:
    void ExchangeOnce();
    void Reconnect(DWORD failure);

    std::unique_ptr<CSocketLease> m_lease;
    bool m_once;
};

// RTU frames over a TCP stream or UDP datagrams, up to m_attempts attempts, no flush. A
// stream whose framing is lost (a time-out, a peer that closed) is reconnected. Either is
// drained of owed replies before the exchange ends when an attempt went wrong: a gateway
// passes on what its line brings late, to whichever connection it has then.
class CJBusContextRTUOverNetwork final : public CJBusContext
{
public:
    CJBusContextRTUOverNetwork(std::unique_ptr<CSocketLease> lease, BYTE* request, DWORD requestLength,
                               int attempts, bool udp, const CReplyCheck& check);
    ~CJBusContextRTUOverNetwork() override;
    void Write(const BYTE* buffer, DWORD count) override;
    void Exchange() override;

private:
    void Attempts();
    // Brings the transport back in step after a lost reply; throws when a stream cannot
    // be reconnected.
    void Resynchronise();

    std::unique_ptr<CSocketLease> m_lease;
    bool m_udp;
};

// The context for a handle's transport; throws CNonRecoverableError(ERROR_INVALID_HANDLE)
// for a socket handle whose entry is free or being closed. `once`: the request goes out once
// (attempts is 1), Modbus/TCP included.
std::unique_ptr<CJBusContext> CreateJBusContext(HANDLE handle, BYTE* request, DWORD requestLength,
                                                int attempts, bool carrierCheck, const CReplyCheck& check,
                                                bool once = false);

// ---- Process-wide values ----

// The next Modbus/TCP transaction identifier: one 16-bit counter per process, starting at a
// random value (processes that share a socket do not answer each other's replies), 0 skipped.
WORD NextTransactionId();

// The driver's code for a unit's exception reply: 0x10000000 | code, except for the codes
// that would read as one of the driver's own (0 and 0xFF): PELLIN_ERR_UNIT_EXCEPTION | code.
DWORD UnitExceptionCode(BYTE code);

// Gap in ms from the end of one request to the start of the next, for handles without a
// file context; ExchangeGlobalInterFrameGap returns the previous gap and makes the next
// request wait the new one from now.
DWORD GlobalInterFrameGap();
DWORD ExchangeGlobalInterFrameGap(DWORD milliseconds);
// The end of a request: the next may start a gap from now.
void NoteRequestEnd();
