/*
 * Shares serial lines and Modbus/TCP sockets among the threads and processes of a user.
 * CSerialPorts turns a device or host name into a CSerialPort, reusing one already in the process
 * port list when the name matches. CSerialPort opens the line through the shared file, or a socket
 * through the process socket map. Each request runs between GetAccess and ReleaseAccess under a
 * named mutex per device, which every process opens by the same name. The order is: open (under
 * the access mutex), then any number of GetAccess/ReleaseAccess pairs on one thread each, then
 * Close, ForceClose or the final release.
 */
#include "serialport.h"

#include "linehealth.h"
#include "module.h"
#include "trace.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "io/fileio.h"
#include "io/serialline.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "registry/registry.h"

#include <algorithm>
#include <cstring>

namespace portshare {

namespace {

// Win32 code into an HRESULT, e.g. 5 gives 0x80070005; 0 maps to E_FAIL so that a failure never
// reads as success.
HRESULT FromWin32(DWORD error)
{
    return error ? HRESULT(0x80070000u | error) : E_FAIL;
}

// Same as FromWin32 with the bare failure bit, e.g. driver error 8 gives 0x80000008, 0 gives
// E_FAIL.
HRESULT FromDriver(DWORD error)
{
    return error ? HRESULT(0x80000000u | error) : E_FAIL;
}

// ASCII only: "com3" becomes "COM3"; other bytes pass unchanged.
std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

// Only these types carry requests; UnknownPort (closed) and OPCClient answer E_FAIL.
bool IsRequestType(PORT_TYPE type)
{
    return type == PermanentSerial || type == PSTNSerial || type == Socket;
}

// The port of a device in the list, with a reference; under the list lock. A port whose last
// reference is already gone is closed here, so that its device is free for a new object,
// and its own last release then finds nothing left to close.
CSerialPort* FindByNameLocked(const std::string& name)
{
    // The copy is needed because ClosePort removes the port from the live list; the recursive list
    // lock lets it be taken again here.
    auto ports = Module().ports; // ClosePort edits the list
    for (CSerialPort* port : ports) {
        if (!SameDevice(port->Name(), name))
            continue;
        if (port->AddRefIfAlive())
            return port;
        // A port here has no references left but is still listed, because its final release is
        // waiting for the list lock; when that release runs, ClosePort finds its fields already
        // emptied.
        port->ClosePort();
    }
    return nullptr;
}

// Unlike the name search, a dead port with the handle is skipped, not closed.
CSerialPort* FindByHandleLocked(PellinHandle handle)
{
    for (CSerialPort* port : Module().ports) {
        if (port->Handle() == handle && port->AddRefIfAlive())
            return port;
    }
    return nullptr;
}

// A pending port is listed by CSerialPorts::Open and again by Adopt; the check keeps it once.
void AddLocked(CSerialPort* port)
{
    auto& ports = Module().ports;
    if (std::find(ports.begin(), ports.end(), port) == ports.end())
        ports.push_back(port);
}

// A no-op when the port is not listed, so repeated ClosePort calls are harmless.
void RemoveLocked(CSerialPort* port)
{
    Module().ports.remove(port);
}

} // namespace

std::string CanonicalDeviceName(const std::string& name)
{
    return IsDevicePath(name) ? name : Upper(name);
}

LONG ParityCode(LONG parity)
{
    return LONG(LineParity(parity));
}

// Missing key or value keeps INFINITE; a value counts only as a 4-byte REG_DWORD above 0, so 0
// also means INFINITE. Read again at each first open or attach.
CPortSettings ReadPortSettings()
{
    CPortSettings settings;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\MultiPellin", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return settings;
    auto read = [&](const char* name, DWORD& out) {
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value && value != 0)
            out = value;
    };
    read("AccessTimeout", settings.accessTimeout);
    read("OpenTimeout", settings.openTimeout);
    RegCloseKey(key);
    return settings;
}

