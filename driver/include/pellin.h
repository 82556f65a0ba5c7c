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
/* A history table holds more records than one download takes (PELLIN_HIST_MAX_RECORDS) and the
 * caller did not ask for its newest ones (PELLIN_DB_CUTEVENTS): nothing is handed out. */
#define PELLIN_ERR_TABLE_TOO_LARGE 0x1000010Fu
/* A unit's exception whose code (0 or 0xFF) would read as one of the driver's own codes:
 * PELLIN_ERR_UNIT_EXCEPTION | code. Every other exception is PELLIN_ERR_COMMUNICATION | code. */
#define PELLIN_ERR_UNIT_EXCEPTION 0x10000200u
/* 0x10000400 + errno: a failing C runtime file operation (up to 0x100005FF). */
#define PELLIN_ERR_RUNTIME_BASE 0x10000400u

/* The thread's last error, shared by every library of the system; libpellin gives both, so a
 * program needs no other library for them. */
#ifndef QX_BASE_LASTERROR_H
PELLIN_API uint32_t GetLastError(void);
PELLIN_API void SetLastError(uint32_t code);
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
/* The Modbus forms connect to port 502: their address is a host alone (a dotted address or a
 * name, no ":port"); another port goes through PellinConnectSocketA or PellinOpenSocketA. */
PELLIN_API int PellinConnectModbusSocketA(PellinHandle handle, const char* address);
PELLIN_API int PellinConnectModbusSocketW(PellinHandle handle, const char16_t* address);
PELLIN_API int PellinConnectModbusSocket(PellinHandle handle, const char* address);
/* Create and connect in one call; PELLIN_INVALID_HANDLE on failure. The Modbus forms take a host
 * alone, as above, and connect to port 502. */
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
 * CRC bytes. flags nonzero checks the carrier of a serial line before each attempt.
 * A request of a run of bits, words or memory bytes (functions 1, 2, 3, 4, 5, 6, 15, 16, 0x17
 * (both runs), 0x1D, 0x23, 0x62, 0x63) that reaches past address 0xFFFF fails with
 * PELLIN_ERR_INVALID_ARGUMENT before anything is sent, here as in every export below. Function
 * 4 with a count of 128 to 255 and nothing after it is a list of choices' page, at its address
 * alone. */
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
 * Argument errors fail with PELLIN_ERR_INVALID_ARGUMENT before anything is sent, among them a
 * run that passes the last address (address + registers or bytes beyond 0x10000: a long is two
 * registers, text two bytes a register; nothing wraps onto address 0); a reply
 * that carries other than the values asked for fails with PELLIN_ERR_ILLEGAL_REPLY_LENGTH, one
 * that does not repeat what a write wrote with PELLIN_ERR_COMMUNICATION (after the retries).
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
/* Flag of the writes (PellinWrite, PellinWriteAbsolute, PellinWriteByHRef, PellinWriteText and the
 * string writes PellinWriteStringAbsolute*):
 * the request is sent once, on every transport: no retry after a lost or garbled reply, no
 * second sending after a Modbus/TCP reconnect. For a write that is a command to the plant (an
 * acknowledgement): it reaches the unit at most once. A failure then leaves it unknown whether
 * the unit carried the write out; the caller reads the unit's state before deciding anything.
 * The other flag bits keep their meaning (any of them set: the carrier check). */
#define PELLIN_WRITE_ONCE 0x40000000u

/* Writes count values (at most 1600 bits, 124 words or 62 longs) to an absolute address;
 * station 0 (broadcast) is refused. */
PELLIN_API int PellinWriteAbsolute(PellinHandle handle, uint8_t station, int32_t unit, uint16_t address,
                                   int32_t count, const int32_t* values, uint32_t flags);
/* As PellinWriteAbsolute, the address being a variable reference. */
PELLIN_API int PellinWriteByHRef(PellinHandle handle, uint8_t station, int32_t unit, uint16_t reference,
                                 int32_t count, const int32_t* values, uint32_t flags);

/* Reads a string variable into buffer (bufferLength bytes with the NUL): the unit's text up to
 * its NUL, trailing spaces removed; a string of only "." and data that begins with a NUL read as
 * empty. */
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

/* Logon modes (the low bits are sent to the unit). */
#define PELLIN_LOGON_CLEAR 0u        /* log on, forget the socket's kept credentials */
#define PELLIN_LOGON_KEEP 1u         /* log on, keep the credentials (shared and for the socket) */
#define PELLIN_LOGON_INFO 2u         /* log on, keep nothing */
#define PELLIN_LOGON_FIND_STATION 3u /* only find the station number of the unit on the line */
/* With mode 2 or 3: the handle argument points to a logon reply already held; nothing is sent. */
#define PELLIN_LOGON_HELD_REPLY 0x80000000u

/* Device information (116 bytes, little-endian; or its first 64 bytes when size is preset to 64).
 * Texts are UTF-8, NUL-terminated, cut between characters. */
