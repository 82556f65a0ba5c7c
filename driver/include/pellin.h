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

/* ---- Request exchange ---- */

/* Largest reply PellinJBusRequest can return, CRC included: reply buffers must hold this many bytes. */
#define PELLIN_MAX_REPLY 260
/* Largest request ahead of its CRC. */
#define PELLIN_MAX_REQUEST 255

/* Sends one request (station, function, data, and two bytes of room for the CRC, which the
 * driver fills in; requestLength counts them) and receives its checked reply into reply,
 * which must hold PELLIN_MAX_REPLY bytes. *replyLength receives the reply's length with two
 * CRC bytes. flags nonzero checks the carrier of a serial line before each attempt. */
PELLIN_API int PellinJBusRequest(PellinHandle handle, uint8_t* request, uint32_t requestLength, uint8_t* reply,
                                 uint32_t* replyLength, uint32_t flags);
/* Attempts per request, 1 to 15 (default 6); returns the previous count, or -1 for a bad count. */
PELLIN_API int PellinSetNumberOfRetries(int count);
PELLIN_API int PellinGetNumberOfRetries(void);
/* Gap in ms between the end of one request and the start of the next, 0 to 5000, for handles
 * without a gap of their own; returns the previous gap. */
PELLIN_API int PellinSetInterFrameGap(uint32_t milliseconds);
PELLIN_API int PellinGetInterFrameGap(void);

/* ---- Tags and memory ---- */

/* Units of a value. */
#define PELLIN_UNIT_BIT 0
#define PELLIN_UNIT_WORD 1
#define PELLIN_UNIT_LONG 2

/* A VARIANT as the presentation record carries it (16 bytes; the platform's VARIANT layout). */
typedef struct PellinVariant
{
    uint16_t vt;
    uint16_t reserved1, reserved2, reserved3;
    union {
        int64_t llVal;
        int32_t lVal;
        uint32_t ulVal;
        int16_t iVal;
        uint16_t uiVal;
        uint8_t bVal;
        int16_t boolVal;
        float fltVal;
        double dblVal;
        char16_t* bstrVal;
    } value;
} PellinVariant;

/* Presentation parameters of a variable (336 bytes, little-endian). The caller sets size to at
 * least 336 and clears the VARIANTs of a reused record with VariantClear first. */
typedef struct PellinPresentationParams
{
    uint32_t size;
    uint16_t vartype;
    uint16_t reserved1;
    PellinVariant value;
    char text2[101];
    char text4[41];
    char trueText[41];
    char falseText[41];
    uint8_t decimals;
    uint8_t limitsPresent;
    uint8_t reserved2[6];
    PellinVariant lowLimit;
    PellinVariant highLimit;
    char valueText[48];
} PellinPresentationParams;

/* Flags of the requests below: bit 0 (the read family and PellinReadPresentationParams) or any
 * nonzero value (the others) checks the carrier of a serial line before each attempt.
 * Values are one 32-bit integer each: bits 0 or 1, words zero-extended, longs as they are.
 * Argument errors fail with PELLIN_ERR_INVALID_ARGUMENT before anything is sent; a reply
 * that carries fewer values than asked fails with PELLIN_ERR_ILLEGAL_REPLY_LENGTH.
 * The unit's 8-bit text is in its OEM code page (CP850 unless QX_OEMCP says otherwise); the
 * string and list functions convert it to and from UTF-8, cutting only between characters. */

/* Checks a class address against the address table for a device type (-1: any) and gives the
 * absolute address and the unit (PELLIN_UNIT_*); PELLIN_ERR_NOT_IMPLEMENTED for an unknown device type. */
PELLIN_API int PellinValidateAddress(int32_t deviceType, int32_t addressClass, int32_t address, int32_t count,
                                     uint16_t* absoluteAddress, int32_t* unit);
/* Reads count values of a class address, validated as above (every refusal is
 * PELLIN_ERR_INVALID_ARGUMENT). */
PELLIN_API int PellinRead(PellinHandle handle, int32_t deviceType, uint8_t station, int32_t addressClass,
                          int32_t address, int32_t count, int32_t* values, uint32_t flags);
/* Writes count values to a class address, validated as for PellinRead. */
PELLIN_API int PellinWrite(PellinHandle handle, int32_t deviceType, uint8_t station, int32_t addressClass,
                           int32_t address, int32_t count, const int32_t* values, uint32_t flags);
/* Reads count values (at most 1600 bits, 125 words or 62 longs) from an absolute address. */
PELLIN_API int PellinReadAbsolute(PellinHandle handle, uint8_t station, int32_t unit, uint16_t address,
                                  int32_t count, int32_t* values, uint32_t flags);
/* As PellinReadAbsolute, the address being a variable reference. */
PELLIN_API int PellinReadByHRef(PellinHandle handle, uint8_t station, int32_t unit, uint16_t reference,
                                int32_t count, int32_t* values, uint32_t flags);