// The driver connect runs under socketLock, so other socket opens and closes of the process wait
// for it.
PellinHandle OpenSharedSocket(const std::string& host)
{
    CModuleState& m = Module();
    std::lock_guard<std::mutex> guard(m.socketLock);
    // Map lookup is case-sensitive: "plc1" and "PLC1" get separate driver sockets.
    auto it = m.sockets.find(host);
    if (it != m.sockets.end()) {
        if (!SocketIsDead(DescriptorOf(it->second.handle))) {
            ++it->second.uses;
            return it->second.handle;
        }
        // Its peer closed it, or the driver gave it up after a reconnect failed (it stays so until
        // closed): the ports holding it keep it until they close, and this one gets a new one.
        PsTrace("MultiPellin: the connection of '%s' went; a new one for the next holders\n", host.c_str());
    }
    // The driver's failure stays in the last error, which Open turns into 0x80000000 | error.
    PellinHandle handle = PellinOpenComA(host.c_str(), 0, 0, 0, 0);
    if (handle == PELLIN_INVALID_HANDLE)
        return handle;
    try {
        if (it != m.sockets.end()) {
            // The old entry keeps its use count, so each port still holding it closes it through
            // the replaced list.
            m.replacedSockets.push_back(it->second);
            it->second = CSharedSocket{handle, 1};
        } else {
            m.sockets[host] = CSharedSocket{handle, 1};
        }
    } catch (...) {
        // push_back or the map insert threw; the new handle is closed and the last error set to 8,
        // so Open returns 0x80000008.
        PellinCloseCom(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return PELLIN_INVALID_HANDLE;
    }
    return handle;
}

void CloseSharedSocket(const std::string& host, PellinHandle handle)
{
    CModuleState& m = Module();
    std::lock_guard<std::mutex> guard(m.socketLock);
    auto it = m.sockets.find(host);
    // A handle that differs from the map's belongs to a replaced connection and is looked up below
    // instead.
    if (it != m.sockets.end() && it->second.handle == handle) {
        if (--it->second.uses <= 0) {
            PellinCloseCom(it->second.handle);
            m.sockets.erase(it);
        }
        return;
    }
    auto replaced = std::find_if(m.replacedSockets.begin(), m.replacedSockets.end(),
                                 [handle](const CSharedSocket& s) { return s.handle == handle; });
    if (replaced == m.replacedSockets.end()) {
        PsTrace("MultiPellin: CloseSharedSocket of an unknown connection of '%s'\n", host.c_str());
        return;
    }
    // The driver socket closes when its last holder goes, e.g. three holders: closes on the third
    // call.
    if (--replaced->uses <= 0) {
        PellinCloseCom(replaced->handle);
        m.replacedSockets.erase(replaced);
    }
}

// ---- CSerialPort ----

CSerialPort::CSerialPort()
{
    PsTrace("MultiPellin: CSerialPort c'tor. this=%p\n", static_cast<void*>(this));
}

// Closes this process's handle only; the named mutex lives on while other processes hold it.
CSerialPort::~CSerialPort()
{
    if (m_accessMutex)
        CloseHandle(m_accessMutex);
    PsTrace("MultiPellin: CSerialPort d'tor. this=%p\n", static_cast<void*>(this));
}

// The accessors copy under m_stateLock so another thread's ClosePort or Refresh cannot change a
// field mid-read.
std::string CSerialPort::Name()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_name;
}

PellinHandle CSerialPort::Handle()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_handle;
}

CPortSettings CSerialPort::Settings()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_settings;
}

PORT_TYPE CSerialPort::Type()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_type;
}

void CSerialPort::SetPendingName(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_name = name;
}