typedef struct PellinQuorixInfo
{
    uint32_t size;       /* 116 or 64, preset by the caller */
    uint16_t deviceType; /* unit family in the high byte */
    uint8_t station;
    uint8_t state;       /* the unit's state byte */
    uint8_t accessLevel; /* granted, 1 to 3 */
    char unitName[13];
    uint16_t versionNumber; /* software version, e.g. 5400 */
    uint16_t hardware;
    uint16_t options;
    char productName[13];
    uint8_t versionText[6]; /* four bytes and two more, as the unit gives them */
    char secondName[13];
    uint16_t word60;
    uint16_t reserved62;
    uint32_t time; /* seconds since 1970, local time as mktime gives it */
    uint16_t word68;
    uint16_t word70;
    uint16_t word72;
    uint16_t portCapability;
    uint16_t word76;
    uint8_t bytes78[4]; /* old units: bytes78[2] is bit 0 of the configuration byte */
    uint8_t reserved82[2];
    uint8_t flag84;
    uint8_t reserved85[3];
    uint32_t value88;
    uint32_t value92;
    uint32_t value96;
    uint8_t byte100;
    uint8_t byte101;
    uint8_t reserved102[2];
    uint32_t value104;
    uint16_t word108;
    uint16_t word110;
    uint16_t word112;
    uint16_t reserved114;
} PellinQuorixInfo;

/* The short form (64 bytes, no size field): the fields of the long record below its offset 64 and its time.
 */
typedef struct PellinQuorixInfoShort
{
    uint16_t deviceType;
    uint8_t station;
    uint8_t state;
    uint8_t accessLevel;
    char unitName[13];
    uint16_t versionNumber;
    uint16_t hardware;
    uint16_t options;
    char productName[13];
    uint8_t versionText[6];
    char secondName[13];
    uint16_t word60;
    uint16_t reserved58;
    uint32_t time;
} PellinQuorixInfoShort;

/* The short form with UTF-16 texts (108 bytes). */
typedef struct PellinQuorixInfoShortW
{
    uint16_t deviceType;
    uint8_t station;
    uint8_t state;
    uint16_t accessLevel;
    char16_t unitName[13];
    uint16_t versionNumber;
    uint16_t hardware;
    uint16_t options;
    char16_t productName[13];
    char16_t versionText[6];
    char16_t secondName[13];
    uint16_t word60;
    uint32_t time;
} PellinQuorixInfoShortW;

/* The long form with UTF-16 texts (160 bytes); PellinLogon2W sets size to 160. */
typedef struct PellinQuorixInfoW
{
    uint32_t size;
    uint16_t deviceType;
    uint8_t station;
    uint8_t state;
    uint8_t accessLevel;
    uint8_t reserved9;
    char16_t unitName[13];
    uint16_t versionNumber;
    uint16_t hardware;
    uint16_t options;
    char16_t productName[13];
    char16_t versionText[6];
    char16_t secondName[13];
    uint16_t word60;
    uint32_t time;
    uint16_t word68;
    uint16_t word70;
    uint16_t word72;
    uint16_t portCapability;
    uint16_t word76;
    uint8_t bytes78[4];
    uint8_t reserved126[30];
    uint16_t word112;
    uint16_t reserved158;
} PellinQuorixInfoW;

/* Logs on (or, mode 3, finds the station) and fills record, whose size is preset to 116 or 64.
 * FALSE: PELLIN_ERR_INVALID_ARGUMENT for a bad record or mode, PELLIN_ERR_UNKNOWN_ANSWER_VERSION,
 * PELLIN_ERR_ILLEGAL_REPLY_LENGTH for a reply too short for its fields, or the exchange's code. */
PELLIN_API int PellinLogon2A(PellinHandle handle, uint8_t station, const char* password, uint16_t accessCode,
                             uint32_t mode, PellinQuorixInfo* record, uint32_t flags);
/* As PellinLogon2A into the wide long record. */
PELLIN_API int PellinLogon2W(PellinHandle handle, uint8_t station, const char16_t* password,
                             uint16_t accessCode, uint32_t mode, PellinQuorixInfoW* record, uint32_t flags);
/* As PellinLogon2A into the short record. */
PELLIN_API int PellinLogonA(PellinHandle handle, uint8_t station, const char* password, uint16_t accessCode,
                            uint32_t mode, PellinQuorixInfoShort* record, uint32_t flags);
PELLIN_API int PellinLogonW(PellinHandle handle, uint8_t station, const char16_t* password,
                            uint16_t accessCode, uint32_t mode, PellinQuorixInfoShortW* record,
                            uint32_t flags);
PELLIN_API int PellinLogon(PellinHandle handle, uint8_t station, const char* password, uint16_t accessCode,
                           uint32_t mode, PellinQuorixInfoShort* record, uint32_t flags);
/* Probes the unit, then runs the secured logon when it asks for one, else PellinLogon2A with the
 * hexadecimal access code text. FALSE with PELLIN_ERR_ACCESS_DENIED when the secured logon is refused
 * or no key is configured, PELLIN_ERR_REQUEST_NOT_COMPLETED when the unit stays pending. */
PELLIN_API int PellinLogonAuto(PellinHandle handle, uint8_t station, const char* password,
                               const char* accessCodeText, uint32_t mode, PellinQuorixInfo* record,
                               uint32_t flags);
/* Keeps the password (at most 8 characters) and access code for every process's later logons. TRUE. */
PELLIN_API int PellinSetLoginInfoA(const char* password, uint16_t accessCode);
PELLIN_API int PellinSetLoginInfoW(const char16_t* password, uint16_t accessCode);
/* direction 1: long to short; 0: short to long (size untouched); returns TRUE, or another direction
 * unchanged. */
PELLIN_API int PellinConvertInfo(PellinQuorixInfo* longRecord, PellinQuorixInfoShort* shortRecord,
                                 int32_t direction);
/* Finds the unit on a serial line (scan bit 0: try the other baud rates too) and logs on to it in
 * mode 2; gives the baud rate and parity found. FALSE with the line's settings restored. */
