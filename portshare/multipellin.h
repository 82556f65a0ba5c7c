/* The port sharing server's interfaces: one open serial line, modem line or socket to a unit
 * shared by every process of the user, each request made between GetAccess and ReleaseAccess. */
#ifndef QX_PORTSHARE_MULTIPELLIN_H
#define QX_PORTSHARE_MULTIPELLIN_H

#include "com/bstr.h"
#include "com/guid.h"
#include "com/unknwn.h"

enum PORT_TYPE : LONG { UnknownPort = 0, PermanentSerial = 1, PSTNSerial = 2, Socket = 3, OPCClient = 4 };

/* The server's own HRESULTs. E_ALREADYOPEN is a success: an instance open in this process was
 * reused. */
#define E_NOTOPEN ((HRESULT)0x80040001L)
#define E_ALREADYOPEN ((HRESULT)0x00040002L)
#define E_HFILEDEVMISMATCH ((HRESULT)0x80040003L)
/* The wait for a port's access lock ran past its bound (the settings "AccessTimeout" and
 * "OpenTimeout"): 0x80070000 | WAIT_TIMEOUT, apart from every other failure. */
#define E_ACCESSTIMEOUT ((HRESULT)0x80070102L)
/* ReleaseAccess from a thread that does not hold the port's access lock: 0x80070000 |
 * ERROR_NOT_OWNER; the lock stays with its holder. */
#define E_ACCESSNOTOWNER ((HRESULT)0x80070120L)

// {82B4BCEC-2AA9-4FED-B29D-7FB955F5BC43}
inline constexpr GUID LIBID_MultiPellinLib = {
    0x82B4BCEC, 0x2AA9, 0x4FED, {0xB2, 0x9D, 0x7F, 0xB9, 0x55, 0xF5, 0xBC, 0x43}};
// {494923CD-1146-41CE-9275-126304794741}
inline constexpr CLSID CLSID_SerialPorts = {
    0x494923CD, 0x1146, 0x41CE, {0x92, 0x75, 0x12, 0x63, 0x04, 0x79, 0x47, 0x41}};
// {7D231DD1-0905-4942-931F-906B8AC2AC5B}
inline constexpr CLSID CLSID_SerialPort = {
    0x7D231DD1, 0x0905, 0x4942, {0x93, 0x1F, 0x90, 0x6B, 0x8A, 0xC2, 0xAC, 0x5B}};
// {1000AD47-F30E-41F4-8C60-6F034D1F8E53}
inline constexpr IID IID_ISerialPorts = {
    0x1000AD47, 0xF30E, 0x41F4, {0x8C, 0x60, 0x6F, 0x03, 0x4D, 0x1F, 0x8E, 0x53}};
// {CE13D49E-077B-4AE0-A36A-F42B41D83AA9}
inline constexpr IID IID_ISerialPort = {
    0xCE13D49E, 0x077B, 0x4AE0, {0xA3, 0x6A, 0xF4, 0x2B, 0x41, 0xD8, 0x3A, 0xA9}};

#define MULTIPELLIN_SERIALPORTS_PROGID "MultiPellin.SerialPorts"
#define MULTIPELLIN_SERIALPORT_PROGID "MultiPellin.SerialPort"

/* One open port in the caller's process. Any negative answer is a failure. */
struct ISerialPort : public IUnknown
{
    QX_INTERFACE(ISerialPort, IUnknown, IID_ISerialPort)

    /* Waits for the port's machine-wide lock (first come, first served) and gives the driver
     * handle, valid until ReleaseAccess, on the same thread. E_NOTOPEN (and
     * INVALID_HANDLE_VALUE) when the port is not open; E_ACCESSTIMEOUT past the bound set;
     * the lock's own failure as 0x80070000 | error. */
    virtual HRESULT GetAccess(void** phFile) = 0;
    /* E_ACCESSNOTOWNER from a thread that did not take the access. */
    virtual HRESULT ReleaseAccess() = 0;
    /* Gives up one use; the port closes at the last release or on ForceClose. */
    virtual HRESULT Close() = 0;
    virtual HRESULT ForceClose() = 0;
    /* Requests made by the server itself under the lock: E_FAIL on a port that is not open,
     * E_INVALIDARG for a station, address or length out of range, else 0x80000000 | the
     * driver's error. BlockRead hands out CoTaskMemAlloc memory. */
    virtual HRESULT Read(LONG nStation, LONG nType, LONG nAddress, LONG* pnData) = 0;
    virtual HRESULT BlockRead(LONG nStation, LONG nType, LONG nAddress, LONG nLength, LONG** ppnData) = 0;
    virtual HRESULT Write(LONG nStation, LONG nType, LONG nAddress, LONG nData) = 0;
    virtual HRESULT BlockWrite(LONG nStation, LONG nType, LONG nAddress, LONG nLength, LONG* pnData) = 0;
    /* Line settings (serial and modem lines only): parity 0-4 or one of "NnOoEeMmSs". */
    virtual HRESULT SetSerialConfig(LONG nBaudrate, LONG nParity, LONG nTimeout) = 0;
    virtual HRESULT SetSerialTimeout(LONG nTimeout) = 0;
};

/* Opens and finds ports; every instance of a process works on the same ports. */
struct ISerialPorts : public IUnknown
{
    QX_INTERFACE(ISerialPorts, IUnknown, IID_ISerialPorts)

    /* A serial line by "COMn" or device path. S_OK, E_ALREADYOPEN when this process had it
     * open, else 0x80070000 | error with *ppSerialPort null. */
    virtual HRESULT OpenSerial(BSTR bsDevice, LONG nBaudrate, LONG nParity, LONG nTimeout,
                               ISerialPort** ppSerialPort) = 0;
    /* A Modbus/TCP socket to "host[:port]", one driver socket per host text in the process. */
    virtual HRESULT OpenSocket(BSTR bsHostName, ISerialPort** ppSerialPort) = 0;
    /* The port of that name open in this process (not sockets); E_FAIL when none. */
    virtual HRESULT Find(BSTR bsDevice, ISerialPort** ppSerialPort) = 0;
    /* Makes a port of a driver handle the caller holds. */
    virtual HRESULT Attach(BSTR bsDevice, void* hFile, PORT_TYPE Type, ISerialPort** ppSerialPort) = 0;
};

#endif
