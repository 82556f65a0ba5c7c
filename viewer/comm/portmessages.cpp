#include "comm/portmessages.h"

#include "web/httprequests.h"
#include "comm/station.h"

#include "glimmarviewdoc.h"
#include "multipellin.h"
#include "operatornumber.h"
#include "resstring.h"
#include "serialportsclient.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "com/bstr.h"
#include "com/objbase.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>

static_assert(sizeof(PellinQuorixInfo) == 116, "the driver's long device record");
static_assert(offsetof(PellinQuorixInfo, accessLevel) == 8, "the granted level is byte 8");

namespace {

constexpr DWORD kHttpNotFound = 404;

std::mutex g_hooksLock;
// The unit's web server answers by default; tests put their own in its place.
DefaultStationRequest& StationRequest()
{
    static DefaultStationRequest request = RequestDefaultStation;
    return request;
}
SerialPortsFactory& PortsFactory()
{
    static SerialPortsFactory factory;
    return factory;
}

HRESULT CreateSerialPorts(ISerialPorts** ports)
{
    *ports = nullptr;
    SerialPortsFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_hooksLock);
        factory = PortsFactory();
    }
    if (factory)
        return factory(ports);
    return CreateSerialPortsByProgId(ports);
}

std::unique_ptr<CLogonInfo> CopyLogon(const CLogonInfo* logon)
{
    return logon ? std::make_unique<CLogonInfo>(*logon) : nullptr;
}

// The credential map.
std::mutex g_logonsLock;
std::map<CString, CLogonInfo>& StationLogons()
{
    static std::map<CString, CLogonInfo> logons;
    return logons;
}

// The credentials an open with the current record logs on with: when its SavePassword and
// LoggedIn are set, those the credential map holds for the connection the settings open (its
// key as the manager's). The record itself keeps no password once used, and it was given for
// the connection open then, which the settings may have changed.
std::unique_ptr<CLogonInfo> OpenLogon(const CLogonInfo* logon, const SCommSettings& settings)
{
    if (!logon || !logon->m_savePassword || !logon->m_loggedIn)
        return nullptr;
    auto stored = std::make_unique<CLogonInfo>();
    if (!FindStationLogon(settings.m_baudrate == 0 ? settings.m_portName : settings.m_address, *stored))
        return nullptr;
    return stored;
}

// Failures past this many wait the ceiling all the same: the count stops here.
constexpr int LogonRetryFailureBound()
{
    int failures = 0;
    for (UINT delay = kLogonRetryFirstMs; delay < kLogonRetryCeilingMs; delay *= 2)
        ++failures;
    return failures;
}

// A connection that went is opened again no sooner than this after a failed attempt, doubled
// with each further one up to the ceiling.
constexpr DWORD kReopenFirstMs = 200;
constexpr DWORD kReopenCeilingMs = 2000;

UINT RetryDelay(int failures)
{
    UINT delay = kLogonRetryFirstMs;
    for (int i = 0; i < failures && delay < kLogonRetryCeilingMs; ++i)
        delay *= 2;
    return std::min(delay, kLogonRetryCeilingMs);
}

// A unit whose logon failed until the retries reached their ceiling (the better part of a minute)
// leaves the form at its lowest layers: the operator learns it once per document, with the unit,
// the driver's reason, and that a reload tries again at once. The box lets the document close or
// load again: the caller touches nothing of it afterwards.
void TellLogonKeepsFailing(const CComMsg& message, CComThread& thread, const CStation& station,
                           const CString& reason)
{
    if (thread.WasLogonFailureTold())
        return;
    thread.NoteLogonFailureTold();
    const CString unit =
        thread.GetConnectionType() == kCommTypeSerial ? thread.GetPortName() : thread.GetAddress();
    ShowCompletionBox(message,
                      FormatResourceString(IDS_LOGON_KEEPS_FAILING, unit, long(station.m_slaveAddress),
                                           reason, long(kLogonRetryCeilingMs / 1000)),
                      MB_OK | MB_ICONWARNING);
}

// The unit as the operator knows the connection: a serial line's port name, else the address.
CString UnitName(const CComThread& thread)
{
    return thread.GetConnectionType() == kCommTypeSerial ? thread.GetPortName() : thread.GetAddress();
}

