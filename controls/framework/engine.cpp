#include "framework/engine.h"

#include "framework/driverbinding.h"
#include "framework/httpcycle.h"
#include "framework/modulehelpers.h"
#include "framework/pellinexception.h"
#include "framework/valuewrite.h"
#include "framework/writtenvalue.h"

#include "exceptions.h"
#include "format.h"
#include "operatornumber.h"
#include "resstring.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "com/objbase.h"
#include "registry/registry.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace {

// What the calling thread took of each engine's port access, innermost last: released in the
// reverse order, and only what was taken.
struct STakenAccess
{
    CCommEngine* engine;
    ISerialPort* port;
};
thread_local std::vector<STakenAccess> t_taken;
// The engine whose thread this is (Run).
thread_local const CCommEngine* t_engineOfThread = nullptr;

// A cycle period of the user's settings, read once: 1000 ms when missing or unreadable.
DWORD ReadCyclePeriod(LPCSTR name)
{
    DWORD value = 1000;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\PellinX", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD read = 0;
    DWORD size = sizeof(read);
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(read))
        value = read;
    RegCloseKey(key);
    return value;
}

const DWORD g_tcpCyclePeriod = ReadCyclePeriod("TcpCyclePeriod");
const DWORD g_httpCyclePeriod = ReadCyclePeriod("HttpCyclePeriod");

// The engine's texts when the module's bundle lacks them.
const SResourceString kEngineTexts[] = {
    {IDS_WRITE_FAILED_MESSAGE, "The value could not be written to the unit."},
    {IDS_ENGINE_OPEN_FAILED, "The connection to the unit could not be opened."},
    {IDS_ENGINE_PORT_FAILED, "Failed to open %1 %2, error %3!X!: %4"},
    {IDS_REQUEST_FAILED_MESSAGE, "The request to the unit failed."},
    {IDS_UNIT_NO_ANSWER, "Station %1 on %2 %3 has answered no read in %4 s."},
    {IDS_UNIT_NO_ANSWER_WHY, "Station %1 on %2 %3 has answered no read in %4 s: %5"},
};

CString EngineText(UINT id)
{
    CString text;
    if (LoadResourceString(id, text))
        return text;
    for (const SResourceString& entry : kEngineTexts) {
        if (entry.id == id)
            return entry.text;
    }
    return text;
}

// The longest an engine that goes waits for a thread that was not stopped by its users.
constexpr DWORD kUnloadWaitMs = 5000;
// The longest the module's engine waits at the end of the process: the module stays loaded
// while a thread of its runs, so only the exit meets one still in a driver call.
constexpr DWORD kExitWaitMs = 500;
// The longest a stop waits for the thread: a unit that went silent holds it in the driver for
// its time-outs, and a page that closes does not wait for them.
constexpr DWORD kStopWaitMs = kUiAccessWaitMs;

// The codes of a connect that failed. On an open link only the driver's reconnect connects, and
// a reconnect that failed leaves its socket given up: every later request on it fails with the
// driver's "disconnected" until it is closed. A unit's silence (WSAETIMEDOUT) is none of these.
bool IsFailedReconnectCode(DWORD error)
{
    switch (error) {
    case DWORD(WSAECONNREFUSED):
    case DWORD(ERROR_TIMEOUT): // the connect's wait ran out
    case DWORD(WSAEHOSTUNREACH):
    case DWORD(WSAENETUNREACH):
    case DWORD(WSAENETDOWN):
    case DWORD(WSAEHOSTDOWN):
    case DWORD(WSAEADDRNOTAVAIL):
    case DWORD(WSAENOBUFS):
        return true;
    default:
        return false;
    }
}

} // namespace

void CAccessMutex::Lock()
{
    Take(nullptr, std::chrono::steady_clock::time_point::max());
}

bool CAccessMutex::LockUnless(const std::function<bool()>& giveUp)
{
    return Take(giveUp, std::chrono::steady_clock::time_point::max());
}

bool CAccessMutex::LockWithin(DWORD waitMs)
{
    return Take(nullptr, std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs));
}

bool CAccessMutex::Take(const std::function<bool()>& giveUp, std::chrono::steady_clock::time_point deadline)
{
    const DWORD self = GetCurrentThreadId();
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return true;
    }
    const uint64_t ticket = m_nextTicket++;
    const bool timed = deadline != std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (m_depth == 0 && m_serving == ticket)
            break;
        if ((giveUp && giveUp()) || (timed && std::chrono::steady_clock::now() >= deadline)) {
            // Not its turn yet: the turn skips it when it comes.
            m_abandoned.insert(ticket);
            return false;
        }
        if (timed)
            m_changed.wait_until(guard, deadline);
        else
            m_changed.wait(guard);
    }
    m_owner = self;
    m_depth = 1;
    return true;
}