PELLIN_API int PellinDetectSlaveA(PellinHandle handle, uint32_t scan, PellinQuorixInfoShort* record,
                                  uint32_t* baudRate, uint32_t* parity, uint32_t flags);
PELLIN_API int PellinDetectSlaveW(PellinHandle handle, uint32_t scan, PellinQuorixInfoShortW* record,
                                  uint32_t* baudRate, uint32_t* parity, uint32_t flags);
PELLIN_API int PellinDetectSlave(PellinHandle handle, uint32_t scan, PellinQuorixInfoShort* record,
                                 uint32_t* baudRate, uint32_t* parity, uint32_t flags);
/* The raw information of an old unit: buffer[0] is the capacity on entry and the bytes used on
 * return, buffer[1] the station, buffer[2] 0 (0xFF: not an old unit), then the reply's data.
 * flags bit 31: the handle argument points to a logon reply already held. */
PELLIN_API int PellinGetQuorixInfo(PellinHandle handle, uint8_t station, uint8_t* buffer, uint32_t flags);

/* ---- Unit maintenance ---- */

/* Flags of the maintenance functions: bit 0 checks the carrier of a serial line before each
 * attempt; other bits as each function names them. A device type whose family (high byte) a
 * function does not serve fails with PELLIN_ERR_INVALID_DEVICE_TYPE, and a bad argument with
 * PELLIN_ERR_INVALID_ARGUMENT, before anything is sent. Family 0 is served by the loader,
 * families 5 to 8 by the OS-C commands, whose refusals come as PELLIN_ERR_* codes. */
#define PELLIN_MAINT_SHORT_FLASH_CODES 0x00000002u /* PellinSendFlashCodes, families 5 and 6 */
#define PELLIN_MAINT_NO_RUN_FLAG 0x04000000u       /* PellinSendProgram: do not set the run bit */
#define PELLIN_MAINT_NO_START 0x08000000u          /* PellinSendProgram: do not start the program */
/* Bit 31 of a family-0 flash address: the banked block form (banks 0 to 3). */
#define PELLIN_FLASH_BANKED 0x80000000u
/* Bit 31 of the line value of PellinStartProgram: even parity (else none); bits 0-30: baud rate. */
#define PELLIN_LINE_EVEN_PARITY 0x80000000u

/* Events of the progress callback. */
#define PELLIN_MAINT_EVENT_FAILED 0           /* PellinSendProgram failed (not by a stop) */
#define PELLIN_MAINT_EVENT_DONE 1             /* PellinSendProgram succeeded */
#define PELLIN_MAINT_EVENT_STOPPING_PROGRAM 2 /* about to stop the program */
#define PELLIN_MAINT_EVENT_WRITING 3          /* about to write the image */
#define PELLIN_MAINT_EVENT_BLOCKS 4           /* progress, in blocks of 128 bytes */
#define PELLIN_MAINT_EVENT_STARTING_PROGRAM 5 /* about to start the program; done = the port */
/* Progress of a long maintenance operation; return 0 to stop it (PELLIN_ERR_USER_BREAK; what
 * was written stays written). NULL means no callback. */
typedef int (*PellinProgressCallback)(uint32_t event, uintptr_t done, uintptr_t total);

/* Program and operating system: stop or start them (families 0 and 5 to 8). PellinStartProgram
 * on family 0 sends (flags >> 1) as the start mode and waits up to about 6 s for newStation to
 * run, switching a serial line between its settings and line (baud rate, PELLIN_LINE_EVEN_PARITY)
 * while it does not answer (line 0: no switching); PELLIN_ERR_REQUEST_NOT_COMPLETED when it
 * never runs. */
PELLIN_API int PellinStartProgram(PellinHandle handle, int32_t deviceType, uint8_t newStation,
                                  uint8_t station, uint32_t line, uint32_t flags);
PELLIN_API int PellinStopProgram(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags);
PELLIN_API int PellinStartOS(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags);
PELLIN_API int PellinStopOS(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags);

/* Loader commands of family 0. */
PELLIN_API int PellinStartModules(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags);
PELLIN_API int PellinStopModules(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags);
PELLIN_API int PellinTransferOsToRom(PellinHandle handle, int32_t deviceType, uint8_t station,
                                     uint32_t flags);
/* PELLIN_ERR_MEMORY_CORRUPTED when the loader answers 0. */
PELLIN_API int PellinF22ResetStartPgmFlag(PellinHandle handle, int32_t deviceType, uint8_t station,
                                          uint32_t flags);
/* The loader's 8 status bytes: byte 0 the port (1 to 6 for a single bit of the loader's byte, else
 * 0), bytes 4 to 7 the loader's version text. */
PELLIN_API int PellinGetLoaderStatus(PellinHandle handle, int32_t deviceType, uint8_t station,
                                     uint8_t* status, uint32_t flags);
/* The loader's line of a port: baudRate 300 to 460800, parity 0 or 2 (or 'N', 'E'), size 0 to 63. */
PELLIN_API int PellinSetLoaderDefaultCommParameters(PellinHandle handle, int32_t deviceType, uint8_t station,
                                                    uint8_t port, uint32_t baudRate, uint32_t parity,
                                                    uint32_t size, uint32_t flags);
/* The three texts of the card in the unit's slot, UTF-8, each cut to its buffer's length (with the
 * NUL); a buffer may be NULL with length 0. */
PELLIN_API int PellinIdentifyPCMCIACard(PellinHandle handle, int32_t deviceType, uint8_t station, char* text1,
                                        uint32_t length1, char* text2, uint32_t length2, char* text3,
                                        uint32_t length3, uint32_t flags);