// Why the connection did not open, with the port sharing server's code and the driver's text
// for it (the server hands on a driver's code with the failure bit set, a system error as a
// Win32 HRESULT); without a server, the operator's box says all there is.
CString OpenFailureText(const CComThread& thread, HRESULT hr)
{
    const CString unit = UnitName(thread);
    ISerialPorts* ports = nullptr;
    ISerialPort* port = nullptr;
    thread.GetPorts(&ports, &port);
    if (port)
        port->Release();
    if (!ports)
        return FormatResourceString(IDS_NO_PORT_SERVER, unit);
    ports->Release();
    if (hr == E_FAIL)
        return FormatResourceString(IDS_PORT_OPEN_FAILED, unit);
    const DWORD code =
        HRESULT_FACILITY(hr) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(hr)) : DWORD(hr) & 0x7FFFFFFFu;
    return FormatResourceString(IDS_PORT_OPEN_FAILED_WHY, unit, DWORD(hr),
                                CString(PellinGetErrorStringA(code)));
}

// A logon's end in the document's record of what its unit answered: a success is an answer; a
// failure the driver met (its time-out, the unit's refusal) leaves nothing more to wait for.
void NoteUnitResult(const CComMsg& message)
{
    if (message.m_success)
        message.m_thread->NoteUnitAnswered();
    else
        message.m_thread->NoteUnitFailure(message.m_errorText);
}

} // namespace

// ---- What the unit answered ----

void CComThread::NoteOpening()
{
    std::lock_guard<std::mutex> guard(m_answersLock);
    // The verdict is the connection's the form has at the end: what the last one was asked, and
    // how it failed, is told of it no more.
    m_openFailure.Empty();
    m_unitAsked = false;
    m_unitFailure.Empty();
}

void CComThread::NoteOpened(const CString& failure)
{
    std::lock_guard<std::mutex> guard(m_answersLock);
    m_openFailure = failure;
}

void CComThread::NoteUnitAsked(const CString& unit, DWORD station)
{
    std::lock_guard<std::mutex> guard(m_answersLock);
    m_askedUnit = unit;
    m_askedStation = station;
    if (m_unitAsked)
        return;
    m_unitAsked = true;
    m_firstAskTick = GetTickCount64();
}

void CComThread::NoteUnitAnswered()
{
    std::lock_guard<std::mutex> guard(m_answersLock);
    m_unitAnswered = true;
}

void CComThread::NoteUnitFailure(const CString& words)
{
    std::lock_guard<std::mutex> guard(m_answersLock);
    m_unitFailure = words;
}

std::shared_ptr<void> CComThread::HoldUnitPending()
{
    std::shared_ptr<std::atomic<int>> count = m_unitPending;
    ++*count;
    return std::shared_ptr<void>(count.get(), [count](void*) { --*count; });
}

void CComThread::NoteLogonRetryDue(bool due)
{
    m_logonRetryDue = due ? HoldUnitPending() : nullptr;
}

LONG CComThread::GetUnitAnswers(CString& reason) const
{
    reason.Empty();
    std::lock_guard<std::mutex> guard(m_answersLock);
    if (m_unitAnswered)
        return kUnitAnswered;
    // An open, a logon or a retry still to come may yet be answered: the driver ends each
    // within its time-out.
    const bool pending = m_unitPending->load() > 0;
    if (!m_unitAsked) {
        if (pending)
            return kUnitAwaited;
        if (m_openFailure.IsEmpty())
            return kUnitNotAsked;
        reason = m_openFailure;
        return kUnitNotConnected;
    }
    const ULONGLONG waited = GetTickCount64() - m_firstAskTick;
    if (waited < kUnitSilentAfterMs)
        return kUnitAwaited;
    // A number the operator reads, in the sign he types, whatever the C library's locale.
    const CString seconds(OperatorNumberText(double(waited) / 1000.0, 1).c_str());
    reason = m_unitFailure.IsEmpty()
                 ? FormatResourceString(IDS_FORM_UNIT_SILENT, m_askedUnit, long(m_askedStation), seconds)
                 : FormatResourceString(IDS_FORM_UNIT_SILENT_WHY, m_askedUnit, long(m_askedStation), seconds,
                                        m_unitFailure);
    return pending ? kUnitAwaited : kUnitSilent;
}

