/* Files and serial lines behind HANDLE values, with Win32 semantics.
 *
 * Names: "COMn" and "\\.\COMn" go through ResolveSerialPortName; a name that begins
 * with '/' is a path used as it is (a tty, a pseudo-terminal, a plain file). A tty is
 * opened exclusively (a second open fails with ERROR_ACCESS_DENIED, root included).
 *
 * Reads and writes never block the descriptor: a tty is non-blocking underneath and
 * every wait is a poll with the time-outs of COMMTIMEOUTS. A handle opened with
 * FILE_FLAG_OVERLAPPED needs an OVERLAPPED: ReadFile/WriteFile do what can be done at
 * once and otherwise return FALSE with ERROR_IO_PENDING; GetOverlappedResultEx then
 * finishes the operation within its time-out. When that time-out runs out the
 * operation ends with the bytes moved so far (nothing is lost, nothing stays pending)
 * and the call fails with WAIT_TIMEOUT; CancelIo has nothing left to cancel. */
#ifndef QX_IO_FILEIO_H
#define QX_IO_FILEIO_H

#include "base/wintypes.h"
#include "kernel/sync.h"

#include <memory>
#include <string>
#include <string_view>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_FLAG_OVERLAPPED 0x40000000u

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;     /* status of the operation (ERROR_IO_PENDING while pending) */
    ULONG_PTR InternalHigh; /* bytes moved so far */
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
    /* The operation the platform carries on: not part of the Win32 layout. */
    void* qxBuffer;
    DWORD qxRequested;
    DWORD qxIsWrite;
    ULONGLONG qxStartTick;
} OVERLAPPED, *LPOVERLAPPED;

/* Serial line settings (the Win32 DCB fields, bit fields kept as separate members). */
typedef struct _DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary;
    DWORD fParity; /* parity checking of received bytes */
    DWORD fOutxCtsFlow;
    DWORD fOutxDsrFlow;
    DWORD fDtrControl; /* DTR_CONTROL_* */
    DWORD fDsrSensitivity;
    DWORD fTXContinueOnXoff;
    DWORD fOutX;
    DWORD fInX;
    DWORD fErrorChar;
    DWORD fNull;
    DWORD fRtsControl; /* RTS_CONTROL_* */
    DWORD fAbortOnError;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize; /* 5 to 8 */
    BYTE Parity;   /* NOPARITY ... SPACEPARITY */
    BYTE StopBits; /* ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS */
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
} DCB, *LPDCB;

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
/* RS-485 mode of the line when the device has one; else the platform raises RTS
 * around each write itself. */
#define RTS_CONTROL_TOGGLE 3

typedef struct _COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

typedef struct _COMSTAT {
    DWORD cbInQue;
    DWORD cbOutQue;
} COMSTAT, *LPCOMSTAT;

#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

#define SETXOFF 1
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define SETBREAK 8
#define CLRBREAK 9

#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

extern "C" {
QX_EXPORT HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
QX_EXPORT BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
QX_EXPORT BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
/* wait FALSE: ERROR_IO_INCOMPLETE while pending; TRUE: waits without a limit. */
QX_EXPORT BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
QX_EXPORT BOOL GetOverlappedResultEx(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                                     DWORD milliseconds, BOOL alertable);
/* Ends what is pending on the handle, keeping the bytes already moved. */
QX_EXPORT BOOL CancelIo(HANDLE file);
QX_EXPORT BOOL FlushFileBuffers(HANDLE file);

QX_EXPORT BOOL GetCommState(HANDLE file, LPDCB dcb);
QX_EXPORT BOOL SetCommState(HANDLE file, LPDCB dcb);
QX_EXPORT BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
QX_EXPORT BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
QX_EXPORT BOOL PurgeComm(HANDLE file, DWORD flags);
QX_EXPORT BOOL EscapeCommFunction(HANDLE file, DWORD function);
QX_EXPORT BOOL GetCommModemStatus(HANDLE file, LPDWORD status);
QX_EXPORT BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status);
}

/* "COMn" (any case, with or without "\\.\") to the device path of the serial-port table;
 * a name that begins with '/' is returned as it is; empty when the name is not known. */
QX_EXPORT std::string ResolveSerialPortName(std::string_view name);

/* The descriptor behind a file handle (-1 when the handle names no file), for the layers
 * that hand descriptors between processes or wait on several at once. */
QX_EXPORT int FileDescriptorOf(HANDLE file);
/* Holds the open file of a handle: its descriptor (in fd; -1 and an empty hold when the
 * handle names no file) stays open, and its number is not reused, while the hold lives,
 * whatever CloseHandle does meanwhile. For a reader that waits on the descriptor itself. */
QX_EXPORT std::shared_ptr<const void> HoldFileDescriptor(HANDLE file, int& fd);
/* The rate of a serial line as GetCommState gives it, read from the device once and again
 * after each SetCommState on the handle (a change made to the device by other means is not
 * seen): for timing that is asked per operation. 0 when it cannot be read or the handle is
 * not a serial line. */
QX_EXPORT DWORD CommRateOf(HANDLE file);
/* Wraps a descriptor the caller owns in a new handle (the handle then owns it). */
QX_EXPORT HANDLE HandleFromDescriptor(int fd, bool overlapped);

/* A pseudo-terminal pair: the master descriptor (raw, non-blocking, close-on-exec) and the
 * path of the slave, which CreateFileA opens as a serial line. */
QX_EXPORT bool OpenPseudoTerminal(int& masterFd, std::string& slavePath);

#endif
