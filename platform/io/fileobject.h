/* The object behind a file handle: private to the io library. */
#ifndef QX_IO_FILEOBJECT_H
#define QX_IO_FILEOBJECT_H

#include "io/fileio.h"
#include "kernel/handles.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

enum class FileKind {
    Regular, // a disk file: plain blocking read and write
    Serial,  // a tty: line settings, modem lines, comm time-outs
    Stream,  // a pipe, socket or other device: comm time-outs, nothing else
};

/* One read or write that moves bytes straight into (or out of) the caller's buffer, so
 * that whatever it moved stays there however the operation ends. */
struct CStreamOperation
{
    OVERLAPPED* m_overlapped = nullptr; // nullptr for a non-overlapped call
    BYTE* m_buffer = nullptr;
    DWORD m_requested = 0;
    DWORD m_done = 0;
    bool m_isWrite = false;
    COMMTIMEOUTS m_timeouts{};
    ULONGLONG m_start = 0;
    ULONGLONG m_lastByte = 0; // tick of the last bytes read (interval time-out)
    bool m_rtsRaised = false; // RTS raised by us for this write (software toggle)
    bool m_busy = false;      // a thread is moving bytes for it (m_lock)
    std::atomic<bool> m_cancelled{false};
};

enum class StepResult {
    Complete, // count reached, or a comm time-out ended it
    Limit,    // the caller's time limit came first; the operation can go on
    Failed,   // error in the out parameter; nothing was moved
};

class CFileObject : public KernelObject
{
public:
    CFileObject(int fd, FileKind kind, bool overlapped, bool pseudoTerminal);
    ~CFileObject() override;
    CFileObject(const CFileObject&) = delete;
    CFileObject& operator=(const CFileObject&) = delete;

    int Descriptor() const { return m_fd; }
    /* Gives the descriptor back: the object will not close it. */
    void DetachDescriptor() { m_fd = -1; }
    FileKind Kind() const { return m_kind; }
    bool IsOverlapped() const { return m_overlapped; }
    bool IsPseudoTerminal() const { return m_pseudoTerminal; }

    BOOL Read(LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL Write(LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
    /* milliseconds 0: move what can be moved now and say ERROR_IO_INCOMPLETE when that is
     * not enough; INFINITE: no limit; otherwise the operation ends at the limit. */
    BOOL OverlappedResult(LPOVERLAPPED overlapped, LPDWORD transferred, DWORD milliseconds);
    /* Ends the pending operations (reads, writes or both) with the bytes moved so far. */
    void CancelPending(bool reads, bool writes);

    COMMTIMEOUTS Timeouts();
    void SetTimeouts(const COMMTIMEOUTS& timeouts);

    BOOL GetState(DCB& dcb);
    BOOL SetState(const DCB& dcb);
    /* The rate GetState gives, read from the device once and again after each SetState;
     * 0 when it cannot be read. */
    DWORD KnownRate();
    BOOL Escape(DWORD function);
    BOOL ModemStatus(DWORD& status);

    /* Sets a modem line; on a pseudo-terminal, which has none, the state is kept here. */
    bool SetLine(int line, bool on);

private:
    BOOL ReadRegular(LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL WriteRegular(LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL StartStream(OVERLAPPED* ov, BYTE* buffer, DWORD count, bool isWrite, LPDWORD transferred);
    StepResult Carry(CStreamOperation& op, ULONGLONG limit, bool mayWait, DWORD& error);
    StepResult CarryRead(CStreamOperation& op, ULONGLONG limit, bool mayWait, DWORD& error);
    StepResult CarryWrite(CStreamOperation& op, ULONGLONG limit, bool mayWait, DWORD& error);
    /* Waits for the descriptor (and a cancel) until the tick; false when the wait failed;
     * broken when the descriptor reports a hang-up or error instead. */
    bool WaitReady(short events, ULONGLONG until, DWORD& error, bool& broken);
    bool HungUp() const;
    /* write() that neither raises SIGPIPE nor lets it reach the process. */
    ssize_t WriteQuietly(const BYTE* data, size_t count);
    void EndSoftwareToggle(CStreamOperation& op);
    /* Records the end of an overlapped operation in its OVERLAPPED; m_lock held. */
    void Finish(CStreamOperation& op, DWORD status);
    bool LineState(int line, bool& on);

    int m_fd;
    FileKind m_kind;
    bool m_overlapped;
    bool m_pseudoTerminal;
    bool m_socket = false;
    int m_wakeFd = -1; // eventfd: CancelIo wakes a thread waiting in GetOverlappedResult

    std::mutex m_settingsLock; // one SetCommState or GetCommState at a time
    std::mutex m_lock;         // everything below
    std::condition_variable m_opEnded;
    std::map<OVERLAPPED*, std::shared_ptr<CStreamOperation>> m_pending;
    COMMTIMEOUTS m_timeouts{};
    // Line settings a device may not keep: a pseudo-terminal forces eight data bits without
    // parity, and the flags below have no termios counterpart.
    DCB m_settings{};
    bool m_framingKept = false; // ByteSize/Parity of m_settings hold what was asked
    DWORD m_requestedBaud = 0;
    DWORD m_knownRate = 0;         // 0: read it at the next KnownRate()
    uint64_t m_settingsChanges = 0; // SetState calls begun, so that a rate read meanwhile is not kept
    bool m_dtr = true; // line states of a pseudo-terminal
    bool m_rts = true;
    bool m_rs485 = false;      // the device toggles RTS itself
    bool m_softToggle = false; // we raise RTS around each write
};

/* The file object of a handle; nullptr with ERROR_INVALID_HANDLE when it names none. */
std::shared_ptr<CFileObject> FileObjectOf(HANDLE handle);
/* Same, and also ERROR_INVALID_FUNCTION when the handle is not a serial line. */
std::shared_ptr<CFileObject> SerialObjectOf(HANDLE handle);

/* Baud rates outside the termios constants (kept apart: the kernel's termios2 header
 * cannot share a file with the C library's termios). */
bool SetDeviceBaudRate(int fd, DWORD rate);
bool GetDeviceBaudRate(int fd, DWORD& rate);
bool HasCustomBaudRates();

#endif