void SStationRelease::operator()(CStation* station) const
{
    if (station)
        station->InternalRelease();
}

CStationCopy CopyStation(const CStation* station)
{
    return CStationCopy(station ? new CStation(*station) : nullptr);
}

DefaultStationRequest SetDefaultStationRequest(DefaultStationRequest request)
{
    std::lock_guard<std::mutex> guard(g_hooksLock);
    std::swap(StationRequest(), request);
    return request;
}

SerialPortsFactory SetSerialPortsFactory(SerialPortsFactory factory)
{
    std::lock_guard<std::mutex> guard(g_hooksLock);
    std::swap(PortsFactory(), factory);
    return factory;
}

void StoreStationLogon(const CString& key, const CLogonInfo& info)
{
    std::lock_guard<std::mutex> guard(g_logonsLock);
    StationLogons()[key] = info;
}

bool FindStationLogon(const CString& key, CLogonInfo& info)
{
    std::lock_guard<std::mutex> guard(g_logonsLock);
    auto found = StationLogons().find(key);
    if (found == StationLogons().end())
        return false;
    info = found->second;
    return true;
}

void ClearStationLogons()
{
    std::lock_guard<std::mutex> guard(g_logonsLock);
    StationLogons().clear();
}

UINT GetLogonRetryDelay(HWND window)
{
    const CComThread* document = FindDocumentThread(window);
    return RetryDelay(document ? document->GetLogonFailures() : 0);
}

void PostLogonRetry(HWND window, CComThread& thread, const CStation* station)
{
    KillTimer(window, kLogonRetryTimer);
    auto* logon = new CMsgLogon(window, FALSE, station, nullptr);
    logon->m_connection = thread.GetAskedConnection();
    thread.PostMsg(logon);
    // The logon holds the record from here.
    thread.NoteLogonRetryDue(false);
}

// ---- The thread's port ----

HRESULT CComThread::OpenCom(int type, const CString& portName, int baudrate, int parity,
                            const CString& address)
{
    HRESULT result = E_FAIL;
    try {
        if (type != kCommTypeHttp) {
            bool haveServer;
            {
                std::lock_guard<std::mutex> guard(m_fieldsLock);
                haveServer = m_serialPorts != nullptr;
            }
            if (!haveServer) {
                ISerialPorts* created = nullptr;
                if (FAILED(CreateSerialPorts(&created)) || !created) {
                    if (created)
                        created->Release();
                    return result;
                }
                std::lock_guard<std::mutex> guard(m_fieldsLock);
                m_serialPorts = created;
            }
        }
        ISerialPorts* ports = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_fieldsLock);
            m_type = type;
            ports = m_serialPorts;
            if (ports)
                ports->AddRef();
        }
        ISerialPort* opened = nullptr;
        if (type == kCommTypeSerial && baudrate != 0) {
            // Slow lines need longer for a reply.
            const LONG timeout = baudrate <= 2400 ? 2000 : 500;
            BSTR name = BstrFromUtf8(static_cast<const char*>(portName));
            result = ports->OpenSerial(name, baudrate, parity, timeout, &opened);
            if (FAILED(result) && opened) {
                opened->Release();
                opened = nullptr;
            }
            SysFreeString(name);
            std::lock_guard<std::mutex> guard(m_fieldsLock);
            m_baudrate = baudrate;
            m_parity = parity;
            m_portName = portName;
        } else if (type == kCommTypeSocket) {
            const CString host = baudrate != 0 ? address : portName;
            {
                std::lock_guard<std::mutex> guard(m_fieldsLock);
                m_address = host;
            }
            BSTR name = BstrFromUtf8(static_cast<const char*>(host));
            result = ports->OpenSocket(name, &opened);
            if (FAILED(result) && opened) {
                opened->Release();
                opened = nullptr;
            }
            SysFreeString(name);
        } else if (type == kCommTypeHttp) {
            std::lock_guard<std::mutex> guard(m_fieldsLock);
            m_address = address;
            result = S_OK;
        }
        if (ports)
            ports->Release();
        std::lock_guard<std::mutex> guard(m_fieldsLock);
        if (opened) {
            if (m_serialPort)
                m_serialPort->Release();
            m_serialPort = opened;
        }
        // Open only when there is a connection: a port the server gave, or the unit's web
        // server chosen. A refused open left the flag set, so the controls were started on a
        // dead port and a script read CommMode 1.
        m_open = opened != nullptr || type == kCommTypeHttp ? 1 : 0;
        if (!m_open && SUCCEEDED(result))
            result = E_FAIL;
    } catch (...) {
        Trace("comm", "opening the port failed");
        result = E_FAIL;
    }
    return result;
}