void CAccessMutex::Unlock()
{
    std::function<void()> last;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_depth == 0 || m_owner != GetCurrentThreadId())
            return;
        if (m_depth > 1) {
            --m_depth;
            return;
        }
        last = std::exchange(m_onRelease, nullptr);
    }
    // Still its owner: what was handed over runs before anyone else takes it.
    if (last)
        last();
    std::lock_guard<std::mutex> guard(m_lock);
    m_depth = 0;
    m_owner = 0;
    ++m_serving;
    while (m_abandoned.erase(m_serving) > 0)
        ++m_serving;
    m_changed.notify_all();
}

bool CAccessMutex::HandOver(std::function<void()> onRelease)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_depth == 0 || m_owner == GetCurrentThreadId() || m_onRelease)
        return false;
    m_onRelease = std::move(onRelease);
    return true;
}

void CAccessMutex::Wake()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_changed.notify_all();
}

bool CAccessMutex::HeldByAnother()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_depth > 0 && m_owner != GetCurrentThreadId();
}

CCommEngine::CCommEngine() : m_tcpCyclePeriod(g_tcpCyclePeriod), m_httpCyclePeriod(g_httpCyclePeriod)
{
    m_logonInfo.accessLevel = 1;
}

CCommEngine::~CCommEngine()
{
    *m_live = false;
    // The users stop the thread at their last Release; an engine that goes while one is still
    // held only asks it to end and waits a bounded time.
    if (!EndThread(kUnloadWaitMs)) {
        Trace("pellinx", "the engine thread did not end at unload");
        PinPellinDriver();
    }
    CloseConnection();
}

void CCommEngine::AskStop()
{
    int running = kRunning;
    m_stopState.compare_exchange_strong(running, kStopAsked);
    m_stoppedRun = m_runId.load();
    ++m_closes;
    m_stopEvent.Set();
    m_accessMutex.Wake();
    // What the run's users queued (a form's connection settings, its requests) is theirs: a start
    // that takes a thread left in a call back must not apply it to the next users' port.
    m_requestQueue.EndQueued();
    // The connection a write was asked of is closed from now on, even if a start takes the stop
    // back before the thread saw it.
    NoteConnectionChange();
}

bool CCommEngine::EndThread(DWORD waitMs)
{
    if (!m_thread)
        return true;
    AskStop();
    // A stop already waited its bound for this run's call (StopThread): the unload does not wait
    // for the same call again, so a close waits on a silent unit once.
    if (m_leftRun == m_runId.load())
        waitMs = 0;
    if (WaitForSingleObject(m_thread->m_hThread, waitMs) != WAIT_OBJECT_0)
        return false;
    delete m_thread;
    m_thread = nullptr;
    return true;
}

namespace {

// The module's engine, from its load to its unload. A thread still in a driver call at the end
// of the process keeps the engine it uses (left to the exit, with the driver it calls).
struct SModuleEngine
{
    CCommEngine* engine = new CCommEngine;
    ~SModuleEngine()
    {
        // The writer may still be in a silent unit's driver call under the port access: the engine
        // it will give the access back to stays.
        if (engine->EndThread(kExitWaitMs) && !engine->IsAccessHeldElsewhere()) {
            delete engine;
            return;
        }
        Trace("pellinx", "the engine thread is still in a driver call at the end");
        PinPellinDriver();
    }
};

} // namespace

CCommEngine& GetCommEngine()
{
    static SModuleEngine module;
    return *module.engine;
}

LONG CCommEngine::AddRef()
{
    return ++m_userCount;
}

LONG CCommEngine::Release()
{
    const LONG count = --m_userCount;
    if (count == 0)
        StopThread();
    return count;
}

void CCommEngine::RegisterWindow(HWND window)
{
    CSingleLock lock(&m_windowsLock, TRUE);
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) {
        m_windows.push_back(window);
        m_windowsPresent.SetEvent();
    }
}

void CCommEngine::UnregisterWindow(HWND window)
{
    CSingleLock lock(&m_windowsLock, TRUE);
    auto found = std::find(m_windows.begin(), m_windows.end(), window);
    if (found == m_windows.end())
        return;
    m_windows.erase(found);
    if (m_windows.empty())
        m_windowsPresent.ResetEvent();
}

BOOL CCommEngine::RegisterWindowUnlessEnded(HWND window)
{
    CSingleLock lock(&m_windowsLock, TRUE);
    if (m_threadEnded)
        return FALSE;
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) {
        m_windows.push_back(window);
        m_windowsPresent.SetEvent();
    }
    return TRUE;
}