/* Switches a port of the unit to terminal mode (families 0 and 5 to 8). */
PELLIN_API int PellinSwitchToTerminalMode(PellinHandle handle, int32_t deviceType, uint8_t station,
                                          uint8_t port, uint32_t flags);

/* OS-C commands. The meaning of their values is the unit's; they travel low byte first. */
PELLIN_API int PellinReboot(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags);
PELLIN_API int PellinKernelReboot(PellinHandle handle, uint8_t station, uint32_t flags);
PELLIN_API int PellinRestart(PellinHandle handle, uint8_t station, uint32_t flags);
PELLIN_API int PellinToggleIOSimulationMode(PellinHandle handle, uint8_t station, uint32_t flags);
/* Families 7 and 8. */
PELLIN_API int PellinInstallPackages(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t value,
                                     uint32_t flags);
/* Families 5 to 8: seven values placed in the request in this order. */
PELLIN_API int PellinModifyComParams(PellinHandle handle, int32_t deviceType, uint8_t station, uint8_t byte1,
                                     uint32_t value, uint8_t byte2, uint8_t byte3, uint8_t byte4,
                                     uint16_t word1, uint16_t word2, uint32_t flags);
/* The record of PellinSetRedundancyMode: 7 bytes in this order. */
typedef struct PellinRedundancyRecord
{
    uint32_t value32;
    uint16_t value16;
    uint8_t value8;
} PellinRedundancyRecord;
/* Any family; record NULL sends zeros. */
PELLIN_API int PellinSetRedundancyMode(PellinHandle handle, uint8_t station, uint8_t mode,
                                       const PellinRedundancyRecord* record, uint32_t flags);

/* Flash and RAM. PellinSendFlashCodes unlocks the flash (families 0, 5, 6). */
PELLIN_API int PellinSendFlashCodes(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags);
/* Families 5 and 6. */
PELLIN_API int PellinEraseFlashSector(PellinHandle handle, int32_t deviceType, uint8_t station,
                                      uint32_t address, uint32_t flags);
PELLIN_API int PellinCopyRamImageToFlash(PellinHandle handle, int32_t deviceType, uint8_t station,
                                         uint32_t value1, uint32_t value2, uint32_t value3, uint16_t value4,
                                         uint32_t flags);
/* Writes size bytes to flash in blocks of 128, calling back before each block. Family 0: bank in
 * bits 16-23 (2, 3, 7-21, 54-85; 0-3 with PELLIN_FLASH_BANKED), offset in bits 0-14, within
 * the bank's 32 KB (banks 7-21 and 54-85 run on into the next bank); families 5 and 6: 0x40000
 * to 0xC0000, each sector erased before its first block. */
PELLIN_API int PellinWriteToFlash(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t address,
                                  const uint8_t* data, uint32_t size, PellinProgressCallback callback,
                                  uint32_t flags);
/* Writes count bytes (1 to 128) to a memory area, sent as (area + 4) mod 256. */
PELLIN_API int PellinWriteToRAM(PellinHandle handle, uint8_t station, uint16_t address, uint8_t area,
                                uint32_t count, const uint8_t* data, uint32_t flags);
/* Writes size bytes to RAM: bank (bits 16-23) 0 to 2, within the bank's window (family 0: 64 KB
 * for bank 0, 32 KB for banks 1 and 2; families 5 to 8: 64 KB). */
PELLIN_API int PellinWriteToRAM2(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t address,
                                 const uint8_t* data, uint32_t size, PellinProgressCallback callback,
                                 uint32_t flags);
/* Reads size bytes from bank (bits 16-23) and offset, area by area (windows of 32 KB for family
 * 0, 64 KB for the others), calling back after each block with the blocks still to read. */
PELLIN_API int PellinReadMemory2(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t address,
                                 uint32_t size, uint8_t* buffer, PellinProgressCallback callback,
                                 uint32_t flags);

/* Loads a program image (at most 32 KB) into a family-0 unit and starts it at newStation: loader status,
 * stop, clock, flash at 0x30000, start (unless PELLIN_MAINT_NO_START), run bit (unless
 * PELLIN_MAINT_NO_RUN_FLAG); bit 0 of flags also keeps the line as it is. */
PELLIN_API int PellinSendProgram(PellinHandle handle, int32_t deviceType, uint8_t newStation, uint8_t station,
                                 const uint8_t* image, uint32_t size, PellinProgressCallback callback,
                                 uint32_t flags);

/* Small named files in the flash of a family-0 unit: at most 7, 32000 bytes together, names of
 * 8 of the unit's characters compared without case. PellinCreateFile adds or replaces one and
 * keeps the others. */
PELLIN_API int PellinCreateFile(PellinHandle handle, uint8_t station, const char* name, const uint8_t* data,
                                uint32_t size, uint32_t flags);
/* Reads a file's time (seconds since 1970) and size, and up to bufferSize of its bytes (none when
 * 0); PELLIN_ERR_NOT_FOUND without it. On a failed read *size counts the bytes read. */
PELLIN_API int PellinReadFile(PellinHandle handle, uint8_t station, const char* name, uint8_t* buffer,
                              uint32_t bufferSize, int64_t* time, uint32_t* size, uint32_t flags,
                              PellinProgressCallback callback);

/* ---- Clock ---- */