void CComThread::ClosePort()
{
    ISerialPort* port = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_fieldsLock);
        std::swap(port, m_serialPort);
        m_open = 0;
    }
    // A new connection (another document's, or none) owes nothing to the one that went.
    m_connectionLost = false;
    m_nextReopen = 0;
    m_reopenDelay = 0;
    m_hasLogonStation = false;
    if (port) {
        port->Close();
        port->Release();
    }
}

bool CComThread::ReopenPort(bool logsOn)
{
    ISerialPorts* ports = nullptr;
    ISerialPort* old = nullptr;
    CString host;
    {
        std::lock_guard<std::mutex> guard(m_fieldsLock);
        if (m_type != kCommTypeSocket || !m_serialPorts || !m_serialPort)
            return false;
        ports = m_serialPorts;
        ports->AddRef();
        host = m_address;
    }
    m_connectionLost = true;
    const ULONGLONG now = GetTickCount64();
    if (now < m_nextReopen) {
        ports->Release();
        return false;
    }
    // The new one first: while the unit is away the old port stays, and the requests meanwhile
    // fail with the driver's own error. The server hands a new connection to an open that finds
    // the host's shared one gone.
    ISerialPort* opened = nullptr;
    BSTR name = BstrFromUtf8(static_cast<const char*>(host));
    const HRESULT hr = ports->OpenSocket(name, &opened);
    SysFreeString(name);
    ports->Release();
    if (FAILED(hr) || !opened) {
        if (opened)
            opened->Release();
        const DWORD delay = m_reopenDelay ? m_reopenDelay : kReopenFirstMs;
        m_nextReopen = now + delay;
        m_reopenDelay = std::min<DWORD>(delay * 2, kReopenCeilingMs);
        Trace("comm", "the connection to %s could not be opened again: 0x%08X",
              static_cast<const char*>(host), static_cast<unsigned>(hr));
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_fieldsLock);
        old = m_serialPort;
        m_serialPort = opened;
    }
    if (old) {
        old->Close();
        old->Release();
    }
    m_connectionLost = false;
    m_nextReopen = 0;
    m_reopenDelay = 0;
    Trace("comm", "the connection to %s is open again", static_cast<const char*>(host));
    if (logsOn || !m_hasLogonStation)
        return true;
    // The unit may have restarted: log on as the document last did, with the credentials that
    // logged on to this connection (the credential map), else without any.
    void* handle = PELLIN_INVALID_HANDLE;
    if (FAILED(opened->GetAccess(&handle)) || !handle || handle == PELLIN_INVALID_HANDLE)
        return true;
    PellinQuorixInfo info{};
    info.size = sizeof info;
    CLogonInfo record;
    const BOOL loggedOn =
        FindStationLogon(host, record)
            ? PellinLogonAuto(handle, m_logonStation, record.m_userName, record.m_password, PELLIN_LOGON_KEEP,
                              &info, 0)
            : PellinLogon2A(handle, m_logonStation, nullptr, 0, PELLIN_LOGON_INFO, &info, 0);
    if (!loggedOn)
        Trace("comm", "the logon after reopening %s failed: 0x%08X", static_cast<const char*>(host),
              static_cast<unsigned>(GetLastError()));
    opened->ReleaseAccess();
    return true;
}

bool IsSocketConnectionGone(PellinHandle handle)
{
    if (handle == PELLIN_INVALID_HANDLE || !PellinIsSocket(handle))
        return false;
    const int fd = PellinGetSocketHandle(handle);
    if (fd < 0)
        return true;
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&entry, 1, 0) < 0)
        return false;
    // An unconnected socket (the driver's, after a reconnect failed) reads as hung up.
    if (entry.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
        return true;
    if (entry.revents & POLLIN) {
        // Bytes wait (a late reply), or the end: only the end is gone.
        char byte;
        const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
    }
    return false;
}

