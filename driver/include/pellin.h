/* Pellin: the communication driver of the Quorix units.
 *
 * Result convention: an export returns nonzero (or a count, pointer or handle) on success.
 * On failure it sets the calling thread's last error (GetLastError) to a driver error code
 * (PELLIN_ERR_*) or to a Win32 or WinSock code and returns FALSE, -1 or the failure value
 * its comment names. After a success the last error means nothing.
 *
 * Text: the A forms take UTF-8, the W forms UTF-16 (char16_t); plain names are the A forms. */
#ifndef PELLIN_H
#define PELLIN_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef PELLIN_BUILDING
#define PELLIN_API __attribute__((visibility("default")))
#else
#define PELLIN_API
#endif

/* A connection: a file handle of a serial or modem line, or a socket pseudo-handle
 * (PELLIN_SOCKET_HANDLE_BASE plus the index of one of 1024 socket entries). */
typedef void* PellinHandle;
#define PELLIN_INVALID_HANDLE ((PellinHandle)(intptr_t)-1)
#define PELLIN_SOCKET_HANDLE_BASE 0x74F54D00u
#define PELLIN_MAX_SOCKETS 1024

/* Socket transport kinds. */
#define PELLIN_SOCKET_MODBUS_TCP 0 /* Modbus/TCP with the 6-byte header */
#define PELLIN_SOCKET_RTU_TCP 1    /* RTU frames over TCP */
#define PELLIN_SOCKET_RTU_UDP 2    /* RTU frames over UDP */

/* Driver error codes. */
#define PELLIN_ERR_COMMUNICATION 0x10000000u
#define PELLIN_ERR_ILLEGAL_FUNCTION 0x10000001u
#define PELLIN_ERR_ILLEGAL_DATA_ADDRESS 0x10000002u
#define PELLIN_ERR_ILLEGAL_DATA_VALUE 0x10000003u
#define PELLIN_ERR_SLAVE_DEVICE_FAILURE 0x10000004u
#define PELLIN_ERR_ACKNOWLEDGE 0x10000005u
#define PELLIN_ERR_SLAVE_DEVICE_BUSY 0x10000006u
#define PELLIN_ERR_NEGATIVE_ACKNOWLEDGE 0x10000007u
#define PELLIN_ERR_MEMORY_PARITY 0x10000008u
#define PELLIN_ERR_ILLEGAL_BLOCK_LENGTH 0x10000080u
#define PELLIN_ERR_ILLEGAL_FRAME_LENGTH 0x10000081u
#define PELLIN_ERR_ILLEGAL_BYTE_COUNT 0x10000082u
#define PELLIN_ERR_TEMPORARY 0x10000083u
#define PELLIN_ERR_ACCESS_DENIED 0x10000084u
#define PELLIN_ERR_FLASH_ERASE 0x10000086u
#define PELLIN_ERR_FLASH_WRITE 0x10000087u
#define PELLIN_ERR_FLASH_CODES_VOID 0x10000088u
#define PELLIN_ERR_DISCONNECTED 0x100000FFu
#define PELLIN_ERR_INVALID_DEVICE_TYPE 0x10000100u
#define PELLIN_ERR_INVALID_TABLE 0x10000101u
#define PELLIN_ERR_INVALID_ARGUMENT 0x10000102u
#define PELLIN_ERR_OUT_OF_MEMORY 0x10000103u
#define PELLIN_ERR_NOT_IMPLEMENTED 0x10000104u
#define PELLIN_ERR_UNKNOWN_ANSWER_VERSION 0x10000105u
#define PELLIN_ERR_REQUEST_NOT_COMPLETED 0x10000106u
#define PELLIN_ERR_NOT_FOUND 0x10000107u
#define PELLIN_ERR_MEMORY_CORRUPTED 0x10000108u
#define PELLIN_ERR_FILE 0x10000109u
#define PELLIN_ERR_END_OF_FILE 0x1000010Au
#define PELLIN_ERR_ILLEGAL_REPLY_LENGTH 0x1000010Bu
#define PELLIN_ERR_NEGOTIATION_FAILED 0x1000010Cu
#define PELLIN_ERR_OSC_ADVANCED 0x1000010Du
#define PELLIN_ERR_OSC_UNKNOWN 0x1000010Eu
#define PELLIN_ERR_USER_BREAK 0x10000180u
/* 0x10000400 + errno: a failing C runtime file operation (up to 0x100005FF). */
#define PELLIN_ERR_RUNTIME_BASE 0x10000400u