// Created once per object; later calls return S_OK. CreateMutexA opens the existing mutex when
// another process made it, so all share one.
HRESULT CSerialPort::EnsureAccessMutex(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (m_accessMutex)
        return S_OK;
    // One lock per device for every process and thread: "COMn" in any case is one device, a
    // device path is its own name.
    std::string mutexName = "Local\\PLX_ACCESS_" + (IsDevicePath(name) ? name : Upper(name));
    // E.g. "com2" gives "Local\\PLX_ACCESS_COM2", the same as "COM2" in another process.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    if (!mutex) {
        DWORD error = GetLastError();
        PsTrace("MultiPellin: CreateOrOpenMutex failed with error %u\n", unsigned(error));
        if (error != ERROR_ACCESS_DENIED) {
            SetLastError(error);
            return FromWin32(error);
        }
        // No usable runtime directory: the port is this process's alone (its open is traced as
        // unshared), and its threads still take turns.
        mutex = CreateMutexA(nullptr, FALSE, nullptr);
        if (!mutex)
            return FromWin32(GetLastError());
        PsTrace("MultiPellin: access lock of '%s' kept within this process\n", name.c_str());
    }
    m_accessMutex = mutex;
    return S_OK;
}

// The handle is copied out so m_stateLock is not held during a wait that can last INFINITE.
HRESULT CSerialPort::WaitForAccess(DWORD timeoutMs, bool& abandoned)
{
    abandoned = false;
    HANDLE mutex;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        mutex = m_accessMutex;
    }
    switch (WaitForSingleObject(mutex, timeoutMs)) {
    case WAIT_OBJECT_0:
        return S_OK;
    // An abandoned mutex is still owned by this thread now; the caller must release it like a
    // normal success.
    case WAIT_ABANDONED:
        abandoned = true;
        return S_OK;
    case WAIT_TIMEOUT:
        PsTrace("MultiPellin: the access lock of '%s' was not had within %u ms\n", Name().c_str(),
                unsigned(timeoutMs));
        // Callers that map the last error get the same value: FromWin32(WAIT_TIMEOUT) is
        // E_ACCESSTIMEOUT.
        SetLastError(WAIT_TIMEOUT);
        return E_ACCESSTIMEOUT;
    default:
        return FromWin32(GetLastError());
    }
}

HRESULT CSerialPort::Open(PORT_TYPE type, const std::string& name, LONG baudRate, LONG parity, LONG timeout)
{
    // m_openLock makes a second open of the same object wait, then just count a use once the first
    // has set the handle.
    std::lock_guard<std::mutex> openGuard(m_openLock);
    if (Handle() != PELLIN_INVALID_HANDLE) {
        ++m_uses;
        return S_OK;
    }
    {
        const CPortSettings settings = ReadPortSettings();
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_settings = settings;
    }
    // Sockets skip the shared file and take no access lock to open; the lock name is the
    // upper-cased host, so "plc1" and "PLC1" share a lock but not a socket.
    if (type == Socket) {
        PellinHandle handle = OpenSharedSocket(name);
        if (handle == PELLIN_INVALID_HANDLE)
            return FromDriver(GetLastError());
        if (FAILED(EnsureAccessMutex(Upper(name)))) {
            // The error is kept across CloseSharedSocket so the caller still reads the mutex
            // failure.
            DWORD error = GetLastError();
            CloseSharedSocket(name, handle);
            SetLastError(error);
            return E_FAIL;
        }
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_name = name;
        m_handle = handle;
        m_type = Socket;
        ++m_uses;
        return S_OK;
    }

    HRESULT hr = EnsureAccessMutex(name);
    if (FAILED(hr))
        return hr;
    bool abandoned = false;
    // The line is opened while holding the access lock, so no other process's request runs during
    // the open.
    hr = WaitForAccess(Settings().openTimeout, abandoned);
    if (FAILED(hr))
        return hr;
    PsTrace("Opening '%s'\n", name.c_str());
    PellinHandle handle = PELLIN_INVALID_HANDLE;
    int slot = -1;
    PortId id = 0;
    if (SharedFile().OpenPort(type, name, DWORD(baudRate), DWORD(parity), DWORD(timeout), handle, slot, id)) {
        PsTrace("%s opened successfully.\n", name.c_str());
        // A holder that ended mid-request may have left its reply on the line.
        if (abandoned)
            DrainUntilQuiet(handle);
        Adopt(type, name, handle, slot, id);
        hr = S_OK;
    } else {
        DWORD error = GetLastError();
        PsTrace("PellinOpenCom(%s) failed : %s\n", name.c_str(), PellinGetErrorStringA(error));
        hr = FromWin32(error);
        SetLastError(error);
    }
    // Released on success and failure alike; the wait above succeeded, so this thread owns it.
    ReleaseMutex(m_accessMutex);
    return hr;
}