CPortAccess::CPortAccess(CComThread& thread, bool logsOn) : m_thread(thread)
{
    Take();
    if (m_handle == PELLIN_INVALID_HANDLE || thread.GetConnectionType() != kCommTypeSocket)
        return;
    if (!thread.IsConnectionLost() && !IsSocketConnectionGone(m_handle))
        return;
    Give();
    thread.ReopenPort(logsOn);
    Take();
}

CPortAccess::~CPortAccess()
{
    // What the call under the access left; the port's release keeps it for the caller.
    const DWORD error = GetLastError();
    Give();
    if (error == PELLIN_ERR_DISCONNECTED)
        m_thread.NoteConnectionLost();
    SetLastError(error);
}

void CPortAccess::Take()
{
    m_port = m_thread.GetSerialPort();
    if (!m_port)
        return;
    void* handle = PELLIN_INVALID_HANDLE;
    if (SUCCEEDED(m_port->GetAccess(&handle)) && handle)
        m_handle = handle;
}

void CPortAccess::Give()
{
    if (m_handle != PELLIN_INVALID_HANDLE)
        m_port->ReleaseAccess();
    if (m_port)
        m_port->Release();
    m_port = nullptr;
    m_handle = PELLIN_INVALID_HANDLE;
}

// ---- Open ----

CMsgOpenCom::CMsgOpenCom(HWND window, const SCommSettings& settings, const CStation* defaultStation,
                         const CLogonInfo* logon, BOOL report)
    : CComMsg(window, 0), m_settings(settings), m_defaultStation(CopyStation(defaultStation)),
      m_logon(OpenLogon(logon, settings)), m_report(report)
{
    const LRESULT answer = window ? SendMessageA(window, WM_GETDOCUMENTPATH, 0, 0) : 0;
    if (answer) {
        std::unique_ptr<CString> path(reinterpret_cast<CString*>(answer));
        m_documentPath = *path;
    }
}

CMsgOpenCom::~CMsgOpenCom()
{
    if (m_serialPorts)
        m_serialPorts->Release();
    if (m_serialPort)
        m_serialPort->Release();
}

void CMsgOpenCom::Execute()
{
    // Also without a port: a web-server connection has none, and its Close must close it too.
    m_thread->ClosePort();
    m_thread->SetConnection(m_connection);
    m_thread->NoteClosedOnRequest(m_settings.m_mode == 0);
    const bool connects = m_settings.m_mode != 0 && m_settings.m_type != kCommTypeHttp;
    m_thread->NoteOpening();
    if (m_settings.m_mode != 0) {
        const HRESULT opened =
            m_thread->OpenCom(m_settings.m_type, m_settings.m_portName, m_settings.m_baudrate,
                              m_settings.m_parity, m_settings.m_address);
        if (connects)
            m_thread->NoteOpened(SUCCEEDED(opened) ? CString() : OpenFailureText(*m_thread, opened));
        if (m_settings.m_type == kCommTypeHttp && !m_documentPath.IsEmpty()) {
            CComManager& manager = ComManagerInstance();
            if (m_documentPath.Find('/') < 0) {
                // A bare name is the station itself: nothing to ask the unit.
                manager.SetDefaultSorvikStation(m_documentPath);
            } else {
                DefaultStationRequest request;
                {
                    std::lock_guard<std::mutex> guard(g_hooksLock);
                    request = StationRequest();
                }
                SDefaultStationAnswer answer;
                answer.error = kHttpNotFound;
                if (request) {
                    try {
                        answer = request(*m_thread, m_settings.m_address, m_documentPath);
                    } catch (const CException& e) {
                        answer.error = ERROR_GEN_FAILURE;
                        answer.text = e.GetErrorText();
                    }
                } else {
                    Trace("comm", "no HTTP client: the default station stays '%s'",
                          static_cast<const char*>(manager.GetDefaultSorvikStation()));
                }
                if (answer.error == 0) {
                    manager.SetDefaultSorvikStation(answer.text);
                } else if (answer.error != kHttpNotFound) {
                    // Reported by the completion; the worker and the controls carry on.
                    m_success = FALSE;
                    m_errorCode = answer.error;
                    m_errorText = answer.text;
                    m_defaultStationFailed = true;
                }
            }
        }
    }
    // The station this connection's writes by name go to, whatever another document's open
    // makes of the process's.
    m_thread->SetDefaultStationName(ComManagerInstance().GetDefaultSorvikStation());
    m_thread->GetPorts(&m_serialPorts, &m_serialPort);
    if (m_settings.m_type != kCommTypeHttp && (!m_serialPorts || !m_serialPort))
        return;
    if (!m_defaultStation)
        return;
    auto* logon = new CMsgLogon(m_window, FALSE, m_defaultStation.get(), m_logon.get());
    logon->m_connection = m_connection;
    // Its prompt is the open's: whoever asked for the open answers for it.
    logon->m_boxCharge = m_boxCharge;
    // Asked from here, so that the unit is awaited from the open on: a web server's logon asks
    // nothing (it has no port).
    if (m_settings.m_type != kCommTypeHttp)
        m_thread->NoteUnitAsked(UnitName(*m_thread), m_defaultStation->m_slaveAddress);
    m_thread->PostMsg(logon);
}