/* Times are seconds since 1970-01-01 UTC, 64-bit; the unit's clock is read and set through the
 * local time zone, daylight saving taken for each date. With deviceType -1 or station 0 both
 * are first learned by a logon with the credentials kept in the shared section. Families
 * without a clock fail with PELLIN_ERR_INVALID_DEVICE_TYPE before anything is sent. */

/* Reads the unit's clock into *time. */
PELLIN_API int PellinGetTime(PellinHandle handle, int32_t deviceType, uint8_t station, int64_t* time,
                             uint32_t flags);
/* Sets the unit's clock to time (0: now); a time its clock cannot hold is PELLIN_ERR_INVALID_ARGUMENT. */
PELLIN_API int PellinSetTime(PellinHandle handle, int32_t deviceType, uint8_t station, int64_t time,
                             uint32_t flags);

/* ---- Alarms ---- */

/* Positions of the unit's alert ring: 0 to 255, PELLIN_ALERT_ENDS (the oldest as first, the
 * newest as last), or another negative value n: |n| alerts counted from the other end. */
#define PELLIN_ALERT_RING_SIZE 256
#define PELLIN_ALERT_ENDS (-1000)

/* One alert (132 bytes, little-endian). */
typedef struct PellinAlertRecord
{
    int32_t code;       /* the unit's alert code; the alert number in the newer reply form */
    int32_t alertClass; /* class of the alert */
    int32_t statusBit7; /* 0 or 1 */
    int32_t statusBit6; /* 0 or 1 */
    uint32_t time;      /* seconds since 1970-01-01 UTC of the alert's local date and time */
    char message[32];   /* the message (from character 28 of the text), UTF-8, NUL-terminated */
    char text[80];      /* the whole text (at most 58 of the unit's characters), UTF-8, NUL-terminated */
} PellinAlertRecord;

/* Reads alert number alertNumber (0 to 255) of the ring of a family-0 unit (deviceType -1 or
 * 0 to 255); an empty entry fails with PELLIN_ERR_ILLEGAL_DATA_VALUE. */
PELLIN_API int PellinReadAlertByAbsoluteCode(PellinHandle handle, int32_t deviceType, uint8_t station,
                                             int32_t alertNumber, PellinAlertRecord* record, uint32_t flags);
/* Reads the stored alerts from first to last (positions as above) into *records, an array of
 * *count records that the caller frees with PellinFree; empty entries are left out. */
PELLIN_API int PellinReadMultipleAlerts(PellinHandle handle, int32_t deviceType, uint8_t station,
                                        int32_t first, int32_t last, PellinAlertRecord** records,
                                        int32_t* count, uint32_t flags);

/* ---- JBus file transfer ---- */

/* Open modes of the whole-file operations; other modes pass to the unit as they are (0 to 255). */
#define PELLIN_JBUS_FILE_READ 0
#define PELLIN_JBUS_FILE_WRITE 101
/* Longest remote file name, in the unit's 8-bit characters. */
#define PELLIN_JBUS_MAX_FILE_NAME 239

/* Progress of a transfer: the caller's value and the bytes moved so far; return 0 to stop
 * (the transfer then fails with PELLIN_ERR_USER_BREAK). */
typedef int (*PellinJBusFileCallback)(uintptr_t userData, uint32_t bytesSoFar);

/* Opens a remote file; returns the unit's file handle, or -1 (PELLIN_ERR_NOT_FOUND when the unit refused). */
PELLIN_API int32_t PellinJBusOpenFileA(PellinHandle handle, uint8_t station, const char* name, int32_t mode,
                                       uint32_t flags);
PELLIN_API int32_t PellinJBusOpenFileW(PellinHandle handle, uint8_t station, const char16_t* name,
                                       int32_t mode, uint32_t flags);
/* Closes a remote file; a status other than 0 fails with PELLIN_ERR_FILE. */
PELLIN_API int PellinJBusCloseFile(PellinHandle handle, uint8_t station, int32_t file, uint32_t flags);
/* Reads up to size bytes; *bytesRead counts them on every return. Reaching the end of the file
 * fails with PELLIN_ERR_END_OF_FILE; a unit error or a bad count with PELLIN_ERR_FILE. */
PELLIN_API int PellinJBusReadFile(PellinHandle handle, uint8_t station, int32_t file, uint8_t* buffer,
                                  uint32_t size, uint32_t* bytesRead, PellinJBusFileCallback callback,
                                  uintptr_t userData, uint32_t flags);
/* Writes size bytes in pieces of 128; a unit error fails with PELLIN_ERR_FILE. */
PELLIN_API int PellinJBusWriteFile(PellinHandle handle, uint8_t station, int32_t file, const uint8_t* data,
                                   uint32_t size, PellinJBusFileCallback callback, uintptr_t userData,
                                   uint32_t flags);
/* Moves the file position: origin 0 start, 1 current, 2 end. */
PELLIN_API int PellinJBusSeekFile(PellinHandle handle, uint8_t station, int32_t file, int32_t offset,
                                  int32_t origin, uint32_t flags);
/* The file position into *position. */
PELLIN_API int PellinJBusTellFile(PellinHandle handle, uint8_t station, int32_t file, int32_t* position,
                                  uint32_t flags);
/* Copies size bytes into a remote file (created or replaced); a failed close fails the put. A put
 * that fails partway leaves the remote file with what was written of it, in place of the old one
 * (the unit's file requests have no rename): get the old file first to be able to put it back. */
PELLIN_API int PellinJBusPutFileA(PellinHandle handle, uint8_t station, const char* name, const uint8_t* data,
                                  uint32_t size, PellinJBusFileCallback callback, uintptr_t userData,
                                  uint32_t flags);