std::vector<HWND> CCommEngine::CopyWindows() const
{
    CSingleLock lock(&m_windowsLock, TRUE);
    return m_windows;
}

void CCommEngine::NoteSettingsMoved()
{
    {
        std::lock_guard<std::mutex> guard(m_portLock);
        ++m_settingsSerial;
    }
    NoteConnectionChange();
}

void CCommEngine::NoteConnectionChange()
{
    {
        std::lock_guard<std::mutex> guard(m_portLock);
        ++m_connectionGeneration;
    }
    m_connectionChanged.notify_all();
}

bool CCommEngine::MarkConnection(SConnectionMark& mark) const
{
    mark.station = GetSlaveAddress();
    mark.http = IsHttpMode();
    std::lock_guard<std::mutex> guard(m_portLock);
    mark.generation = m_connectionGeneration;
    mark.closes = m_closes.load();
    const bool open = mark.http ? m_connectionOpen.load() : m_port != nullptr;
    mark.awaitsOpen = false;
    // The port open was made with other settings than those now given, and the thread is asked
    // to close it (a port put whose stop could not wait for a driver call, a container's new
    // settings): the write goes to neither, not to the old one before the reopen.
    mark.moved = !mark.http && open && m_openSerial != m_settingsSerial &&
                 (m_restartEvent.IsSet() || m_stopEvent.IsSet());
    // The port held is that of the users whose stop left the thread in its call: none of theirs
    // now, and the next is opened only once a start comes.
    if (!mark.http && StopLeftThread())
        return false;
    if (open)
        return true;
    // The thread opens the connection (its first open, or again after it went): the write is for
    // the next one it opens.
    if (m_threadLive.load() && !m_stopEvent.IsSet()) {
        mark.awaitsOpen = true;
        return true;
    }
    // The web server is asked without the thread's cycle; no port, no write.
    return mark.http;
}

bool CCommEngine::EndsCallOfAnother() const
{
    if (!m_threadLive.load() || IsHttpMode())
        return false;
    if (StopLeftThread())
        return true;
    // Taken back, the thread closes the port it holds and opens anew once its call ends, for the
    // settings now given even when they are the same.
    const bool reopens = m_restartEvent.IsSet() && !m_stopEvent.IsSet();
    std::lock_guard<std::mutex> guard(m_portLock);
    return reopens && m_port != nullptr &&
           (m_openSerial != m_settingsSerial || m_takenBackRun.load() == m_runId.load());
}

DWORD CCommEngine::CheckMark(const SConnectionMark& mark) const
{
    // A close counts a change too: a write asked before it hears that its connection went, one
    // asked during it that the connection is closing.
    if (mark.moved || GetSlaveAddress() != mark.station || IsHttpMode() != mark.http)
        return kWriteMovedError;
    {
        std::lock_guard<std::mutex> guard(m_portLock);
        if (m_connectionGeneration != mark.generation + (mark.awaitsOpen ? 1 : 0))
            return kWriteMovedError;
        const bool open = mark.http ? m_connectionOpen.load() || !mark.awaitsOpen : m_port != nullptr;
        if (!open)
            return DWORD(ERROR_INVALID_HANDLE);
    }
    return IsClosing() ? kWriteClosedError : 0;
}

DWORD CCommEngine::AwaitMark(const SConnectionMark& mark, ULONGLONG deadline) const
{
    if (mark.awaitsOpen) {
        std::unique_lock<std::mutex> lock(m_portLock);
        for (;;) {
            if (m_connectionGeneration != mark.generation)
                break;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return kWriteNotSentError;
            m_connectionChanged.wait_for(lock, std::chrono::milliseconds(deadline - now));
        }
    }
    return CheckMark(mark);
}

DWORD CCommEngine::MarkClosed(const SConnectionMark& mark) const
{
    bool gone = m_closes.load() != mark.closes;
    // Awaiting an open the thread will not make (it ended on a failed open).
    if (!gone && mark.awaitsOpen && !m_threadLive.load()) {
        std::lock_guard<std::mutex> guard(m_portLock);
        gone = m_connectionGeneration != mark.generation + 1;
    }
    if (!gone)
        return 0;
    // Closed, or reopened for other settings (a port put stops and starts the thread).
    return m_threadLive.load() && !IsClosing() ? kWriteMovedError : kWriteClosedError;
}

bool CCommEngine::TakeStation(BYTE& station)
{
    const LONG slave = LONG(GetSlaveAddress());
    if (IsDriverStation(slave)) {
        station = BYTE(slave);
        return true;
    }
    NoteUnitFailure("the engine's station " + StationText(DWORD(slave)) + " is no station of the unit's line (0 to 255)");
    return false;
}

