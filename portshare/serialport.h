// The port objects of one process: SerialPorts opens and finds, SerialPort is one open port.
#ifndef QX_PORTSHARE_SERIALPORT_H
#define QX_PORTSHARE_SERIALPORT_H

#include "multipellin.h"
#include "pellin.h"
#include "sharedfile.h"

#include <atomic>
#include <mutex>
#include <string>

namespace portshare {

// The longest block a request of the driver can carry (2040 bits).
constexpr LONG kMaxBlockLength = 2040;

/* Bounds on the waits for a port's access lock, from the user's settings ("AccessTimeout" for
 * GetAccess, "OpenTimeout" for an open or attach, in ms under Software\Quillmark\MultiPellin);
 * INFINITE when not set or 0. */
struct CPortSettings
{
    DWORD accessTimeout = INFINITE;
    DWORD openTimeout = INFINITE;
};
CPortSettings ReadPortSettings();

/* The name a serial device is known by: "COMn" and the like upper-cased, a device path as it is. */
std::string CanonicalDeviceName(const std::string& name);
/* The parity code of 0-4 or a letter of "NnOoEeMmSs"; -1 for anything else. */
LONG ParityCode(LONG parity);

class CSerialPort : public CComObjectRoot<ISerialPort>
{
public:
    CSerialPort();
    ~CSerialPort() override;

    HRESULT GetAccess(void** phFile) override;
    HRESULT ReleaseAccess() override;
    HRESULT Close() override;
    HRESULT ForceClose() override;
    HRESULT Read(LONG nStation, LONG nType, LONG nAddress, LONG* pnData) override;
    HRESULT BlockRead(LONG nStation, LONG nType, LONG nAddress, LONG nLength, LONG** ppnData) override;
    HRESULT Write(LONG nStation, LONG nType, LONG nAddress, LONG nData) override;
    HRESULT BlockWrite(LONG nStation, LONG nType, LONG nAddress, LONG nLength, LONG* pnData) override;
    HRESULT SetSerialConfig(LONG nBaudrate, LONG nParity, LONG nTimeout) override;
    HRESULT SetSerialTimeout(LONG nTimeout) override;

    /* Opens (or counts one more use of) the port; name upper-cased for serial lines, as the
     * client gave it for sockets. 0x80070000 | error or 0x80000000 | error on failure. */
    HRESULT Open(PORT_TYPE type, const std::string& name, LONG baudRate, LONG parity, LONG timeout);
    HRESULT Attach(PORT_TYPE type, const std::string& name, PellinHandle handle);
    /* Out of the list, shared entry removed or socket use dropped; idempotent. Takes the list lock. */
    void ClosePort();

    std::string Name();
    PellinHandle Handle();
    PORT_TYPE Type();
    LONG UseCount() const { return m_uses.load(); }
    /* Ready as a pending member of the process list before its first open. */
    void SetPendingName(const std::string& name);

protected:
    void OnFinalRelease() override;

private:
    HRESULT EnsureAccessMutex(const std::string& name);
    CPortSettings Settings();
    /* Waits for the access lock; S_OK (abandoned: the previous holder ended holding it, and
     * may have left a reply on the line), E_ACCESSTIMEOUT, or the wait's failure. */
    HRESULT WaitForAccess(DWORD timeoutMs, bool& abandoned);
    void Adopt(PORT_TYPE type, const std::string& name, PellinHandle handle, int slot, PortId id);
    HRESULT Request(bool write, LONG station, LONG type, LONG address, LONG length, LONG* values);

    std::mutex m_openLock;  // one open or attach at a time; taken before the access mutex
    std::mutex m_stateLock; // the fields below; never held across a wait
    std::string m_name;
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
    PORT_TYPE m_type = UnknownPort;
    HANDLE m_accessMutex = nullptr;
    int m_slot = -1;
    PortId m_portId = 0; // the hold on the device through the shared file, 0 for none
    CPortSettings m_settings;
    bool m_suspect = false;  // the last request's connection failed (under the access lock)
    DWORD m_accessOwner = 0; // the thread between GetAccess and ReleaseAccess, and its depth
    DWORD m_accessDepth = 0;
    std::atomic<LONG> m_uses{0};
};

class CSerialPorts : public CComObjectRoot<ISerialPorts>
{
public:
    CSerialPorts();
    ~CSerialPorts() override;

    HRESULT OpenSerial(BSTR bsDevice, LONG nBaudrate, LONG nParity, LONG nTimeout,
                       ISerialPort** ppSerialPort) override;
    HRESULT OpenSocket(BSTR bsHostName, ISerialPort** ppSerialPort) override;
    HRESULT Find(BSTR bsDevice, ISerialPort** ppSerialPort) override;
    HRESULT Attach(BSTR bsDevice, void* hFile, PORT_TYPE Type, ISerialPort** ppSerialPort) override;

    HRESULT Open(PORT_TYPE type, BSTR bsDevice, LONG baudRate, LONG parity, LONG timeout, ISerialPort** port);
};

/* The socket map: one driver socket per host text in the process. An open that finds the
 * host's connection gone (closed by its peer, or given up by the driver) makes a new one for
 * itself and the later opens; the ports that hold the old one keep it until they close it. */
PellinHandle OpenSharedSocket(const std::string& host);
void CloseSharedSocket(const std::string& host, PellinHandle handle);

} // namespace portshare

#endif
