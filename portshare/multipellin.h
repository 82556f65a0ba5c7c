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
/* The modems' codes. */
#define E_BADDIAL ((HRESULT)0x80040001L) /* Dial while a call is in progress (same value as E_NOTOPEN) */
#define E_MODEMNOTFOUND ((HRESULT)0x80040004L)
#define E_MODEMNOTCAPABLE ((HRESULT)0x80040005L)
#define E_CANTDIAL ((HRESULT)0x80040006L)
#define E_TAPIFAILED ((HRESULT)0x80040007L)
#define E_CANSETSTATUSMESSAGES ((HRESULT)0x80040008L)
#define E_NOTMODEM ((HRESULT)0x80040009L)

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

// {8788BF3A-F70E-40FC-AD55-A69CB5492CEB}
inline constexpr CLSID CLSID_Modem = {
    0x8788BF3A, 0xF70E, 0x40FC, {0xAD, 0x55, 0xA6, 0x9C, 0xB5, 0x49, 0x2C, 0xEB}};
// {033ED304-880C-4834-8697-FBD2CF344894}
inline constexpr CLSID CLSID_ModemPool = {
    0x033ED304, 0x880C, 0x4834, {0x86, 0x97, 0xFB, 0xD2, 0xCF, 0x34, 0x48, 0x94}};
// {CAEF616E-698E-44F1-B6AF-C7C3180A7A09}
inline constexpr CLSID CLSID_ModemManager = {
    0xCAEF616E, 0x698E, 0x44F1, {0xB6, 0xAF, 0xC7, 0xC3, 0x18, 0x0A, 0x7A, 0x09}};
// {E8858C5E-F45C-4232-A106-B818687F989B}
inline constexpr IID IID_IModemEvents = {
    0xE8858C5E, 0xF45C, 0x4232, {0xA1, 0x06, 0xB8, 0x18, 0x68, 0x7F, 0x98, 0x9B}};
// {5D5BDF31-C7A8-4F24-8D20-F3A3870DC420}
inline constexpr IID IID_IModem = {
    0x5D5BDF31, 0xC7A8, 0x4F24, {0x8D, 0x20, 0xF3, 0xA3, 0x87, 0x0D, 0xC4, 0x20}};
// {F0D6CBAA-9073-47BD-A885-828FEBD6F215}
inline constexpr IID IID_IModemPool = {
    0xF0D6CBAA, 0x9073, 0x47BD, {0xA8, 0x85, 0x82, 0x8F, 0xEB, 0xD6, 0xF2, 0x15}};
// {9481FE74-FD28-4544-81B5-12A8422E3FDC}
inline constexpr IID IID_IModemManager = {
    0x9481FE74, 0xFD28, 0x4544, {0x81, 0xB5, 0x12, 0xA8, 0x42, 0x2E, 0x3F, 0xDC}};

#define MULTIPELLIN_SERIALPORTS_PROGID "MultiPellin.SerialPorts"
#define MULTIPELLIN_SERIALPORT_PROGID "MultiPellin.SerialPort"
#define MULTIPELLIN_MODEM_PROGID "MultiPellin.Modem"
#define MULTIPELLIN_MODEMPOOL_PROGID "MultiPellin.ModemPool"
#define MULTIPELLIN_MODEMMANAGER_PROGID "MultiPellin.ModemManager"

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

/* The states of a modem, as OnStatusChange tells them. */
enum ModemStatus : LONG {
    Idle = 0,         /* no call; the line may be open to wait for calls */
    Dialing = 1,      /* the dial is under way */
    Connected = 2,    /* a data call is up, its line attached as a port */
    DroppingLine = 3, /* the call is being dropped */
    ClosingCall = 4,  /* the call and the line are being released */
    Owned = 5,        /* reserved by Dial while it prepares the call */
    Offering = 6,     /* an incoming call is being answered */
};

/* A modem as GetModemsList lists it (the caller frees the name and the array). */
struct MODEMENTRY
{
    LONG dwPermanentId;
    BSTR bsName;
};

/* A country: its id, its international dialling code and its name. */
struct COUNTRYENTRY
{
    LONG dwId;
    LONG dwCode;
    BSTR bsName;
};