void CMsgOpenCom::OnComplete()
{
    const CDocumentWatch document(*this);
    if (m_report) {
        CComManager& manager = ComManagerInstance();
        if (m_settings.m_mode != 0 && m_settings.m_type != kCommTypeHttp &&
            (!m_serialPorts || !m_serialPort)) {
            if (m_processWide)
                manager.m_active.m_mode = 0;
            const CString& insert =
                m_settings.m_type == kCommTypeSerial ? m_settings.m_portName : m_settings.m_address;
            ShowCompletionBox(
                *this,
                FormatResourceString(m_serialPorts ? IDS_PORT_OPEN_FAILED : IDS_NO_PORT_SERVER, insert),
                MB_OK);
        } else if (m_processWide) {
            manager.m_active = m_settings;
        }
        if (m_defaultStationFailed)
            ShowCompletionBox(*this, FormatResourceString(IDS_DEFAULT_STATION_FAILED, m_errorText),
                              MB_OK | MB_ICONERROR);
    }
    // A box lets the document close or load again: its view is then gone, or another
    // connection's.
    if (m_view && document.Current()) {
        // The controls' start is the open's too: a box their engine shows as it opens is charged
        // to whoever asked for this open (base/modalobserver.h).
        const CModalLoopAskerScope asked(m_boxCharge);
        m_view->OnCommStarted();
    }
}

// ---- Logon ----

CMsgLogon::CMsgLogon(HWND window, BOOL report, const CStation* station, const CLogonInfo* logon)
    : CComMsg(window, 0), m_station(CopyStation(station)), m_logon(CopyLogon(logon)), m_report(report)
{
}

void CMsgLogon::Execute()
{
    // The credentials it carries are the connection's it was asked of.
    if (RefusedOnOtherConnection(*this)) {
        m_stale = true;
        return;
    }
    m_portObtained = 1;
    CPortAccess access(*m_thread, true);
    if (!access.IsValid() || !m_station) {
        m_success = FALSE;
        m_portObtained = access.IsValid() ? 1 : 0;
        // Asked when its open posted it: it ends here, unsent.
        if (!access.IsValid() && m_thread->GetConnectionType() != kCommTypeHttp)
            m_thread->NoteUnitFailure(NoConnectionText(*m_thread));
        return;
    }
    m_thread->NoteLogonStation(m_station->m_slaveAddress);
    m_deviceInfo = PellinQuorixInfo{};
    m_deviceInfo.size = sizeof m_deviceInfo;
    if (m_logon)
        m_success = PellinLogonAuto(access.GetHandle(), m_station->m_slaveAddress, m_logon->m_userName,
                                    m_logon->m_password, PELLIN_LOGON_KEEP, &m_deviceInfo, 0);
    else
        m_success = PellinLogon2A(access.GetHandle(), m_station->m_slaveAddress, nullptr, 0,
                                  PELLIN_LOGON_INFO, &m_deviceInfo, 0);
    SetResult();
    NoteUnitResult(*this);
}