/* The thread's last error, shared by every library of the system. */
#ifndef QX_BASE_LASTERROR_H
uint32_t GetLastError(void);
void SetLastError(uint32_t code);
#endif

/* ---- Errors and diagnostics ---- */

/* Text of an error code in a buffer of the calling thread, valid until its next call. */
PELLIN_API const char* PellinGetErrorStringA(uint32_t code);
PELLIN_API const char16_t* PellinGetErrorStringW(uint32_t code);
PELLIN_API const char* PellinGetErrorString(uint32_t code);
/* Copies the text of a code into the caller's buffer (at most maxLength characters with the NUL). Always TRUE. */
PELLIN_API int PellinGetErrorTextA(uint32_t code, char* buffer, uint32_t maxLength);
PELLIN_API int PellinGetErrorTextW(uint32_t code, char16_t* buffer, uint32_t maxLength);
PELLIN_API int PellinGetErrorText(uint32_t code, char* buffer, uint32_t maxLength);

/* Diagnostic level 0 (none), 1 (errors and warnings) or 2 (debug); it only rises. */
PELLIN_API int PellinSetDiagnosticMode(int level);
/* Log file of every process of the user (fewer than 260 characters); FALSE when empty or too long. */
PELLIN_API int PellinSetDiagnosticFilenameA(const char* name);
PELLIN_API int PellinSetDiagnosticFilenameW(const char16_t* name);
PELLIN_API int PellinSetDiagnosticFilename(const char* name);

/* Frees a buffer the driver returned; NULL is accepted. Always TRUE. */
PELLIN_API int PellinFree(void* buffer);
/* Version of the driver; FALSE when it cannot be read. */
PELLIN_API int PellinGetVersion(int* major, int* minor, int* build);

/* Handlers of driver events (kind 1 only). */
typedef void (*PellinExceptionHandler)(uintptr_t userValue, uint32_t kind, uintptr_t argument);
PELLIN_API int PellinSetExceptionHandler(uint32_t kind, PellinExceptionHandler handler, int global,
                                         uintptr_t userValue);
PELLIN_API int PellinRemoveExceptionHandler(uint32_t kind, PellinExceptionHandler handler, int global,
                                            uintptr_t userValue);

/* ---- Connections ---- */

/* Opens a serial line (baudRate nonzero; parity 0-4 or one of "NOEMS"; stopBits 1 or two)
 * or, with baudRate 0, a Modbus/TCP socket to "host[:port]" (port 502 by default).
 * Returns the connection or PELLIN_INVALID_HANDLE. */
PELLIN_API PellinHandle PellinOpenComA(const char* name, uint32_t baudRate, uint32_t parity, uint32_t byteSize,
                                       uint32_t stopBits);
PELLIN_API PellinHandle PellinOpenComW(const char16_t* name, uint32_t baudRate, uint32_t parity, uint32_t byteSize,
                                       uint32_t stopBits);
PELLIN_API PellinHandle PellinOpenCom(const char* name, uint32_t baudRate, uint32_t parity, uint32_t byteSize,
                                      uint32_t stopBits);
/* Closes a connection of any kind; an attached socket stays open. */
PELLIN_API int PellinCloseCom(PellinHandle handle);