// The line is open in the shared file: this object now stands for it in the process list.
void CSerialPort::Adopt(PORT_TYPE type, const std::string& name, PellinHandle handle, int slot, PortId id)
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_handle = handle;
        m_name = name;
        m_type = type;
        m_slot = slot;
        m_portId = id;
    }
    {
        std::lock_guard<std::recursive_mutex> list(Module().listLock);
        AddLocked(this);
    }
    ++m_uses;
}

// The open path for a driver handle the caller already has: same settings read, lock wait and
// drain as Open, with AttachPort in place of OpenPort.
HRESULT CSerialPort::Attach(PORT_TYPE type, const std::string& name, PellinHandle handle)
{
    std::lock_guard<std::mutex> openGuard(m_openLock);
    if (Handle() != PELLIN_INVALID_HANDLE) {
        ++m_uses;
        return S_OK;
    }
    {
        const CPortSettings settings = ReadPortSettings();
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_settings = settings;
    }
    HRESULT hr = EnsureAccessMutex(name);
    if (FAILED(hr))
        return hr;
    bool abandoned = false;
    hr = WaitForAccess(Settings().openTimeout, abandoned);
    if (FAILED(hr))
        return hr;
    PsTrace("Attaching '%s' (hFile=%p)\n", name.c_str(), handle);
    int slot = -1;
    PortId id = 0;
    if (SharedFile().AttachPort(type, name, handle, slot, id)) {
        PsTrace("%s attached successfully.\n", name.c_str());
        if (abandoned)
            DrainUntilQuiet(handle);
        Adopt(type, name, handle, slot, id);
        hr = S_OK;
    } else {
        DWORD error = GetLastError();
        PsTrace("ms_SharedFile.AttachPort(%s) failed : %s\n", name.c_str(), PellinGetErrorStringA(error));
        hr = FromWin32(error);
        SetLastError(error);
    }
    ReleaseMutex(m_accessMutex);
    return hr;
}

// Each field is swapped to its empty value, so a second call finds id 0 and type UnknownPort and
// does nothing more. m_name stays, but Find skips the port since its handle is invalid.
void CSerialPort::ClosePort()
{
    std::lock_guard<std::recursive_mutex> list(Module().listLock);
    RemoveLocked(this);
    PortId id;
    PellinHandle handle;
    PORT_TYPE type;
    std::string name;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_slot = -1;
        id = std::exchange(m_portId, 0);
        handle = std::exchange(m_handle, PELLIN_INVALID_HANDLE);
        type = std::exchange(m_type, UnknownPort);
        name = m_name;
    }
    if (id)
        SharedFile().RemoveProcess(id);
    if (type == Socket && handle != PELLIN_INVALID_HANDLE)
        CloseSharedSocket(name, handle);
}

void CSerialPort::OnFinalRelease()
{
    bool destroy = false;
    {
        // Destruction is decided under the list lock: a find adds a reference only to a
        // count above zero, so nothing revives the object once this says zero.
        std::lock_guard<std::recursive_mutex> list(Module().listLock);
        if (RefCount() == 0) {
            ClosePort();
            destroy = true;
        }
    }
    if (destroy)
        delete this;
}