void CMsgLogon::OnComplete()
{
    if (m_stale)
        return;
    CLogonInfo& current = GetCurrentLogonInfo();
    CComManager& manager = ComManagerInstance();
    const CDocumentWatch document(*this);
    current.m_loggedIn = 1;
    if (m_success) {
        if (CComThread* thread = document.Thread())
            thread->SetLogonFailures(0);
        CheckUserTCPLogon(document);
        const int level = m_deviceInfo.accessLevel;
        if (m_report) {
            const UINT id = level == 2 ? IDS_LOGON_LEVEL2 : level == 3 ? IDS_LOGON_LEVEL3 : IDS_LOGON_LEVEL;
            ShowCompletionBox(*this, FormatResourceString(id), MB_OK | MB_ICONEXCLAMATION);
        }
        // The prompt and the box let the document close or load again: its view is then gone or
        // another connection's, which this logon's rights and credentials are not for.
        if (!document.Current())
            return;
        if (m_view)
            m_view->OnAccessLevel(level);
        current.m_lastAccessLevel = DWORD(level);
        if (m_logon && manager.IsNetworkConnection())
            StoreStationLogon(manager.GetConnectionKey(), *m_logon);
        return;
    }
    Trace("comm", "logon failed: %s", static_cast<const char*>(m_errorText));
    if (m_report)
        ShowCompletionBox(*this, FormatResourceString(IDS_LOGON_FAILED), MB_OK | MB_ICONERROR);
    if (!document.Current())
        return;
    current.m_loggedIn = 0;
    // Only an open document retries: the view's handler posts to it.
    CComThread* thread = document.Thread();
    if (manager.m_active.m_mode != 0 && m_portObtained && thread) {
        // A unit that keeps refusing is asked less and less often, never less than twice a minute.
        const int failures = thread->GetLogonFailures();
        SetTimer(m_window, kLogonRetryTimer, RetryDelay(failures), nullptr);
        // Taken before this logon lets go of the record: the retry may yet be answered.
        thread->NoteLogonRetryDue(true);
        const int counted = std::min(failures + 1, LogonRetryFailureBound());
        thread->SetLogonFailures(counted);
        // Only a logon that asked the unit has a reason to tell.
        if (counted == LogonRetryFailureBound() && m_station)
            TellLogonKeepsFailing(*this, *thread, *m_station, m_errorText);
    }
}

void CMsgLogon::CheckUserTCPLogon(const CDocumentWatch& document)
{
    CComManager& manager = ComManagerInstance();
    if (m_logon || m_deviceInfo.accessLevel != 0 || !manager.IsNetworkConnection())
        return;
    CLogonInfo info;
    if (!FindStationLogon(manager.GetConnectionKey(), info) && CompletionMayShow(*this) &&
        PromptLogon(1) == 1) {
        info = GetCurrentLogonInfo();
        // The protected logon carries its own copy; a success keeps it in the credential map.
        GetCurrentLogonInfo().WipePassword();
    }
    // The document may have closed or loaded again since the logon ran (the prompt is modal):
    // only the same connection gets the follow-up, never another one's the credentials; one
    // the form opened meanwhile on the same worker refuses it when it runs.
    if (CComThread* thread = document.Thread()) {
        auto* protectedLogon = new CMsgProtectedPortLogon(m_window, m_station.get(), info);
        protectedLogon->m_connection = m_connection;
        thread->PostMsg(protectedLogon);
    }
}

CMsgProtectedPortLogon::CMsgProtectedPortLogon(HWND window, const CStation* station, const CLogonInfo& logon)
    : CComMsg(window, 0), m_station(CopyStation(station)), m_logon(logon)
{
}

void CMsgProtectedPortLogon::Execute()
{
    if (RefusedOnOtherConnection(*this))
        return;
    CPortAccess access(*m_thread, true);
    if (!access.IsValid() || !m_station) {
        m_success = FALSE;
        return;
    }
    m_thread->NoteLogonStation(m_station->m_slaveAddress);
    m_deviceInfo = PellinQuorixInfo{};
    m_deviceInfo.size = sizeof m_deviceInfo;
    m_success = PellinLogonAuto(access.GetHandle(), m_station->m_slaveAddress, m_logon.m_userName,
                                m_logon.m_password, PELLIN_LOGON_KEEP, &m_deviceInfo, 0);
    SetResult();
    NoteUnitResult(*this);
}