PELLIN_API int PellinJBusPutFileW(PellinHandle handle, uint8_t station, const char16_t* name,
                                  const uint8_t* data, uint32_t size, PellinJBusFileCallback callback,
                                  uintptr_t userData, uint32_t flags);
/* Copies a remote file into *data (*size bytes), a buffer the caller frees with PellinFree. */
PELLIN_API int PellinJBusGetFileA(PellinHandle handle, uint8_t station, const char* name, uint8_t** data,
                                  uint32_t* size, PellinJBusFileCallback callback, uintptr_t userData,
                                  uint32_t flags);
PELLIN_API int PellinJBusGetFileW(PellinHandle handle, uint8_t station, const char16_t* name, uint8_t** data,
                                  uint32_t* size, PellinJBusFileCallback callback, uintptr_t userData,
                                  uint32_t flags);
/* The size of a remote file into *size. */
PELLIN_API int PellinJBusGetFileSizeA(PellinHandle handle, uint8_t station, const char* name, uint32_t* size,
                                      uint32_t flags);
PELLIN_API int PellinJBusGetFileSizeW(PellinHandle handle, uint8_t station, const char16_t* name,
                                      uint32_t* size, uint32_t flags);

/* ---- Downloads ---- */

/* Logged data of a unit: chronologies, sampling tables and history tables read into arrays of
 * records that the caller frees with PellinFree. Times are seconds since 1970-01-01 UTC. */

/* One logged value, 12 bytes (PellinDbRecord) or 14 with PELLIN_DB_MILLISECS (PellinDbRecordMs);
 * little-endian. Step through an array by the record size of the download. */
#pragma pack(push, 2)
typedef struct PellinDbRecord
{
    uint32_t time;   /* seconds since 1970 */
    uint16_t id;     /* variable number or address; bit 15 analog unless PELLIN_DB_ANALOGFLAG */
    uint16_t status; /* quality in bits 0-1 and 7, PELLIN_DB_STATUS_* */
    uint32_t value;  /* integer, or the bits of a 32-bit real (PELLIN_DB_STATUS_REAL) */
} PellinDbRecord;
typedef struct PellinDbRecordMs
{
    uint32_t time;
    uint16_t id;
    uint16_t status;
    uint32_t value;
    uint16_t milliseconds; /* 0 to 999 */
} PellinDbRecordMs;
#pragma pack(pop)

/* Status bits of a record beside the quality. */
#define PELLIN_DB_STATUS_SIGNED 0x0004u /* a signed integer widened to 32 bits */
#define PELLIN_DB_STATUS_REAL 0x0008u   /* the bits of a 32-bit real */
#define PELLIN_DB_STATUS_ANALOG 0x0100u /* an analog entry (with PELLIN_DB_ANALOGFLAG) */

/* Download flags. Bits 0-1 choose the start time: */
#define PELLIN_DB_PARTIAL_MASK 0x00000003u
#define PELLIN_DB_WHOLE 0x00000000u           /* whole tables */
#define PELLIN_DB_LAST_SECONDS 0x00000001u    /* records of the last startTime seconds */
#define PELLIN_DB_AFTER_TIME 0x00000002u      /* records after startTime */
#define PELLIN_DB_PARTIAL 0x00000003u         /* records after those of the previous partial download */
#define PELLIN_DB_ASYNC 0x00000004u           /* run on a thread of its own; results come by event 2 only */
#define PELLIN_DB_ALLTABLES 0x00000008u       /* from the first table to the unit's last one */
#define PELLIN_DB_VERSION2 0x00000040u        /* set by the version-2 functions */
#define PELLIN_DB_VARCODES 0x00000080u        /* event 6 for each new variable of a table (at most 256) */
#define PELLIN_DB_NOSORT 0x00000100u          /* records in table order, not sorted by time */
#define PELLIN_DB_NOPARTIALRESULT 0x00000200u /* on failure, no records of the tables already read */
#define PELLIN_DB_MILLISECS 0x00000400u       /* 14-byte records; needed by millisecond tables */
#define PELLIN_DB_STATIONKEY 0x00020000u      /* version 2: event 7 gives the timestamps file's station key */
#define PELLIN_DB_ANALOGFLAG 0x00040000u      /* analog marked by PELLIN_DB_STATUS_ANALOG, not id bit 15 */
#define PELLIN_DB_CLOCKEVENTS 0x00080000u     /* event 8 when a table's times step back (clock set back) */
/* With PELLIN_DB_ALLTABLES and without PELLIN_DB_NOPARTIALRESULT: event 2 of a failure hands the
 * records of the tables read before it (ok 0), also on a thread of its own; their positions of
 * a partial download are kept once the callback returned. Without it event 2 of a failure
 * carries none, and a download on a thread of its own keeps no position of those tables. */
#define PELLIN_DB_PARTIALONFAILURE 0x00100000u
/* Of a history table holding more records than one download takes (100000), the newest 100000
 * come after event 9, the older ones are left in the unit. An alarm or log table, whose order no
 * unit tells, is read whole for them: the newest by their times, in the order the unit sent
 * them. Without it such a table fails with PELLIN_ERR_TABLE_TOO_LARGE. Also a flag of
 * HistDownloadTable. */
#define PELLIN_DB_CUTEVENTS 0x00200000u
/* The most records one history session hands out (see PELLIN_DB_CUTEVENTS). */
#define PELLIN_HIST_MAX_RECORDS 100000
/* What the chart and chronology controls pass; it holds PELLIN_DB_MILLISECS (14-byte records). */
#define PELLIN_DB_CONTROL_FLAGS 0x00040780u