CString CCommEngine::StationText(DWORD slave)
{
    CString text;
    text.Format("%ld", long(LONG(slave)));
    return text;
}

void CCommEngine::SetSlaveAddress(DWORD slave)
{
    if (m_slaveAddress.exchange(slave) != slave)
        InterlockedCompareExchange(&m_loggedOn, 0, 1);
}

void CCommEngine::SetCommPort(const CString& port)
{
    bool changed;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        changed = m_settings.port != port;
        m_settings.port = port;
    }
    if (changed)
        NoteSettingsMoved();
}

CString CCommEngine::GetCommPort() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings.port;
}

void CCommEngine::SetHttpMode(const CString& host, const CString& defaultStation)
{
    bool changed;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        changed = m_settings.port != host || m_httpMode.load() == 0;
        m_settings.port = host;
        m_defaultStation = defaultStation;
        m_httpMode = 1;
    }
    if (changed)
        NoteSettingsMoved();
}

DWORD CCommEngine::GetBaudRate() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings.baudRate;
}

BOOL CCommEngine::GetEvenParity() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings.evenParity;
}

BOOL CCommEngine::HasPort() const
{
    std::lock_guard<std::mutex> guard(m_portLock);
    return m_port != nullptr;
}

DWORD CCommEngine::GetAccessLevel() const
{
    if (IsHttpMode())
        return m_httpAccessLevel.load();
    return DWORD(m_accessLevel.load());
}

bool CCommEngine::ReachesAccessLevel(LONG needed) const
{
    return LONGLONG(GetAccessLevel()) >= LONGLONG(needed);
}

void CCommEngine::SetAccessLevel(BYTE level)
{
    m_accessLevel = level;
}

ISerialPort* CCommEngine::TakePort()
{
    std::lock_guard<std::mutex> guard(m_portLock);
    if (m_port)
        m_port->AddRef();
    return m_port;
}

bool CCommEngine::IsEngineThread() const
{
    return t_engineOfThread == this;
}

bool CCommEngine::LockAccess(DWORD waitMs)
{
    if (!IsEngineThread()) {
        if (waitMs == INFINITE) {
            m_accessMutex.Lock();
            return true;
        }
        // The call the thread is in was left by a stop or is to be closed after: it may last the
        // driver's time-outs, and ends as another connection's.
        if (EndsCallOfAnother() && m_accessMutex.HeldByAnother())
            return false;
        return m_accessMutex.LockWithin(waitMs);
    }
    while (!m_accessMutex.LockUnless([this] { return m_stopEvent.IsSet() || m_restartEvent.IsSet(); })) {
        // Throws, unless a start took the stop back meanwhile.
        CheckInterrupt();
        std::this_thread::yield();
    }
    return true;
}

PellinHandle CCommEngine::GetCommAccess(DWORD waitMs, bool* busy)
{
    if (busy)
        *busy = false;
    if (!HasPort() && !IsHttpMode())
        return kNoCommAccess;
    if (!LockAccess(waitMs)) {
        Trace("pellinx", "the port's access is held by a driver call: not taken");
        if (busy)
            *busy = true;
        SetLastError(ERROR_TIMEOUT);
        return kNoCommAccess;
    }
    // Taken under the access mutex: the connection is closed only under it too, so the port
    // cannot go while this thread holds the access.
    ISerialPort* port = TakePort();
    if (!port) {
        m_accessMutex.Unlock();
        return kNoCommAccess;
    }
    void* handle = nullptr;
    const HRESULT hr = port->GetAccess(&handle);
    if (FAILED(hr) || handle == kNoCommAccess) {
        Trace("pellinx", "the port's access failed: 0x%08X", static_cast<unsigned>(hr));
        port->Release();
        m_accessMutex.Unlock();
        SetLastError(ERROR_INVALID_HANDLE);
        return kNoCommAccess;
    }
    t_taken.push_back({this, port});
    return handle;
}

bool CCommEngine::HoldsCommAccess() const
{
    return std::any_of(t_taken.begin(), t_taken.end(),
                       [&](const STakenAccess& t) { return t.engine == this; });
}