void CMsgProtectedPortLogon::OnComplete()
{
    // A completion that comes after the document loaded again is the last form's.
    const CDocumentWatch document(*this);
    if (!m_success || !document.Current())
        return;
    // A prompt the operator cancelled leaves an empty record, which the unit takes as the plain
    // logon: kept, it would stop every later prompt for this connection.
    if (m_logon.m_userName[0] || m_logon.m_password[0])
        StoreStationLogon(ComManagerInstance().GetConnectionKey(), m_logon);
    if (m_view)
        m_view->OnAccessLevel(m_deviceInfo.accessLevel);
    GetCurrentLogonInfo().m_lastAccessLevel = m_deviceInfo.accessLevel;
}

// ---- Write ----

CMsgSetTagValue::CMsgSetTagValue(HWND window, DWORD station, DWORD address, DWORD type, DWORD value)
    : CComMsg(window, 0), m_station(station), m_address(address), m_type(type), m_value(value), m_textFlag(0)
{
}

CMsgSetTagValue::CMsgSetTagValue(HWND window, DWORD station, DWORD address, const CString& text)
    : CComMsg(window, 0), m_station(station), m_address(address), m_type(0), m_value(0), m_textFlag(1),
      m_text(text)
{
}

CString NoConnectionText(const CComThread& thread)
{
    return FormatResourceString(thread.IsClosedOnRequest() ? IDS_CONNECTION_CLOSED : IDS_NO_PORT_OPEN);
}

bool NoteWriteDropped(CComMsg& message)
{
    message.m_success = FALSE;
    message.m_errorCode = ERROR_OPERATION_ABORTED;
    message.m_errorText = FormatResourceString(IDS_WRITE_DROPPED);
    return true;
}

bool RefusedOnOtherConnection(CComMsg& message)
{
    if (message.m_connection == 0 || message.m_thread->GetConnection() == message.m_connection)
        return false;
    message.m_success = FALSE;
    message.m_errorCode = ERROR_INVALID_HANDLE;
    message.m_errorText = FormatResourceString(IDS_CONNECTION_CHANGED);
    return true;
}

CString WriteFailureText(const CString& why)
{
    const CString text = FormatResourceString(IDS_WRITE_FAILED);
    return why.IsEmpty() ? text : text + "\n" + why;
}

void TellWriteFailure(const CComMsg& message)
{
    const CString why = message.m_droppedWrites > 1
                            ? FormatResourceString(IDS_WRITES_DROPPED, long(message.m_droppedWrites))
                            : message.m_errorText;
    ShowCompletionBox(message, WriteFailureText(why), MB_OK | MB_ICONERROR, EBoxAbout::Write);
}

void CMsgSetTagValue::Execute()
{
    if (RefusedOnOtherConnection(*this))
        return;
    CPortAccess access(*m_thread);
    if (!access.IsValid()) {
        // Never hand the driver a handle that names nothing.
        m_success = FALSE;
        m_errorCode = ERROR_INVALID_HANDLE;
        m_errorText = NoConnectionText(*m_thread);
        return;
    }
    if (m_station > 0xFF || m_address > 0xFFFF || m_type > 2) {
        // A form's numbers that the driver's fields would cut short: refused, not written elsewhere.
        m_success = FALSE;
        SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
        SetResult();
        return;
    }
    // Sent once: a driver that sent it again after a lost reply or on its next connection would
    // write, after the operator was told it failed (or after the form closed), what nobody waits
    // for any more.
    if (m_textFlag) {
        m_success = PellinWriteText(access.GetHandle(), uint8_t(m_station), uint16_t(m_address), m_text,
                                    uint32_t(m_text.GetLength()), PELLIN_WRITE_ONCE);
    } else {
        const int32_t value = int32_t(m_value);
        m_success = PellinWriteAbsolute(access.GetHandle(), uint8_t(m_station), int32_t(m_type),
                                        uint16_t(m_address), 1, &value, PELLIN_WRITE_ONCE);
    }
    if (m_success)
        m_thread->NoteUnitAnswered();
    else
        SetResult();
}

void CMsgSetTagValue::OnComplete()
{
    // Why it failed, as the web server's write says it: the unit's refusal or the driver's
    // reason, or that no connection was open.
    if (!m_success)
        TellWriteFailure(*this);
}