/* What a modem tells its client, on the modem's telephony thread; results are ignored. */
struct IModemEvents : public IUnknown
{
    QX_INTERFACE(IModemEvents, IUnknown, IID_IModemEvents)

    virtual HRESULT OnStatusChange(LONG nNewStatus) = 0;
    /* The call is up and its line is the port, never null: a line that cannot be attached
     * fails the connection (OnConnectionFailed) instead. */
    virtual HRESULT OnConnected(ISerialPort* pSerialPort, LONG bIncomingCall) = 0;
    /* The call ended: bSuccess 0 when the hang-up failed; the code is a disconnect mode or a
     * telephony error. */
    virtual HRESULT OnDisconnected(LONG bSuccess, ULONG dwErrorCode) = 0;
    /* A dial or an answer did not connect. */
    virtual HRESULT OnConnectionFailed(ULONG dwErrorCode) = 0;
};

/* One data modem of the machine. */
struct IModem : public IUnknown
{
    QX_INTERFACE(IModem, IUnknown, IID_IModem)

    /* Dials a number, canonical ("+33 (1) 23456789") or dialable; S_OK once the dial is under
     * way, its outcome told by the events. E_BADDIAL while a call is in progress; E_INVALIDARG
     * for a number outside the dial alphabet (nothing is sent); E_FAIL for none. */
    virtual HRESULT Dial(BSTR bsCanonicalNumber) = 0;
    /* Binds the object to a modem by permanent id, or by name when the id is 0; flags bit 1
     * (value 2): keep the line open to answer incoming calls. */
    virtual HRESULT Create(LONG dwPermanentId, BSTR bsName, LONG dwFlags) = 0;
    /* Ends the call without waiting for it; S_OK. Not on the telephony thread. */
    virtual HRESULT Hangup() = 0;
    /* S_OK when the call ended at once, S_FALSE when it ends later (OnDisconnected) or there was none. */
    virtual HRESULT AsyncHangup() = 0;
    /* hWnd must be 0. E_FAIL when advised already. */
    virtual HRESULT Advise(IModemEvents* pCallback, LONG hWnd) = 0;
    virtual HRESULT Unadvise() = 0;
    virtual HRESULT GetDeviceId(LONG* pnDeviceId) = 0;
    virtual HRESULT SetErrorControl(LONG nErrorControl) = 0;
};

/* Modems that take dials in turn. */
struct IModemPool : public IUnknown
{
    QX_INTERFACE(IModemPool, IUnknown, IID_IModemPool)

    /* Creates a modem and adds it; E_INVALIDARG when the pool has that modem already. */
    virtual HRESULT CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem) = 0;
    virtual HRESULT RemoveModem(IModem* pModem) = 0;
    /* Dials on the modem after the one that took the last dial, or the next free one; E_FAIL
     * when none takes it. */
    virtual HRESULT Dial(BSTR bsCanonicalNumber, IModem** ppModem) = 0;
};

/* The modems and countries of the machine. Arrays come from CoTaskMemAlloc. */
struct IModemManager : public IUnknown
{
    QX_INTERFACE(IModemManager, IUnknown, IID_IModemManager)

    virtual HRESULT CreateModem(LONG dwPermanentId, BSTR bsName, LONG dwFlags, IModem** ppModem) = 0;
    virtual HRESULT CreateModemPool(IModemPool** ppModemPool) = 0;
    virtual HRESULT GetCountryList(LONG* pcCountries, COUNTRYENTRY** ppCountries) = 0;
    virtual HRESULT GetModemsList(LONG* pcModems, MODEMENTRY** ppModems) = 0;
    /* S_FALSE (names null) for an unknown id; the port name is null when it cannot be read. */
    virtual HRESULT GetModemInfo(LONG lPermanentId, BSTR* bsName, BSTR* bsPortName) = 0;
    /* S_FALSE when the user's country is not known. */
    virtual HRESULT GetCurrentCountry(COUNTRYENTRY* pCountry) = 0;
    /* E_INVALIDARG for an unknown id. */
    virtual HRESULT GetCountryInfo(LONG lCountryId, COUNTRYENTRY* pCountry) = 0;
};

#endif