void CCommEngine::ReleaseCommAccess()
{
    auto found = std::find_if(t_taken.rbegin(), t_taken.rend(),
                              [&](const STakenAccess& t) { return t.engine == this; });
    if (found == t_taken.rend())
        return;
    ISerialPort* port = found->port;
    t_taken.erase(std::next(found).base());
    // The driver's last error of the call made under the access is the caller's to read.
    const DWORD error = GetLastError();
    // The port's GetAccess cleared the last error: this is what the calls under the access left.
    // A connection the driver gave up stays so until it is closed, whoever met it: the call
    // whose reconnect failed as well as the ones after it.
    if (error == PELLIN_ERR_DISCONNECTED || IsFailedReconnectCode(error))
        NoteConnectionLost();
    const HRESULT hr = port->ReleaseAccess();
    if (FAILED(hr))
        Trace("pellinx", "the port's release failed: 0x%08X", static_cast<unsigned>(hr));
    port->Release();
    m_accessMutex.Unlock();
    SetLastError(error);
}

CCommAccessLock::CCommAccessLock(CCommEngine& engine, DWORD waitMs)
    : m_engine(engine), m_handle(engine.GetCommAccess(waitMs, &m_busy))
{
}

CCommAccessLock::~CCommAccessLock()
{
    if (m_handle != kNoCommAccess)
        m_engine.ReleaseCommAccess();
}

void CCommEngine::SetTickSource(std::function<DWORD()> ticks)
{
    std::lock_guard<std::mutex> guard(m_hooksLock);
    m_ticks = std::move(ticks);
}

DWORD CCommEngine::GetTicks() const
{
    std::function<DWORD()> ticks;
    {
        std::lock_guard<std::mutex> guard(m_hooksLock);
        ticks = m_ticks;
    }
    return ticks ? ticks() : GetTickCount();
}

void CCommEngine::SetSerialPortsFactory(SerialPortsFactory factory)
{
    std::lock_guard<std::mutex> guard(m_hooksLock);
    m_portsFactory = std::move(factory);
}

BOOL CCommEngine::IsThreadRunning() const
{
    return m_thread && WaitForSingleObject(m_thread->m_hThread, 0) == WAIT_TIMEOUT;
}

BOOL CCommEngine::OwnsConnection() const
{
    return IsThreadRunning() && !m_stopEvent.IsSet();
}

BOOL CCommEngine::StartThread(CModalLoopToken asker)
{
    m_closedByAsk = false;
    // A stop asked from a control's handler (the last control of a form released while it
    // showed values) left its thread ending: a start from outside such a handler waits for that
    // end, so that the next form's controls get a thread of their own.
    if (m_thread && m_stopEvent.IsSet() && !(m_inSend.load() && InSendMessage()))
        StopThread();
    if (m_thread) {
        // An ended thread is reaped, so that an engine whose thread died (or was stopped from a
        // control's handler) can be started again.
        if (WaitForSingleObject(m_thread->m_hThread, 0) != WAIT_OBJECT_0) {
            // Still in a driver call after its stop (a silent unit's): unless it has begun to
            // end, the stop is taken back and the thread goes on for the controls now asking,
            // with the connection opened anew for their settings.
            int asked = kStopAsked;
            if (!m_stopState.compare_exchange_strong(asked, kRunning)) {
                // It ended that call and is ending (a stop left it there, and its call ended
                // since): once it has, the controls now asking get a thread of their own, not none.
                if (!(m_inSend.load() && InSendMessage()))
                    StopThread();
                if (m_thread)
                    return FALSE;
                return StartThread(std::move(asker));
            }
            m_stopEvent.Reset();
            {
                CSingleLock lock(&m_windowsLock, TRUE);
                m_threadEnded = false;
            }
            m_threadLive = true;
            // Still in the call a stop left it in: the stops after this start (a port put's, the
            // page's close) do not wait for that same call again.
            const bool left = m_leftRun.load() == m_runId.load();
            m_takenBackRun = ++m_runId;
            if (left)
                m_leftRun = m_takenBackRun.load();
            m_runAsker = std::move(asker);
            RequestRestart();
            return TRUE;
        }
        delete m_thread;
        m_thread = nullptr;
    }
    m_stopState = kRunning;
    m_stopEvent.Reset();
    {
        CSingleLock lock(&m_windowsLock, TRUE);
        m_threadEnded = false;
    }
    m_polls = 0;
    m_lastPause = 0;
    m_threadLive = true;
    ++m_runId;
    m_runAsker = std::move(asker);
    CWinThread* thread =
        AfxBeginThread(&CCommEngine::ThreadProc, this, THREAD_PRIORITY_NORMAL, 102400, CREATE_SUSPENDED);
    if (!thread) {
        m_threadLive = false;
        throw CQMResourceException("CommEngine", 294);
    }
    thread->m_bAutoDelete = FALSE;
    m_thread = thread;
    thread->ResumeThread();
    return TRUE;
}