/* As PellinReadAbsolute up to what one reply carries: 2040 bits, 127 words or 63 longs. */
PELLIN_API int PellinReadAbsoluteLong(PellinHandle handle, uint8_t station, int32_t unit, uint16_t address,
                                      int32_t count, int32_t* values, uint32_t flags);
/* Writes count values (at most 1600 bits, 124 words or 62 longs) to an absolute address;
 * station 0 (broadcast) is refused. */
PELLIN_API int PellinWriteAbsolute(PellinHandle handle, uint8_t station, int32_t unit, uint16_t address,
                                   int32_t count, const int32_t* values, uint32_t flags);
/* As PellinWriteAbsolute, the address being a variable reference. */
PELLIN_API int PellinWriteByHRef(PellinHandle handle, uint8_t station, int32_t unit, uint16_t reference,
                                 int32_t count, const int32_t* values, uint32_t flags);

/* Reads a string variable into buffer (bufferLength bytes with the NUL), trailing spaces
 * removed; a string of only "." reads as empty. */
PELLIN_API int PellinReadStringAbsoluteA(PellinHandle handle, uint8_t station, uint16_t address, char* buffer,
                                         uint32_t bufferLength, uint32_t flags);
PELLIN_API int PellinReadStringAbsoluteW(PellinHandle handle, uint8_t station, uint16_t address,
                                         char16_t* buffer, uint32_t bufferLength, uint32_t flags);
/* As PellinReadStringAbsoluteA for units with the OS-C operating system. */
PELLIN_API int PellinReadStringAbsoluteOSCA(PellinHandle handle, uint8_t station, uint16_t address,
                                            char* buffer, uint32_t bufferLength, uint32_t flags);
PELLIN_API int PellinReadStringAbsoluteOSCW(PellinHandle handle, uint8_t station, uint16_t address,
                                            char16_t* buffer, uint32_t bufferLength, uint32_t flags);
/* Writes a string variable: the text's first 63 characters. */
PELLIN_API int PellinWriteStringAbsoluteA(PellinHandle handle, uint8_t station, uint16_t address,
                                          const char* text, uint32_t flags);
PELLIN_API int PellinWriteStringAbsoluteW(PellinHandle handle, uint8_t station, uint16_t address,
                                          const char16_t* text, uint32_t flags);
/* As PellinWriteStringAbsoluteA for units with the OS-C operating system (written as words). */
PELLIN_API int PellinWriteStringAbsoluteOSCA(PellinHandle handle, uint8_t station, uint16_t address,
                                             const char* text, uint32_t flags);
PELLIN_API int PellinWriteStringAbsoluteOSCW(PellinHandle handle, uint8_t station, uint16_t address,
                                             const char16_t* text, uint32_t flags);
/* Reads count bytes of the unit's text (at most 250), two per word from wordAddress, first byte
 * in the high half; the bytes come as the unit holds them, unconverted and without a NUL. */
PELLIN_API int PellinReadText(PellinHandle handle, uint8_t station, uint16_t wordAddress, char* buffer,
                              uint32_t count, uint32_t flags);
/* Writes length bytes of the unit's text (at most 248) as they are, packed as PellinReadText
 * reads them; an odd last word gets a 0 low byte. */
PELLIN_API int PellinWriteText(PellinHandle handle, uint8_t station, uint16_t wordAddress, const char* text,
                               uint32_t length, uint32_t flags);
/* Reads size bytes (1 to 255) of a memory area (0 to 251) from address into buffer. */
PELLIN_API int PellinReadMemory(PellinHandle handle, uint8_t station, uint16_t address, uint8_t area,
                                uint8_t size, uint8_t* buffer, uint32_t flags);
/* The items of an enumerated variable: *count items of *itemWidth bytes each (NUL-terminated
 * UTF-8) in one buffer that the caller frees with PellinFree. *first receives the first data
 * byte of each reply. PELLIN_ERR_ILLEGAL_DATA_ADDRESS when the variable has no list. */
PELLIN_API int PellinGetListOfChoicesA(PellinHandle handle, uint8_t station, uint16_t address, uint8_t* first,
                                       int32_t* count, int32_t* itemWidth, char** items, uint32_t flags);
/* Reads the presentation parameters that mask selects (bit n: parameter n, 1 to 8; bit 9: the
 * value text) into record, whose size the caller sets; analog is nonzero for a numeric variable.
 * A string value is a BSTR the caller frees (VariantClear). A malformed reply fails with
 * PELLIN_ERR_REQUEST_NOT_COMPLETED, the record unchanged but for its size. */
PELLIN_API int PellinReadPresentationParams(PellinHandle handle, uint8_t station, uint16_t address,
                                            int32_t analog, uint32_t mask, PellinPresentationParams* record,
                                            uint32_t flags);

/* ---- Logon and device information ---- */

/* ---- Unit maintenance ---- */

/* ---- Clock ---- */

/* ---- Alarms ---- */

/* ---- JBus file transfer ---- */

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