// The extra reference keeps the object alive while the caller holds the handle; ReleaseAccess
// drops it.
HRESULT CSerialPort::GetAccess(void** phFile)
{
    if (!phFile)
        return E_POINTER;
    *phFile = INVALID_HANDLE_VALUE;
    AddRef();
    std::string name = Name();
    // An empty name means no open has set a name yet; the mutex is neither created nor taken.
    HRESULT hr = name.empty() ? E_NOTOPEN : EnsureAccessMutex(name);
    bool abandoned = false;
    // Going on without the lock would let two processes' frames interleave on the line.
    if (SUCCEEDED(hr))
        hr = WaitForAccess(Settings().accessTimeout, abandoned);
    if (FAILED(hr)) {
        // The error is saved since Release may overwrite the last error.
        const DWORD error = GetLastError();
        Release();
        SetLastError(error);
        return hr;
    }
    PortId id;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        id = m_portId;
    }
    PellinHandle handle = Handle();
    // Uses at 0 (every Close made) or an invalid handle (ForceClose) mean no line to hand out,
    // even though the lock is held.
    if (m_uses.load() > 0 && handle != PELLIN_INVALID_HANDLE) {
        if (id) {
            // A connection that went is replaced before anyone sends on it.
            PellinHandle current = SharedFile().Refresh(id, std::exchange(m_suspect, false));
            if (current != PELLIN_INVALID_HANDLE && current != handle) {
                std::lock_guard<std::mutex> guard(m_stateLock);
                m_handle = handle = current;
            }
        }
        // The holder before us ended mid-request: its reply may still be on its way.
        if (abandoned)
            DrainUntilQuiet(handle);
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_accessOwner = GetCurrentThreadId();
            // Windows mutexes are recursive for their owner, so the same thread may nest GetAccess
            // (e.g. Read while holding access); the depth pairs each with a ReleaseAccess.
            ++m_accessDepth;
        }
        *phFile = handle;
        // ReleaseAccess reads what the requests in between leave behind.
        SetLastError(ERROR_SUCCESS);
        return S_OK;
    }
    // Not open, or closed by ForceClose: no handle to hand out.
    ReleaseMutex(m_accessMutex);
    Release();
    return E_NOTOPEN;
}

HRESULT CSerialPort::ReleaseAccess()
{
    // Saved first: the checks, the drain and ReleaseMutex may overwrite it, and it is restored so
    // the caller still sees its request's error.
    const DWORD left = GetLastError();
    HANDLE mutex;
    PellinHandle handle;
    {
        // Only the thread that took the access may act on the line below or let go of it; an
        // unpaired release keeps its reference, since dropping it could free us.
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (!m_accessMutex || m_accessDepth == 0 || m_accessOwner != GetCurrentThreadId()) {
            PsTrace("MultiPellin: ReleaseAccess of '%s' by a thread that does not hold it\n", m_name.c_str());
            SetLastError(ERROR_NOT_OWNER);
            return E_ACCESSNOTOWNER;
        }
        if (--m_accessDepth == 0)
            m_accessOwner = 0;
        mutex = m_accessMutex;
        handle = m_handle;
    }
    // IsReplyFailure decides from the error the requests left; the drain and flag then make the
    // next GetAccess refresh the connection.
    if (IsReplyFailure(left) && handle != PELLIN_INVALID_HANDLE) {
        // A reply that did not come in time may still come: not to the next request.
        DrainUntilQuiet(handle);
        m_suspect = true;
    }
    // One ReleaseMutex per GetAccess, matching the nested ownership count of the mutex.
    ReleaseMutex(mutex);
    Release();
    SetLastError(left);
    return S_OK;
}

// Only the use count changes; with it at 0, GetAccess, SetSerialConfig and SetSerialTimeout answer
// E_NOTOPEN while the handle stays until ForceClose or the final release.
HRESULT CSerialPort::Close()
{
    if (--m_uses < 0)
        PsTrace("ASSERT FAILED IN %s, LINE %d\n", __FILE__, __LINE__);
    return S_OK;
}

HRESULT CSerialPort::ForceClose()
{
    // Wait for a request in progress, so that the handle is not closed under it.
    HANDLE mutex;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        mutex = m_accessMutex;
    }
    bool abandoned = false;
    // On timeout the port is closed anyway, without the lock, and nothing is released after.
    bool held = mutex && SUCCEEDED(WaitForAccess(Settings().accessTimeout, abandoned));
    ClosePort();
    if (held)
        ReleaseMutex(mutex);
    return S_OK;
}