/* The firstTable argument: 1 digital chronology, 2 analog chronology, 3 and up sampling tables
 * (table - 3); or table 0 of a history-capable unit, a history table named by type and address. */
#define PELLIN_DB_HISTORY_TABLE(type, address)                                                               \
    (0x80000000u | ((uint32_t)((type)&0x1F) << 16) | ((uint32_t)(address)&0xFFFFu))

/* Events of the download callbacks. */
#define PELLIN_DB_EVENT_SORTING 1     /* before sorting the joined records */
#define PELLIN_DB_EVENT_DONE 2        /* end of the download, with the records on success */
#define PELLIN_DB_EVENT_TABLE_START 3 /* before reading a table */
#define PELLIN_DB_EVENT_TABLE_END 4   /* after reading a table, with its records */
#define PELLIN_DB_EVENT_PROGRESS 5    /* records of a table so far */
#define PELLIN_DB_EVENT_DATA 6        /* a table's data starts, or (PELLIN_DB_VARCODES) a new variable */
#define PELLIN_DB_EVENT_STATION_KEY 7 /* version 2 with PELLIN_DB_STATIONKEY: return the station key */
#define PELLIN_DB_EVENT_CLOCK_BACK 8  /* PELLIN_DB_CLOCKEVENTS: a table's times step back (code: seconds) */
/* PELLIN_DB_CUTEVENTS: the table holds more than PELLIN_HIST_MAX_RECORDS (code: the records it
 * holds, at most INT32_MAX; total: the records that come, the newest) */
#define PELLIN_DB_EVENT_TABLE_CUT 9

/* Version-1 callback (its result is ignored): event 2 gives x = -2, y = the record array, z = the
 * count on success, x = -1, y = NULL, z = 0 on failure (with PELLIN_DB_PARTIALONFAILURE the
 * records of the tables read before it, and their count); event 8 gives x = the table, y = the
 * step back in seconds, z = the records expected; event 9 x = the table, y = the records the
 * table holds, z = the records that come. */
typedef void (*PellinDownloadCallback)(uint32_t station, uint32_t stationHigh, uint32_t event, intptr_t x,
                                       intptr_t y, intptr_t z);
/* Version-2 callback: return 0 to stop the download (PELLIN_ERR_USER_BREAK), or for event 7 the
 * station key. Event 2 carries the record array and its count on success. A partial download
 * keeps its positions only once event 2 returned: a caller that ends inside it gets the same
 * records again next time. */
typedef int32_t (*PellinDownloadCallback2)(uintptr_t userData, uint32_t station, uint32_t stationHigh,
                                           uint32_t event, int32_t table, int32_t ok, int32_t code,
                                           const void* records, int32_t count, int32_t total);

/* Downloads a unit's tables into *records (*count records of 12 or 14 bytes, freed with PellinFree).
 * deviceType -1, station 0 or osVersion 0: learned by a logon with the kept credentials. With
 * PELLIN_DB_ASYNC the call returns once the thread runs and the records come only by event 2
 * (the callback then owns them); *records and *count are not written later. On failure with
 * PELLIN_DB_ALLTABLES the tables read before are still returned through *records (see
 * PELLIN_DB_PARTIALONFAILURE for event 2). */
PELLIN_API int PellinDownloadDB(PellinHandle handle, int32_t deviceType, uint8_t station, uint8_t stationHigh,
                                uint32_t firstTable, int32_t osVersion, uint32_t flags, uint32_t startTime,
                                PellinDownloadCallback callback, void** records, int32_t* count,
                                uint32_t commFlags);
/* As PellinDownloadDB with a version-2 callback and its user data. */
PELLIN_API int PellinDownloadDB2(PellinHandle handle, int32_t deviceType, uint8_t station,
                                 uint8_t stationHigh, uint32_t firstTable, int32_t osVersion, uint32_t flags,
                                 uint32_t startTime, PellinDownloadCallback2 callback, uintptr_t userData,
                                 void** records, int32_t* count, uint32_t commFlags, uintptr_t reserved);
/* As PellinDownloadDB2 (never asynchronous), also recording the exchanges into *image (*imageSize
 * bytes, freed with PellinFree) for PellinExtractDB*; the image is handed out on failure too. */
PELLIN_API int PellinRecordDB2(PellinHandle handle, int32_t deviceType, uint8_t station, uint8_t stationHigh,
                               uint32_t firstTable, int32_t osVersion, uint32_t flags, uint32_t startTime,
                               PellinDownloadCallback2 callback, uintptr_t userData, void** records,
                               int32_t* count, uint32_t commFlags, uint8_t** image, uint32_t* imageSize);
/* Reads the same tables from an image that PellinRecordDB2 made instead of from the unit
 * (deviceType, station and osVersion must be given). PELLIN_ERR_MEMORY_CORRUPTED when the image
 * is malformed or lacks an exchange the download needs. */
PELLIN_API int PellinExtractDB(const uint8_t* image, uint32_t imageSize, int32_t deviceType, uint8_t station,
                               uint8_t stationHigh, uint32_t firstTable, int32_t osVersion, uint32_t flags,
                               uint32_t startTime, PellinDownloadCallback callback, void** records,
                               int32_t* count);
/* As PellinExtractDB with a version-2 callback (user data 0); records are always 14 bytes. */
PELLIN_API int PellinExtractDB2(const uint8_t* image, uint32_t imageSize, int32_t deviceType, uint8_t station,
                                uint8_t stationHigh, uint32_t firstTable, int32_t osVersion, uint32_t flags,
                                uint32_t startTime, PellinDownloadCallback2 callback, void** records,
                                int32_t* count);