/* A new unconnected socket of a transport kind; PELLIN_INVALID_HANDLE on failure. */
PELLIN_API PellinHandle PellinCreateSocketEx(int kind);
PELLIN_API PellinHandle PellinCreateSocket(void);
/* Wraps a socket the caller owns (the driver never closes it). */
PELLIN_API PellinHandle PellinAttachSocket(int socket);
/* Connects a socket handle to a dotted address or host name; a failed first connect closes the handle. */
PELLIN_API int PellinConnectSocketA(PellinHandle handle, const char* address, int port);
PELLIN_API int PellinConnectSocketW(PellinHandle handle, const char16_t* address, int port);
PELLIN_API int PellinConnectModbusSocketA(PellinHandle handle, const char* address);
PELLIN_API int PellinConnectModbusSocketW(PellinHandle handle, const char16_t* address);
PELLIN_API int PellinConnectModbusSocket(PellinHandle handle, const char* address);
/* Create and connect in one call; PELLIN_INVALID_HANDLE on failure. */
PELLIN_API PellinHandle PellinOpenSocketExA(const char* address, int port, int kind);
PELLIN_API PellinHandle PellinOpenSocketExW(const char16_t* address, int port, int kind);
PELLIN_API PellinHandle PellinOpenSocketA(const char* address, int port);
PELLIN_API PellinHandle PellinOpenSocketW(const char16_t* address, int port);
PELLIN_API PellinHandle PellinOpenModbusSocketA(const char* address);
PELLIN_API PellinHandle PellinOpenModbusSocketW(const char16_t* address);
/* TRUE for a value in the socket pseudo-handle range. */
PELLIN_API int PellinIsSocket(PellinHandle handle);
/* The socket descriptor behind a socket handle, or -1. */
PELLIN_API int PellinGetSocketHandle(PellinHandle handle);
PELLIN_API int PellinIsConnectingSocket(PellinHandle handle);
/* Always TRUE here: sockets need no loading. */
PELLIN_API int PellinLoadWinSock2(void);

/* Reply time-out in ms (above 0); the get form returns -1 on failure. */
PELLIN_API int PellinSetTimeout(PellinHandle handle, int milliseconds);
PELLIN_API int PellinGetTimeout(PellinHandle handle);

/* RTS raised only while sending (RS-485 direction control) when value is nonzero. */
PELLIN_API int PellinSetRTSToggleMode(PellinHandle handle, uint32_t value);

/* Replacement I/O functions a host installs to carry the driver's frames itself. */
typedef int (*PellinReadFileFn)(void* file, void* buffer, uint32_t toRead, uint32_t* read, void* overlapped);
typedef int (*PellinWriteFileFn)(void* file, const void* buffer, uint32_t toWrite, uint32_t* written,
                                 void* overlapped);
typedef int (*PellinPurgeCommFn)(void* file, uint32_t flags);
typedef int (*PellinGetCommModemStatusFn)(void* file, uint32_t* status);
typedef struct PellinAlternateCommAPI {
    uint32_t size; /* sizeof(PellinAlternateCommAPI) */
    PellinReadFileFn readFile;
    PellinWriteFileFn writeFile;
    PellinPurgeCommFn purgeComm;
    PellinGetCommModemStatusFn getCommModemStatus;
} PellinAlternateCommAPI;
/* NULL removes the table; FALSE with PELLIN_ERR_INVALID_ARGUMENT when size is too small. */
PELLIN_API int PellinSetAlternateCommAPISet(const PellinAlternateCommAPI* table);

/* ---- Overlapped file contexts ---- */

/* Registers a handle opened for overlapped I/O (uses the global overlapped time-out). */
PELLIN_API int PellinSetOverlappedFile(PellinHandle handle);
/* Overlapped time-out of a handle in ms (at most 30000; 0 = the global one). */
PELLIN_API int PellinSetFileOverlappedTimeout(PellinHandle handle, uint32_t milliseconds);
/* The handle's time-out; without a context PELLIN_ERR_NOT_FOUND is set and the global one returned. */
PELLIN_API uint32_t PellinGetFileOverlappedTimeout(PellinHandle handle);
/* Inter-frame gap of a handle in ms, 0 to 5000. */
PELLIN_API int PellinSetFileInterFrameGap(PellinHandle handle, uint32_t milliseconds);
/* The handle's gap; 0xFFFF with PELLIN_ERR_INVALID_ARGUMENT when it has no context. */
PELLIN_API uint16_t PellinGetFileInterFrameGap(PellinHandle handle);
PELLIN_API int PellinCloseFileContext(PellinHandle handle);
PELLIN_API int PellinCloseOverlappedFile(PellinHandle handle);
/* Global overlapped time-out in ms, at most 30000. */
PELLIN_API int PellinSetOverlappedTimeout(uint32_t milliseconds);
PELLIN_API uint32_t PellinGetOverlappedTimeout(void);

#ifdef __cplusplus
}
#endif

#endif