HRESULT CSerialPort::Request(bool write, LONG station, LONG type, LONG address, LONG length, LONG* values)
{
    const PORT_TYPE portType = Type();
    if (!IsRequestType(portType))
        return E_FAIL;
    // Station 0-255 and address 0-0xFFFF fit the uint8_t and uint16_t casts below; length runs 1
    // to 2040.
    if (station < 0 || station > 255 || address < 0 || address > 0xFFFF || length < 1 ||
        length > kMaxBlockLength)
        return E_INVALIDARG;
    void* handle = nullptr;
    HRESULT hr = GetAccess(&handle);
    if (FAILED(hr))
        return hr;
    // Modem lines pass flag 1 to the driver, every other type 0.
    const uint32_t flags = portType == PSTNSerial ? 1 : 0;
    int ok =
        write ? PellinWriteAbsolute(handle, uint8_t(station), type, uint16_t(address), length, values, flags)
              : PellinReadAbsolute(handle, uint8_t(station), type, uint16_t(address), length, values, flags);
    // Read before ReleaseAccess so the error cannot be lost; e.g. driver error 0x1F gives
    // 0x8000001F.
    DWORD error = ok ? 0 : GetLastError();
    ReleaseAccess();
    return ok ? S_OK : FromDriver(error);
}

HRESULT CSerialPort::Read(LONG nStation, LONG nType, LONG nAddress, LONG* pnData)
{
    if (!pnData)
        return E_POINTER;
    return Request(false, nStation, nType, nAddress, 1, pnData);
}

HRESULT CSerialPort::BlockRead(LONG nStation, LONG nType, LONG nAddress, LONG nLength, LONG** ppnData)
{
    if (!ppnData)
        return E_POINTER;
    *ppnData = nullptr;
    if (!IsRequestType(Type()))
        return E_FAIL;
    // The length decides an allocation: refuse it before anything is allocated.
    if (nLength < 1 || nLength > kMaxBlockLength)
        return E_INVALIDARG;
    // At most 2040 * 4 = 8160 bytes; on success the caller frees it with CoTaskMemFree.
    auto* data = static_cast<LONG*>(CoTaskMemAlloc(size_t(nLength) * sizeof(LONG)));
    if (!data)
        return E_OUTOFMEMORY;
    HRESULT hr = Request(false, nStation, nType, nAddress, nLength, data);
    if (FAILED(hr)) {
        CoTaskMemFree(data);
        return hr;
    }
    *ppnData = data;
    return S_OK;
}

HRESULT CSerialPort::Write(LONG nStation, LONG nType, LONG nAddress, LONG nData)
{
    // Sent as a block of one from the local copy of nData.
    return BlockWrite(nStation, nType, nAddress, 1, &nData);
}

HRESULT CSerialPort::BlockWrite(LONG nStation, LONG nType, LONG nAddress, LONG nLength, LONG* pnData)
{
    if (!pnData)
        return E_POINTER;
    return Request(true, nStation, nType, nAddress, nLength, pnData);
}

HRESULT CSerialPort::SetSerialConfig(LONG nBaudrate, LONG nParity, LONG nTimeout)
{
    const PORT_TYPE type = Type();
    if (type != PermanentSerial && type != PSTNSerial)
        return E_FAIL;
    // Checked before the lock so a port with every use closed is refused at once.
    if (m_uses.load() <= 0)
        return E_NOTOPEN;
    const LONG parity = ParityCode(nParity);
    // An unknown letter is no parity number: refuse it rather than program the line with it.
    if (nBaudrate > 0 && parity < 0)
        return E_INVALIDARG;
    if (nTimeout < 0)
        return E_INVALIDARG;
    void* handle = nullptr;
    HRESULT hr = GetAccess(&handle);
    if (FAILED(hr))
        return hr;
    if (nBaudrate > 0) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle, &dcb)) {
            hr = FromWin32(GetLastError());
        } else {
            // The current state is read first so that fields not set here keep their values; data
            // bits and stop bits are always 8 and one.
            dcb.BaudRate = DWORD(nBaudrate);
            dcb.ByteSize = 8;
            dcb.Parity = BYTE(parity);
            dcb.StopBits = ONESTOPBIT;
            SetPlainLineFlags(dcb, parity != 0);
            if (!SetCommState(handle, &dcb))
                hr = FromWin32(GetLastError());
        }
    }
    // Timeout 0 leaves the driver timeout as it is, unlike SetSerialTimeout, which refuses 0.
    if (SUCCEEDED(hr) && nTimeout != 0 && !PellinSetTimeout(handle, int(nTimeout)))
        hr = FromWin32(GetLastError());
    ReleaseAccess();
    return hr;
}