/* The timestamps file of partial downloads (this process; fewer than 260 bytes); FALSE when empty or too
 * long. */
PELLIN_API int PellinSetTimeStampFilenameA(const char* path);
PELLIN_API int PellinSetTimeStampFilenameW(const char16_t* path);
PELLIN_API int PellinSetTimeStampFilename(const char* path);

/* History sessions (units whose device type has a high byte of 5 to 8). */
#define PELLIN_HIST_NOTHING_TO_RETRIEVE 10 /* response code: the table holds nothing asked for */
#define PELLIN_HIST_TYPE_ALARMS 7
#define PELLIN_HIST_TYPE_LOGS 9
/* Flags of HistDownloadTable beside PELLIN_DB_MILLISECS, PELLIN_DB_VARCODES, PELLIN_DB_ANALOGFLAG
 * and PELLIN_DB_CUTEVENTS. */
#define PELLIN_HIST_NO_COMPRESSED 0x00002000u /* refuse a compressed session */
#define PELLIN_HIST_NO_PLAIN 0x00004000u      /* refuse an uncompressed session */
#define PELLIN_HIST_OPTION 0x00010000u        /* the unit's option bit */
/* Largest data of one get-next block: a buffer for HistGetNext holds this many bytes. */
#define PELLIN_HIST_MAX_BLOCK 252

/* Alarm table record (220 bytes); texts UTF-8, NUL-terminated. */
typedef struct PellinHistAlarmRecord
{
    uint8_t flags;
    uint8_t byte1;
    uint16_t words[3];
    uint32_t values[3];
    uint16_t zeros[3];
    char text1[128];
    char text2[64];
    uint8_t reserved[2];
} PellinHistAlarmRecord;

/* Log table record (264 bytes); text UTF-8, NUL-terminated. */
#pragma pack(push, 2)
typedef struct PellinLogTableRecord
{
    uint8_t byte0;
    uint8_t byte1;
    uint32_t value;
    uint16_t reserved;
    char text[256];
} PellinLogTableRecord;
#pragma pack(pop)

/* Opens a retrieval session on a table (type 0 to 31, address or 0xFFFF; times 0 for no bound).
 * In: *tableType, *milliseconds and *compressed asked; out: as granted. *session is 0xFFFF when
 * the unit refused; *tableAddress -1 for a table of mixed variables. PELLIN_ERR_REQUEST_NOT_COMPLETED
 * when the unit does not know the request version. */
PELLIN_API int HistOpenSession(PellinHandle handle, uint8_t station, int32_t* tableType, uint16_t address,
                               uint32_t fromTime, uint32_t toTime, int32_t option, int32_t* milliseconds,
                               int32_t* compressed, int32_t* responseCode, uint16_t* session,
                               int32_t* tableAddress, uint32_t* available, uint32_t* newestTime,
                               uint32_t commFlags);
/* The next block of a session: *sequence 0 first, then as returned; data receives the block's
 * bytes and must hold PELLIN_HIST_MAX_BLOCK bytes. */
PELLIN_API int HistGetNext(PellinHandle handle, uint8_t station, uint16_t session, int32_t* sequence,
                           int32_t* more, int32_t* compressed, int32_t* recordCount, int32_t* bytesPerRecord,
                           uint8_t* data, uint32_t commFlags);
PELLIN_API int HistCloseSession(PellinHandle handle, uint8_t station, uint16_t session, uint32_t commFlags);
/* Runs a whole session and returns the table's records (PellinDbRecord or PellinDbRecordMs, or
 * the alarm and log records for types 7 and 9) in *records. *fromTime and *toTime (may be NULL)
 * bound the records on entry and give the oldest and newest on return (0xFFFFFFFF: none).
 * *proposition is -1, or what the unit offers when it refused the session
 * (type + 0x1000 for milliseconds + 0x4000 for compressed; PELLIN_ERR_NEGOTIATION_FAILED).
 * More than PELLIN_HIST_MAX_RECORDS records: PELLIN_ERR_TABLE_TOO_LARGE, or with
 * PELLIN_DB_CUTEVENTS the newest of them. */
PELLIN_API int HistDownloadTable(PellinHandle handle, uint8_t station, int32_t tableType, uint16_t address,
                                 uint32_t flags, uint32_t* fromTime, uint32_t* toTime,
                                 PellinDownloadCallback2 callback, uintptr_t context, void** records,
                                 int32_t* count, int32_t* proposition, uint32_t commFlags,
                                 uintptr_t reserved);
/* The alarm table (type 7) of a history unit into PellinHistAlarmRecord records. */
PELLIN_API int PellinDownloadAlerts(PellinHandle handle, int32_t deviceType, uint8_t station,
                                    uintptr_t reserved, uint32_t flags, uint32_t* fromTime, uint32_t* toTime,
                                    PellinDownloadCallback2 callback, uintptr_t context, void** records,
                                    int32_t* count, uint32_t commFlags);
/* A log table (type 9, address (subKind << 8) | kind) of a unit of family 7 or 8 into
 * PellinLogTableRecord records. */
PELLIN_API int PellinDownloadLogs(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags,
                                  int32_t kind, int32_t subKind, uint32_t* fromTime, uint32_t* toTime,
                                  PellinDownloadCallback2 callback, uintptr_t context, void** records,
                                  int32_t* count, uint32_t commFlags);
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