void CCommEngine::StopThread()
{
    if (!m_thread)
        return;
    AskStop();
    // Its boxes are dropped from now on (ShowBox): the charge goes with the run.
    m_runAsker = CModalLoopToken();
    // Asked from a control's handler of a message the engine thread is waiting on: that thread
    // cannot end before the handler returns. The stop takes effect when it does; the ended
    // thread is reaped by the next start or stop.
    if (m_inSend.load() && InSendMessage())
        return;
    CWinThread* const stopping = m_thread;
    const uint64_t run = m_runId.load();
    HANDLE handle = stopping->m_hThread;
    // A stop already waited its bound for this run's thread, left in a driver call: a later stop
    // (the window's, then the host's) does not wait for the same call again.
    // One that ended the call since and is ending is waited for as any.
    if (m_leftRun == run && m_stopState.load() != kEnding && WaitForSingleObject(handle, 0) != WAIT_OBJECT_0) {
        Trace("pellinx", "the engine thread is still in the driver call a stop left it in");
        return;
    }
    // The engine thread may be in a SendMessage to a control: the wait serves what is sent to
    // this thread, and the controls' posted messages are handled between two waits. A thread
    // held in the driver by a silent unit ends when its call does: it is reaped by the next start
    // or stop, and the module stays loaded meanwhile.
    // What the wait serves may be a control's event whose script closes and opens the engine
    // again: that nested stop reaped this thread, or a nested start took the stop back or made a
    // thread of its own. This stop then ends there, touching neither.
    const auto overtaken = [&] { return m_thread != stopping || m_runId.load() != run; };
    const ULONGLONG deadline = GetTickCount64() + kStopWaitMs;
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, 50, QS_SENDMESSAGE);
        if (overtaken())
            return;
        if (result == WAIT_OBJECT_0 || result == WAIT_FAILED)
            break;
        if (GetTickCount64() >= deadline) {
            Trace("pellinx", "the engine thread is still in a driver call: it ends with it");
            m_leftRun = run;
            return;
        }
        for (HWND window : CopyWindows()) {
            MSG msg;
            if (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            if (overtaken())
                return;
        }
    }
    delete m_thread;
    m_thread = nullptr;
    m_stopEvent.Reset();
}

UINT CCommEngine::ThreadProc(LPVOID self)
{
    static_cast<CCommEngine*>(self)->Run();
    return 0;
}

void CCommEngine::CheckInterrupt()
{
    // A stop taken back by a start meanwhile (StartThread) is no stop.
    int asked = kStopAsked;
    if (m_stopEvent.IsSet() && (m_stopState.compare_exchange_strong(asked, kEnding) || asked == kEnding))
        throw Implementation::CStopException();
    if (m_restartEvent.IsSet())
        throw Implementation::CRestartException();
}

LRESULT CCommEngine::SendToControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CheckInterrupt();
    const LRESULT result = Send(window, message, wParam, lParam);
    CheckInterrupt();
    return result;
}

LRESULT CCommEngine::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    m_inSend = true;
    const LRESULT result = SendMessageA(window, message, wParam, lParam);
    m_inSend = false;
    return result;
}

void CCommEngine::AnswerRequest(CCommRequest* request)
{
    if (IsWindow(request->m_owner))
        Send(request->m_owner, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(request), 0);
}

void CCommEngine::NotifyAccessLevel()
{
    const std::vector<HWND> windows = CopyWindows();
    if (!windows.empty())
        SendToControl(windows.front(), WM_COMM_ACCESSLEVEL, m_httpAccessLevel.load(), 0);
}

void CCommEngine::ShowBox(const CString& text, UINT type)
{
    // On the user-interface thread, without waiting for the user: no box holds up a stop.
    Trace("pellinx", "box: %s", static_cast<const char*>(text));
    const uint64_t run = m_passRun.load();
    if (!AfxPostUiThreadTask([this, live = m_live, text, type, run] {
            // The page or form whose thread met it is gone (the engine itself, its users stopped
            // the thread, or another start took it over): nobody is left to read it.
            if (!*live || m_stoppedRun.load() == run || m_runId.load() != run) {
                Trace("pellinx", "box dropped, its page or form is gone: %s", static_cast<const char*>(text));
                return;
            }
            // A script's ask started the run: the box is one of that script's, counted as it shows
            // (a timer that opens a dead port again and again is stopped within its budget).
            const CModalLoopToken asker = m_runAsker;
            const CModalLoopTokenScope asked(asker);
            AfxMessageBox(text, type);
        }))
        Trace("pellinx", "no user-interface thread to show the box");
}