HRESULT CSerialPort::SetSerialTimeout(LONG nTimeout)
{
    if (nTimeout <= 0)
        return E_INVALIDARG;
    const PORT_TYPE type = Type();
    if (type != PermanentSerial && type != PSTNSerial)
        return E_FAIL;
    if (m_uses.load() <= 0)
        return E_NOTOPEN;
    void* handle = nullptr;
    HRESULT hr = GetAccess(&handle);
    if (FAILED(hr))
        return hr;
    if (!PellinSetTimeout(handle, int(nTimeout)))
        hr = FromWin32(GetLastError());
    ReleaseAccess();
    return hr;
}

// ---- CSerialPorts ----

CSerialPorts::CSerialPorts()
{
    PsTrace("CSerialPorts c'tor. this=%p\n", static_cast<void*>(this));
}

CSerialPorts::~CSerialPorts()
{
    PsTrace("CSerialPorts d'tor. this=%p\n", static_cast<void*>(this));
}

HRESULT CSerialPorts::OpenSerial(BSTR bsDevice, LONG nBaudrate, LONG nParity, LONG nTimeout,
                                 ISerialPort** ppSerialPort)
{
    return Open(PermanentSerial, bsDevice, nBaudrate, nParity, nTimeout, ppSerialPort);
}

HRESULT CSerialPorts::OpenSocket(BSTR bsHostName, ISerialPort** ppSerialPort)
{
    return Open(Socket, bsHostName, 0, 0, 0, ppSerialPort);
}

HRESULT CSerialPorts::Open(PORT_TYPE type, BSTR bsDevice, LONG baudRate, LONG parity, LONG timeout,
                           ISerialPort** port)
{
    if (!port)
        return E_POINTER;
    *port = nullptr;
    // Modem lines cannot be opened through this path; they come only through Attach.
    if (type != PermanentSerial && type != Socket)
        return E_INVALIDARG;
    const std::string given = Utf8FromBstr(bsDevice);
    // Host text is kept as given, since the socket map is keyed by it exactly.
    const std::string name = type == Socket ? given : CanonicalDeviceName(given);

    CComPtr<CSerialPort> object;
    HRESULT rc = S_OK;
    {
        std::lock_guard<std::recursive_mutex> list(Module().listLock);
        // Sockets are never looked up: each socket open gets its own object, sharing the driver
        // socket through the map.
        CSerialPort* found = type == Socket ? nullptr : FindByNameLocked(name);
        if (found) {
            object.Attach(found);
            // A found port keeps this as its answer on success, so the caller learns the port was
            // reused.
            rc = E_ALREADYOPEN;
            PsTrace("CSerialPorts::Open() Found instance. *ppSerialPort = %p\n", static_cast<void*>(found));
        } else {
            CSerialPort* created = nullptr;
            try {
                created = new CSerialPort;
            } catch (...) {
                PsTrace("CSerialPorts::Open() Failed to create instance. rc= 0x%08X\n",
                        unsigned(E_OUTOFMEMORY));
                return E_OUTOFMEMORY;
            }
            created->AddRef();
            object.Attach(created);
            PsTrace("CSerialPorts::Open() Created instance. *ppSerialPort = %p\n",
                    static_cast<void*>(created));
            // A second open of the device in this process finds this one while it opens.
            if (type != Socket) {
                created->SetPendingName(name);
                AddLocked(created);
            }
        }
    }
    // The wait for the device's access lock is outside the list lock: a long request
    // elsewhere in the process does not stall every other open.
    HRESULT hr = object->Open(type, name, baudRate, parity, timeout);
    if (FAILED(hr)) {
        const DWORD error = GetLastError();
        {
            std::lock_guard<std::recursive_mutex> list(Module().listLock);
            // Removed only if it never got a handle; a port another caller already opened stays
            // listed.
            if (object->Handle() == PELLIN_INVALID_HANDLE)
                RemoveLocked(object.Get());
        }
        object.Release();
        PsTrace("CSerialPorts::OpenSerial() failed.\n");
        SetLastError(error);
        // Serial failures are remapped from the last error, e.g. an open timeout leaves
        // WAIT_TIMEOUT, giving E_ACCESSTIMEOUT again; sockets keep the driver code.
        return type == Socket ? hr : FromWin32(error);
    }
    // QueryInterface adds the caller's reference; the local reference goes when object leaves
    // scope.
    return object->QueryInterface(IID_ISerialPort, reinterpret_cast<void**>(port)) == S_OK ? rc : E_FAIL;
}