void CCommEngine::PostStopped()
{
    // Marked with the copy under one lock: a window registers before it (and is told here) or
    // after it (and is refused by RegisterWindowUnlessEnded).
    std::vector<HWND> windows;
    {
        CSingleLock lock(&m_windowsLock, TRUE);
        m_threadEnded = true;
        windows = m_windows;
    }
    for (HWND window : windows)
        PostMessageA(window, WM_COMM_STOPPED, 0, 0);
}

void CCommEngine::Run()
{
    t_engineOfThread = this;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        for (;;) {
            // The run this pass serves: its boxes are dropped once another start took it over.
            const uint64_t run = m_runId.load();
            m_passRun = run;
            // Out of any call a stop left it in: a later stop waits for this pass as for any.
            uint64_t leftFor = run;
            m_leftRun.compare_exchange_strong(leftFor, ~uint64_t(0));
            m_restartEvent.Reset();
            if (!OpenConnection()) {
                // A start took the thread back while its open failed (a port put while a connect
                // hung): it opens anew for the settings that start asked for.
                if (m_runId.load() != run && m_stopState.load() == kRunning)
                    continue;
                if (!m_controlStart)
                    ShowBox(EngineText(IDS_ENGINE_OPEN_FAILED), MB_ICONHAND);
                throw Implementation::CStopException();
            }
            m_connectionOpen = true;
            RunPass();
            if (!m_restartEvent.IsSet())
                break;
        }
    } catch (Implementation::CStopException&) {
    } catch (Implementation::CRestartException&) {
    } catch (CException& e) {
        ShowBox(GetExceptionMessage(e), MB_OK);
    } catch (const std::exception& e) {
        // Nothing the thread meets may end the container's process.
        ShowBox(e.what(), MB_OK);
    }
    // Past this point no start takes the thread back.
    m_stopState = kEnding;
    // A write that waits for this thread's open hears that none comes.
    m_threadLive = false;
    NoteConnectionChange();
    AnswerQueuedRequests();
    // Every end of the thread tells the controls, so that none keeps showing old values as
    // current.
    PostStopped();
    if (SUCCEEDED(com))
        CoUninitialize();
    t_engineOfThread = nullptr;
}

void CCommEngine::RunPass()
{
    struct SCloseGuard
    {
        CCommEngine& engine;
        ~SCloseGuard() { engine.CloseConnection(); }
    } guard{*this};
    try {
        CheckInterrupt();
        if (IsHttpMode()) {
            CHttpCycle(*this).Run();
        } else {
            DriverCycle();
        }
    } catch (Implementation::CRestartException&) {
    }
}

void CCommEngine::AnswerQueuedRequests()
{
    // Requests left in the queue are answered, never dropped: a control (a download) may be
    // waiting for each.
    while (CCommRequest* raw = m_requestQueue.Remove()) {
        std::unique_ptr<CCommRequest> request(raw);
        request->m_engine = this;
        request->m_error = kRequestCommError;
        AnswerRequest(request.get());
    }
}

void CCommEngine::ExecuteRequest(CCommRequest* request)
{
    request->m_engine = this;
    if (request->m_ofStoppedRun) {
        request->m_error = kRequestCommError;
        AnswerRequest(request);
        CheckInterrupt();
        return;
    }
    try {
        if (!request->NeedsDriver()) {
            request->Execute();
        } else {
            NoteUnitAsked();
            if (CCommAccessLock lock(*this); lock.IsValid() && TakeStation(request->m_unitStation)) {
                request->m_handle = lock.GetHandle();
                request->Execute();
            } else {
                request->m_error = kRequestCommError;
            }
        }
    } catch (...) {
        // A request cut short by an error or an interrupt is still answered, once.
        request->m_error = kRequestCommError;
        AnswerRequest(request);
        throw;
    }
    request->m_handle = PELLIN_INVALID_HANDLE;
    if (request->NeedsDriver() && request->m_error == kRequestOk) {
        m_lastReadTick = GetTicks();
        NoteUnitAnswered();
    }
    // Answered before any interrupt is looked at, so that an executed request always reaches
    // its owner once.
    AnswerRequest(request);
    CheckInterrupt();
}

void CCommEngine::NoteUnitAsked(bool read)
{
    if (read)
        m_readAsked = true;
    bool asked = false;
    if (m_unitAsked.compare_exchange_strong(asked, true))
        m_firstAskTick = GetTicks();
}

void CCommEngine::NoteUnitFailure(const CString& text)
{
    std::lock_guard<std::mutex> guard(m_unitFailureLock);
    m_unitFailure = text;
}