HRESULT CSerialPorts::Find(BSTR bsDevice, ISerialPort** ppSerialPort)
{
    if (!ppSerialPort)
        return E_POINTER;
    *ppSerialPort = nullptr;
    const std::string name = CanonicalDeviceName(Utf8FromBstr(bsDevice));
    std::lock_guard<std::recursive_mutex> list(Module().listLock);
    for (CSerialPort* port : Module().ports) {
        // Pending ports, listed before their open finishes, have no handle and are not returned.
        if (port->Handle() != PELLIN_INVALID_HANDLE && SameDevice(port->Name(), name) &&
            port->AddRefIfAlive()) {
            *ppSerialPort = port;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CSerialPorts::Attach(BSTR bsDevice, void* hFile, PORT_TYPE Type, ISerialPort** ppSerialPort)
{
    if (!ppSerialPort)
        return E_POINTER;
    *ppSerialPort = nullptr;
    const std::string name = CanonicalDeviceName(Utf8FromBstr(bsDevice));
    CSerialPort* found = nullptr;
    {
        std::lock_guard<std::recursive_mutex> list(Module().listLock);
        found = FindByHandleLocked(hFile);
    }
    if (found) {
        PsTrace("CSerialPorts::Attach() Found instance. *ppSerialPort = %p\n", static_cast<void*>(found));
        // An empty name skips the check and accepts whatever port holds the handle.
        if (!name.empty() && !SameDevice(found->Name(), name)) {
            PsTrace("CSerialPorts::Attach() Instance found for another device (%s)!!!\n",
                    found->Name().c_str());
            found->Release();
            // The reference the search added is dropped before failing.
            return E_HFILEDEVMISMATCH;
        }
        *ppSerialPort = found;
        return E_ALREADYOPEN;
    }
    CSerialPort* created = nullptr;
    try {
        created = new CSerialPort;
    } catch (...) {
        PsTrace("CSerialPorts::Attach() Failed to create instance. rc= 0x%08X\n", unsigned(E_OUTOFMEMORY));
        return E_OUTOFMEMORY;
    }
    CComPtr<CSerialPort> object(created);
    PsTrace("CSerialPorts::Attach() Created instance. *ppSerialPort = %p\n", static_cast<void*>(created));
    // A new port joins the process list only inside Adopt, once the attach has worked.
    HRESULT hr = object->Attach(Type, name, hFile);
    if (FAILED(hr)) {
        DWORD error = GetLastError();
        PsTrace("CSerialPorts::Attach() failed.\n");
        object.Release();
        return FromWin32(error);
    }
    object->AddRef();
    *ppSerialPort = object.Get();
    return S_OK;
}

} // namespace portshare