LONG CCommEngine::GetUnitAnswers(CString& reason) const
{
    reason.Empty();
    if (!m_unitAsked.load())
        return kUnitNotAsked;
    if (m_unitAnswered.load())
        return kUnitAnswered;
    if (m_logonAnswered.load() && !m_readAsked.load())
        return kUnitNotAsked;
    // As long as a polled value lasts before it is stale: a unit that answers answers sooner.
    const DWORD waited = GetTicks() - m_firstAskTick.load();
    if (waited < kStaleMinimumMs)
        return kUnitAwaited;
    CString port;
    DWORD baudRate = 0;
    CString station;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        port = m_settings.port;
        baudRate = m_settings.baudRate;
        station = m_defaultStation;
    }
    CString what = baudRate == 0 ? "the Modbus socket" : "the serial port";
    if (IsHttpMode())
        what = "the web server";
    else
        station = StationText(GetSlaveAddress());
    CString failure;
    {
        std::lock_guard<std::mutex> guard(m_unitFailureLock);
        failure = m_unitFailure;
    }
    // A number the operator reads, in the sign he types, whatever the C library's locale.
    const CString seconds(OperatorNumberText(double(waited) / 1000.0, 1).c_str());
    const UINT id = failure.IsEmpty() ? IDS_UNIT_NO_ANSWER : IDS_UNIT_NO_ANSWER_WHY;
    reason = FormatResourceString(id, station, what, port, seconds, failure);
    if (reason.IsEmpty())
        reason = FormatMessageString(EngineText(id), station, what, port, seconds, failure);
    return kUnitSilent;
}

void CCommEngine::ServeQueue()
{
    while (CCommRequest* raw = m_requestQueue.Remove()) {
        std::unique_ptr<CCommRequest> request(raw);
        ExecuteRequest(request.get());
    }
}

void ShowWriteFailedMessage(DWORD error)
{
    AfxMessageBox(WriteFailedText(error), MB_ICONERROR);
}

CString WriteFailedText(DWORD error, DWORD boundMs)
{
    // The seconds a write's asker waited, rounded up.
    const auto seconds = [boundMs] {
        return long(((boundMs ? boundMs : GetCommEngine().GetWriteBoundMs()) + 999) / 1000);
    };
    switch (error) {
    case 0:
        return EngineText(IDS_WRITE_FAILED_MESSAGE);
    case kWriteNotSentError:
        return FormatResourceMessage(IDS_WRITE_NOT_SENT, seconds());
    case kWriteUnansweredError:
        return FormatResourceMessage(IDS_WRITE_UNANSWERED, seconds());
    case kWriteQueueFullError:
        return LoadResString(IDS_WRITE_QUEUE_FULL);
    case kWriteClosedError:
        return LoadResString(IDS_WRITE_CLOSED);
    case kWriteMovedError:
        return LoadResString(IDS_WRITE_MOVED);
    case kWritePointsNowhereError:
        return LoadResString(IDS_WRITE_POINTS_NOWHERE);
    case kWriteCutShortError:
        return LoadResString(IDS_WRITE_CUT_SHORT);
    case kWriteBadAnswerError:
        return LoadResString(IDS_WRITE_BAD_ANSWER);
    case kWriteNoStationError:
        return FormatResourceMessage(IDS_WRITE_NO_STATION, CCommEngine::StationText(GetCommEngine().GetSlaveAddress()));
    case ERROR_INVALID_HANDLE:
        return LoadResString(IDS_WRITE_NO_PORT);
    default:
        return FormatResourceMessage(IDS_WRITE_REFUSED, GetPellinErrorText(error));
    }
}

CString HttpWriteFailedText(const SWriteOutcome& outcome, DWORD boundMs)
{
    return outcome.end == EWriteEnd::Failed && !outcome.reason.IsEmpty()
               ? FormatResourceMessage(IDS_WRITE_REFUSED, outcome.reason)
               : WriteFailedText(outcome.error, boundMs);
}

void ShowRequestFailedMessage()
{
    AfxMessageBox(EngineText(IDS_REQUEST_FAILED_MESSAGE), MB_ICONERROR);
}

CString OpenFailedText(const CString& port, bool socket, HRESULT hr)
{
    const CString what = socket ? "the Modbus socket" : "the serial port";
    // The port sharing server hands on a driver's code with the failure bit set, a system
    // error as a Win32 HRESULT.
    const DWORD code =
        HRESULT_FACILITY(hr) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(hr)) : DWORD(hr) & 0x7FFFFFFFu;
    const CString reason = GetPellinErrorText(code);
    // From the bundle, the text is noted as its string: a host that reports boxes by id knows it.
    CString text = FormatResourceString(IDS_ENGINE_PORT_FAILED, what, port, DWORD(hr), reason);
    if (text.IsEmpty())
        text = FormatMessageString(EngineText(IDS_ENGINE_PORT_FAILED), what, port, DWORD(hr), reason);
    return text;
}
